#pragma once
// The file-system calls of the platform layer, wrapped once (descriptors and
// sockets are in platform/core/System.h). Each returns the call's result or a
// SystemError naming the call and its errno; descriptors come back owned and
// close-on-exec.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/core/SystemError.h"
#include "platform/core/UniqueFd.h"

namespace platform::sys {

// open(2); O_CLOEXEC is added here.
SystemResult<UniqueFd> Open(const std::string& path, int flags, mode_t mode = 0);

// read(2): the number of bytes stored, 0 at the end of the file. EINTR is
// retried here: a file read has no wait that a caller could want to cut.
SystemResult<std::size_t> Read(int fd, std::span<char> buffer);

// pread(2): read at `offset`, the descriptor's own offset left as it is.
// EINTR is retried.
SystemResult<std::size_t> Pread(int fd, std::span<char> buffer, off_t offset);

// flock(2). With LOCK_NB, a lock held elsewhere is EWOULDBLOCK.
SystemResult<void> Flock(int fd, int operation);

SystemResult<struct stat> Fstat(int fd);
// stat(2) follows symbolic links; lstat(2) describes the link itself.
SystemResult<struct stat> Stat(const std::string& path);
SystemResult<struct stat> Lstat(const std::string& path);

// mkdir(2). EEXIST comes back as an error like any other.
SystemResult<void> Mkdir(const std::string& path, mode_t mode);

// mkdtemp(3): `pattern` ends in "XXXXXX", which becomes a name nobody has
// yet; the folder is made with mode 0700 and its path returned.
SystemResult<std::string> Mkdtemp(const std::string& pattern);

// fchmod(2): the mode as given, not reduced by the umask.
SystemResult<void> Fchmod(int fd, mode_t mode);

// write(2), once: the number of bytes the call took. EINTR is retried.
SystemResult<std::size_t> Write(int fd, std::span<const char> bytes);

// fsync(2): what was written to `fd` (a file, or a folder's new names)
// is on the disk, not only in the system's cache.
SystemResult<void> Fsync(int fd);

// unlink(2): the name goes; a symbolic link is removed, not its target.
SystemResult<void> Unlink(const std::string& path);

// rename(2): `to` is replaced in one step when it exists.
SystemResult<void> Rename(const std::string& from, const std::string& to);

// The names in a folder (opendir(3)/readdir(3)), without "." and "..", in
// the order the file system gives them.
SystemResult<std::vector<std::string>> ListFolder(const std::string& path);

} // namespace platform::sys
