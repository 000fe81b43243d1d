/*
 * Lower-cases only the ASCII letters A to Z and compares narrow or wide strings under that
 * folding; one template does both widths, and any other character must match exactly.
 */
#include "platform/text/AsciiCase.h"

#include <algorithm>

namespace platform {
namespace {

template <typename Char>
Char LowerAscii(Char c)
{
    return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
bool EqualsFolded(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    // The sizes are checked first because std::equal with three iterators reads b for the whole
    // length of a.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](Char x, Char y) { return LowerAscii(x) == LowerAscii(y); });
}

} // namespace

char AsciiLower(char c)
{
    return LowerAscii(c);
}

wchar_t AsciiLower(wchar_t c)
{
    return LowerAscii(c);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return EqualsFolded(a, b);
}

bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b)
{
    return EqualsFolded(a, b);
}

bool StartsWithIgnoringAsciiCase(std::wstring_view text, std::wstring_view prefix)
{
    return text.size() >= prefix.size() && EqualsFolded(text.substr(0, prefix.size()), prefix);
}

} // namespace platform
