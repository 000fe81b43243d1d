#include "platform/fs/TempFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include "platform/fs/FileCalls.h"
#include "platform/fs/Path.h"

namespace platform {
namespace {

// What mkdtemp replaces with a name of its choosing.
constexpr std::string_view kRandomPart = "XXXXXX";

std::string OctalMode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The fallback lives in a folder everyone can write to (/tmp). Only the
// sticky bit stops another user from renaming our folder away after it was
// checked and putting their own in its place.
SystemResult<void> CheckFallbackParent(const std::string& parent)
{
    auto info = sys::Stat(parent);
    if (!info)
        return info.Error();
    if (!S_ISDIR(info->st_mode))
        return SystemError("not a directory", ENOTDIR);
    if ((info->st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info->st_mode & S_ISVTX) == 0)
        return SystemError("mode " + OctalMode(info->st_mode) + " lets others replace what it holds", EPERM);
    return {};
}

// What CheckPrivateFolder refuses in a name that exists: someone else's
// folder, a link, a file, a folder others may write. Anything else (the
// parent cannot be read, say) would stop a fallback beside it as well.
bool TakenByOthers(const SystemError& refusal)
{
    const int code = refusal.Code();
    return code == ELOOP || code == ENOTDIR || code == EPERM;
}

// Serialises the search for a fallback and its making among the processes
// that look for one at the same moment. Anyone may open the parent and hold
// its flock, so the wait is bounded: a lock held by someone else for longer
// than a search takes is not ours to wait for, and the search goes on
// without it. An invalid descriptor means no lock.
UniqueFd LockParent(const std::string& parent)
{
    constexpr int kTries = 200;
    constexpr auto kPause = std::chrono::milliseconds(5);
    auto fd = sys::Open(parent, O_RDONLY | O_DIRECTORY);
    if (!fd)
        return {};
    for (int i = 0; i < kTries; ++i) {
        auto locked = sys::Flock(fd->Get(), LOCK_EX | LOCK_NB);
        if (locked)
            return std::move(*fd);
        if (locked.Error().Code() != EWOULDBLOCK && locked.Error().Code() != EINTR)
            return {};
        std::this_thread::sleep_for(kPause);
    }
    return {};
}

// The first, by name, of the folders "<name>.XXXXXX" in `parent` that pass
// CheckPrivateFolder; none when there is none.
SystemResult<std::optional<std::string>> FindFallback(const std::string& parent, const std::string& name)
{
    auto names = sys::ListFolder(parent);
    if (!names)
        return names.Error().WithContext(parent);
    std::optional<std::string> first;
    const std::string prefix = name + ".";
    for (const std::string& entry : *names) {
        if (entry.size() != prefix.size() + kRandomPart.size() || !entry.starts_with(prefix))
            continue;
        if (first && entry >= *first)
            continue;
        if (CheckPrivateFolder(JoinPath(parent, entry)))
            first = entry;
    }
    if (!first)
        return std::optional<std::string>();
    return std::optional<std::string>(JoinPath(parent, *first));
}

// When the fixed name is someone else's, the folder is one that nobody can
// take first: "<name>.XXXXXX" from mkdtemp. The name is random, but every
// process of the user must find the same folder again (the single-instance
// lock file and the per-user objects live there, and the controller
// library's file is looked for there), so a process takes the
// fallback an earlier one made and makes one only when there is none. The
// first by name wins when there are several, so that processes that find
// the same ones agree; the lock keeps two that start together from each
// making their own.
SystemResult<std::string> FindOrMakeFallback(const std::string& parent, const std::string& name)
{
    auto found = FindFallback(parent, name);
    if (!found)
        return found.Error();
    if (*found)
        return std::move(**found);

    const UniqueFd lock = LockParent(parent);
    found = FindFallback(parent, name);
    if (!found)
        return found.Error();
    if (*found)
        return std::move(**found);
    const std::string pattern = JoinPath(parent, name + "." + std::string(kRandomPart));
    auto made = sys::Mkdtemp(pattern);
    if (!made)
        return made.Error().WithContext(std::string(kTempFolderContext) + pattern);
    if (auto checked = CheckPrivateFolder(*made); !checked)
        return checked.Error().WithContext(std::string(kTempFolderContext) + *made);
    return made;
}

} // namespace

SystemResult<void> CheckPrivateFolder(const std::string& path)
{
    // lstat, not stat: a link that points at a private folder is still a
    // name someone else may have chosen the target of.
    auto info = sys::Lstat(path);
    if (!info)
        return info.Error();
    if (S_ISLNK(info->st_mode))
        return SystemError("a symbolic link", ELOOP);
    if (!S_ISDIR(info->st_mode))
        return SystemError("not a directory", ENOTDIR);
    const uid_t self = ::geteuid();
    if (info->st_uid != self)
        return SystemError("owned by uid " + std::to_string(info->st_uid) + ", not " + std::to_string(self), EPERM);
    if ((info->st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return SystemError("mode " + OctalMode(info->st_mode) + " lets others write", EPERM);
    return {};
}

SystemResult<void> EnsurePrivateFolder(const std::string& path)
{
    if (auto made = sys::Mkdir(path, 0700); !made && made.Error().Code() != EEXIST)
        return made.Error();
    return CheckPrivateFolder(path);
}

SystemResult<std::string> TempFolder()
{
    return TempFolderFrom(std::getenv("XDG_RUNTIME_DIR"), "/tmp");
}

SystemResult<std::string> TempFolderFrom(const char* xdgRuntimeDir, std::string_view fallbackParent)
{
    // A relative value is to be ignored, as the XDG base directory rules say.
    if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/' && CheckPrivateFolder(xdgRuntimeDir)) {
        std::string folder(xdgRuntimeDir);
        while (folder.size() > 1 && folder.back() == kPathSeparator)
            folder.pop_back();
        return folder;
    }

    const std::string parent(fallbackParent);
    if (auto checked = CheckFallbackParent(parent); !checked)
        return checked.Error().WithContext(std::string(kTempFolderContext) + "parent " + parent);
    const std::string name = "tallow-" + std::to_string(::geteuid());
    const std::string folder = JoinPath(parent, name);
    auto ensured = EnsurePrivateFolder(folder);
    if (ensured)
        return folder;
    if (!TakenByOthers(ensured.Error()))
        return ensured.Error().WithContext(std::string(kTempFolderContext) + folder);
    auto fallback = FindOrMakeFallback(parent, name);
    if (!fallback)
        return fallback.Error().WithContext(std::string(kTempFolderContext) + folder + " refused (" + ensured.Error().Message() +
                                            ")");
    return fallback;
}

} // namespace platform
