/*
 * Checks for IPv4 stream sockets by creating one through sys::Socket; the temporary UniqueFd
 * closes it at once.
 */
#include "platform/core/SocketLayer.h"

#include "platform/core/System.h"

#include <sys/socket.h>

namespace platform {

bool CanCreateIpv4StreamSocket()
{
    return sys::Socket(AF_INET, SOCK_STREAM).HasValue();
}

} // namespace platform
