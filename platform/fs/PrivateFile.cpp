/*
 * Checks and writes files in the program's private folder through the FileCalls wrappers.
 * NameExists and CheckOwnFile look at a name with lstat, so a link is seen as a link.
 * WriteFileOnce builds the file under a side name unique to the process and the call, then renames
 * it into place, removing the side name when any step fails.
 */
#include "platform/fs/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/core/System.h"
#include "platform/fs/FileCalls.h"

namespace platform {

bool NameExists(const std::string& path)
{
    // Any lstat failure, not only ENOENT, counts as no name.
    return static_cast<bool>(sys::Lstat(path));
}

SystemResult<void> CheckOwnFile(const std::string& path)
{
    auto info = sys::Lstat(path);
    if (!info)
        return info.Error();
    if (S_ISLNK(info->st_mode))
        return SystemError("a symbolic link", ELOOP);
    if (!S_ISREG(info->st_mode))
        return SystemError("not a regular file", EINVAL);
    // The effective uid is the one that owns the files this process creates.
    const uid_t self = ::geteuid();
    if (info->st_uid != self)
        return SystemError("owned by uid " + std::to_string(info->st_uid) + ", not " + std::to_string(self), EPERM);
    if ((info->st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        // Example: st_mode 0100664 masks to 0664 and prints "0664"; eight bytes hold the "0", up
        // to four octal digits and the terminator.
        std::snprintf(mode, sizeof mode, "0%03o", static_cast<unsigned>(info->st_mode & 07777));
        return SystemError(std::string("mode ") + mode + " lets others write", EPERM);
    }
    return {};
}

SystemResult<void> WriteFileOnce(const std::string& path, std::span<const std::uint8_t> bytes)
{
    // Unique within the process too: two ports may write at the same time.
    static std::atomic<unsigned> serial{0};
    // Example: path "lib.so" in process 4321 on its third call gives "lib.so.new-4321-2", since
    // fetch_add returns the value before the increment.
    const std::string fresh =
        path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    // O_EXCL with O_NOFOLLOW: whatever already has the fresh name, link or
    // not, is refused rather than written through.
    auto file = sys::Open(fresh, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!file)
        return file.Error();
    auto written = sys::Write(file->Get(), std::span(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    SystemResult<void> result;
    // The steps run in order and stop at the first failure; a short write fails with both counts,
    // such as "3 of 10 bytes", and the rename comes only after the close succeeded.
    if (!written)
        result = written.Error();
    else if (*written != bytes.size())
        result = SystemError("write", EIO).WithContext(std::to_string(*written) + " of " +
                                                       std::to_string(bytes.size()) + " bytes");
    else if (auto closed = sys::Close(file->Release()); !closed)
        result = closed.Error();
    else if (auto renamed = sys::Rename(fresh, path); !renamed)
        result = renamed.Error();
    // The unlink's own result is ignored, so the caller sees the first failure; `path` itself is
    // never touched on this path.
    if (!result)
        (void)sys::Unlink(fresh);
    return result;
}

SystemResult<void> RemoveFile(const std::string& path)
{
    return sys::Unlink(path);
}

} // namespace platform
