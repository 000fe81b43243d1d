#include "sim/core/ImageHeader.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>

namespace sim {
namespace {

// The header's layout, as the format gives it.
constexpr std::size_t kHeaderLength = 32;
constexpr std::string_view kMagic = "PUF1";
constexpr std::size_t kModelCodeAt = 4;
constexpr std::size_t kVersionAt = 10;
// A longer number text is unreadable.
constexpr std::size_t kLongestNumber = 10;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Blanks, an optional sign, then decimal digits; 0 without digits. The field
// is six characters, so the number always fits.
int ModelCode(std::string_view field)
{
    std::size_t at = 0;
    while (at < field.size() && IsBlank(field[at]))
        ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-'))
        negative = field[at++] == '-';
    int value = 0;
    for (; at < field.size() && IsDigit(field[at]); ++at)
        value = value * 10 + (field[at] - '0');
    return negative ? -value : value;
}

// The last run of digits and dots in the field, read as a decimal number
// whose digits after a second dot do not count; in whole hundredths, the
// further digits dropped.
int Version(std::string_view field)
{
    auto isRunChar = [](char c) { return IsDigit(c) || c == '.'; };
    const auto runEnd = std::find_if(field.rbegin(), field.rend(), isRunChar);
    const auto runBegin = std::find_if_not(runEnd, field.rend(), isRunChar);
    const std::string_view run(runBegin.base(), static_cast<std::size_t>(runBegin - runEnd));
    if (run.size() > kLongestNumber)
        return -1;

    std::int64_t hundredths = 0;
    std::size_t at = 0;
    for (; at < run.size() && IsDigit(run[at]); ++at)
        hundredths = hundredths * 10 + (run[at] - '0');
    hundredths *= 100;
    if (at < run.size() && run[at] == '.') {
        ++at;
        std::int64_t place = 10;
        for (; at < run.size() && IsDigit(run[at]) && place > 0; ++at, place /= 10)
            hundredths += (run[at] - '0') * place;
    }
    if (hundredths > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(hundredths);
}

} // namespace

std::optional<ImageHeader> ReadImageHeader(std::span<const std::uint8_t> image)
{
    if (image.size() < kHeaderLength)
        return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(image.data()), kHeaderLength);
    text = text.substr(0, text.find('\0'));
    if (!text.starts_with(kMagic))
        return std::nullopt;

    ImageHeader header;
    header.modelCode = ModelCode(text.substr(kModelCodeAt, kVersionAt - kModelCodeAt));
    header.version = Version(text.size() > kVersionAt ? text.substr(kVersionAt) : std::string_view());
    return header;
}

} // namespace sim
