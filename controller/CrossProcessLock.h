#pragma once
// What the device access needs from the sync facility: a machine-wide mutex
// found by name (CreateMutex, not initially owned; WaitForSingleObject with
// a time-out; ReleaseMutex; CloseHandle). The library takes the platform's
// named mutexes through it (SystemSeams.h); the tests, an in-process table
// of names (tests/controller/InProcessSeams.h).
//
// The channel keeps the lock count itself (it must restore it when it
// recreates the mutex), so one CrossProcessLock object is taken and given
// back in matched pairs, and may be taken again while held, as a Windows
// mutex may by its owner.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace controller {

enum class LockWait {
    Acquired,  // WAIT_OBJECT_0
    Abandoned, // WAIT_ABANDONED: the previous holder ended while holding it; the caller holds it now
    TimedOut,  // WAIT_TIMEOUT: another holder kept it for the whole time-out
    Failed,    // WAIT_FAILED
};

class CrossProcessLock {
public:
    virtual ~CrossProcessLock() = default; // CloseHandle; a lock still held is given back

    // WaitForSingleObject(mutex, timeout). Every outcome but Acquired and
    // Abandoned leaves the lock as it was.
    virtual LockWait Lock(std::chrono::milliseconds timeout) = 0;

    // ReleaseMutex: gives back one Lock.
    virtual void Unlock() = 0;
};

class CrossProcessLocks {
public:
    virtual ~CrossProcessLocks() = default;

    // CreateMutex(NULL, FALSE, name): the mutex of that name, created if
    // none exists; nothing when it cannot be had.
    virtual std::unique_ptr<CrossProcessLock> Create(std::wstring_view name) = 0;
};

} // namespace controller
