#pragma once
// One update per printer at a time, across processes.
//
// Two runs that both put a printer into update mode and send it an image
// interleave on the printer: it takes one image and refuses the other, and
// each run may still see the new version at its polls and report success.
// An install therefore holds an exclusive lock named after its printer
// (the address on the network; the USB printer of the host folder or of the
// machine) for as long as it runs. The lock is the platform's named mutex:
// a lock file in the user's private runtime folder held with flock, which
// the kernel drops however the holder ends.

#include "cli/Arguments.h"
#include "platform/core/SystemError.h"
#include "platform/sync/NamedMutex.h"

#include <string>

// The mutex name that stands for the printer the options reach.
std::wstring PrinterLockName(const Options& options);

// "the printer at 127.0.0.5", "the USB printer": for messages.
std::string PrinterDescription(const Options& options);

// Takes the lock; a NamedMutex that does not own it when another run holds it.
platform::SystemResult<platform::NamedMutex> LockPrinter(const Options& options);
