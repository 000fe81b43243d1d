#pragma once
// Names compared as Windows compares them without regard to case: registry
// key and value names, device paths, port names.

#include <string_view>

namespace platform {

// Upper-cases one character by the simple Unicode case mapping (not only
// ASCII), the same for every user whatever the process locale.
wchar_t FoldCase(wchar_t c);

// True when `a` and `b` have the same length and fold to the same text.
bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b);

} // namespace platform
