/*
 * Implements the system-call wrappers for descriptors, poll, IPv4 datagram sockets, the socket
 * error queue, IPv4 address text and signals read through signalfd. Each function makes one call
 * and turns a failure into a SystemError carrying the call's name and errno, or the error a call
 * returns directly. errno is read right after the call that set it. New descriptors are created
 * close-on-exec and handed back as UniqueFd. The functions share no state and need no order among
 * themselves.
 */
#include "platform/core/System.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <linux/errqueue.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace platform::sys {

SystemResult<void> Close(int fd)
{
    if (::close(fd) != 0)
        return SystemError::FromErrno("close");
    return {};
}

SystemResult<int> Poll(std::span<pollfd> fds, std::chrono::milliseconds timeout)
{
    // poll takes an int of milliseconds; a negative time-out would wait
    // for ever, which no caller of ours means.
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
    // Example: a time-out of -5 ms becomes 0, so poll looks once without waiting; a count beyond
    // INT_MAX ms is capped at INT_MAX.
    int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), static_cast<int>(ms));
    if (ready < 0)
        return SystemError::FromErrno("poll");
    return ready;
}

SystemResult<UniqueFd> Socket(int domain, int type, int protocol)
{
    // OR-ing SOCK_CLOEXEC into the type makes the descriptor close-on-exec from creation, with no
    // gap before a separate fcntl.
    int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        return SystemError::FromErrno("socket");
    return UniqueFd(fd);
}

SystemResult<void> Bind(int fd, const sockaddr_in& address)
{
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return SystemError::FromErrno("bind");
    return {};
}

SystemResult<sockaddr_in> GetSockName(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return SystemError::FromErrno("getsockname");
    // A socket of another family would give a different length or family; that is reported as
    // EAFNOSUPPORT instead of returning a sockaddr_in that does not describe it.
    if (size != sizeof address || address.sin_family != AF_INET)
        return SystemError("getsockname", EAFNOSUPPORT);
    return address;
}

SystemResult<std::size_t> SendTo(int fd, std::span<const std::uint8_t> bytes, const sockaddr_in& to)
{
    // MSG_NOSIGNAL turns a send on a broken socket into an EPIPE error instead of raising SIGPIPE.
    ssize_t sent = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0)
        return SystemError::FromErrno("sendto");
    return static_cast<std::size_t>(sent);
}

SystemResult<Received> RecvFrom(int fd, std::span<std::uint8_t> buffer)
{
    Received received{};
    socklen_t size = sizeof received.from;
    // MSG_TRUNC makes the call return the datagram's full length.
    ssize_t count = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&received.from), &size);
    if (count < 0)
        return SystemError::FromErrno("recvfrom");
    // A datagram from another address family (not possible on an AF_INET
    // socket) would leave `from` unusable; say so rather than guess.
    if (size != sizeof received.from || received.from.sin_family != AF_INET)
        return SystemError("recvfrom", EAFNOSUPPORT);
    // Example: a 1500-byte datagram read into a 512-byte buffer gives count 1500, so size is 512
    // and truncated is true; with a 2000-byte buffer, size is 1500 and truncated is false.
    received.size = std::min(static_cast<std::size_t>(count), buffer.size());
    received.truncated = static_cast<std::size_t>(count) > buffer.size();
    return received;
}

SystemResult<void> SetSocketOption(int fd, int level, int name, int value)
{
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0)
        return SystemError::FromErrno("setsockopt");
    return {};
}

SystemResult<std::optional<QueuedError>> ReceiveQueuedError(int fd)
{
    sockaddr_in to{};
    // The datagram's head comes back too; it is not needed, only room for it.
    std::uint8_t head[512];
    iovec part{head, sizeof head};
    alignas(cmsghdr) std::uint8_t control[512];
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_DONTWAIT makes an empty queue fail with EAGAIN at once, whatever the socket's blocking
    // mode; that case becomes the empty optional, not an error.
    if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::optional<QueuedError>();
        return SystemError::FromErrno("recvmsg(MSG_ERRQUEUE)");
    }
    // Only the IP_RECVERR control message carries a sock_extended_err; every other control message
    // is skipped.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_RECVERR)
            continue;
        sock_extended_err detail{};
        // The bytes are copied into a local struct rather than read through a cast pointer, so
        // CMSG_DATA's alignment does not matter.
        std::copy_n(CMSG_DATA(header), sizeof detail, reinterpret_cast<std::uint8_t*>(&detail));
        // msg_name holds where the failed datagram was going; an address that is not a full
        // AF_INET one is refused rather than returned.
        if (message.msg_namelen != sizeof to || to.sin_family != AF_INET)
            return SystemError("recvmsg(MSG_ERRQUEUE)", EAFNOSUPPORT);
        return std::optional<QueuedError>(QueuedError{to, static_cast<int>(detail.ee_errno), detail.ee_origin,
                                                      detail.ee_type, detail.ee_code});
    }
    // An entry without its description says nothing about any address.
    return SystemError("recvmsg(MSG_ERRQUEUE)", EBADMSG);
}

sockaddr_in MakeSockAddr(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    // `address` is stored as given, already in network byte order; only the port is converted with
    // htons.
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

std::string FormatIpv4(std::uint32_t address)
{
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    // Cannot fail: the family is AF_INET and the buffer holds any address.
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

std::optional<std::uint32_t> ParseIpv4(std::string_view text)
{
    // inet_pton wants a terminated string; anything longer than the
    // longest dotted quad is not one.
    char buffer[INET_ADDRSTRLEN] = {};
    if (text.size() >= sizeof buffer)
        return std::nullopt;
    std::copy(text.begin(), text.end(), buffer);
    in_addr in{};
    // inet_pton returns 1 only for a valid dotted quad. The value it stores is in network byte
    // order, the order MakeSockAddr and FormatIpv4 take.
    if (::inet_pton(AF_INET, buffer, &in) != 1)
        return std::nullopt;
    return in.s_addr;
}

SystemResult<void> BlockSignals(const sigset_t& mask)
{
    // pthread_sigmask returns the error instead of setting errno.
    if (int error = ::pthread_sigmask(SIG_BLOCK, &mask, nullptr); error != 0)
        return SystemError("pthread_sigmask", error);
    return {};
}

SystemResult<UniqueFd> SignalFd(const sigset_t& mask)
{
    // -1 asks for a new descriptor instead of changing the mask of an existing one. SFD_NONBLOCK
    // lets ReadSignal report an empty queue instead of waiting.
    int fd = ::signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0)
        return SystemError::FromErrno("signalfd");
    return UniqueFd(fd);
}

SystemResult<std::optional<int>> ReadSignal(int fd)
{
    signalfd_siginfo info{};
    ssize_t count = ::read(fd, &info, sizeof info);
    if (count < 0) {
        // Because the descriptor is non-blocking, EAGAIN means no signal is pending, and it
        // becomes the empty optional.
        if (errno == EAGAIN)
            return std::optional<int>();
        return SystemError::FromErrno("read(signalfd)");
    }
    // The kernel hands out whole records only.
    if (static_cast<std::size_t>(count) != sizeof info)
        return SystemError("read(signalfd)", EIO);
    return std::optional<int>(static_cast<int>(info.ssi_signo));
}

} // namespace platform::sys
