#include "platform/sync/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "platform/fs/FileCalls.h"
#include "platform/sync/ObjectNames.h"
#include "platform/text/Unicode.h"

namespace platform {

NamedMutex::NamedMutex(std::string path, UniqueFd fd, DWORD lastError)
    : m_path(std::move(path)), m_fd(std::move(fd)), m_dwLastError(lastError)
{
}

SystemResult<NamedMutex> NamedMutex::CreateOwned(std::wstring_view name)
{
    const std::string context = "mutex \"" + WideToUtf8(name) + "\"";
    auto mapped = MapObjectName(name);
    if (!mapped)
        return mapped.Error().WithContext(context);
    auto objectPath = ObjectPath(*mapped, ObjectKind::Lock);
    if (!objectPath)
        return objectPath.Error().WithContext(context);
    std::string path = std::move(*objectPath);

    // A per-user folder is private, so nobody else can have planted a link
    // or a file there; the machine-wide folder is everyone's, and O_NOFOLLOW
    // with the file's check refuses what another user put in our name's
    // place. sys::Open adds O_CLOEXEC.
    auto fd = sys::Open(path, O_RDONLY | O_CREAT | O_NOFOLLOW, 0600);
    if (!fd)
        return fd.Error().WithContext(context + " " + path);
    if (auto checked = CheckObjectFile(fd->Get()); !checked)
        return checked.Error().WithContext(context + " " + path);
    if (auto locked = sys::Flock(fd->Get(), LOCK_EX | LOCK_NB); !locked) {
        if (locked.Error().Code() == EWOULDBLOCK)
            return NamedMutex(std::move(path), UniqueFd{}, ERROR_ALREADY_EXISTS);
        return locked.Error().WithContext(context + " " + path);
    }
    return NamedMutex(std::move(path), std::move(*fd), 0);
}

} // namespace platform
