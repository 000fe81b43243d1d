// discover with the real tallowctl over whole loopback networks: twenty
// printer-sim processes of every network port type, models and versions
// mixed, net-snmp's agent (not a printer), a peer that answers junk, and
// the rest of the network silent. Each case sweeps a /24 of its own,
// 127.81.<case>.0/24, so the cases run side by side.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/System.h"
#include "platform/net/SnmpManager.h"
#include "tests/support/ChildRun.h"
#include "tests/support/Json.h"
#include "tests/support/JsonLines.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/RawFirmware.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TallowctlProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Json;
using testsupport::JsonLines;
using testsupport::PrinterSimProcess;
using testsupport::ScratchFolder;
using testsupport::TallowctlProcess;

std::string Host(int net, int host)
{
    return "127.81." + std::to_string(net) + "." + std::to_string(host);
}

std::string Network(int net)
{
    return Host(net, 0) + "/24";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// A simulated printer and what discover must say of it (this build is
// KX-70 firmware 1.20 for DLL_USB: an LPR printer's type shows in its
// status format, a Vanta/Quill printer's does not).
struct Printer {
    int host;
    const char* portType;
    std::vector<std::string> options;
    const char* family;
    std::optional<std::string> shownType;
    const char* model;
    const char* version;
    bool ipl;
    bool ready;
    bool update;
    bool ours;
};

const std::vector<Printer> kPrinters{
    {11, "Ethernet1", {}, "lpr", "Ethernet1", "KX-70", "1.10", false, true, true, true},
    {12, "Ethernet2", {}, "lpr", "Ethernet2", "KX-70", "1.10", false, true, true, true},
    {13, "Ethernet3", {}, "vanta-quill", std::nullopt, "KX-70", "1.10", false, true, true, true},
    {14, "Ethernet4", {}, "vanta-quill", std::nullopt, "KX-70", "1.10", false, true, true, true},
    {15, "Ethernet1", {"--version", "1.20"}, "lpr", "Ethernet1", "KX-70", "1.20", false, true, false, true},
    {16, "Ethernet2", {"--version", "1.30"}, "lpr", "Ethernet2", "KX-70", "1.30", false, true, false, true},
    {17, "Ethernet3", {"--version", "1.00"}, "vanta-quill", std::nullopt, "KX-70", "1.00", false, true, true, true},
    {18, "Ethernet4", {"--version", "1.20"}, "vanta-quill", std::nullopt, "KX-70", "1.20", false, true, false, true},
    // Boot mode: no status code, so no type; both read it as ready, and the
    // same version goes to it again.
    {19, "Ethernet2", {"--mode", "IPL", "--version", "1.20"}, "lpr", std::nullopt, "KX-70", "1.20", true, true, true,
     true},
    {20, "Ethernet1", {"--not-ready"}, "lpr", "Ethernet1", "KX-70", "1.10", false, false, true, true},
    {21, "Ethernet2", {"--not-ready", "--version", "0.90"}, "lpr", "Ethernet2", "KX-70", "0.90", false, false, true,
     true},
    {22, "Ethernet3", {"--not-ready"}, "vanta-quill", std::nullopt, "KX-70", "1.10", false, false, true, true},
    {23, "Ethernet1", {"--model", "QR-500"}, "lpr", "Ethernet1", "QR-500", "1.10", false, true, true, false},
    {24, "Ethernet4", {"--model", "KX-700"}, "vanta-quill", std::nullopt, "KX-700", "1.10", false, true, true, false},
    {25, "Ethernet1", {"--version", "1.05"}, "lpr", "Ethernet1", "KX-70", "1.05", false, true, true, true},
    {26, "Ethernet2", {"--version", "1.15"}, "lpr", "Ethernet2", "KX-70", "1.15", false, true, true, true},
    {27, "Ethernet3", {"--version", "1.19"}, "vanta-quill", std::nullopt, "KX-70", "1.19", false, true, true, true},
    {28, "Ethernet4", {"--version", "2.00"}, "vanta-quill", std::nullopt, "KX-70", "2.00", false, true, false, true},
    {29, "Ethernet1", {"--version", "0.01"}, "lpr", "Ethernet1", "KX-70", "0.01", false, true, true, true},
    {30, "Ethernet2", {"--version", "1.11"}, "lpr", "Ethernet2", "KX-70", "1.11", false, true, true, true},
};
// Twenty simulators on a loaded machine may answer late: the runs that
// must find every one wait longer than the default; only the junk peer
// waits it out.
const std::string kPatient = "--timeout=2000";
constexpr int kSnmpdHost = 240;
constexpr int kJunkHost = 241;

// The printers of `printers` on network `net`, started side by side.
std::vector<std::unique_ptr<PrinterSimProcess>> StartPrinters(int net, const std::vector<Printer>& printers)
{
    std::vector<std::unique_ptr<PrinterSimProcess>> sims;
    for (const Printer& printer : printers) {
        std::vector<std::string> options{"--port-type", printer.portType, "--install-polls", "0"};
        options.insert(options.end(), printer.options.begin(), printer.options.end());
        sims.push_back(std::make_unique<PrinterSimProcess>(Host(net, printer.host), options,
                                                           PrinterSimProcess::StartOnly{}));
    }
    for (const auto& sim : sims)
        sim->WaitUntilReady();
    return sims;
}

// net-snmp's agent on the agent port of `address`: an SNMP agent that
// knows none of the printers' objects.
class Snmpd {
public:
    Snmpd(const std::string& address, const ScratchFolder& folder)
    {
        const std::optional<fs::path> program = testsupport::FindProgram("snmpd");
        if (!program)
            return;
        const fs::path conf = folder.Path() / "snmpd.conf";
        m_log = folder.Path() / "snmpd.log";
        std::ofstream(conf) << "rocommunity public 127.0.0.0/8\n";
        m_agent.emplace(testsupport::StartChild(
            {program->string(), "-f", "-Lo", "-C", "-c", conf.string(), "udp:" + address + ":161"},
            testsupport::ChildSetup()
                .Environment({"MIBS=", "MIBDIRS=" + (folder.Path() / "no-mibs").string(),
                              "SNMP_PERSISTENT_DIR=" + (folder.Path() / "state").string()})
                .Output(testsupport::ChildStream::ToFile(m_log))
                .Errors(testsupport::ChildStream::SameAsOutput())));
        // Ready once it answers (sysDescr.0).
        const std::uint32_t agent = platform::sys::ParseIpv4(address).value_or(0);
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!m_ready && testsupport::Running(*m_agent) && std::chrono::steady_clock::now() < deadline)
            m_ready = platform::snmp::SnmpGet(agent, "public", ".1.3.6.1.2.1.1.1.0", 100ms, 0).Answered();
    }

    bool Installed() const { return m_agent.has_value(); }
    bool Ready() const { return m_ready; }
    std::string Log() const { return testsupport::ReadFile(m_log); }

private:
    fs::path m_log;
    std::optional<testsupport::ChildProcess> m_agent;
    bool m_ready = false;
};

