#pragma once
// Each system call the platform layer makes, wrapped once.
//
// A wrapper returns the call's result or a SystemError naming the call and
// its errno, so no caller reads errno itself. Descriptors come back owned
// (UniqueFd) and close-on-exec, so none leaks into a program the process
// starts. IPv4 only: the program addresses printers by IPv4 address.

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/NetNames.h"
#include "platform/core/SystemError.h"
#include "platform/core/UniqueFd.h"

namespace platform::sys {

// --- descriptors ---------------------------------------------------------------

SystemResult<void> Close(int fd);

// poll(2). The number of descriptors with events, 0 when the time-out
// passed. EINTR comes back as an error: the caller knows how much of its
// wait remains.
SystemResult<int> Poll(std::span<pollfd> fds, std::chrono::milliseconds timeout);

// --- sockets -------------------------------------------------------------------

// socket(2); `type` without flags (SOCK_DGRAM, SOCK_STREAM): SOCK_CLOEXEC is
// added here.
SystemResult<UniqueFd> Socket(int domain, int type, int protocol = 0);

SystemResult<void> Bind(int fd, const sockaddr_in& address);
SystemResult<sockaddr_in> GetSockName(int fd);

// sendto(2) of one datagram; the number of bytes the system took.
SystemResult<std::size_t> SendTo(int fd, std::span<const std::uint8_t> bytes, const sockaddr_in& to);

// recvfrom(2) of one datagram into `buffer`: the number of bytes stored and
// where it came from. A datagram longer than the buffer is cut to it, and
// `truncated` says so (the rest is lost, as UDP does).
struct Received {
    std::size_t size;
    bool truncated;
    sockaddr_in from;
};
SystemResult<Received> RecvFrom(int fd, std::span<std::uint8_t> buffer);

// setsockopt(2) of an int option.
SystemResult<void> SetSocketOption(int fd, int level, int name, int value);

// One entry of a socket's error queue (IP_RECVERR), read with
// recvmsg(MSG_ERRQUEUE): where the datagram that drew the error was going,
// the error as errno, and who reported it (SO_EE_ORIGIN_*, with the ICMP
// type and code when it was an ICMP message).
struct QueuedError {
    sockaddr_in to;
    int error;
    std::uint8_t origin;
    std::uint8_t icmpType;
    std::uint8_t icmpCode;
};
// Nothing when the queue is empty.
SystemResult<std::optional<QueuedError>> ReceiveQueuedError(int fd);

// --- IPv4 addresses ------------------------------------------------------------

// An IPv4 socket address; `address` in network byte order, `port` in host
// byte order.
sockaddr_in MakeSockAddr(std::uint32_t address, std::uint16_t port);

// FormatIpv4, ParseIpv4: platform/core/NetNames.h.

// --- signals -------------------------------------------------------------------

// pthread_sigmask(SIG_BLOCK): `mask`'s signals stay pending for this thread until a
// signalfd reads them. Block them before any other thread starts.
SystemResult<void> BlockSignals(const sigset_t& mask);

// signalfd(2), non-blocking and close-on-exec: a descriptor that becomes
// readable when one of the (blocked) signals of `mask` is pending, so a poll loop
// handles signals like any other input.
SystemResult<UniqueFd> SignalFd(const sigset_t& mask);

// read(2) of one signalfd_siginfo: the number of the signal taken, or
// nothing when none is pending.
SystemResult<std::optional<int>> ReadSignal(int fd);

} // namespace platform::sys
