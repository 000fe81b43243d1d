#pragma once
// Whether this process can use IPv4 sockets at all, asked without the
// socket headers.

namespace platform {

// Creates one IPv4 TCP socket and closes it again: false when the kernel
// has no IPv4, a sandbox forbids sockets, or the descriptor limit is
// reached.
bool CanCreateIpv4StreamSocket();

} // namespace platform
