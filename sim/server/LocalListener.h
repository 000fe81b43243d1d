#pragma once
// The listening socket file of a device endpoint.

#include <filesystem>
#include <string>

#include "platform/core/Result.h"
#include "platform/core/UniqueFd.h"

namespace sim::server {

// Listens (non-blocking) on the socket file at `path`. A socket file that
// an earlier run left behind, with nothing accepting there any more, is
// replaced; one that something still listens on, or a file that is not a
// socket, is an error and left as it is. A path too long for a Unix socket
// is an error too, never cut short. Errors name the path.
platform::Result<platform::UniqueFd, std::string> ListenOnSocketFile(const std::filesystem::path& path, int backlog);

// Removes what ListenOnSocketFile would replace, with the same errors: for
// a device that is gone, whose socket must not seem to be there.
platform::Result<void, std::string> RemoveStaleSocket(const std::filesystem::path& path);

} // namespace sim::server
