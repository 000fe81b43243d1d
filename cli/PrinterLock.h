#pragma once
// tallowctl's view of the per-printer lock (update/PrinterLock.h): the
// printer its options reach.

#include "cli/Arguments.h"
#include "update/PrinterLock.h"

#include <string>

// "the printer at 127.0.0.5", "the USB printer": for messages.
std::string PrinterDescription(const Options& options);

// Takes the lock; a NamedMutex that does not own it when another run holds it.
platform::SystemResult<platform::NamedMutex> LockPrinter(const Options& options);
