#pragma once
// The system calls of Unix-domain stream sockets, wrapped once: the device
// files of the host folder reach the programs that play the devices through
// them. Each returns the call's result or a SystemError naming the call and
// its errno. send(2) and recv(2) are the stream calls of StreamCalls.h.

#include <sys/un.h>

#include <cstddef>
#include <string_view>

#include "platform/core/SystemError.h"
#include "platform/core/UniqueFd.h"

namespace platform::sys {

// The longest socket path a sockaddr_un holds (its terminator takes the
// last byte of sun_path).
inline constexpr std::size_t kMaxLocalSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// The address of the socket file at `path`, or the error that `call` gets
// for it: ENAMETOOLONG for a path longer than kMaxLocalSocketPath (never cut
// to fit, which would name another file), ENOENT for the empty path (which
// would name the abstract namespace instead), EINVAL for a zero byte.
SystemResult<sockaddr_un> LocalSocketAddress(std::string_view call, std::string_view path);

// connect(2) to the socket file at `path`. ENOENT when no file is there,
// ECONNREFUSED when nothing listens on it any more. EINTR comes back as an
// error; the socket is then still unconnected and the call may be made
// again. On a non-blocking socket, EAGAIN means the listener's queue is full.
SystemResult<void> ConnectLocal(int fd, std::string_view path);

// bind(2) to a new socket file at `path` (EADDRINUSE when a file is there).
SystemResult<void> BindLocal(int fd, std::string_view path);

// accept4(2) with SOCK_CLOEXEC, the peer's address not asked for (a local
// client's is usually unnamed).
SystemResult<UniqueFd> AcceptLocal(int fd);

} // namespace platform::sys
