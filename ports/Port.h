#pragma once
// The one interface over every way of reaching the printer. The update
// driver and the progress dialog call nothing else.
//
// Every operation acquires what it uses (socket, device handle, loaded
// library) and releases it before it returns; between operations a port
// holds only its configuration. Each reports success as a nonzero BOOL.

#include "platform/core/SystemError.h"
#include "platform/core/WinTypes.h"
#include "ports/StatusFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct PortType;

class CPort {
public:
    CPort(const CPort&) = delete;
    CPort& operator=(const CPort&) = delete;

    // The printer's raw status text, as it sent it; parsed by CStatusReply.
    virtual BOOL QueryStatus(std::wstring& statusText) = 0;
    // Switch the printer into its firmware-receive mode.
    virtual BOOL EnterUpdateMode() = 0;
    // Send `length` bytes as they are, in pieces of at most `chunkSize`
    // bytes; 0 selects the port's default piece size.
    virtual BOOL SendData(const std::uint8_t* data, DWORD length, DWORD chunkSize) = 0;
    // The port's zero-terminated access-code message, or nullptr when its
    // printer takes none. A constant of the program, never freed.
    virtual const char* GetAccessCode() const = 0;

    // Owners release ports through a CPort pointer, so the destructor must
    // be virtual for the derived parts to be destroyed at all.
    virtual ~CPort() = default;

    // Why the last operation failed, when a system call was the reason
    // (the call, where it went, the errno): for the owner to tell a person
    // more than the described message does. Empty after an operation that
    // succeeded or failed for another reason (the printer's own answer).
    // A port that passes operations on to another passes this on too.
    virtual const std::optional<platform::SystemError>& LastSystemError() const { return m_lastSystemError; }

    // How this port's printer writes its status code: its port type's, given
    // by the factory that made it. STATUS_FORMAT_NONE for a port made
    // otherwise, which no readiness check can judge.
    STATUS_FORMAT StatusFormat() const { return m_statusFormat; }

protected:
    CPort() = default;

    // For ports that stand in for a port type's (tests, the simulator's).
    void SetStatusFormat(STATUS_FORMAT format) { m_statusFormat = format; }

    // Each operation starts by forgetting the previous one's reason.
    void ForgetSystemError() { m_lastSystemError.reset(); }
    void NoteSystemError(platform::SystemError error) { m_lastSystemError = std::move(error); }

    // True when `result` holds a value; otherwise notes its error, with
    // `where` as context, and returns false.
    template <typename Result>
    bool Succeeded(const Result& result, std::string_view where)
    {
        if (result)
            return true;
        NoteSystemError(where.empty() ? result.Error() : result.Error().WithContext(where));
        return false;
    }

private:
    friend std::unique_ptr<CPort> CreatePortOfType(const PortType& type, DWORD networkAddress);

    std::optional<platform::SystemError> m_lastSystemError;
    STATUS_FORMAT m_statusFormat = STATUS_FORMAT_NONE;
};
