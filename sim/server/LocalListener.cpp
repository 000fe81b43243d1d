/*
 * Opens the Unix socket a device endpoint listens on, first clearing a socket file that an earlier
 * run left behind. ListenOnSocketFile checks the path length, then calls RemoveStaleSocket, which
 * leaves alone anything that is not a socket or that a probe connection still reaches. Only then
 * does it create, bind, listen on and set non-blocking the new socket. Every error message leads
 * with the path.
 */
#include "sim/server/LocalListener.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "platform/core/LocalSocketCalls.h"
#include "platform/core/StreamCalls.h"
#include "platform/core/System.h"

namespace sim::server {
namespace {

namespace sys = platform::sys;

// True when something listens on the socket file. Non-blocking, so a
// listener with a full backlog (EAGAIN) counts without holding us up.
bool Listened(const std::string& path)
{
    auto probe = sys::Socket(AF_UNIX, SOCK_STREAM);
    if (!probe || !sys::SetNonBlocking(probe->Get(), true))
        return false;
    auto connected = sys::ConnectLocal(probe->Get(), path);
    // Any other connect failure, such as nothing accepting on the file, counts as no listener, so
    // the file is treated as stale.
    return connected || connected.Error().Code() == EAGAIN;
}

std::string TooLong(const std::string& where, const platform::SystemError& error)
{
    // Only a name-too-long error gets its own wording, comparing the path's byte count with
    // kMaxLocalSocketPath; any other error keeps its own message with the path as context.
    if (error.Code() == ENAMETOOLONG)
        return where + ": a path of " + std::to_string(where.size()) + " bytes; a Unix socket's takes at most " +
               std::to_string(sys::kMaxLocalSocketPath);
    return error.WithContext(where).Message();
}

} // namespace

platform::Result<void, std::string> RemoveStaleSocket(const std::filesystem::path& path)
{
    const std::string where = path.string();
    // The length is checked first, so a too-long path is reported before anything on disk is
    // looked at or removed.
    if (auto address = sys::LocalSocketAddress("bind", where); !address)
        return TooLong(where, address.Error());
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // symlink_status does not follow links, so a symlink at the path is judged as itself and, not
    // being a socket, is left alone. A missing file, or one whose status cannot be read, leaves
    // nothing to remove.
    if (error || !std::filesystem::exists(status))
        return {};
    if (!std::filesystem::is_socket(status))
        return where + ": exists and is not a socket; not replaced";
    if (Listened(where))
        return where + ": another program listens on this socket";
    std::filesystem::remove(path, error);
    if (error)
        return where + ": cannot remove the stale socket: " + error.message();
    return {};
}

platform::Result<platform::UniqueFd, std::string> ListenOnSocketFile(const std::filesystem::path& path, int backlog)
{
    const std::string where = path.string();
    if (auto address = sys::LocalSocketAddress("bind", where); !address)
        return TooLong(where, address.Error());
    if (auto removed = RemoveStaleSocket(path); !removed)
        return removed.Error();

    auto fail = [&where](const platform::SystemError& failure) { return failure.WithContext(where).Message(); };
    auto socket = sys::Socket(AF_UNIX, SOCK_STREAM);
    if (!socket)
        return fail(socket.Error());
    if (auto bound = sys::BindLocal(socket->Get(), where); !bound)
        return fail(bound.Error());
    if (auto listening = sys::Listen(socket->Get(), backlog); !listening)
        return fail(listening.Error());
    // Set after listen, so accepting on this descriptor returns at once when no peer is waiting.
    if (auto nonBlocking = sys::SetNonBlocking(socket->Get(), true); !nonBlocking)
        return fail(nonBlocking.Error());
    return std::move(*socket);
}

} // namespace sim::server
