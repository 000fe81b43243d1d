#pragma once
// One update per printer at a time, whoever runs it.
//
// Two runs that both put a printer into update mode and send it an image
// interleave on the printer: it takes one image and refuses the other, and
// each run may still see the new version at its polls and report success.
// So every program of ours that sends an image (tallowctl, the window)
// holds an exclusive lock named after the printer (its address on the
// network; the USB printer of the host folder or of the machine) while it
// does.
//
// The lock is a machine-wide named mutex: a lock file in the machine's
// shared object folder, held with flock, that every local user can take.
// A lock in each user's own folder would let a second user update the
// printer a first one is updating. The kernel drops the lock however the
// holder ends, so a dead holder never keeps it; a live one keeps it for as
// long as its install runs.

#include <string>

#include "platform/core/SystemError.h"
#include "platform/core/WinTypes.h"
#include "platform/sync/NamedMutex.h"

// The mutex name that stands for the printer a port of `portType` reaches
// (`hostAddress` in host byte order, unused by the USB family).
std::wstring PrinterLockName(int portType, DWORD hostAddress);

// "the printer at 127.0.0.5", "the USB printer": for messages.
std::string PrinterDescription(int portType, DWORD hostAddress);

// Takes the lock; a NamedMutex that does not own it (AlreadyExists) when
// another run holds it.
platform::SystemResult<platform::NamedMutex> LockPrinter(int portType, DWORD hostAddress);
