#pragma once
// Names compared without regard to case where only ASCII letters fold: port
// type names, option letters, the words of a registry file. No locale takes
// part, so every user gets the same answer (CaseFold.h folds all of Unicode,
// as Windows compares its object names).

#include <string_view>

namespace platform {

char AsciiLower(char c);
wchar_t AsciiLower(wchar_t c);

// True when `a` and `b` have the same length and differ at most in the case
// of ASCII letters.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b);

// True when `text` begins with `prefix` in that sense; a shorter text does not.
bool StartsWithIgnoringAsciiCase(std::wstring_view text, std::wstring_view prefix);

} // namespace platform
