#include "cli/PortTypeHint.h"

#include "ports/PortType.h"
#include "ports/StatusFormat.h"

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

// The port type whose printers share `portType`'s status object in the
// other format; PORT_TYPE_NONE when no other type reads that object.
int LprSibling(int portType)
{
    if (portType == PORT_TYPE_ETHERNET1)
        return PORT_TYPE_ETHERNET2;
    if (portType == PORT_TYPE_ETHERNET2)
        return PORT_TYPE_ETHERNET1;
    return PORT_TYPE_NONE;
}

} // namespace

std::optional<std::string_view> PortTypeTheReplyFits(int portType, const std::optional<CStatusReply>& reply)
{
    const int sibling = LprSibling(portType);
    if (sibling == PORT_TYPE_NONE || !reply || reply->IsIplMode())
        return std::nullopt;
    const std::optional<std::wstring> status = reply->Lookup(L"STATUS");
    if (!status)
        return std::nullopt;
    CStatusReply parsed = *reply;
    const bool records = parsed.GetStatusCode(STATUS_FORMAT_RECORDS);
    // Only a reply that reads as one form and not as the other is evidence.
    const bool word = IsWord(*status);
    const PortType other = PortTypeOf(sibling);
    const bool fitsOther = other.statusFormat == STATUS_FORMAT_RECORDS ? records && !word : !records && word;
    if (fitsOther && other.statusFormat != PortTypeOf(portType).statusFormat)
        return other.name;
    return std::nullopt;
}
