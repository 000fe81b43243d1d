/*
 * Turns a socket file path into a sockaddr_un and wraps connect, bind and accept4; ConnectLocal
 * and BindLocal share LocalSocketAddress, so a bad path fails before any system call, with the
 * same errno under the calling function's name.
 */
#include "platform/core/LocalSocketCalls.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace platform::sys {

SystemResult<sockaddr_un> LocalSocketAddress(std::string_view call, std::string_view path)
{
    if (path.empty())
        return SystemError(call, ENOENT);
    if (path.find('\0') != std::string_view::npos)
        return SystemError(call, EINVAL);
    if (path.size() > kMaxLocalSocketPath)
        return SystemError(call, ENAMETOOLONG);
    // Zeroed first, so the byte after the copied path is its terminator; the length check leaves
    // room for it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    return address;
}

SystemResult<void> ConnectLocal(int fd, std::string_view path)
{
    auto address = LocalSocketAddress("connect", path);
    if (!address)
        return address.Error();
    // The whole structure's size is passed, so the path's end is found by that terminator.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return SystemError::FromErrno("connect");
    return {};
}

SystemResult<void> BindLocal(int fd, std::string_view path)
{
    auto address = LocalSocketAddress("bind", path);
    if (!address)
        return address.Error();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return SystemError::FromErrno("bind");
    return {};
}

SystemResult<UniqueFd> AcceptLocal(int fd)
{
    int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return SystemError::FromErrno("accept4");
    return UniqueFd(connection);
}

} // namespace platform::sys
