// discover's command line, how it judges a status answer, and its three
// forms of output.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/DiscoverCommand.h"
#include "cli/DiscoverOutput.h"
#include "cli/DiscoveredDevice.h"
#include "ports/PortType.h"
#include "tests/support/ScriptedPort.h"

namespace {

using Kind = ParsedArguments::Kind;
using namespace std::chrono_literals;

TEST(DiscoverArguments, TakesRangesAroundTheCommandAndItsOptions)
{
    struct Row {
        std::vector<std::string> args;
        // The count is of distinct addresses after merging overlapping ranges, and a network
        // leaves out its network and broadcast addresses: a /24 gives 254, the lone address inside
        // it adds nothing, and the one outside adds 1, so the total is 255. A /16 gives 65534, and
        // a /15 gives 131070, which passes only when --max-addresses is raised above it.
        std::uint64_t addresses;
        // The defaults here are the values the parser must give when an option is absent, so the
        // rows only spell out what differs.
        int rate = 500;
        std::chrono::milliseconds timeout = 500ms;
        int retries = 1;
        bool all = false;
        bool json = false;
        bool inventory = false;
    };
    // Ranges and options may stand before or after the command word, and "--rate=100" and "--rate
    // 100" are both accepted forms.
    const Row rows[] = {
        {{"discover"}, 0},
        {{"10.0.0.0/24", "discover", "10.0.1.5", "10.0.0.7"}, 255},
        {{"discover", "10.0.0.0/16"}, 65534},
        {{"discover", "10.0.0.0/15", "--max-addresses", "131072"}, 131070},
        {{"--rate=100", "discover", "10.0.0.1-10.0.0.10", "--timeout", "250", "--retries", "0", "--all", "--json"},
         10, 100, 250ms, 0, true, true},
        {{"discover", "10.0.0.1", "--format", "inventory"}, 1, 500, 500ms, 1, false, false, true},
    };
    for (const Row& row : rows) {
        // The trace names the row by its first and last argument, so a failure shows which row
        // broke.
        SCOPED_TRACE(row.args.front() + " ... " + row.args.back());
        const ParsedArguments parsed = ParseArguments(row.args, PORT_TYPE_DLL_USB);
        ASSERT_EQ(parsed.kind, Kind::Run) << parsed.error;
        const Options& options = parsed.options;
        EXPECT_EQ(options.command, Command::Discover);
        // Addresses given to discover do not make the run a fleet run.
        EXPECT_FALSE(options.Fleet());
        EXPECT_EQ(options.ranges.Count(), row.addresses);
        EXPECT_EQ(options.rate, row.rate);
        EXPECT_EQ(options.discoverTimeout, row.timeout);
        EXPECT_EQ(options.retries, row.retries);
        EXPECT_EQ(options.all, row.all);
        EXPECT_EQ(options.json, row.json);
        EXPECT_EQ(options.inventoryFormat, row.inventory);
    }
}

// Each row must be refused, and its message must contain the reason fragment. Only a part is
// matched, so the rest of the wording can change.
TEST(DiscoverArguments, RefusesWithTheReason)
{
    struct Row {
        std::vector<std::string> args;
        const char* reason; // a part of the message
    };
    // The default cap is 65536 addresses: a /15 alone exceeds it, and so does a union that still
    // reaches 131070 with the cap given explicitly. An address with host bits set under a prefix
    // is refused, and the message names the network. Options of other commands are refused with
    // discover, and discover's options are refused with other commands. The numeric limits are 1
    // to 100000 for --rate, 1 to 60000 for --timeout and 0 to 10 for --retries. A flag given twice
    // is refused.
    const Row rows[] = {
        {{"discover", "10.0.0.0/15"}, "131070 addresses, more than 65536"},
        {{"discover", "10.0.0.0/24", "10.0.0.0/15", "--max-addresses", "65536"}, "more than 65536"},
        {{"discover", "10.0.0.9-10.0.0.1"}, "ends before it starts"},
        {{"discover", "10.0.0.1/24"}, "the network is 10.0.0.0/24"},
        {{"discover", "printers"}, "'printers' is not an IPv4 address"},
        {{"10.0.0.1", "status"}, "unknown command 10.0.0.1"},
        {{"10.0.0.1"}, "unknown command 10.0.0.1"},
        {{"discover", "--address", "10.0.0.1"}, "discover takes only"},
        {{"discover", "--port-type", "Ethernet1", "10.0.0.1"}, "discover takes only"},
        {{"discover", "--snmp-timeout", "100"}, "discover takes only"},
        {{"--rate", "5", "--address", "10.0.0.1", "status"}, "are for the discover command"},
        {{"install", "--all"}, "are for the discover command"},
        {{"discover", "--rate", "0"}, "--rate takes a whole number from 1 to 100000, not 0"},
        {{"discover", "--timeout", "60001"}, "--timeout takes a whole number from 1 to 60000"},
        {{"discover", "--retries", "11"}, "--retries takes a whole number from 0 to 10"},
        {{"discover", "--max-addresses", "0"}, "--max-addresses takes"},
        {{"discover", "--format", "csv"}, "--format takes 'inventory', not csv"},
        {{"discover", "--json", "--format", "inventory"}, "exclude each other"},
        {{"discover", "--all", "--all"}, "--all given twice"},
    };
    for (const Row& row : rows) {
        const ParsedArguments parsed = ParseArguments(row.args, PORT_TYPE_ETHERNET1);
        SCOPED_TRACE(row.reason);
        ASSERT_EQ(parsed.kind, Kind::Error);
        EXPECT_NE(parsed.error.find(row.reason), std::string::npos) << parsed.error;
    }
}

// The help is held to the option table; the command and its options are
// in it.
TEST(DiscoverArguments, HelpShowsTheCommandAndItsOptions)
{
    const std::string help = UsageText();
    // Each fragment is an option together with its metavariable, so renaming either one in the
    // table fails this check.
    for (const char* part : {"discover [RANGE]...", "--rate N", "--timeout MS", "--retries N", "--max-addresses N",
                             "--all", "--format FORMAT"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

// The target's model list names KX-70 and KX-70S, which is why those models judge as printers and
// XY-1 does not. A device reporting 1.20 needs no update against it, as the "already this version"
// row shows.
const CTargetModel kTarget(120, 70168, L"KX-70, KX-70S");

TEST(DiscoveredDevice, JudgesAStatusAsTheInstallerWould)
{
    // An eight-digit status, which the rows read as LPR type Ethernet1 and ready.
    const std::wstring word = L"MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:80000000;";
    // A twenty-digit status in the records format, which the rows read as Ethernet2 for LPR and as
    // not ready.
    const std::wstring recordsNotReady = L"MDL:KX-70S;VER:1.10;MODE:NORMAL;STATUS:02040000010800000000;";
    struct Row {
        const char* name;
        const DeviceFamily& family;
        std::wstring status;
        // The port type of the running build. Only for the Vanta/Quill family does it decide the
        // answer, and only when it is that family's own type.
        int ownPortType;
        bool printer;
        // For the optional fields, nullopt means the status could not tell. A missing VER leaves
        // update open, and an empty status leaves everything open and printer false.
        std::optional<int> portType;
        std::optional<std::wstring> version;
        bool ipl;
        std::optional<bool> ready;
        std::optional<bool> update;
    };
    const Row rows[] = {
        {"an LPR word", LprFamily(), word, PORT_TYPE_DLL_USB, true, PORT_TYPE_ETHERNET1, L"1.10", false, true, true},
        {"LPR records, not ready", LprFamily(), recordsNotReady, PORT_TYPE_DLL_USB, true, PORT_TYPE_ETHERNET2,
         L"1.10", false, false, true},
        // Boot mode reports no code: the format cannot tell the type, but
        // both types read it as ready; the same version is reinstalled.
        {"LPR in IPL mode", LprFamily(), L"MDL:KX-70;VER:1.20;MODE:IPL;STATUS:80000000;", PORT_TYPE_ETHERNET1, true,
         std::nullopt, L"1.20", true, true, true},
        {"LPR, neither format", LprFamily(), L"MDL:KX-70;VER:1.10;STATUS:8000;", PORT_TYPE_DLL_USB, true,
         std::nullopt, L"1.10", false, false, true},
        {"already this version", LprFamily(), L"MDL:KX-70;VER:1.20;STATUS:80000000;", PORT_TYPE_DLL_USB, true,
         PORT_TYPE_ETHERNET1, L"1.20", false, true, false},
        {"no version", LprFamily(), L"MDL:KX-70;STATUS:80000000;", PORT_TYPE_DLL_USB, true, PORT_TYPE_ETHERNET1,
         std::nullopt, false, true, std::nullopt},
        {"another model", LprFamily(), L"MDL:XY-1;VER:1.00;STATUS:80000000;", PORT_TYPE_DLL_USB, false,
         PORT_TYPE_ETHERNET1, L"1.00", false, true, true},
        {"no model", LprFamily(), L"VER:1.00;STATUS:80000000;", PORT_TYPE_DLL_USB, false, PORT_TYPE_ETHERNET1,
         L"1.00", false, true, true},
        // Vanta and Quill share one format: only the build's own type names it.
        {"Vanta/Quill, a build of neither", VantaQuillFamily(), recordsNotReady, PORT_TYPE_DLL_USB, true,
         std::nullopt, L"1.10", false, false, true},
        {"Vanta/Quill, a Quill build", VantaQuillFamily(), recordsNotReady, PORT_TYPE_ETHERNET4, true,
         PORT_TYPE_ETHERNET4, L"1.10", false, false, true},
        {"Vanta/Quill, an LPR build", VantaQuillFamily(), recordsNotReady, PORT_TYPE_ETHERNET1, true, std::nullopt,
         L"1.10", false, false, true},
        {"no items", LprFamily(), L"", PORT_TYPE_DLL_USB, false, std::nullopt, std::nullopt, false,
         std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // JudgeStatus keeps the raw status and the family pointer alongside what it derived, so
        // the outputs can show both.
        const DiscoveredDevice device = JudgeStatus(row.family, row.status, kTarget, row.ownPortType);
        EXPECT_EQ(device.family, &row.family);
        EXPECT_EQ(device.status, row.status);
        EXPECT_EQ(device.printer, row.printer);
        EXPECT_EQ(device.portType, row.portType);
        EXPECT_EQ(device.version, row.version);
        EXPECT_EQ(device.ipl, row.ipl);
        EXPECT_EQ(device.ready, row.ready);
        EXPECT_EQ(device.update, row.update);
    }
}

// Where the status cannot tell the LPR type, readiness is only what both
// formats read alike.
TEST(DiscoveredDevice, LeavesReadinessOpenWhenTheFormatsDisagree)
{
    // Nine digits: no word, no record of type 1; the word format still
    // reads the first eight (ready), the records format reads no code.
    const DiscoveredDevice device =
        JudgeStatus(LprFamily(), L"MDL:KX-70;VER:1.10;STATUS:800000000;", kTarget, PORT_TYPE_DLL_USB);
    // Neither the port type nor readiness can be settled, yet the device still counts as a
    // printer, because that judgement rests on the model alone.
    EXPECT_EQ(device.portType, std::nullopt);
    EXPECT_EQ(device.ready, std::nullopt);
    EXPECT_TRUE(device.printer);
}

// This builds a ready KX-70 at version 1.10 by judging a real status. It then overrides the
// address and port type, so the output tests can set the type directly, including nullopt for
// "cannot tell". The address is a 32-bit value whose high byte prints first in the dotted text.
DiscoveredDevice NetworkPrinter(std::uint32_t address, std::optional<int> portType, std::wstring model = L"KX-70")
{
    DiscoveredDevice device = JudgeStatus(LprFamily(), L"MDL:" + model + L";VER:1.10;STATUS:80000000;", kTarget,
                                          PORT_TYPE_DLL_USB);
    device.address = address;
    device.portType = portType;
    return device;
}

// Every member is always present in the same order, and an unknown value is written as null rather
// than left out. A device path adds a "device" member after "address".
TEST(DiscoverOutput, JsonMembersComeInTheirFixedOrder)
{
    EXPECT_EQ(DiscoverJson(NetworkPrinter(0x0A010203, PORT_TYPE_ETHERNET1)),
              R"({"address":"10.1.2.3","family":"lpr","port_types":["Ethernet1","Ethernet2"],)"
              R"("port_type":"Ethernet1","model":"KX-70","version":"1.10","ipl":false,"ready":true,"update":true,)"
              R"("status":"MDL:KX-70;VER:1.10;STATUS:80000000;","kind":"printer"})");

    // A default device with only a path has no family: port_types is an empty array, ipl is false
    // and kind is "other".
    DiscoveredDevice local;
    local.device = "/dev/usb/lp0";
    EXPECT_EQ(DiscoverJson(local), R"({"address":null,"device":"/dev/usb/lp0","family":null,"port_types":[],)"
                                   R"("port_type":null,"model":null,"version":null,"ipl":false,"ready":null,)"
                                   R"("update":null,"status":null,"kind":"other"})");
}

// A line is written only for a device that has a network address and judged as a printer. Its name
// is the model, a hyphen and the address. An unknown port type gives a '#' line naming both
// candidate types instead of a guess.
TEST(DiscoverOutput, InventoryLinesNameOnlyNetworkPrintersOfOurs)
{
    // XY-1 is not in the target's model list, so it is not a printer and gets no line.
    DiscoveredDevice other = NetworkPrinter(0x0A010204, PORT_TYPE_ETHERNET1, L"XY-1");
    // This is a printer of ours, but without an address it has only a device path, so it gets no
    // line.
    DiscoveredDevice local = NetworkPrinter(0, PORT_TYPE_ETHERNET1);
    local.address.reset();
    local.device = "/dev/usb/lp0";
    struct Row {
        DiscoveredDevice device;
        std::optional<std::string> line;
    };
    const Row rows[] = {
        {NetworkPrinter(0x0A010203, PORT_TYPE_ETHERNET2), "10.1.2.3 Ethernet2 KX-70-10.1.2.3"},
        {NetworkPrinter(0x0A010203, std::nullopt), "# 10.1.2.3: Ethernet1 or Ethernet2: cannot tell which"},
        // A name is one word of plain characters, whatever the printer calls itself.
        {NetworkPrinter(0x0A010205, PORT_TYPE_ETHERNET1, L"KX-70 #2;x"), std::nullopt},
        {other, std::nullopt},
        {local, std::nullopt},
    };
    // The device's JSON is streamed as the failure message to identify the row.
    for (const Row& row : rows)
        EXPECT_EQ(InventoryLine(row.device), row.line) << DiscoverJson(row.device);

    DiscoveredDevice odd = NetworkPrinter(0x0A010205, PORT_TYPE_ETHERNET1);
    // Changing the model after judging leaves printer true, so only the name changes. The space,
    // the '/' and the single wide character é each become one '_'.
    odd.model = L"KX 70/\u00e9";
    EXPECT_EQ(InventoryLine(odd), "10.1.2.5 Ethernet1 KX_70__-10.1.2.5");
}

TEST(DiscoverOutput, TableHasARowPerDevice)
{
    std::ostringstream table;
    // Each column is as wide as its longest cell plus two spaces: ADDRESS has 7 characters against
    // 8 for the dotted address, so the column is 10 wide. An unknown port type prints '?',
    // booleans print yes or no, and the last column is not padded.
    WriteDiscoverTable({NetworkPrinter(0x0A010203, PORT_TYPE_ETHERNET1), NetworkPrinter(0x0A010204, std::nullopt)},
                       false, table);
    EXPECT_EQ(table.str(), "ADDRESS   FAMILY  PORT TYPE  MODEL  VERSION  IPL  READY  UPDATE\n"
                           "10.1.2.3  lpr     Ethernet1  KX-70  1.10     no   yes    yes\n"
                           "10.1.2.4  lpr     ?          KX-70  1.10     no   yes    yes\n");
}

// The controller library's port throws when its file cannot be deleted
// afterwards.
class ThrowingPort final : public CPort {
public:
    // The message of this throw must reach stderr behind "tallowctl: DLL_USB:" instead of ending
    // the run.
    BOOL QueryStatus(std::wstring&) override { throw std::runtime_error("KX70CTR110.DLL: unlink: EBUSY"); }
    BOOL EnterUpdateMode() override { return 0; }
    BOOL SendData(const std::uint8_t*, DWORD, DWORD) override { return 0; }
    const char* GetAccessCode() const override { return nullptr; }
};

// Without a range each USB-family port is asked once; a port that fails or
// throws lists nothing and the run goes on.
TEST(DiscoverLocal, AsksEachUsbFamilyPortOnce)
{
    struct Row {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    // The USB port answers with model XY-1, so it is judged "other". It is written to stdout only
    // with --all, while the stderr count reports it in both rows.
    const std::string other =
        R"({"address":null,"device":"USB","family":"usb","port_types":["USB"],"port_type":"USB","model":"XY-1",)"
        R"("version":"1.00","ipl":false,"ready":true,"update":true,"status":"MDL:XY-1;VER:1.00;STATUS:80000000;",)"
        R"("kind":"other"})"
        "\n";
    // The thrown port yields this single stderr line and lists nothing, and the run still ends
    // with Success.
    const std::string thrown = "tallowctl: DLL_USB: KX70CTR110.DLL: unlink: EBUSY\n";
    const Row rows[] = {
        {{"discover", "--json"}, "", thrown + "tallowctl: 0 printers found on USB and the spooler, 1 other answer\n"},
        {{"discover", "--json", "--all"}, other,
         thrown + "tallowctl: 0 printers found on USB and the spooler, 1 other answer\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back());
        const ParsedArguments parsed = ParseArguments(row.args, PORT_TYPE_DLL_USB);
        ASSERT_EQ(parsed.kind, Kind::Run) << parsed.error;
        std::ostringstream out;
        std::ostringstream err;
        std::vector<int> asked;
        // The empty factory slot is replaced on the next line. The build's own port type is
        // DLL_USB, the same type whose port throws.
        DiscoverContext context{out, err, kTarget, PORT_TYPE_DLL_USB, {}};
        context.createLocalPort = [&asked](int portType) -> std::unique_ptr<CPort> {
            asked.push_back(portType);
            if (portType == PORT_TYPE_DLL_USB)
                return std::make_unique<ThrowingPort>();
            auto port = std::make_unique<testsupport::ScriptedPort>();
            port->Reply(L"MDL:XY-1;VER:1.00;STATUS:80000000;");
            return port;
        };
        EXPECT_EQ(RunDiscover(parsed.options, context), ExitCode::Success);
        EXPECT_EQ(asked, (std::vector<int>{PORT_TYPE_USB, PORT_TYPE_DLL_USB}));
        EXPECT_EQ(out.str(), row.out);
        EXPECT_EQ(err.str(), row.err);
    }
}

} // namespace
