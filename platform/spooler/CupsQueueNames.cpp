/*
 * Maps queue names between CUPS's UTF-8 and the spooler's wide text, underscore for blank; so
 * L"A_B" becomes "A_B" and comes back as L"A B".
 */
#include "platform/spooler/CupsQueueNames.h"

#include <algorithm>

#include "platform/text/Unicode.h"

namespace platform::spooler {

std::wstring SpoolerQueueName(std::string_view cupsName)
{
    std::wstring name = Utf8ToWide(cupsName);
    std::replace(name.begin(), name.end(), L'_', L' ');
    return name;
}

std::string CupsQueueName(std::wstring_view spoolerName)
{
    std::string name = WideToUtf8(spoolerName);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

} // namespace platform::spooler
