#pragma once
// A waitable named mutex: CreateMutex(NULL, FALSE, name) / OpenMutex, then
// WaitForSingleObject and ReleaseMutex, across processes of the user, and
// of the machine with a "Global\" name.
//
// The mutex is a robust, recursive, process-shared pthread mutex in a
// shared-memory object (SharedObject.h) of its name. As on Windows:
//   - it belongs to the thread that took it, which may take it again and
//     must release it as often (the count lives in the mutex itself);
//   - a thread that ends (its process killed, too) while owning it leaves it
//     abandoned: the next waiter gets it with WaitResult::Abandoned, and owns
//     it from then on, so a dead holder never locks everyone out;
//   - it lives while a handle is open: the next creation after the last
//     handle closed starts a fresh, unowned mutex.
// Waits run on the monotonic clock.
//
// A Mutex object destroyed while the thread still owns the mutex keeps its
// shared memory mapped for the life of the process: the kernel marks the
// mutex abandoned, when the owning thread ends, through that memory.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/SystemError.h"
#include "platform/core/WinTypes.h"
#include "platform/sync/NamedMutex.h"
#include "platform/sync/SharedObject.h"
#include "platform/sync/Wait.h"

namespace platform {

class Mutex {
public:
    // CreateMutex(NULL, FALSE, name): opens the mutex, or creates it unowned.
    // LastError() says ERROR_ALREADY_EXISTS when it was open elsewhere. The
    // errors carry "mutex \"name\"" as context.
    static SystemResult<Mutex> Create(std::wstring_view name);

    // OpenMutex: only a mutex some handle has open; ENOENT otherwise.
    static SystemResult<Mutex> Open(std::wstring_view name);

    ~Mutex();
    Mutex(Mutex&&) noexcept = default;
    Mutex& operator=(Mutex&&) noexcept;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    DWORD LastError() const { return m_dwLastError; }
    bool AlreadyExists() const { return m_dwLastError == ERROR_ALREADY_EXISTS; }

    // WaitForSingleObject: Object0 or Abandoned when the calling thread owns
    // it (once more), Timeout when `timeout` passed first. A time-out of 0
    // only tries; kInfinite waits for ever.
    SystemResult<WaitResult> Wait(std::chrono::milliseconds timeout);

    // ReleaseMutex: EPERM when the calling thread does not own it.
    SystemResult<void> Release();

    // The shared-memory file, for messages and tests.
    const std::string& Path() const { return m_state->object.Path(); }

private:
    struct State {
        SharedObject object;
        std::string context;
        std::atomic<long> holds{0}; // waits that took it minus releases, by any thread of this object
    };

    Mutex(std::unique_ptr<State> state, DWORD lastError) : m_state(std::move(state)), m_dwLastError(lastError) {}
    static SystemResult<Mutex> Get(std::wstring_view name, bool create);
    void Drop();

    std::unique_ptr<State> m_state;
    DWORD m_dwLastError = 0;
};

} // namespace platform
