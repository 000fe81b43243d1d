#pragma once
// The mapping a shared-memory object is seen through, apart from the calls
// that make it, so the objects' own headers need no system header.

#include <cstddef>

#include "platform/core/SystemError.h"

namespace platform::sys {

class Mapping;
SystemResult<Mapping> MapShared(int fd, std::size_t size);

// A shared read-write mapping of the file's first `size` bytes
// (mmap(MAP_SHARED)), unmapped when the object goes.
class Mapping {
public:
    Mapping() = default;
    ~Mapping();
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    std::byte* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

    // Forgets the mapping without unmapping it: it stays for the life of
    // the process.
    void Leak()
    {
        m_data = nullptr;
        m_size = 0;
    }

private:
    friend SystemResult<Mapping> MapShared(int fd, std::size_t size);
    Mapping(std::byte* data, std::size_t size) : m_data(data), m_size(size) {}

    std::byte* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace platform::sys
