#pragma once
// What the port type the simulator plays decides: the STATUS format, how
// the printer is put into update mode and how it is reached (which TCP
// ports it serves, or a device interface of the host folder).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/PrinterConfig.h"

namespace sim::server {

enum class AccessCode { A, B };

struct PortProfile {
    std::string_view name; // "Ethernet1"
    StatusFormat statusFormat = StatusFormat::Records;
    // LPR printers take the access-code sequence on 515; the others the boot
    // frame on `bootFramePort` and the image on 9100.
    bool lpr = false;
    AccessCode accessCode = AccessCode::A; // LPR and USB
    std::uint16_t bootFramePort = 0;       // Vanta 9101, Quill 9500; 0 for LPR and USB
    // Reached through a USB device interface of the host folder, not the
    // network: no SNMP agent and no TCP ports; the access-code sequence
    // arrives as writes.
    bool usb = false;
    // The one SNMP object that holds the status text on this printer; empty
    // for USB. A port that asks another gets noSuchName.
    std::string_view statusOid;
    // Reached through the controller library: its vendor requests on a
    // device interface of the host folder, the image as a spooler job on
    // the queue's port. No SNMP agent and no TCP ports either.
    bool controllerLibrary = false;

    // Served from a host folder rather than on the network.
    bool InHostFolder() const { return usb || controllerLibrary; }

    // The TCP ports this printer serves, in the order they are opened.
    std::vector<std::uint16_t> TcpPorts() const;
};

// "Ethernet1" to "Ethernet4", "USB" or "DLL_USB", in any mix of letter case; nothing
// for any other name.
std::optional<PortProfile> FindPortProfile(std::string_view name);

std::string_view ToString(AccessCode code);

} // namespace sim::server
