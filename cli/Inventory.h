#pragma once
// The printers of a fleet run: an inventory file, one printer a line,
//   ADDRESS [PORT_TYPE [NAME]]
// separated by blanks; "#" starts a comment to the end of the line, and
// blank lines are ignored. A line without a port type takes the run's
// (--port-type, else the build's own). Every printer is reached over the
// network: a fleet names its printers by address.
//
// The file is UTF-8 text. A UTF-8 byte-order mark at its start, which
// Windows editors write, is passed over; UTF-16, control characters and
// bytes that are not UTF-8 are refused with the line and the reason, and
// never echoed: they would come out on the terminal as they are.

#include "platform/core/WinTypes.h"

#include <cstddef>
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

// The file at `path`, read and parsed; a file that cannot be read (missing,
// a folder, not a regular file, unreadable, too large) is an error naming
// the file and why.
Inventory ReadInventory(const std::string& path, int defaultPortType);

// An inventory beyond this is no list of printers.
inline constexpr std::size_t kMaxInventoryBytes = 16 * 1024 * 1024;
