/*
 * Sends a whole byte string through an inherited descriptor, calling sys::Write until every byte
 * is taken.
 */
#include "platform/fs/InheritedPipe.h"

#include <cerrno>
#include <span>

#include "platform/fs/FileCalls.h"

namespace platform {

SystemResult<void> InheritedPipe::Write(std::string_view bytes)
{
    std::span<const char> left(bytes.data(), bytes.size());
    while (!left.empty()) {
        const SystemResult<std::size_t> written = sys::Write(m_fd, left);
        if (!written)
            return written.Error();
        // A zero count without an error would loop forever, so it fails as EIO.
        if (*written == 0)
            return SystemError("write", EIO);
        left = left.subspan(*written);
    }
    return {};
}

} // namespace platform
