#pragma once
// The file behind a named mutex, event or file mapping, with the lifetime
// of a Windows kernel object.
//
// A Windows object lives while a handle to it is open and goes with the
// last one; its next creation starts afresh. A file in shared memory
// outlives every process that uses it, so here each handle holds a shared
// flock(2) on the file: a creator that can take the lock exclusively knows
// that no handle is open, and starts the object afresh (new size, zero
// bytes, initialised state) before it shares the lock. The kernel drops
// the flock of a process that dies, so a crashed user never keeps an old
// state alive for the next one. The files themselves are never removed:
// removing one while another process opens it would split one name into
// two objects. An idle file is harmless.
//
// Creation and opening are serialised by a second lock (an open file
// description lock on the first byte, which is independent of flock), so
// that between the exclusive check and the shared lock nobody else can
// decide the object is theirs to start afresh.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/SystemError.h"
#include "platform/core/UniqueFd.h"
#include "platform/sync/ObjectNames.h"
#include "platform/sync/SharedMapping.h"

namespace platform {

class SharedObject {
public:
    // Called on the zeroed bytes of an object started afresh, before any
    // other handle can see them.
    using Initialize = std::function<SystemResult<void>(std::span<std::byte>)>;

    // Opens the object of `name`, creating it (or starting it afresh) with
    // `size` bytes when no handle is open. Created() says which. An object
    // found open keeps its own size, which must be at least `minimumSize`
    // (else EPROTO).
    static SystemResult<SharedObject> OpenOrCreate(std::wstring_view name, ObjectKind kind, std::size_t size,
                                                   std::size_t minimumSize, const Initialize& initialize);

    // Opens the object of `name` while some handle has it open; ENOENT
    // otherwise (no file, or only the file of an object that has gone).
    // An object smaller than `minimumSize` is refused with EPROTO.
    static SystemResult<SharedObject> OpenExisting(std::wstring_view name, ObjectKind kind, std::size_t minimumSize);

    SharedObject(SharedObject&&) noexcept = default;
    SharedObject& operator=(SharedObject&&) noexcept = default;
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    bool Created() const { return m_created; }
    const std::string& Path() const { return m_path; }
    int Fd() const { return m_fd.Get(); }

    // The whole object, mapped shared.
    std::span<std::byte> Bytes() const { return {m_mapping.Data(), m_mapping.Size()}; }

    // Keeps the mapping and the handle for the life of the process.
    void Leak()
    {
        m_mapping.Leak();
        (void)m_fd.Release();
    }

private:
    SharedObject(std::string path, UniqueFd fd, sys::Mapping mapping, bool created)
        : m_path(std::move(path)), m_fd(std::move(fd)), m_mapping(std::move(mapping)), m_created(created)
    {
    }

    static SystemResult<SharedObject> Get(std::wstring_view name, ObjectKind kind, bool create,
                                          std::size_t createSize, std::size_t minimumSize,
                                          const Initialize& initialize);

    std::string m_path;
    UniqueFd m_fd; // holds the shared flock: the object lives while it is open
    sys::Mapping m_mapping;
    bool m_created = false;
};

} // namespace platform
