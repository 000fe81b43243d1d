#pragma once
// A TCP connection whose calls block the way the installer's sockets do.
//
// Connect, send and receive wait as long as the system allows (no time-out
// of their own), but they wait in short poll slices and call the wait hook
// between slices, which the UI layer uses to repaint its windows; nothing
// else is handled meanwhile. A peer that has gone makes a send fail with
// EPIPE; it never raises SIGPIPE.
//
// A program that must not wait for ever (tallowctl) sets a stall limit for
// its thread: a wait in which nothing moves for that long fails with
// ETIMEDOUT, and the limit's owner learns which wait it was.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/core/SystemError.h"
#include "platform/core/UniqueFd.h"

namespace platform {

// Called between the wait slices of every blocking socket call made on the
// thread that installed it.
using SocketWaitHook = std::function<void()>;

// Installs a hook for the current scope on the current thread and restores
// the previous one.
class ScopedSocketWaitHook {
public:
    explicit ScopedSocketWaitHook(SocketWaitHook hook);
    ~ScopedSocketWaitHook();
    ScopedSocketWaitHook(const ScopedSocketWaitHook&) = delete;
    ScopedSocketWaitHook& operator=(const ScopedSocketWaitHook&) = delete;

private:
    SocketWaitHook m_previous;
};

// A socket wait that ran out of the thread's stall limit.
struct SocketStall {
    std::string step;      // "connect", "send", "recv" or "finish"
    std::uint32_t address; // the peer, network byte order
    std::uint16_t port;
    std::chrono::milliseconds limit;
};

// Sets a stall limit for every socket wait on the current thread for the
// scope, and keeps the first stall that struck meanwhile.
class ScopedSocketStallLimit {
public:
    explicit ScopedSocketStallLimit(std::chrono::milliseconds limit);
    ~ScopedSocketStallLimit();
    ScopedSocketStallLimit(const ScopedSocketStallLimit&) = delete;
    ScopedSocketStallLimit& operator=(const ScopedSocketStallLimit&) = delete;

    // The first wait that ran out, if one did.
    const std::optional<SocketStall>& Stall() const;

private:
    std::optional<std::chrono::milliseconds> m_previousLimit;
    std::optional<SocketStall> m_previousStall;
};

class TcpConnection {
public:
    // How long one wait slice lasts before the hook runs.
    static constexpr std::chrono::milliseconds kWaitSlice{50};

    // FinishSending gives up on a peer that takes none of the outstanding
    // bytes for this long (or the thread's stall limit, if shorter).
    static constexpr std::chrono::milliseconds kFinishStallLimit{60000};
    // How long FinishSending waits for the peer to close once it has
    // acknowledged everything, before closing first.
    static constexpr std::chrono::milliseconds kCloseGrace{1000};

    // Creates a stream socket and connects it from any local address and
    // free port to `address` (IPv4, network byte order) at `port`.
    static SystemResult<TcpConnection> Connect(std::uint32_t address, std::uint16_t port);

    TcpConnection(TcpConnection&&) noexcept = default;
    TcpConnection& operator=(TcpConnection&&) noexcept = default;

    // Hands every byte to the system, or fails.
    SystemResult<void> SendAll(std::span<const std::uint8_t> bytes);

    // One read of what has arrived, up to the buffer's size; 0 when the peer
    // closed the connection.
    SystemResult<std::size_t> Receive(std::span<std::uint8_t> buffer);

    // Ends a send that succeeds only once the peer holds every byte.
    //
    // SendAll returns when the bytes are in this system's buffers, and a
    // close at that point can lose them: when the peer has sent anything we
    // did not read (printers chat on their ports), Linux answers close()
    // with a reset and throws away what is still queued. So this shuts the
    // sending side down, reads and drops whatever the peer says, and
    // returns once the peer has acknowledged every byte and the end of the
    // stream and has closed its side too (or, for a peer that keeps its
    // side open, kCloseGrace after acknowledging everything). A reset, an
    // error, or no progress for kFinishStallLimit fails. The connection is
    // still to be closed by the caller.
    SystemResult<void> FinishSending();

    // Turns Nagle's algorithm off: small writes go out at once.
    // The peer: its address in network byte order and its TCP port.
    std::uint32_t PeerAddress() const { return m_address; }
    std::uint16_t PeerPort() const { return m_port; }

    SystemResult<void> SetNoDelay();

    int Fd() const { return m_fd.Get(); }

private:
    TcpConnection(UniqueFd fd, std::uint32_t address, std::uint16_t port)
        : m_fd(std::move(fd)), m_address(address), m_port(port)
    {
    }

    UniqueFd m_fd;
    std::uint32_t m_address; // the peer, for a stall report
    std::uint16_t m_port;
};

} // namespace platform
