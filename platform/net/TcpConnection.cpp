#include "platform/net/TcpConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/core/StreamCalls.h"
#include "platform/core/System.h"
#include "platform/core/WaitLimit.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// One hook per thread: it repaints the windows of the thread that waits.
// A thread that serves a peer in the same process (a test, the simulator)
// must neither run the UI thread's hook nor race with its installation.
SocketWaitHook& CurrentHook()
{
    thread_local SocketWaitHook hook;
    return hook;
}

// The stall limit of the thread, and the first stall under it.
struct StallWatch {
    std::optional<std::chrono::milliseconds> limit;
    std::optional<SocketStall> stall;
};

StallWatch& CurrentStallWatch()
{
    thread_local StallWatch watch;
    return watch;
}

void RunHook()
{
    if (const SocketWaitHook& hook = CurrentHook())
        hook();
}

// The failure of a wait that ran out of `limit`, kept for the limit's owner
// when the thread's limit is what ran out.
SystemError Stalled(std::string_view step, std::uint32_t address, std::uint16_t port,
                    std::chrono::milliseconds limit)
{
    StallWatch& watch = CurrentStallWatch();
    if (watch.limit && !watch.stall && limit == *watch.limit)
        watch.stall = SocketStall{std::string(step), address, port, limit};
    return SystemError("poll", ETIMEDOUT).WithContext(step);
}

// Who waits, for the stall report.
struct WaitSite {
    int fd;
    std::uint32_t address;
    std::uint16_t port;
};

// Waits until the socket is ready for `events` (or has failed or hung up),
// running the hook between slices; fails once the thread's stall limit has
// passed without the socket becoming ready.
SystemResult<void> WaitFor(const WaitSite& site, short events, std::string_view step)
{
    const std::optional<std::chrono::milliseconds> limit = CurrentStallWatch().limit;
    const SteadyClock::time_point start = SteadyClock::now();
    for (;;) {
        pollfd entry{site.fd, events, 0};
        auto ready = sys::Poll(std::span<pollfd>(&entry, 1), TcpConnection::kWaitSlice);
        if (!ready && ready.Error().Code() != EINTR)
            return ready.Error().WithContext(step);
        if (ready && *ready > 0)
            return {};
        if (limit && SteadyClock::now() - start >= *limit)
            return Stalled(step, site.address, site.port, *limit);
        RunHook();
    }
}

bool WouldBlock(const SystemError& error)
{
    return error.Code() == EAGAIN || error.Code() == EWOULDBLOCK;
}

} // namespace

ScopedSocketWaitHook::ScopedSocketWaitHook(SocketWaitHook hook) : m_previous(std::move(CurrentHook()))
{
    CurrentHook() = std::move(hook);
}

ScopedSocketWaitHook::~ScopedSocketWaitHook()
{
    CurrentHook() = std::move(m_previous);
}

ScopedSocketStallLimit::ScopedSocketStallLimit(std::chrono::milliseconds limit)
    : m_previousLimit(CurrentStallWatch().limit), m_previousStall(std::move(CurrentStallWatch().stall))
{
    CurrentStallWatch() = StallWatch{limit, std::nullopt};
    // The thread's device waits keep to the same limit.
    SetCurrentWaitLimit(limit);
}

ScopedSocketStallLimit::~ScopedSocketStallLimit()
{
    CurrentStallWatch() = StallWatch{m_previousLimit, std::move(m_previousStall)};
    SetCurrentWaitLimit(m_previousLimit);
}

const std::optional<SocketStall>& ScopedSocketStallLimit::Stall() const
{
    return CurrentStallWatch().stall;
}

SystemResult<TcpConnection> TcpConnection::Connect(std::uint32_t address, std::uint16_t port)
{
    auto socket = sys::Socket(AF_INET, SOCK_STREAM);
    if (!socket)
        return socket.Error();
    const int fd = socket->Get();
    // No bind of our own: connect binds any local address and a free port
    // itself, and may reuse a port whose earlier connection (to another
    // peer, or in TIME_WAIT) differs in the peer's address or port. A bind
    // to port 0 would hold the port against every peer and run out of ports
    // at a few hundred connections a second.
    if (auto nonBlocking = sys::SetNonBlocking(fd, true); !nonBlocking)
        return nonBlocking.Error();

    auto connected = sys::Connect(fd, sys::MakeSockAddr(address, port));
    if (!connected) {
        if (connected.Error().Code() != EINPROGRESS)
            return connected.Error();
        if (auto waited = WaitFor({fd, address, port}, POLLOUT, "connect"); !waited)
            return waited.Error();
        auto pending = sys::GetSocketError(fd);
        if (!pending)
            return pending.Error();
        if (*pending != 0)
            return SystemError("connect", *pending);
    }
    return TcpConnection(std::move(*socket), address, port);
}

