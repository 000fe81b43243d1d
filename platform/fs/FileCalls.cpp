/*
 * Thin wrappers that turn each file-system call's failure into a SystemError carrying the call's
 * name and errno, and its success into a plain value. Read, Pread, Write and Fsync repeat the call
 * when a signal interrupts it (EINTR); every other wrapper reports EINTR like any other error. The
 * wrappers share no state and need no order of calls.
 */
#include "platform/fs/FileCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::sys {

SystemResult<UniqueFd> Open(const std::string& path, int flags, mode_t mode)
{
    // O_CLOEXEC is ORed into whatever flags the caller passes, so no descriptor opened here stays
    // open across exec; `mode` only counts when the flags include O_CREAT.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        return SystemError::FromErrno("open");
    return UniqueFd(fd);
}

SystemResult<std::size_t> Read(int fd, std::span<char> buffer)
{
    // The loop repeats only an interrupted call that moved nothing; a short count is returned as
    // it is, not completed, so the caller loops for the rest.
    for (;;) {
        ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            return SystemError::FromErrno("read");
    }
}

SystemResult<std::size_t> Pread(int fd, std::span<char> buffer, off_t offset)
{
    for (;;) {
        // A retry passes the same offset again and reads the same bytes, since pread never moves
        // the descriptor's own offset.
        ssize_t count = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            return SystemError::FromErrno("pread");
    }
}

SystemResult<std::size_t> Write(int fd, std::span<const char> bytes)
{
    for (;;) {
        // A partial count goes back to the caller unfinished; InheritedPipe::Write and
        // StandardOutput loop on it until every byte is taken.
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            return SystemError::FromErrno("write");
    }
}

SystemResult<void> Fsync(int fd)
{
    for (;;) {
        // An interrupted fsync is simply asked again; any other failure means the data may not be
        // on the disk.
        if (::fsync(fd) == 0)
            return {};
        if (errno != EINTR)
            return SystemError::FromErrno("fsync");
    }
}

SystemResult<void> Unlink(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        return SystemError::FromErrno("unlink");
    return {};
}

SystemResult<void> Rename(const std::string& from, const std::string& to)
{
    // Both names must be on one file system, or rename fails with EXDEV rather than copying.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return SystemError::FromErrno("rename");
    return {};
}

SystemResult<void> Flock(int fd, int operation)
{
    if (::flock(fd, operation) != 0)
        return SystemError::FromErrno("flock");
    return {};
}

SystemResult<struct stat> Fstat(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return SystemError::FromErrno("fstat");
    return info;
}

SystemResult<struct stat> Stat(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return SystemError::FromErrno("stat");
    return info;
}

SystemResult<struct stat> Lstat(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return SystemError::FromErrno("lstat");
    return info;
}

SystemResult<void> Mkdir(const std::string& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) != 0)
        return SystemError::FromErrno("mkdir");
    return {};
}

SystemResult<std::string> Mkdtemp(const std::string& pattern)
{
    std::string path = pattern;
    // mkdtemp rewrites the trailing XXXXXX of the copy in place, so the copy, not `pattern`, holds
    // the made path.
    if (::mkdtemp(path.data()) == nullptr)
        return SystemError::FromErrno("mkdtemp");
    return path;
}

SystemResult<void> Fchmod(int fd, mode_t mode)
{
    if (::fchmod(fd, mode) != 0)
        return SystemError::FromErrno("fchmod");
    return {};
}

SystemResult<std::vector<std::string>> ListFolder(const std::string& path)
{
    // closedir runs as `folder` leaves scope on every return, the readdir failure included.
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
    if (!folder)
        return SystemError::FromErrno("opendir");
    std::vector<std::string> names;
    for (;;) {
        // readdir reports an error only through errno, and leaves it alone
        // at the end of the folder.
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (!entry) {
            if (errno != 0)
                return SystemError::FromErrno("readdir");
            // The end of the folder: the names come back in readdir's order, and an empty folder
            // gives an empty list.
            return names;
        }
        // Only the exact names "." and ".." are skipped; names such as "..." or ".x" are kept.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The name is copied at once, because the next readdir call may overwrite the entry it
        // points into.
        names.emplace_back(entry->d_name);
    }
}

} // namespace platform::sys