// UDP sockets on the agent port of some addresses; `answer` sends junk
// back to each datagram, else they never answer (the silence that costs a
// sweep the most: no ICMP, only its time-out).
class UdpPeers {
public:
    UdpPeers(const std::vector<std::string>& addresses, bool answer)
        : m_answer(answer), m_stop(::eventfd(0, EFD_CLOEXEC))
    {
        for (const std::string& address : addresses) {
            auto socket = platform::sys::Socket(AF_INET, SOCK_DGRAM);
            if (!socket)
                throw std::runtime_error(socket.Error().Message());
            const auto bound = platform::sys::Bind(
                socket->Get(), platform::sys::MakeSockAddr(platform::sys::ParseIpv4(address).value_or(0), 161));
            if (!bound)
                throw std::runtime_error(address + ": " + bound.Error().Message());
            m_sockets.push_back(std::move(*socket));
        }
        m_thread = std::thread([this] { Serve(); });
    }

    ~UdpPeers()
    {
        const std::uint64_t one = 1;
        (void)!::write(m_stop.Get(), &one, sizeof one);
        m_thread.join();
    }

    int Received() const { return m_received.load(); }
    // The peers' thread may count a datagram a little after the sender has
    // ended: the count once it reached `expected`, or after a generous wait.
    int ReceivedAtLeast(int expected) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (Received() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return Received();
    }

private:
    void Serve()
    {
        std::vector<pollfd> fds{{m_stop.Get(), POLLIN, 0}};
        for (const auto& socket : m_sockets)
            fds.push_back({socket.Get(), POLLIN, 0});
        std::vector<std::uint8_t> buffer(65536);
        const std::vector<std::uint8_t> junk{0x30, 0x82, 0xFF, 0xFF, 'j', 'u', 'n', 'k'};
        while (true) {
            auto ready = platform::sys::Poll(fds, 10s);
            if (!ready || fds[0].revents)
                return;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                auto received = platform::sys::RecvFrom(fds[i].fd, buffer);
                if (!received)
                    continue;
                ++m_received;
                if (m_answer)
                    (void)platform::sys::SendTo(fds[i].fd, junk, received->from);
            }
        }
    }

    bool m_answer;
    platform::UniqueFd m_stop;
    std::vector<platform::UniqueFd> m_sockets;
    std::atomic<int> m_received{0};
    std::thread m_thread;
};

