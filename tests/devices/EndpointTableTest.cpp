/*
 * Tests the loading of a folder's "endpoints" file into a table of device names and socket paths,
 * and lookups in that table. Good lines become entries in file order while bad ones yield
 * diagnostics with their line numbers. Lookups ignore case and the first of duplicate names wins.
 * A missing file yields nothing, and an oversized one is refused entirely.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/EndpointTable.h"
#include "tests/support/ScratchFolder.h"

namespace {

using platform::devices::EndpointTable;
using platform::devices::LoadEndpointTable;

// A plain line-and-message pair with defaulted equality, so the expected diagnostics compare as
// one vector.
struct Diagnostic {
    std::size_t line;
    std::string message;
    bool operator==(const Diagnostic&) const = default;
};

// Keeps only the line and message of each diagnostic, in load order.
std::vector<Diagnostic> DiagnosticsOf(const platform::devices::EndpointTableLoad& load)
{
    std::vector<Diagnostic> result;
    for (const auto& diagnostic : load.diagnostics)
        result.push_back({diagnostic.line, diagnostic.message});
    return result;
}

// The expected entries show that a leading byte-order mark is skipped, spaces and a trailing
// carriage return are trimmed, and relative socket paths are joined to the folder while absolute
// ones are kept. A line splits at its first '=', blank and comment lines are skipped, and a last
// line without a line feed still counts.
TEST(EndpointTable, TakesGoodLinesAndReportsBadOnesByLine)
{
    testsupport::ScratchFolder host("endpoints");
    const std::string tooLong(120, 'x');
    host.Write("endpoints",
               "\xEF\xBB\xBF# the simulator's devices\n"                                     // 1
               "\n"                                                                          // 2
               "  \\\\?\\USB#VID_1D6F&PID_0A02#SIM0001#{guid} = sockets/usb.sock  \r\n"     // 3
               "USB001=/run/sim/spool.sock\n"                                                // 4
               "no equals sign here\n"                                                       // 5
               "   = sockets/nameless.sock\n"                                                // 6
               "LPT1 =   \n"                                                                 // 7
               "Weird Port = sockets/a=b.sock\n"                                             // 8
               "\xC3\x28 = sockets/latin1.sock\n"                                            // 9
               "far = " + tooLong + "\n"                                                     // 10
               "\t# an indented comment\n"                                                   // 11
               "last = /run/sim/last.sock");                                                 // 12, no line feed

    const auto load = LoadEndpointTable(host.Path());
    const auto& entries = load.table.Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, L"\\\\?\\USB#VID_1D6F&PID_0A02#SIM0001#{guid}");
    EXPECT_EQ(entries[0].socket, host.Path() / "sockets/usb.sock");
    EXPECT_EQ(entries[1].name, L"USB001");
    EXPECT_EQ(entries[1].socket, "/run/sim/spool.sock");
    EXPECT_EQ(entries[2].name, L"Weird Port");
    EXPECT_EQ(entries[2].socket, host.Path() / "sockets/a=b.sock");
    EXPECT_EQ(entries[3].socket, "/run/sim/last.sock");

    const std::string far = (host.Path() / tooLong).native();
    EXPECT_EQ(DiagnosticsOf(load), (std::vector<Diagnostic>{
                                       {5, "expected 'device name = socket path'"},
                                       {6, "no device name before '='"},
                                       {7, "no socket path after '='"},
                                       {9, "the device name is not UTF-8"},
                                       {10, "socket path " + far + " is " + std::to_string(far.size()) +
                                                " bytes long; a Unix socket address holds at most 107"},
                                   }));
}

// Lookup ignores case throughout, including the GUID's hex letters. Of two names differing only in
// case, the first listed is returned. A prefix or an empty name finds nothing.
TEST(EndpointTable, FindsNamesIgnoringCaseFirstEntryFirst)
{
    const EndpointTable table({
        {L"\\\\?\\USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", "/s/usb.sock"},
        {L"USB001", "/s/first.sock"},
        {L"usb001", "/s/second.sock"},
    });
    struct Row {
        const wchar_t* name;
        const char* socket; // null: not found
    };
    const Row rows[] = {
        {L"\\\\?\\usb#vid_1d6f&pid_0a02#sim0001#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}", "/s/usb.sock"},
        {L"Usb001", "/s/first.sock"},
        {L"USB002", nullptr},
        {L"USB00", nullptr},
        {L"", nullptr},
    };
    for (const Row& row : rows) {
        auto found = table.Find(row.name);
        ASSERT_EQ(found.has_value(), row.socket != nullptr) << testing::PrintToString(std::wstring(row.name));
        if (row.socket) {
            EXPECT_EQ(*found, row.socket);
        }
    }
}

TEST(EndpointTable, MissingFileIsEmptyAndOversizedFileIsRefusedWhole)
{
    testsupport::ScratchFolder host("endpoints");
    const auto missing = LoadEndpointTable(host.Path());
    EXPECT_TRUE(missing.table.Entries().empty());
    EXPECT_TRUE(missing.diagnostics.empty());

    std::string big = "USB001 = a.sock\n";
    big.resize(platform::devices::kEndpointTableMaxBytes + 1, '#');
    host.Write("endpoints", big);
    const auto oversized = LoadEndpointTable(host.Path());
    EXPECT_TRUE(oversized.table.Entries().empty());
    ASSERT_EQ(oversized.diagnostics.size(), 1u);
    EXPECT_EQ(oversized.diagnostics[0].line, 0u);
    EXPECT_NE(oversized.diagnostics[0].message.find("EFBIG"), std::string::npos) << oversized.diagnostics[0].message;
}

} // namespace
