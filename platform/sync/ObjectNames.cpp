#include "platform/sync/ObjectNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/core/ProgramHooks.h"
#include "platform/fs/FileCalls.h"
#include "platform/fs/Path.h"
#include "platform/fs/TempFolder.h"
#include "platform/text/Unicode.h"


namespace platform {
namespace {

constexpr std::size_t kRunTagMaxBytes = 32;
// A plain array: a test sets the tag from a static initializer, which may run
// before any constructor of this file's.
constinit char g_runTag[kRunTagMaxBytes + 1] = {};

using RunTagQuery = const char* (*)();

// A library loaded into the program links its own copy of this code, whose
// tag nobody sets: the program's names must be the library's too, or the
// library would lock another mutex than the test looks at. So a copy that
// finds the program's query, exported under the same name, asks it. A
// program that exports nothing (every program users run), or this copy
// finding itself, keeps its own.
RunTagQuery ProgramRunTag()
{
    static const RunTagQuery query = [] {
        return ProgramHook("tallow_machine_wide_run_tag", &tallow_machine_wide_run_tag);
    }();
    return query;
}

constexpr std::wstring_view kGlobalPrefix = L"Global\\";
constexpr std::wstring_view kLocalPrefix = L"Local\\";
constexpr std::string_view kSessionFolderName = "tallow-objects";
constexpr std::string_view kGlobalFolder = "/dev/shm";
constexpr std::string_view kGlobalFilePrefix = "tallow-global@";
// Read and write for every user: a machine-wide object is everyone's.
constexpr mode_t kGlobalFileMode = 0666;

std::string OctalMode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Every user makes files in /dev/shm. Only root may own it, and only the
// sticky bit (or nobody else being able to write) stops another user from
// renaming our objects away and putting their own under the name.
SystemResult<void> CheckGlobalFolder()
{
    const std::string folder(kGlobalFolder);
    auto info = sys::Lstat(folder);
    if (!info)
        return info.Error().WithContext(folder);
    if (S_ISLNK(info->st_mode))
        return SystemError("a symbolic link", ELOOP).WithContext(folder);
    if (!S_ISDIR(info->st_mode))
        return SystemError("not a directory", ENOTDIR).WithContext(folder);
    if (info->st_uid != 0)
        return SystemError("owned by uid " + std::to_string(info->st_uid) + ", not root", EPERM).WithContext(folder);
    if ((info->st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info->st_mode & S_ISVTX) == 0)
        return SystemError("mode " + OctalMode(info->st_mode) + " lets others replace what it holds", EPERM)
            .WithContext(folder);
    return {};
}

std::string_view KindPrefix(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Lock: return "";
    case ObjectKind::Mutex: return "mutex@";
    case ObjectKind::Event: return "event@";
    case ObjectKind::Mapping: return "mapping@";
    }
    return "?@";
}

bool KeptAsIs(unsigned char byte, bool first)
{
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))
        return true;
    if (byte == '_' || byte == '-')
        return true;
    // A leading dot would make "." and ".." (or a hidden file) of a name.
    return byte == '.' && !first;
}

} // namespace

std::string EscapeObjectName(std::string_view utf8Name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(utf8Name.size());
    for (std::size_t i = 0; i < utf8Name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8Name[i]);
        if (KeptAsIs(byte, i == 0)) {
            escaped.push_back(static_cast<char>(byte));
        } else {
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0x0F]);
        }
    }
    return escaped;
}

SystemResult<MappedObjectName> MapObjectName(std::wstring_view name)
{
    MappedObjectName mapped;
    if (name.starts_with(kGlobalPrefix)) {
        mapped.space = ObjectNamespace::Global;
        name.remove_prefix(kGlobalPrefix.size());
    } else if (name.starts_with(kLocalPrefix)) {
        name.remove_prefix(kLocalPrefix.size());
    }
    if (name.empty())
        return SystemError("object name", EINVAL);
    mapped.escaped = EscapeObjectName(WideToUtf8(name));
    if (mapped.escaped.size() > NAME_MAX)
        return SystemError("object name", ENAMETOOLONG);
    return mapped;
}

