#include "platform/sync/ObjectNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/fs/FileCalls.h"
#include "platform/fs/Path.h"
#include "platform/fs/TempFolder.h"
#include "platform/text/Unicode.h"

namespace platform {
namespace {

constexpr std::wstring_view kGlobalPrefix = L"Global\\";
constexpr std::wstring_view kLocalPrefix = L"Local\\";
constexpr std::string_view kSessionFolderName = "tallow-objects";
constexpr std::string_view kGlobalFolder = "/dev/shm";
constexpr std::string_view kGlobalFilePrefix = "tallow-global@";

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
    if (name.space == ObjectNamespace::Global)
        file = kGlobalFilePrefix;
    file += KindPrefix(kind);
    file += name.escaped;
    return JoinPath(*folder, file);
}

SystemResult<void> CheckObjectFile(int fd)
{
    auto info = sys::Fstat(fd);
    if (!info)
        return info.Error();
    if (!S_ISREG(info->st_mode))
        return SystemError("not a regular file", EINVAL);
    const uid_t self = ::geteuid();
    if (info->st_uid != self)
        return SystemError("owned by uid " + std::to_string(info->st_uid) + ", not " + std::to_string(self), EPERM);
    if ((info->st_mode & 077) != 0)
        return SystemError("mode " + OctalMode(info->st_mode) + " lets others in", EPERM);
    return {};
}

} // namespace platform
