#pragma once
// Port types: the small integer code of each way of reaching the printer,
// the name by which the build configuration (string 205) selects it, and
// everything else that follows from it. The rows are in PortType.cpp, the
// one place to change when a port type changes; the configure step reads
// the names from there too (cmake/TallowConfigCheck.cmake).

#include "platform/core/WinTypes.h"
#include "ports/StatusFormat.h"

#include <memory>
#include <span>
#include <string_view>

class CPort;

inline constexpr int PORT_TYPE_NONE = 0; // a name not in the table
inline constexpr int PORT_TYPE_ETHERNET1 = 0x11; // LPR with access code A
inline constexpr int PORT_TYPE_ETHERNET2 = 0x12; // LPR with access code B
inline constexpr int PORT_TYPE_ETHERNET3 = 0x13; // Vanta
inline constexpr int PORT_TYPE_ETHERNET4 = 0x14; // Quill
inline constexpr int PORT_TYPE_USB = 0x21;       // direct USB
inline constexpr int PORT_TYPE_DLL_USB = 0x41;   // controller library and spooler

// The family decides what the window offers: the network family an
// address field and the print server's device list, the USB family neither.
enum class PortFamily { Network, Usb };

struct PortType {
    int code;
    // "" for a code that is not in the table.
    std::string_view name;
    PortFamily family;
    // How its printers write the status code; every port it creates
    // carries it (CPort::StatusFormat).
    STATUS_FORMAT statusFormat;
    // The installer's message (a string id) when no printer of ours
    // answers, and when the printer never reports its new version.
    unsigned printerNotFoundMessage;
    unsigned timedOutMessage;
    // Entering update mode holds the boot connection open for a while
    // (Quill), which a progress display says instead of looking stuck.
    bool entryHoldsConnection;
    // The port for one install attempt at `networkAddress` (network byte
    // order; ignored by the USB family). nullptr where the type has no port.
    // Not called directly: CreatePortOfType also gives the port its status
    // format.
    std::unique_ptr<CPort> (*create)(DWORD networkAddress);
};

// The table, in lookup order.
std::span<const PortType> PortTypes();

// The row of `code`. A code outside the table (0 for a name that is not in
// it) follows the family rule, USB when (code & 0x60) != 0, reads the word
// form only in the USB family with bit 0x20, shows its family's messages
// and has no port.
PortType PortTypeOf(int code);

bool IsUsbFamily(int code);

// The code of the first table row whose name equals `name` ignoring ASCII
// case, after conversion to the ANSI code page; PORT_TYPE_NONE when none
// does or the name is longer than 15 bytes.
int PortTypeFromName(std::wstring_view name);

// The build's port type: PortTypeFromName of string 205, PORT_TYPE_NONE when
// the string is missing.
int GetProductPortType();
