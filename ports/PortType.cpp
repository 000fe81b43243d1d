#include "ports/PortType.h"

#include "platform/resources/Resources.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Text.h"
#include "ports/KX70Port.h"
#include "ports/LprNetworkPort.h"
#include "ports/QR500UsbPort.h"
#include "ports/QuillNetworkPort.h"
#include "ports/VantaNetworkPort.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace {

// Allocation failure gives no port, as an unknown type does, rather than an
// exception through the install flow.
template <typename Port, typename... Args>
std::unique_ptr<CPort> NewPort(Args&&... args)
{
    return std::unique_ptr<CPort>(new (std::nothrow) Port(std::forward<Args>(args)...));
}

using enum PortFamily;
using namespace ids;

// The configure step finds the names in this file by the start of each row,
// `{PORT_TYPE_..., "Name",`: keep that shape.
constexpr std::array<PortType, 6> kPortTypes{{
    {PORT_TYPE_ETHERNET1, "Ethernet1", Network, STATUS_FORMAT_WORD, IDS_NO_PRINTER_NETWORK, IDS_INSTALL_FAILED, false,
     [](DWORD address) { return NewPort<CLprNetworkPort>(address, 0); }}, // access code A
    {PORT_TYPE_ETHERNET2, "Ethernet2", Network, STATUS_FORMAT_RECORDS, IDS_NO_PRINTER_NETWORK, IDS_INSTALL_FAILED,
     false, [](DWORD address) { return NewPort<CLprNetworkPort>(address, 1); }}, // access code B
    {PORT_TYPE_ETHERNET3, "Ethernet3", Network, STATUS_FORMAT_RECORDS, IDS_NO_PRINTER_NETWORK, IDS_INSTALL_FAILED,
     false, [](DWORD address) { return NewPort<CVantaNetworkPort>(address); }},
    // A Quill printer that never reports its new version may show SUM ERROR
    // on its panel, which has a message of its own.
    {PORT_TYPE_ETHERNET4, "Ethernet4", Network, STATUS_FORMAT_RECORDS, IDS_NO_PRINTER_NETWORK,
     IDS_INSTALL_FAILED_SUM, true, [](DWORD address) { return NewPort<CQuillNetworkPort>(address); }},
    // No device handle yet: the port finds its printer when it is used.
    {PORT_TYPE_USB, "USB", Usb, STATUS_FORMAT_WORD, IDS_NO_PRINTER_USB, IDS_INSTALL_FAILED, false,
     [](DWORD) { return NewPort<CQR500USBPort>(); }},
    // Extracts and loads the controller library.
    {PORT_TYPE_DLL_USB, "DLL_USB", Usb, STATUS_FORMAT_RECORDS, IDS_NO_PRINTER_USB, IDS_INSTALL_FAILED, false,
     [](DWORD) { return NewPort<CKX70Port>(); }},
}};

constexpr PortFamily FamilyByRule(int code)
{
    return (code & 0x60) != 0 ? Usb : Network;
}

// The codes were chosen so that their bits say the family; a row that
// disagreed would make a printer of the other family reachable by a code
// that the rule for unknown codes reads differently.
static_assert(std::ranges::all_of(kPortTypes, [](const PortType& row) { return row.family == FamilyByRule(row.code); }));

} // namespace

std::span<const PortType> PortTypes()
{
    return kPortTypes;
}

PortType PortTypeOf(int code)
{
    for (const PortType& row : kPortTypes) {
        if (row.code == code)
            return row;
    }
    const PortFamily family = FamilyByRule(code);
    const bool usb = family == Usb;
    return PortType{
        code,
        "",
        family,
        usb && (code & 0x20) != 0 ? STATUS_FORMAT_WORD : STATUS_FORMAT_RECORDS,
        usb ? IDS_NO_PRINTER_USB : IDS_NO_PRINTER_NETWORK,
        IDS_INSTALL_FAILED,
        false,
        nullptr,
    };
}

bool IsUsbFamily(int code)
{
    return PortTypeOf(code).family == Usb;
}

int PortTypeFromName(std::wstring_view name)
{
    // The name is configuration text: compared as the narrow bytes of a
    // 16-byte buffer, so anything that does not fit matches no row.
    char buffer[16];
    if (!platform::WideToAnsi(name, buffer))
        return PORT_TYPE_NONE;
    std::string_view narrow(buffer);
    for (const PortType& row : kPortTypes) {
        if (platform::EqualsIgnoringAsciiCase(narrow, row.name))
            return row.code;
    }
    return PORT_TYPE_NONE;
}

int GetProductPortType()
{
    std::optional<std::wstring> name = platform::LoadString(ids::IDS_PORT_TYPE);
    if (!name)
        return PORT_TYPE_NONE;
    return PortTypeFromName(*name);
}
