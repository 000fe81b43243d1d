#include "platform/fs/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <span>

#include "platform/core/System.h"
#include "platform/fs/FileCalls.h"

namespace platform {
namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

SystemResult<void> WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        auto written = sys::Write(fd, std::span(text.data(), text.size()));
        if (!written)
            return written.Error();
        if (*written == 0)
            return SystemError("write", EIO);
        text.remove_prefix(*written);
    }
    return {};
}

SystemResult<void> WriteAndRename(const std::string& fresh, const std::string& path, std::string_view text)
{
    // O_EXCL with O_NOFOLLOW: whatever already has the fresh name, link or
    // not, is refused rather than written through.
    auto file = sys::Open(fresh, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!file)
        return file.Error();
    if (auto written = WriteAll(file->Get(), text); !written)
        return written.Error();
    // Renamed before its bytes are on the disk, the file could come back
    // after a power loss under its final name and empty.
    if (auto synced = sys::Fsync(file->Get()); !synced)
        return synced.Error();
    if (auto closed = sys::Close(file->Release()); !closed)
        return closed.Error();
    if (auto renamed = sys::Rename(fresh, path); !renamed)
        return renamed.Error();
    // The new name is an entry of the folder: without this the rename may
    // be lost with the power, and the old file (or none) comes back.
    auto folder = sys::Open(FolderOf(path), O_RDONLY | O_DIRECTORY);
    if (!folder)
        return folder.Error();
    return sys::Fsync(folder->Get());
}

} // namespace

SystemResult<void> WriteFileDurably(const std::string& path, std::string_view text)
{
    // Unique within the process too.
    static std::atomic<unsigned> serial{0};
    const std::string fresh =
        path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    SystemResult<void> result = WriteAndRename(fresh, path, text);
    if (!result) {
        (void)sys::Unlink(fresh);
        return result.Error().WithContext(path);
    }
    return {};
}

std::string UserStateFolderFrom(const char* xdgStateHome, const char* home)
{
    // The XDG rules: a relative path in the variable is ignored.
    if (xdgStateHome && xdgStateHome[0] == '/')
        return xdgStateHome;
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state";
    return {};
}

std::string UserStateFolder()
{
    return UserStateFolderFrom(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

SystemResult<void> MakeFolders(const std::string& path)
{
    if (path.empty())
        return SystemError("mkdir", ENOENT);
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (auto made = sys::Mkdir(part, 0700); !made && made.Error().Code() != EEXIST)
            return made.Error().WithContext(part);
        if (end == std::string::npos)
            break;
    }
    auto info = sys::Stat(path);
    if (!info)
        return info.Error().WithContext(path);
    if (!S_ISDIR(info->st_mode))
        return SystemError("mkdir", ENOTDIR).WithContext(path);
    return {};
}

SystemResult<std::string> MakeFreshFolder(const std::string& parent, std::string_view name)
{
    if (auto made = MakeFolders(parent); !made)
        return made.Error();
    constexpr int kTries = 100;
    for (int i = 1; i <= kTries; ++i) {
        std::string path = parent + "/" + std::string(name);
        if (i > 1)
            path += "-" + std::to_string(i);
        auto made = sys::Mkdir(path, 0700);
        if (made)
            return path;
        if (made.Error().Code() != EEXIST)
            return made.Error().WithContext(path);
    }
    return SystemError("mkdir", EEXIST).WithContext(parent + "/" + std::string(name));
}

} // namespace platform
