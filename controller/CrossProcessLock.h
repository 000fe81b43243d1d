#pragma once
// What the device access needs from the sync facility: a machine-wide mutex
// found by name (CreateMutex, not initially owned; WaitForSingleObject with
// a time-out; ReleaseMutex; CloseHandle). The sync facility will implement
// this over its shared lock folder; until then, and in tests, an in-process
// table of names stands in.
//
// The channel keeps the lock count itself (it must restore it when it
// recreates the mutex), so one CrossProcessLock object is taken and given
// back in matched pairs, and may be taken again while held, as a Windows
// mutex may by its owner.

#include <chrono>
#include <map>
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

// Named locks within one process and one thread (tests; a host without the
// sync facility). Every object of a name shares one lock; a lock held by
// another object cannot be released while its holder waits, so the wait
// sleeps the whole time-out on the platform clock (instant on a manual
// clock) and times out. Names compare exactly: the sync facility's escaping
// rule decides more for the real ones.
class InProcessLocks final : public CrossProcessLocks {
public:
    InProcessLocks();
    ~InProcessLocks() override;
    InProcessLocks(const InProcessLocks&) = delete;
    InProcessLocks& operator=(const InProcessLocks&) = delete;

    std::unique_ptr<CrossProcessLock> Create(std::wstring_view name) override;

    // What tests look at and arrange.
    // Objects of the name that are open now.
    int OpenCount(std::wstring_view name) const;
    // How deep the lock of the name is held, by whichever object.
    int Depth(std::wstring_view name) const;
    // Another holder takes the lock (Hold) and keeps it, or ends while
    // holding it (Abandon): the next Lock reports Abandoned once.
    void HoldElsewhere(std::wstring_view name);
    void AbandonElsewhere(std::wstring_view name);
    // Create fails from now on.
    void SetRefusing(bool refusing) { m_refusing = refusing; }

    struct State;

private:
    std::map<std::wstring, std::shared_ptr<State>, std::less<>> m_states;
    bool m_refusing = false;
};

} // namespace controller
