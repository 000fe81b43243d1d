/*
 * Takes a named single-instance lock. It maps the name into its namespace, builds the lock file's
 * path, opens that file and tries an exclusive non-blocking flock. Owning the mutex is holding
 * that descriptor; the failure of any step comes back with the mutex's name as context.
 */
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

    // The descriptor is close-on-exec (sys::Open adds O_CLOEXEC): a program
    // the holder starts must not keep the lock.
    auto fd = OpenObjectFile(path, mapped->space, O_RDONLY, true);
    if (!fd)
        return fd.Error().WithContext(context + " " + path);
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK. That case returns
    // ERROR_ALREADY_EXISTS with no descriptor, so Owns() is false and the opened file closes here.
    // Any other flock error is a failure.
    if (auto locked = sys::Flock(fd->Get(), LOCK_EX | LOCK_NB); !locked) {
        if (locked.Error().Code() == EWOULDBLOCK)
            return NamedMutex(std::move(path), UniqueFd{}, ERROR_ALREADY_EXISTS);
        return locked.Error().WithContext(context + " " + path);
    }
    return NamedMutex(std::move(path), std::move(*fd), 0);
}

} // namespace platform