class Discover : public TallowctlProcess {
public:
    Discover(const ScratchFolder& folder, const std::string& name, const std::vector<std::string>& args,
             const std::vector<std::string>& environment = {})
        : TallowctlProcess(folder.Path(), args, environment, name)
    {
    }
};

TEST(DiscoverE2e, FindsExactlyThePrintersWithTheirFacts)
{
    constexpr int kNet = 1;
    ScratchFolder folder;
    const auto sims = StartPrinters(kNet, kPrinters);
    const Snmpd snmpd(Host(kNet, kSnmpdHost), folder);
    if (snmpd.Installed()) {
        ASSERT_TRUE(snmpd.Ready()) << "snmpd did not answer; its log:\n" << snmpd.Log();
    }
    const UdpPeers junk({Host(kNet, kJunkHost)}, true);

    Discover json(folder, "json", {"discover", Network(kNet), "--json", kPatient});
    ASSERT_EQ(json.Wait(), 0) << json.Err();
    const std::vector<Json> found = JsonLines(json.Out());
    std::vector<const Printer*> ours;
    for (const Printer& printer : kPrinters) {
        if (printer.ours)
            ours.push_back(&printer);
    }
    ASSERT_EQ(found.size(), ours.size()) << json.Out();
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const Printer& printer = *ours[i];
        const Json& line = found[i];
        SCOPED_TRACE(Host(kNet, printer.host) + " " + printer.portType);
        EXPECT_EQ(line.at("address"), Host(kNet, printer.host)) << "in ascending address order";
        EXPECT_EQ(line.at("family"), printer.family);
        EXPECT_EQ(line.at("port_types").size(), 2u);
        if (printer.shownType)
            EXPECT_EQ(line.at("port_type"), *printer.shownType);
        else
            EXPECT_TRUE(line.at("port_type").is_null());
        EXPECT_EQ(line.at("model"), printer.model);
        EXPECT_EQ(line.at("version"), printer.version);
        EXPECT_EQ(line.at("ipl"), printer.ipl);
        EXPECT_EQ(line.at("ready"), printer.ready);
        EXPECT_EQ(line.at("update"), printer.update);
        EXPECT_NE(line.at("status").get<std::string>().find(std::string("MDL:") + printer.model + ";"),
                  std::string::npos);
        EXPECT_EQ(line.at("kind"), "printer");
    }
    EXPECT_NE(json.Err().find(std::to_string(ours.size()) + " printers found"), std::string::npos) << json.Err();
    EXPECT_GE(junk.Received(), 1) << "the junk peer was asked";

    // --all: the other models and net-snmp's agent too, never the junk.
    Discover all(folder, "all", {"discover", "--all", "--json", Network(kNet), kPatient});
    ASSERT_EQ(all.Wait(), 0) << all.Err();
    std::map<std::string, Json> byAddress;
    for (const Json& line : JsonLines(all.Out()))
        byAddress.emplace(line.at("address").get<std::string>(), line);
    EXPECT_EQ(byAddress.size(), kPrinters.size() + (snmpd.Installed() ? 1 : 0)) << all.Out();
    for (const Printer& printer : kPrinters) {
        const auto line = byAddress.find(Host(kNet, printer.host));
        ASSERT_NE(line, byAddress.end()) << printer.host;
        EXPECT_EQ(line->second.at("kind"), printer.ours ? "printer" : "other");
        EXPECT_EQ(line->second.at("model"), printer.model);
    }
    if (snmpd.Installed()) {
        const Json& agent = byAddress.at(Host(kNet, kSnmpdHost));
        EXPECT_EQ(agent.at("kind"), "other");
        EXPECT_TRUE(agent.at("family").is_null());
        EXPECT_TRUE(agent.at("status").is_null());
    }
    EXPECT_FALSE(byAddress.contains(Host(kNet, kJunkHost)));

    // The table: a header and a row per printer.
    Discover table(folder, "table", {"discover", Network(kNet), kPatient});
    ASSERT_EQ(table.Wait(), 0) << table.Err();
    const std::vector<std::string> rows = Lines(table.Out());
    ASSERT_EQ(rows.size(), ours.size() + 1) << table.Out();
    EXPECT_EQ(rows[0].rfind("ADDRESS", 0), 0u);
    EXPECT_EQ(rows[1].rfind(Host(kNet, ours[0]->host) + " ", 0), 0u) << rows[1];
}

