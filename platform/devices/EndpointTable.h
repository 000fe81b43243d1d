#pragma once
// The host folder's endpoint table: where each device path (and, for the
// spooler, each printer port name) leads. The file `endpoints` in the host
// folder, UTF-8, one entry a line:
//
//   # a comment line
//   \\?\USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2} = sockets/usb.sock
//   USB001 = sockets/spool.sock
//
// The name is everything before the first '=', the socket path everything
// after it, both without surrounding blanks; a relative socket path is
// relative to the host folder. Names compare ignoring case, as Windows
// compares device paths and port names. Blank lines and lines whose first
// non-blank character is '#' say nothing. See docs/devices.md.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::devices {

inline constexpr const char* kEndpointTableFile = "endpoints";

// A larger file is refused whole: the table names a handful of devices.
inline constexpr std::size_t kEndpointTableMaxBytes = 1u << 20;

struct EndpointEntry {
    std::wstring name;
    std::filesystem::path socket; // a relative one with the host folder in front
};

struct EndpointDiagnostic {
    std::size_t line; // 1-based; 0 when it concerns the whole file
    std::string message;
};

class EndpointTable {
public:
    EndpointTable() = default; // empty: nothing leads anywhere
    explicit EndpointTable(std::vector<EndpointEntry> entries) : m_entries(std::move(entries)) {}

    // The socket for `name`, the first entry's when several match.
    std::optional<std::filesystem::path> Find(std::wstring_view name) const;
    const std::vector<EndpointEntry>& Entries() const { return m_entries; }

private:
    std::vector<EndpointEntry> m_entries;
};

struct EndpointTableLoad {
    EndpointTable table;
    std::vector<EndpointDiagnostic> diagnostics; // lines that could not be taken
};

// Reads `hostFolder`/endpoints; no file is an empty table. A line that
// cannot be taken is a diagnostic and the rest still loads; a file that
// cannot be read (or is larger than kEndpointTableMaxBytes) is one
// diagnostic of line 0 and an empty table.
EndpointTableLoad LoadEndpointTable(const std::filesystem::path& hostFolder);

// The same for the file's text, already read.
EndpointTableLoad ParseEndpointTable(std::string_view text, const std::filesystem::path& hostFolder);

} // namespace platform::devices
