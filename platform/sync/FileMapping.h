#pragma once
// A named file mapping backed by shared memory, as
// CreateFileMapping(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, size,
// name) / OpenFileMapping(FILE_MAP_ALL_ACCESS) give it, and its views
// (MapViewOfFile(FILE_MAP_ALL_ACCESS, 0, 0, bytes)).
//
// A new mapping holds zero bytes. It lives while a handle or a view is open
// (SharedObject.h); the next creation after both have gone starts a fresh
// one. The bytes are whatever the processes that share them wrote: a
// reader treats them as outside input.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/SystemError.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/WinTypes.h"
#include "platform/sync/NamedMutex.h"
#include "platform/sync/SharedMapping.h"
#include "platform/sync/SharedObject.h"

namespace platform {

// A view of a mapping (MapViewOfFile), unmapped (UnmapViewOfFile) when it
// goes. It keeps the mapping alive on its own, as a Windows view does.
class MappedView {
public:
    std::span<std::uint8_t> Bytes() const
    {
        return {reinterpret_cast<std::uint8_t*>(m_mapping.Data()), m_mapping.Size()};
    }
    std::size_t Size() const { return m_mapping.Size(); }

private:
    friend class FileMapping;
    MappedView(UniqueFd fd, sys::Mapping mapping) : m_fd(std::move(fd)), m_mapping(std::move(mapping)) {}

    UniqueFd m_fd; // shares the mapping's flock, so the object lives while the view does
    sys::Mapping m_mapping;
};

class FileMapping {
public:
    // CreateFileMapping: opens the mapping, or creates it with `size`
    // zero bytes (size 0: EINVAL). A mapping open elsewhere keeps its own
    // size, and LastError() says ERROR_ALREADY_EXISTS. The errors carry
    // "file mapping \"name\"" as context.
    static SystemResult<FileMapping> Create(std::wstring_view name, std::size_t size);

    // OpenFileMapping: only a mapping some handle or view has open; ENOENT
    // otherwise.
    static SystemResult<FileMapping> Open(std::wstring_view name);

    DWORD LastError() const { return m_dwLastError; }
    bool AlreadyExists() const { return m_dwLastError == ERROR_ALREADY_EXISTS; }

    // The mapping's size in bytes.
    std::size_t Size() const { return m_object.Bytes().size(); }

    // MapViewOfFile from offset 0: `bytes` of it, 0 meaning all of it. More
    // than the mapping holds is EINVAL.
    SystemResult<MappedView> MapView(std::size_t bytes = 0) const;

    // The shared-memory file, for messages and tests.
    const std::string& Path() const { return m_object.Path(); }

private:
    FileMapping(SharedObject object, std::string context, DWORD lastError)
        : m_object(std::move(object)), m_context(std::move(context)), m_dwLastError(lastError)
    {
    }

    SharedObject m_object;
    std::string m_context;
    DWORD m_dwLastError = 0;
};

} // namespace platform
