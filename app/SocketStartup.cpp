/*
 * Reports as a BOOL whether an IPv4 stream socket can be made.
 */
#include "app/SocketStartup.h"

#include "platform/core/SocketLayer.h"

BOOL StartSocketLayer()
{
    return platform::CanCreateIpv4StreamSocket() ? 1 : 0;
}
