#pragma once
// The common base of the TCP/IP ports: the printer's IPv4 address, a TCP
// connection to it, and its status text by SNMP.

#include "platform/net/TcpConnection.h"
#include "ports/Port.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How long a status query on this thread waits for the SNMP agent's
// answer: the installer's 200 ms, unless a program that runs unattended
// (tallowctl) lets its user allow a slow agent more for a scope.
class ScopedSnmpTimeout {
public:
    explicit ScopedSnmpTimeout(std::chrono::milliseconds timeout);
    ~ScopedSnmpTimeout();
    ScopedSnmpTimeout(const ScopedSnmpTimeout&) = delete;
    ScopedSnmpTimeout& operator=(const ScopedSnmpTimeout&) = delete;

    static constexpr std::chrono::milliseconds kDefault{200};

private:
    std::chrono::milliseconds m_previous;
};

std::chrono::milliseconds CurrentSnmpTimeout();

// The call a status query that got no answer in time names (with
// ETIMEDOUT) in the port's LastSystemError.
inline constexpr std::string_view kSnmpGetCall = "snmp get";

class CNetworkPort : public CPort {
public:
    // The address in network byte order: the first octet in the
    // lowest-addressed byte, as the socket layer takes it.
    DWORD m_dwAddress;

protected:
    // The piece size of SendData when the caller passes 0.
    static constexpr DWORD kDefaultPieceSize = 102400;

    explicit CNetworkPort(DWORD address) : m_dwAddress(address) {}

    // Creates `socket` and connects it to m_dwAddress at TCP `port`. Nonzero
    // when connected; on failure `socket` stays empty. The caller's scope
    // owns the connection, so it is closed on every path out of the
    // operation that opened it.
    BOOL OpenConnection(std::optional<platform::TcpConnection>& socket, std::uint16_t port);

    // Succeeded() for a call on the connection to TCP `port`.
    template <typename Result>
    bool Transferred(const Result& result, std::uint16_t port)
    {
        return Succeeded(result, Peer(port));
    }
    template <typename Result>
    bool Transferred(const Result& result, const platform::TcpConnection& socket)
    {
        return Transferred(result, socket.PeerPort());
    }

    // One SNMPv1 GET of `oid` from the printer's agent (UDP 161, community
    // "public", CurrentSnmpTimeout(), no retry). Nonzero, with `statusText` set to the
    // value's text, only when the agent answered with an OCTET STRING; any
    // other outcome leaves `statusText` untouched.
    BOOL QueryStatusByOid(std::wstring_view oid, std::wstring& statusText);

    // Runs one port operation so that it ends in its BOOL whatever happens:
    // a port operation reports failure as 0 and never throws (out of memory,
    // or a wait hook that gives up, included).
    template <typename Operation>
    BOOL Guarded(Operation&& operation) noexcept
    {
        try {
            ForgetSystemError();
            return operation();
        } catch (...) {
            return 0;
        }
    }

    // "192.0.2.7:515": where a failed call on a connection went.
    std::string Peer(std::uint16_t port) const;
};
