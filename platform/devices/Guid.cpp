/*
 * Converts between a Guid's four fields and its 36-character hyphenated text. UuidFromString
 * checks the shape one character at a time and collects the 32 hex digits in order. It then packs
 * them into data1, data2, data3 and the eight data4 bytes. FormatGuid writes the same fields back
 * in lower case without braces, so a lower-case text that parses formats back to itself.
 */
#include "platform/devices/Guid.h"

#include <cstdio>

namespace platform::devices {
namespace {

// Eight, four, four, four and twelve digits, plus four hyphens.
constexpr std::size_t kGuidTextLength = 36;

std::optional<unsigned> HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return static_cast<unsigned>(c - L'0');
    if (c >= L'a' && c <= L'f')
        return static_cast<unsigned>(c - L'a' + 10);
    if (c >= L'A' && c <= L'F')
        return static_cast<unsigned>(c - L'A' + 10);
    return std::nullopt;
}

bool IsHyphenPosition(std::size_t i)
{
    // The hyphen offsets in the 8-4-4-4-12 shape are 8, then 8+4+1=13, then 18 and 23.
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

std::optional<Guid> UuidFromString(std::wstring_view text)
{
    // The length is checked first, so the loop meets exactly 32 digit positions and count never
    // runs past the array's end.
    if (text.size() != kGuidTextLength)
        return std::nullopt;
    // The 32 hex digits in text order, each checked against the shape.
    std::array<std::uint8_t, 32> nibbles{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHyphenPosition(i)) {
            if (text[i] != L'-')
                return std::nullopt;
            continue;
        }
        auto value = HexValue(text[i]);
        if (!value)
            return std::nullopt;
        nibbles[count++] = static_cast<std::uint8_t>(*value);
    }
    // Folds `digits` nibbles starting at `first` into one number, most significant first; for
    // "28d78fad-..." number(0, 8) is 0x28d78fad.
    auto number = [&](std::size_t first, std::size_t digits) {
        std::uint32_t value = 0;
        for (std::size_t i = first; i < first + digits; ++i)
            value = (value << 4) | nibbles[i];
        return value;
    };
    Guid guid;
    guid.data1 = number(0, 8);
    guid.data2 = static_cast<std::uint16_t>(number(8, 4));
    guid.data3 = static_cast<std::uint16_t>(number(12, 4));
    // data4 takes the last 16 digits two at a time, skipping the fourth hyphen, so byte 0 comes
    // from digits 16 and 17.
    for (std::size_t i = 0; i < guid.data4.size(); ++i)
        guid.data4[i] = static_cast<std::uint8_t>(number(16 + 2 * i, 2));
    return guid;
}

std::wstring FormatGuid(const Guid& guid)
{
    // The buffer holds the 36 characters plus snprintf's terminator; the terminator is left out of
    // the returned string.
    char text[kGuidTextLength + 1] = {};
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.data1,
                  unsigned{guid.data2}, unsigned{guid.data3}, unsigned{guid.data4[0]}, unsigned{guid.data4[1]},
                  unsigned{guid.data4[2]}, unsigned{guid.data4[3]}, unsigned{guid.data4[4]},
                  unsigned{guid.data4[5]}, unsigned{guid.data4[6]}, unsigned{guid.data4[7]});
    return std::wstring(text, text + kGuidTextLength);
}

} // namespace platform::devices
