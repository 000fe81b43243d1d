#pragma once
// The printers of a fleet run: an inventory file, one printer a line,
//   ADDRESS [PORT_TYPE [NAME]]
// separated by blanks; "#" starts a comment to the end of the line, and
// blank lines are ignored. A line without a port type takes the run's
// (--port-type, else the build's own). Every printer is reached over the
// network: a fleet names its printers by address.

#include "platform/core/WinTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FleetPrinter {
    int portType = 0;
    DWORD hostAddress = 0;   // host byte order; 0 for the USB family
    std::string address;     // as written; empty for the USB family
    std::string name;        // the inventory's name for it, if any
};

struct Inventory {
    std::vector<FleetPrinter> printers;
    // "inventory.txt:3: not a usable IPv4 address: 10.0.1"; nothing runs then.
    std::optional<std::string> error;
};

// `text` is the file's content, `fileName` how the user named it.
Inventory ParseInventory(std::string_view text, std::string_view fileName, int defaultPortType);
