// tallowctl's command line: what it accepts, and every way it refuses (exit
// code 3 in the program).

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "ports/PortType.h"

namespace {

using Kind = ParsedArguments::Kind;

// Each row is parsed with its own build default and must come out as a run. Together the rows show
// three things: the command word may stand before, after or between the options; "--name value"
// and "--name=value" are both taken; and port type names match whatever their case ("ethernet4",
// "usb").
TEST(TallowctlArguments, AcceptsACommandWithItsOptionsAnywhere)
{
    struct Row {
        std::vector<std::string> args;
        // The build's own port type, used only when --port-type is absent. "check" alone under
        // DLL_USB stays DLL_USB, while "--port-type usb" under Ethernet2 gives USB.
        int defaultPortType;
        Command command;
        int portType;
        // Expected in host byte order with the first octet in the highest byte. Octets 127, 30, 1,
        // 2 give 0x7F, 0x1E, 0x01, 0x02, that is 0x7F1E0102. Rows without --address expect 0.
        DWORD hostAddress;
        bool json;
        // The initializers are the parser's defaults: rows that give neither timeout expect 60 s
        // and 200 ms. The rows with values try both ends of the accepted ranges, 1 to 86400 s and
        // 1 to 60000 ms.
        std::chrono::seconds stallTimeout = std::chrono::seconds{60};
        std::chrono::milliseconds snmpTimeout = std::chrono::milliseconds{200};
    };
    const Row rows[] = {
        {{"--port-type", "Ethernet1", "--address", "127.30.1.2", "install"},
         PORT_TYPE_DLL_USB, Command::Install, PORT_TYPE_ETHERNET1, 0x7F1E0102, false},
        {{"status", "--json", "--port-type=ethernet4", "--address=10.0.0.200"},
         PORT_TYPE_DLL_USB, Command::Status, PORT_TYPE_ETHERNET4, 0x0A0000C8, true},
        {{"check"}, PORT_TYPE_DLL_USB, Command::Check, PORT_TYPE_DLL_USB, 0, false},
        {{"--port-type", "usb", "check"}, PORT_TYPE_ETHERNET2, Command::Check, PORT_TYPE_USB, 0, false},
        {{"--address", "192.168.0.20", "install"}, PORT_TYPE_ETHERNET3, Command::Install, PORT_TYPE_ETHERNET3,
         0xC0A80014, false},
        {{"--stall-timeout", "1", "check"}, PORT_TYPE_USB, Command::Check, PORT_TYPE_USB, 0, false,
         std::chrono::seconds{1}},
        {{"check", "--stall-timeout=86400"}, PORT_TYPE_USB, Command::Check, PORT_TYPE_USB, 0, false,
         std::chrono::seconds{86400}},
        {{"--snmp-timeout", "1", "--address", "10.0.0.1", "status"}, PORT_TYPE_ETHERNET1, Command::Status,
         PORT_TYPE_ETHERNET1, 0x0A000001, false, std::chrono::seconds{60}, std::chrono::milliseconds{1}},
        {{"status", "--snmp-timeout=60000", "--address", "10.0.0.1"}, PORT_TYPE_ETHERNET1, Command::Status,
         PORT_TYPE_ETHERNET1, 0x0A000001, false, std::chrono::seconds{60}, std::chrono::milliseconds{60000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.front());
        const ParsedArguments parsed = ParseArguments(row.args, row.defaultPortType);
        // ASSERT leaves the whole test, not just this row, and prints the parser's reason for
        // refusing.
        ASSERT_EQ(parsed.kind, Kind::Run) << parsed.error;
        EXPECT_EQ(parsed.options.command, row.command);
        EXPECT_EQ(parsed.options.portType, row.portType);
        EXPECT_EQ(parsed.options.hostAddress, row.hostAddress) << "host byte order, first octet highest";
        EXPECT_EQ(parsed.options.json, row.json);
        EXPECT_EQ(parsed.options.stallTimeout, row.stallTimeout);
        EXPECT_EQ(parsed.options.snmpTimeout, row.snmpTimeout);
        // No row names --result-file, so it must stay unset; the check below shows that it is kept
        // when given.
        EXPECT_FALSE(parsed.options.resultFile);
    }
    // A result file given after the command, for one printer (USB default, no address), is kept as
    // written. The same option with two addresses or an inventory is refused in the next test.
    const ParsedArguments kept =
        ParseArguments(std::vector<std::string>{"install", "--result-file", "/var/r.json"}, PORT_TYPE_USB);
    ASSERT_EQ(kept.kind, Kind::Run) << kept.error;
    EXPECT_EQ(kept.options.resultFile, "/var/r.json");
}

// Every row must end as an error with a message. portRefused tells whether the parser classed it
// as a port or address problem: bad port names and bad, missing or unwanted addresses are, and
// everything else is not.
TEST(TallowctlArguments, RefusesWhatItCannotRun)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool portRefused; // answered with the installer's message 171
    };
    // Most rows name a valid port type, so a port problem cannot be why they are refused. The
    // address rows show that an address must be four decimal octets of 0 to 255 with nothing after
    // them, and neither all zeros nor all 255.
    const Row rows[] = {
        {"nothing at all", {}, false},
        {"no command", {"--json"}, false},
        {"unknown command", {"flash"}, false},
        {"two commands", {"check", "install"}, false},
        {"unknown option", {"--verbose", "check"}, false},
        {"the installer's own option", {"-i", "10.0.0.1", "check"}, false},
        {"no stall limit", {"--stall-timeout", "0", "--port-type", "USB", "check"}, false},
        {"a stall limit past a day", {"--stall-timeout", "86401", "--port-type", "USB", "check"}, false},
        {"a stall limit with a unit", {"--stall-timeout", "60s", "--port-type", "USB", "check"}, false},
        {"a negative stall limit", {"--stall-timeout=-5", "--port-type", "USB", "check"}, false},
        {"a stall limit twice", {"--stall-timeout", "5", "--stall-timeout", "6", "--port-type", "USB", "check"},
         false},
        {"no SNMP wait", {"--snmp-timeout", "0", "--port-type", "USB", "check"}, false},
        {"an SNMP wait past a minute", {"--snmp-timeout", "60001", "--port-type", "USB", "check"}, false},
        {"an SNMP wait with a unit", {"--snmp-timeout", "200ms", "--port-type", "USB", "check"}, false},
        {"an SNMP wait twice", {"--snmp-timeout", "300", "--snmp-timeout=400", "--port-type", "USB", "check"}, false},
        {"option without its value", {"check", "--port-type"}, false},
        {"option given twice", {"--port-type", "USB", "--port-type=USB", "check"}, false},
        {"--json twice", {"--json", "--port-type", "USB", "check", "--json"}, false},
        {"--progress-lines twice", {"--progress-lines", "--progress-lines", "--port-type", "USB", "check"}, false},
        // The standard streams are for people, not a fleet's parent.
        {"a report descriptor that is a standard stream", {"--report-fd", "2", "--port-type", "USB", "check"}, false},
        {"a result file without a name", {"--result-file=", "--port-type", "USB", "check"}, false},
        // A fleet's printers would all write one file; each gets its own.
        {"a result file for a fleet", {"--result-file", "r.json", "--port-type", "Ethernet1", "--address",
                                        "10.0.0.1", "--address", "10.0.0.2", "install"}, false},
        {"a result file for an inventory", {"--result-file", "r.json", "--inventory", "printers.txt", "install"},
         false},
        {"help twice", {"-h", "--help"}, false},
        {"--version twice", {"--version", "--version"}, false},
        {"help and version", {"--help", "--version"}, false},
        {"unknown port type", {"--port-type", "Ethernet5", "--address", "10.0.0.1", "check"}, true},
        {"empty port type", {"--port-type=", "check"}, true},
        {"network type without address", {"--port-type", "Ethernet2", "install"}, true},
        {"USB type with an address", {"--port-type", "DLL_USB", "--address", "10.0.0.1", "install"}, true},
        {"three numbers", {"--port-type", "Ethernet1", "--address", "10.0.1", "status"}, true},
        {"octet beyond 255", {"--port-type", "Ethernet1", "--address", "10.0.0.256", "status"}, true},
        {"host name", {"--port-type", "Ethernet1", "--address", "printer.local", "status"}, true},
        {"trailing blank", {"--port-type", "Ethernet1", "--address", "10.0.0.1 ", "status"}, true},
        {"0.0.0.0", {"--port-type", "Ethernet1", "--address", "0.0.0.0", "status"}, true},
        {"255.255.255.255", {"--port-type", "Ethernet1", "--address", "255.255.255.255", "status"}, true},
        {"a limit for a printer's run", {"--limit", "5", "--port-type", "USB", "check"}, false},
        {"no limit", {"--limit", "0", "history"}, false},
        {"a limit that is not a number", {"--limit", "all", "history"}, false},
        // history reads the file: a printer's options would be ignored.
        {"history with a port type", {"--port-type", "Ethernet1", "history"}, false},
        {"history with an inventory", {"--inventory", "printers.txt", "history"}, false},
        {"history of two printers", {"--address", "10.0.0.1", "--address", "10.0.0.2", "history"}, false},
        {"history of a host name", {"--address", "printer.local", "history"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedArguments parsed = ParseArguments(row.args, PORT_TYPE_DLL_USB);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(parsed.kind, Kind::Error);
        EXPECT_FALSE(parsed.error.empty());
        EXPECT_EQ(parsed.portRefused, row.portRefused);
    }

    // A build whose own port type is unknown counts as network: it needs an address.
    EXPECT_EQ(ParseArguments(std::vector<std::string>{"status"}, PORT_TYPE_NONE).kind, Kind::Error);
}

// history needs no printer, whatever the build's own port type.
TEST(TallowctlArguments, HistoryTakesAFilterALimitAndJson)
{
    // addresses is a list because --address may repeat; here it filters the history. limit stays
    // nullopt when --limit is absent.
    struct Row {
        std::vector<std::string> args;
        std::vector<std::string> addresses;
        std::optional<std::size_t> limit;
        bool json;
    };
    const Row rows[] = {
        {{"history"}, {}, std::nullopt, false},
        {{"history", "--address", "10.0.0.7", "--limit=3", "--json"}, {"10.0.0.7"}, 3, true},
        {{"--limit", "1", "history"}, {}, 1, false},
    };
    // Each row is parsed under a network and a USB build type. history must need no address under
    // Ethernet1 and must accept one under DLL_USB, where install with an address is refused.
    for (const int portType : {PORT_TYPE_ETHERNET1, PORT_TYPE_DLL_USB}) {
        for (const Row& row : rows) {
            // Traced by the last argument, since two rows share their first.
            SCOPED_TRACE(row.args.back());
            const ParsedArguments parsed = ParseArguments(row.args, portType);
            ASSERT_EQ(parsed.kind, Kind::Run) << parsed.error;
            EXPECT_EQ(parsed.options.command, Command::History);
            EXPECT_EQ(parsed.options.addresses, row.addresses);
            EXPECT_EQ(parsed.options.limit, row.limit);
            EXPECT_EQ(parsed.options.json, row.json);
            // A single filter address does not make the options a fleet.
            EXPECT_FALSE(parsed.options.Fleet());
        }
    }
}

// The unknown command "flash" makes this an error, yet --json, met first, is already set in the
// options the error carries.
TEST(TallowctlArguments, JsonIsKnownEvenWhenTheRestIsRefused)
{
    const ParsedArguments parsed = ParseArguments(std::vector<std::string>{"--json", "flash"}, PORT_TYPE_DLL_USB);
    EXPECT_EQ(parsed.kind, Kind::Error);
    EXPECT_TRUE(parsed.options.json);
}

// Help and version are kinds of their own, not errors, and -h counts even when it follows a
// command.
TEST(TallowctlArguments, HelpAndVersionAreNotErrors)
{
    EXPECT_EQ(ParseArguments(std::vector<std::string>{"--help"}, PORT_TYPE_DLL_USB).kind, Kind::Help);
    EXPECT_EQ(ParseArguments(std::vector<std::string>{"install", "-h"}, PORT_TYPE_ETHERNET1).kind, Kind::Help);
    EXPECT_EQ(ParseArguments(std::vector<std::string>{"--version"}, PORT_TYPE_ETHERNET1).kind, Kind::Version);
}

// The help's list of port types is written out for its layout; it must
// still name every type of the table, in the table's order.
TEST(TallowctlArguments, HelpNamesThePortTypesOfTheTable)
{
    // Builds the expected list the way the help writes it: names joined by ", " with " or " before
    // the last. Three types A, B, C give "A, B or C"; a single type gives its name alone.
    std::string names;
    const auto types = PortTypes();
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i > 0)
            names += i + 1 == types.size() ? " or " : ", ";
        names += types[i].name;
    }
    EXPECT_NE(UsageText().find("--port-type NAME"), std::string::npos);
    // The newline makes the list end a line, so a usage text that named a further type after the
    // table's last one would fail.
    EXPECT_NE(UsageText().find(names + "\n"), std::string::npos) << "the table's types: " << names;
}

} // namespace
