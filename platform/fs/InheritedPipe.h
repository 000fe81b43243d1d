#pragma once
// A pipe's write end this process was started with: a descriptor number its
// parent named on the command line, beside the standard streams, for what
// the parent reads and people do not.

#include <string_view>

#include "platform/core/SystemError.h"

namespace platform {

class InheritedPipe {
public:
    explicit InheritedPipe(int fd) : m_fd(fd) {}

    // All of `bytes`, in as many write(2) calls as the pipe takes; the first
    // failure (EPIPE once the reader is gone, EBADF for a descriptor that was
    // never open).
    SystemResult<void> Write(std::string_view bytes);

private:
    int m_fd;
};

} // namespace platform
