#include "platform/text/CaseFold.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace platform {

// Windows upper-cases each character to compare names. The C.UTF-8 locale's
// towupper is that mapping, and unlike the process locale it is the same for
// every user; without that locale only ASCII folds.
wchar_t FoldCase(wchar_t c)
{
    // Names are ASCII nearly always; the locale's table is for the rest.
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (unicode != static_cast<locale_t>(nullptr))
        return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), unicode));
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return FoldCase(x) == FoldCase(y); });
}

} // namespace platform