SystemResult<void> TcpConnection::SendAll(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        auto sent = sys::Send(m_fd.Get(), bytes);
        if (sent) {
            bytes = bytes.subspan(*sent);
            continue;
        }
        if (sent.Error().Code() == EINTR)
            continue;
        if (!WouldBlock(sent.Error()))
            return sent.Error();
        if (auto waited = WaitFor({m_fd.Get(), m_address, m_port}, POLLOUT, "send"); !waited)
            return waited.Error();
    }
    return {};
}

SystemResult<std::size_t> TcpConnection::Receive(std::span<std::uint8_t> buffer)
{
    // A receive mostly waits for an answer to what was just sent, which
    // cannot have arrived yet: waiting first saves a recv that would only
    // say EAGAIN (one system call of three per LPR acknowledgement).
    if (auto waited = WaitFor({m_fd.Get(), m_address, m_port}, POLLIN, "recv"); !waited)
        return waited.Error();
    for (;;) {
        auto received = sys::Recv(m_fd.Get(), buffer);
        if (received)
            return *received;
        if (received.Error().Code() == EINTR)
            continue;
        if (!WouldBlock(received.Error()))
            return received.Error();
        if (auto waited = WaitFor({m_fd.Get(), m_address, m_port}, POLLIN, "recv"); !waited)
            return waited.Error();
    }
}

SystemResult<void> TcpConnection::FinishSending()
{
    const int fd = m_fd.Get();
    if (auto shut = sys::ShutdownWrite(fd); !shut)
        return shut.Error().WithContext("finish");

    std::chrono::milliseconds limit = kFinishStallLimit;
    if (const std::optional<std::chrono::milliseconds> threadLimit = CurrentStallWatch().limit)
        limit = std::min(limit, *threadLimit);

    // The peer's acknowledgements wake no poll, so the queue is looked at
    // after pauses that start short (a peer on this machine or the local
    // network answers within a millisecond) and grow to one wait slice.
    std::chrono::milliseconds pause{1};
    std::array<std::uint8_t, 4096> dropped{};
    bool peerClosed = false;
    std::size_t outstanding = SIZE_MAX;
    SteadyClock::time_point lastProgress = SteadyClock::now();
    std::optional<SteadyClock::time_point> allTaken;
    for (;;) {
        // What the peer says is of no interest now, but left unread it would
        // turn our close into a reset.
        while (!peerClosed) {
            auto received = sys::Recv(fd, dropped);
            if (received) {
                peerClosed = *received == 0;
                continue;
            }
            if (received.Error().Code() == EINTR)
                continue;
            if (WouldBlock(received.Error()))
                break;
            // A reset: the peer threw away what it had not read.
            return received.Error().WithContext("finish");
        }
        if (peerClosed) {
            auto pending = sys::GetSocketError(fd);
            if (!pending)
                return pending.Error().WithContext("finish");
            if (*pending != 0)
                return SystemError("recv", *pending).WithContext("finish");
        }

        auto queued = sys::UnacknowledgedBytes(fd);
        if (!queued)
            return queued.Error().WithContext("finish");
        const SteadyClock::time_point now = SteadyClock::now();
        if (*queued < outstanding) {
            outstanding = *queued;
            lastProgress = now;
        }
        if (*queued == 0) {
            if (peerClosed)
                return {};
            if (!allTaken)
                allTaken = now;
            if (now - *allTaken >= kCloseGrace)
                return {};
        } else if (now - lastProgress >= limit) {
            return Stalled("finish", m_address, m_port, limit);
        }

        // After the peer's end of stream the socket would poll readable at
        // once, so the pause is then a plain timed wait.
        pollfd entry{fd, POLLIN, 0};
        auto ready = peerClosed ? sys::Poll({}, pause) : sys::Poll(std::span<pollfd>(&entry, 1), pause);
        if (!ready && ready.Error().Code() != EINTR)
            return ready.Error().WithContext("finish");
        if (ready && *ready == 0) {
            RunHook();
            pause = std::min(pause * 2, kWaitSlice);
        }
    }
}

SystemResult<void> TcpConnection::SetNoDelay()
{
    return sys::SetSockOptInt(m_fd.Get(), IPPROTO_TCP, TCP_NODELAY, 1);
}

} // namespace platform
