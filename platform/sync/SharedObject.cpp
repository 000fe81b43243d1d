#include "platform/sync/SharedObject.h"
#include "platform/sync/SharedMemoryCalls.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "platform/fs/FileCalls.h"
#include "platform/text/Unicode.h"

namespace platform {
namespace {

// Takes a flock that may be busy for a moment (a creator between its
// checks), however often a signal interrupts.
SystemResult<void> FlockRetrying(int fd, int operation)
{
    for (;;) {
        auto locked = sys::Flock(fd, operation);
        if (locked || locked.Error().Code() != EINTR)
            return locked;
    }
}

// Gives the serialising lock back on every path out.
class InitLock {
public:
    explicit InitLock(int fd) : m_fd(fd) {}
    ~InitLock()
    {
        if (m_held)
            (void)sys::OfdLockFirstByte(m_fd, false);
    }
    InitLock(const InitLock&) = delete;
    InitLock& operator=(const InitLock&) = delete;

    SystemResult<void> Take()
    {
        auto taken = sys::OfdLockFirstByte(m_fd, true);
        m_held = static_cast<bool>(taken);
        return taken;
    }

private:
    int m_fd;
    bool m_held = false;
};

} // namespace

SystemResult<SharedObject> SharedObject::OpenOrCreate(std::wstring_view name, ObjectKind kind, std::size_t size,
                                                      std::size_t minimumSize, const Initialize& initialize)
{
    return Get(name, kind, true, size, minimumSize, initialize);
}

SystemResult<SharedObject> SharedObject::OpenExisting(std::wstring_view name, ObjectKind kind,
                                                      std::size_t minimumSize)
{
    return Get(name, kind, false, 0, minimumSize, nullptr);
}

SystemResult<SharedObject> SharedObject::Get(std::wstring_view name, ObjectKind kind, bool create,
                                             std::size_t createSize, std::size_t minimumSize,
                                             const Initialize& initialize)
{
    auto mapped = MapObjectName(name);
    if (!mapped)
        return mapped.Error();
    auto objectPath = ObjectPath(*mapped, kind);
    if (!objectPath)
        return objectPath.Error();
    std::string path = std::move(*objectPath);
    auto inPath = [&path](const SystemError& error) { return error.WithContext(path); };

    auto fd = OpenObjectFile(path, mapped->space, O_RDWR, create);
    if (!fd)
        return inPath(fd.Error());

    InitLock serialised(fd->Get());
    if (auto taken = serialised.Take(); !taken)
        return inPath(taken.Error());

    bool created = false;
    auto alone = sys::Flock(fd->Get(), LOCK_EX | LOCK_NB);
    if (alone) {
        // No handle is open: whatever the file holds is an object that has
        // gone.
        if (!create)
            return inPath(SystemError("no open handle", ENOENT));
        if (auto emptied = sys::Ftruncate(fd->Get(), 0); !emptied)
            return inPath(emptied.Error());
        if (auto sized = sys::Ftruncate(fd->Get(), static_cast<off_t>(createSize)); !sized)
            return inPath(sized.Error());
        created = true;
    } else if (alone.Error().Code() != EWOULDBLOCK) {
        return inPath(alone.Error());
    }

    auto info = sys::Fstat(fd->Get());
    if (!info)
        return inPath(info.Error());
    const auto actual = static_cast<std::size_t>(info->st_size);
    // An object that someone else made keeps its own size, but it must hold
    // what this kind of object keeps.
    if (!created && (actual == 0 || actual < minimumSize))
        return inPath(SystemError("object of " + std::to_string(actual) + " bytes", EPROTO));

    auto mapping = sys::MapShared(fd->Get(), actual);
    if (!mapping)
        return inPath(mapping.Error());
    if (created && initialize) {
        if (auto initialised = initialize({mapping->Data(), mapping->Size()}); !initialised)
            return inPath(initialised.Error());
    }
    // Shared from here on: the object lives while this handle is open. No
    // one else holds the flock exclusively (only a creator does, under the
    // serialising lock that this process holds now), so this never waits
    // for long.
    if (auto shared = FlockRetrying(fd->Get(), LOCK_SH); !shared)
        return inPath(shared.Error());
    return SharedObject(std::move(path), std::move(*fd), std::move(*mapping), created);
}

} // namespace platform