TEST(DiscoverE2e, ItsInventoryDrivesAFleetInstall)
{
    constexpr int kNet = 2;
    ScratchFolder folder;
    testsupport::ScopedRuntimeDir runtime; // the printers' locks, this test's own
    const std::vector<Printer> printers{
        {1, "Ethernet1", {}, "lpr", "Ethernet1", "KX-70", "1.10", false, true, true, true},
        {2, "Ethernet2", {}, "lpr", "Ethernet2", "KX-70", "1.10", false, true, true, true},
        {3, "Ethernet3", {}, "vanta-quill", std::nullopt, "KX-70", "1.10", false, true, true, true},
        {4, "Ethernet1", {"--model", "QR-500"}, "lpr", "Ethernet1", "QR-500", "1.10", false, true, true, false},
    };
    const auto sims = StartPrinters(kNet, printers);

    Discover discover(folder, "discover", {"discover", Network(kNet), "--format", "inventory", kPatient});
    ASSERT_EQ(discover.Wait(), 0) << discover.Err();
    const std::vector<std::string> expected{
        Host(kNet, 1) + " Ethernet1 KX-70-" + Host(kNet, 1),
        Host(kNet, 2) + " Ethernet2 KX-70-" + Host(kNet, 2),
        "# " + Host(kNet, 3) + ": Ethernet3 or Ethernet4: cannot tell which",
    };
    EXPECT_EQ(Lines(discover.Out()), expected);

    const fs::path inventory = folder.Path() / "printers.txt";
    std::ofstream(inventory) << discover.Out();
    TallowctlProcess install(folder.Path(), {"--inventory", inventory.string(), "--json", "install"}, {}, "install");
    EXPECT_EQ(install.Wait(), 0) << install.Err();
    EXPECT_EQ(JsonLines(install.Out()).size(), 2u) << install.Out();
    for (std::size_t i = 0; i < printers.size(); ++i) {
        SCOPED_TRACE(Host(kNet, printers[i].host));
        const auto images = sims[i]->Events("image");
        if (i < 2) {
            ASSERT_EQ(images.size(), 1u) << sims[i]->RecordText();
            EXPECT_EQ(images[0].Get("sha256"), testsupport::RawFirmwareSha256());
            EXPECT_EQ(images[0].Get("verdict"), "accepted");
        } else {
            EXPECT_TRUE(images.empty()) << "a printer the inventory skips or leaves out is not touched";
        }
    }
}

// Every address of the network holds its agent port and never answers:
// each waits out its time-out and one retry, and the sweep still ends in
// bounded time. A range over the limit sends nothing.
TEST(DiscoverE2e, EndsInBoundedTimeWhenNothingAnswers)
{
    constexpr int kNet = 3;
    ScratchFolder folder;
    std::vector<std::string> everyAddress;
    for (int host = 1; host <= 254; ++host)
        everyAddress.push_back(Host(kNet, host));
    const UdpPeers silent(everyAddress, false);

    Discover discover(folder, "silent", {"discover", Network(kNet), "--json"});
    ASSERT_EQ(discover.Wait(), 0) << discover.Err();
    EXPECT_LT(discover.Took(), 10s);
    EXPECT_EQ(discover.Out(), "");
    EXPECT_NE(discover.Err().find("0 printers found"), std::string::npos) << discover.Err();
    EXPECT_EQ(silent.ReceivedAtLeast(2 * 254), 2 * 254) << "one request and one retry each";

    Discover refused(folder, "refused", {"discover", "127.0.0.0/8", "--json"});
    EXPECT_EQ(refused.Wait(), 3);
    EXPECT_NE(refused.Err().find("more than 65536"), std::string::npos) << refused.Err();
}

