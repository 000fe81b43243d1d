/*
 * Reimplements atoi, atof, wcstol and wcstoul with 32-bit results. The integer parsers scan digits
 * by hand and clamp to the 32-bit limits. Atof passes only a decimal prefix it has checked to
 * strtod_l, under a classic "C" locale, so the decimal point stays '.'. Wcstol and Wcstoul share
 * ParseInteger, which returns a magnitude, a sign and an overflow flag that each of them clamps or
 * wraps in its own way. TruncateToInt32 rejects doubles outside the int range before casting.
 */
#include "platform/text/Crt.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <string>

namespace platform {
namespace {

bool IsCSpace(char c)
{
    // These are the C locale's isspace characters: space, plus tab, line feed, vertical tab, form
    // feed and carriage return (0x09 to 0x0D).
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int DigitValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'z')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'Z')
        return c - L'A' + 10;
    // 99 is above any base up to 36, so a digit loop stops at a non-digit character or at the
    // terminator.
    return 99;
}

struct ParsedInteger {
    std::uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false; // magnitude exceeded 32 bits
};

// The common front of strtol and strtoul: white space, sign, optional 0x
// for base 16, then digits. Only 32-bit overflow matters to the callers, so
// accumulation stops growing once it passes 2^32.
ParsedInteger ParseInteger(const wchar_t* text, int base)
{
    ParsedInteger result;
    if (text == nullptr || base < 2 || base > 36)
        return result;
    const wchar_t* p = text;
    while (std::iswspace(static_cast<std::wint_t>(*p)))
        ++p;
    if (*p == L'+' || *p == L'-') {
        result.negative = *p == L'-';
        ++p;
    }
    // The 0x is skipped only when a hex digit follows, so "0x" alone reads as 0 and leaves the x
    // unread.
    if (base == 16 && p[0] == L'0' && (p[1] == L'x' || p[1] == L'X') && DigitValue(p[2]) < 16)
        p += 2;
    for (; DigitValue(*p) < base; ++p) {
        result.magnitude = result.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(*p));
        // Pinning the magnitude to 2^32 keeps the next step within 64 bits, since the largest
        // value is 2^32 * 36 + 35.
        if (result.magnitude > 0xFFFFFFFFull) {
            result.overflow = true;
            result.magnitude = 0x100000000ull;
        }
    }
    return result;
}

locale_t ClassicLocale()
{
    static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

} // namespace

std::int32_t Atoi(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    std::int64_t value = 0;
    // This is 2^31, because a negative result may reach INT32_MIN, one beyond INT32_MAX. Clamping
    // at it also stops value from growing. For example, "-2147483649" clamps to 2^31 and returns
    // INT32_MIN, and "3000000000" returns 2^31 - 1.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > kLimit)
            value = kLimit;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value >= kLimit ? kLimit - 1 : value);
}

double Atof(const char* text)
{
    if (text == nullptr)
        return 0.0;
    // strtod also reads hexadecimal, "inf" and "nan", which a version text
    // from a printer must not turn into a number: only the decimal form is
    // taken, and that prefix alone goes to the conversion.
    const char* p = text;
    while (IsCSpace(*p))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p)
        digits = true;
    if (*p == '.') {
        ++p;
        for (; *p >= '0' && *p <= '9'; ++p)
            digits = true;
    }
    if (!digits)
        return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        // An 'e' with no digits after it (or after its sign) is left out of the number, so "1e"
        // reads as 1.
        if (*exponent >= '0' && *exponent <= '9') {
            while (*exponent >= '0' && *exponent <= '9')
                ++exponent;
            p = exponent;
        }
    }
    const std::string number(start, p);
    // The classic locale keeps '.' as the decimal point whatever the process locale is;
    // ClassicLocale builds it once.
    return strtod_l(number.c_str(), nullptr, ClassicLocale());
}

std::int32_t Wcstol(const wchar_t* text, int base)
{
    ParsedInteger parsed = ParseInteger(text, base);
    constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (parsed.negative) {
        // A negative magnitude may be one larger than INT32_MAX, so "-2147483648" yields INT32_MIN
        // exactly.
        if (parsed.overflow || parsed.magnitude > kMax + 1)
            return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(parsed.magnitude));
    }
    if (parsed.overflow || parsed.magnitude > kMax)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(parsed.magnitude);
}

std::uint32_t Wcstoul(const wchar_t* text, int base)
{
    ParsedInteger parsed = ParseInteger(text, base);
    if (parsed.overflow)
        return 0xFFFFFFFFu;
    auto value = static_cast<std::uint32_t>(parsed.magnitude);
    // The negation wraps modulo 2^32, so "-1" yields 0xFFFFFFFF.
    return parsed.negative ? static_cast<std::uint32_t>(0u - value) : value;
}

} // namespace platform

namespace platform {

std::optional<std::int32_t> TruncateToInt32(double value)
{
    // NaN fails both comparisons.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace platform
