#include "cli/PortTypeHint.h"

#include "ports/PortType.h"
#include "update/StatusFormat.h"
#include "update/StatusReply.h"

#include <cwctype>

namespace {

constexpr std::size_t kWordLength = 8;

bool IsWord(const std::wstring& status)
{
    if (status.size() != kWordLength)
        return false;
    for (wchar_t ch : status) {
        if (!std::iswxdigit(static_cast<wint_t>(ch)))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string_view> PortTypeTheReplyFits(int portType, const std::optional<std::wstring>& reply)
{
    if (portType != PORT_TYPE_ETHERNET1 && portType != PORT_TYPE_ETHERNET2)
        return std::nullopt;
    CStatusReply parsed;
    if (!reply || !parsed.Parse(*reply) || parsed.IsIplMode())
        return std::nullopt;
    const std::optional<std::wstring> status = parsed.Lookup(L"STATUS");
    if (!status)
        return std::nullopt;
    const bool records = parsed.GetStatusCode(STATUS_FORMAT_RECORDS);
    if (portType == PORT_TYPE_ETHERNET1 && records && !IsWord(*status))
        return "Ethernet2";
    if (portType == PORT_TYPE_ETHERNET2 && !records && IsWord(*status))
        return "Ethernet1";
    return std::nullopt;
}