SystemResult<std::string> ObjectFolder(ObjectNamespace space)
{
    if (space == ObjectNamespace::Global) {
        if (auto checked = CheckGlobalFolder(); !checked)
            return checked.Error();
        return std::string(kGlobalFolder);
    }
    auto temp = TempFolder();
    if (!temp)
        return temp.Error();
    std::string folder = JoinPath(*temp, kSessionFolderName);
    if (auto ensured = EnsurePrivateFolder(folder); !ensured)
        return ensured.Error().WithContext(folder);
    return folder;
}

SystemResult<std::string> ObjectPath(const MappedObjectName& name, ObjectKind kind)
{
    auto folder = ObjectFolder(name.space);
    if (!folder)
        return folder.Error();
    std::string file;
    if (name.space == ObjectNamespace::Global) {
        file = kGlobalFilePrefix;
        if (const std::string_view tag = MachineWideRunTag(); !tag.empty()) {
            file += tag;
            file += '@';
        }
    }
    file += KindPrefix(kind);
    file += name.escaped;
    return JoinPath(*folder, file);
}

bool SetMachineWideRunTag(std::string_view tag)
{
    if (tag.empty() || tag.size() > kRunTagMaxBytes)
        return false;
    for (const char c : tag) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '.' || !KeptAsIs(byte, false)) // [A-Za-z0-9_-]
            return false;
    }
    tag.copy(g_runTag, tag.size());
    g_runTag[tag.size()] = '\0';
    return true;
}

std::string_view MachineWideRunTag()
{
    if (const RunTagQuery program = ProgramRunTag()) {
        const char* tag = program();
        return tag != nullptr ? tag : "";
    }
    return g_runTag;
}

SystemResult<UniqueFd> OpenObjectFile(const std::string& path, ObjectNamespace space, int access, bool create)
{
    const bool global = space == ObjectNamespace::Global;
    // Opened without O_CREAT first: where fs.protected_regular is set, an
    // O_CREAT open of a file another user made in a sticky folder fails
    // with EACCES even when the file's mode would let us in. Files are never
    // removed while in use, so the second round only meets a name that a
    // test or an administrator cleared in between.
    //
    // O_NONBLOCK changes nothing for a regular file, but a pipe planted
    // under the name would otherwise hold a read-only open until someone
    // writes to it; this way it reaches the check below and is refused.
    const int flags = access | O_NOFOLLOW | O_NONBLOCK;
    std::optional<UniqueFd> fd;
    bool made = false;
    for (int round = 0; round < 2 && !fd; ++round) {
        auto opened = sys::Open(path, flags);
        if (opened) {
            fd = std::move(*opened);
            break;
        }
        if (!create || opened.Error().Code() != ENOENT)
            return opened.Error();
        auto fresh = sys::Open(path, flags | O_CREAT | O_EXCL, global ? 0666 : 0600);
        if (fresh) {
            fd = std::move(*fresh);
            made = true;
        } else if (fresh.Error().Code() != EEXIST) {
            return fresh.Error();
        }
    }
    if (!fd)
        return SystemError("open", ENOENT);

    auto info = sys::Fstat(fd->Get());
    if (!info)
        return info.Error();
    if (!S_ISREG(info->st_mode))
        return SystemError("not a regular file", EINVAL);
    const uid_t self = ::geteuid();
    if (global) {
        // Only our own file, and only under this one name: a hard link
        // planted under an object's name must not lend a mode of 0666 to
        // whatever else it names.
        if ((made || (info->st_mode & 07777) != kGlobalFileMode) && info->st_uid == self && info->st_nlink == 1) {
            if (auto changed = sys::Fchmod(fd->Get(), kGlobalFileMode); !changed)
                return changed.Error();
        }
        return std::move(*fd);
    }
    if (info->st_uid != self)
        return SystemError("owned by uid " + std::to_string(info->st_uid) + ", not " + std::to_string(self), EPERM);
    if ((info->st_mode & 077) != 0)
        return SystemError("mode " + OctalMode(info->st_mode) + " lets others in", EPERM);
    return std::move(*fd);
}

} // namespace platform

extern "C" const char* tallow_machine_wide_run_tag()
{
    return platform::g_runTag;
}
