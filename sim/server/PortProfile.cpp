/*
 * Holds the fixed table of port types the simulator can play and answers case-insensitive lookups
 * in it. Each entry's fields decide how the printer is reached and which TCP ports, if any,
 * TcpPorts reports.
 */
#include "sim/server/PortProfile.h"

#include <array>

#include "platform/text/AsciiCase.h"
#include "sim/server/InstallerWire.h"

namespace sim::server {
namespace {

// The printers' status objects, written here rather than taken from the
// ports, so that a port asking the wrong object fails against the simulator.
constexpr std::string_view kLprPrinterStatusOid = ".1.3.6.1.4.1.32473.2.2.2.1.24.1";
constexpr std::string_view kVantaPrinterStatusOid = ".1.3.6.1.4.1.39021.3.2.1.1";

// Fields are in declaration order: name, status format, lpr, access code, boot-frame port, usb,
// status object and, for the last entry only, controllerLibrary. The two LPR entries share one
// status object, the two boot-frame entries share the other, and the host-folder entries have
// none.
const std::array<PortProfile, 6> kProfiles = {{
    {"Ethernet1", StatusFormat::Word, true, AccessCode::A, 0, false, kLprPrinterStatusOid},
    {"Ethernet2", StatusFormat::Records, true, AccessCode::B, 0, false, kLprPrinterStatusOid},
    {"Ethernet3", StatusFormat::Records, false, AccessCode::A, wire::kVantaBootPort, false, kVantaPrinterStatusOid},
    {"Ethernet4", StatusFormat::Records, false, AccessCode::A, wire::kQuillBootPort, false, kVantaPrinterStatusOid},
    {"USB", StatusFormat::Word, false, AccessCode::A, 0, true, {}},
    {"DLL_USB", StatusFormat::Records, false, AccessCode::A, 0, false, {}, true},
}};

} // namespace

std::vector<std::uint16_t> PortProfile::TcpPorts() const
{
    if (InHostFolder())
        return {};
    if (lpr)
        return {wire::kLprDefaultPort};
    // The boot-frame port comes first, so it is opened before the image port.
    return {bootFramePort, wire::kImagePort};
}

std::optional<PortProfile> FindPortProfile(std::string_view name)
{
    for (const PortProfile& profile : kProfiles) {
        if (platform::EqualsIgnoringAsciiCase(profile.name, name))
            return profile;
    }
    return std::nullopt;
}

std::string_view ToString(AccessCode code)
{
    // Any code other than A reads as B.
    return code == AccessCode::A ? "A" : "B";
}

} // namespace sim::server
