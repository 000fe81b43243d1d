#pragma once
// Interface-class GUIDs: parsed as UuidFromStringW parses them, and written
// the way the registry names the classes' keys.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::devices {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    bool operator==(const Guid&) const = default;
};

// UuidFromStringW: exactly 36 characters in the 8-4-4-4-12 shape, hex digits
// of either case and hyphens, no braces; anything else is nothing.
std::optional<Guid> UuidFromString(std::wstring_view text);

// "28d78fad-5a12-11d1-ae5b-0000f803a8c2": lower case, no braces.
std::wstring FormatGuid(const Guid& guid);

} // namespace platform::devices
