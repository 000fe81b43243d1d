#pragma once
// A named manual-reset event: CreateEvent(NULL, TRUE, initialState, name) /
// OpenEvent, then SetEvent, ResetEvent and WaitForSingleObject, across
// processes of the user, and of the machine with a "Global\" name.
//
// The event is a flag with a process-shared robust mutex and a condition
// variable on the monotonic clock, in a shared-memory object of its name
// (SharedObject.h). Set wakes every waiter and the event stays set until
// Reset, as a manual-reset event does. A process that dies in the middle of
// Set or Wait leaves the flag as it was (one word, written whole) and the
// mutex is recovered by the next user. The event lives while a handle is
// open; the next creation after the last handle closed starts a fresh one.
//
// Only manual reset is built: the objects shared with the simulator are
// all of that kind.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/core/SystemError.h"
#include "platform/core/WinTypes.h"
#include "platform/sync/NamedMutex.h"
#include "platform/sync/SharedObject.h"
#include "platform/sync/Wait.h"

namespace platform {

class Event {
public:
    // CreateEvent(NULL, TRUE, initiallySet, name): opens the event, or
    // creates it in the state given. An event open elsewhere keeps its
    // state, and LastError() says ERROR_ALREADY_EXISTS. The errors carry
    // "event \"name\"" as context.
    static SystemResult<Event> Create(std::wstring_view name, bool initiallySet = false);

    // OpenEvent: only an event some handle has open; ENOENT otherwise.
    static SystemResult<Event> Open(std::wstring_view name);

    DWORD LastError() const { return m_dwLastError; }
    bool AlreadyExists() const { return m_dwLastError == ERROR_ALREADY_EXISTS; }

    // SetEvent: the event is set and every waiter wakes.
    SystemResult<void> Set();
    // ResetEvent.
    SystemResult<void> Reset();

    // WaitForSingleObject: Object0 as soon as the event is set (at once
    // when it is), Timeout when `timeout` passed first. A time-out of 0 only
    // looks; kInfinite waits for ever.
    SystemResult<WaitResult> Wait(std::chrono::milliseconds timeout);

    // The shared-memory file, for messages and tests.
    const std::string& Path() const { return m_object.Path(); }

private:
    Event(SharedObject object, std::string context, DWORD lastError)
        : m_object(std::move(object)), m_context(std::move(context)), m_dwLastError(lastError)
    {
    }
    static SystemResult<Event> Get(std::wstring_view name, bool create, bool initiallySet);

    SharedObject m_object;
    std::string m_context;
    DWORD m_dwLastError = 0;
};

} // namespace platform