// Ctrl-C ends the sweep and lists what it found so far, with exit code 1.
TEST(DiscoverE2e, CtrlCListsWhatWasFound)
{
    constexpr int kNet = 4;
    ScratchFolder folder;
    const auto sims = StartPrinters(kNet, {{1, "Ethernet1", {}, "lpr", "Ethernet1", "KX-70", "1.10", false, true,
                                             true, true}});
    std::vector<std::string> silentAddresses;
    for (int host = 2; host <= 254; ++host)
        silentAddresses.push_back(Host(kNet, host));
    const UdpPeers silent(silentAddresses, false);

    // Some 25 s at this rate: the stop comes long before the end.
    Discover discover(folder, "stopped", {"discover", Network(kNet), "--json", "--rate", "20"});
    // The printer has one of the two objects: the first request gets
    // noSuchName, the follow-up for its own object gets the text. That
    // answer goes out as its line is written; ten more requests later (half
    // a second at this rate) the sweep has read it.
    const auto answered = [](const testsupport::RecordLine& line) {
        return line.Has("answered") && line.True("answered") && !line.Has("error");
    };
    ASSERT_TRUE(sims[0]->WaitFor("snmp-get", answered, 20s)) << "the printer was asked for its own object";
    silent.ReceivedAtLeast(silent.Received() + 10);
    discover.Interrupt();
    EXPECT_EQ(discover.Wait(), 1) << discover.Err();
    const std::vector<Json> found = JsonLines(discover.Out());
    ASSERT_EQ(found.size(), 1u) << discover.Out();
    EXPECT_EQ(found[0].at("address"), Host(kNet, 1));
    EXPECT_NE(discover.Err().find("stopping the sweep"), std::string::npos) << discover.Err();
}

// Without a range: the printer the USB port or the controller library
// finds on this machine (here a host folder), asked through its port.
TEST(DiscoverE2e, ListsTheLocalPrintersWithoutARange)
{
    struct Row {
        const char* portType;
        std::vector<std::string> options;
        const char* family;
        const char* device; // a part of it
        const char* version;
        bool ready;
        std::size_t lines;
    };
    const Row rows[] = {
        {"USB", {"--version", "1.00"}, "usb", "USB#VID_1D6F&PID_0A02#SIM0001#", "1.00", true, 1},
        // A printer on the spooler is a USB device too: the USB port finds
        // it as well.
        {"DLL_USB", {"--not-ready"}, "spooler", "Corvex KX-70", "1.10", false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.portType);
        ScratchFolder folder;
        // The controller library's printer keeps its link objects in the
        // runtime folder, which tallowctl's copy of the library shares.
        testsupport::ScopedRuntimeDir runtime;
        PrinterSimProcess sim(testsupport::UsbPrinter{folder.Path() / "host", row.portType}, row.options);

        Discover discover(folder, "local", {"discover", "--json"}, {sim.HostVariable()});
        ASSERT_EQ(discover.Wait(), 0) << discover.Err();
        const std::vector<Json> found = JsonLines(discover.Out());
        ASSERT_EQ(found.size(), row.lines) << discover.Out() << discover.Err();
        const Json& line = found.back();
        EXPECT_TRUE(line.at("address").is_null());
        EXPECT_NE(line.at("device").get<std::string>().find(row.device), std::string::npos) << line;
        EXPECT_EQ(line.at("family"), row.family);
        EXPECT_EQ(line.at("port_type"), row.portType);
        EXPECT_EQ(line.at("version"), row.version);
        EXPECT_EQ(line.at("ready"), row.ready);
        EXPECT_EQ(line.at("update"), true);
        EXPECT_EQ(line.at("kind"), "printer");
    }
}

} // namespace
