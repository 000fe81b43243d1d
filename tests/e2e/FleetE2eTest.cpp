// Fleet runs of the real tallowctl against several real printer-sim
// processes, each on a loopback address of its own: every printer's outcome
// line and exit code, the images the printers received, a bad inventory
// that runs nothing, and the per-printer lock between two tallowctl
// processes on one printer.
//
// The simulated printers finish at their first poll, so an install takes
// the real 4 s pause and 5 s before that poll; the printer that never
// finishes is ended by the deadline.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/ChildProcess.h"
#include "tests/support/LoopbackAddress.h"
#include "tests/support/MiniJson.h"
#include "tests/support/RawFirmware.h"
#include "tests/support/ScopedRuntimeDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Json;
using Clock = std::chrono::steady_clock;

// Lanes 31 to 38 of the end-to-end tests' 30-39: one address per printer,
// 127.<lane>.<pid high>.<pid low>, so the cases run side by side.
constexpr std::uint8_t kFirstLane = 31;

fs::path Program(const char* name)
{
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

std::vector<Json> JsonLines(const std::string& text)
{
    std::vector<Json> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (std::optional<Json> object = testsupport::ParseJson(line))
            objects.push_back(*object);
        else
            ADD_FAILURE() << "not a JSON object: " << line;
    }
    return objects;
}

std::vector<Json> Events(const fs::path& record, const std::string& name)
{
    std::vector<Json> found;
    std::istringstream lines(nettest::ReadFile(record));
    for (std::string line; std::getline(lines, line);) {
        std::optional<Json> event = testsupport::ParseJson(line);
        if (event && event->At("event").String() == name)
            found.push_back(*event);
    }
    return found;
}

class PrinterSim {
public:
    PrinterSim(const fs::path& folder, std::uint8_t lane, const std::string& portType,
               const std::vector<std::string>& faults)
        : m_address(testsupport::LoopbackAddressText(lane)), m_record(folder / ("record-" + m_address + ".jsonl")),
          m_log(folder / ("sim-" + m_address + ".log"))
    {
        const fs::path ready = folder / ("ready-" + m_address);
        std::vector<std::string> argv{Program("printer-sim").string(), "--address", m_address, "--port-type", portType,
                                      "--install-polls", "0", "--record", m_record.string(), "--ready-file",
                                      ready.string()};
        argv.insert(argv.end(), faults.begin(), faults.end());
        m_process.emplace(argv, std::vector<std::string>{}, m_log);
        const auto deadline = Clock::now() + 10s;
        while (!fs::exists(ready) && m_process->Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        m_ready = fs::exists(ready);
    }

    bool Ready() const { return m_ready; }
    std::string Log() const { return nettest::ReadFile(m_log); }
    const std::string& Address() const { return m_address; }
    std::vector<Json> Events(const std::string& name) const { return ::Events(m_record, name); }

    bool WaitFor(const std::string& event, std::chrono::milliseconds limit) const
    {
        const auto deadline = Clock::now() + limit;
        while (Events(event).empty()) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    std::string m_address;
    fs::path m_record;
    fs::path m_log;
    std::optional<nettest::ChildProcess> m_process;
    bool m_ready = false;
};

// tallowctl with its output in files, ended with the test.
class Tallowctl {
public:
    Tallowctl(const fs::path& folder, const std::string& name, const std::vector<std::string>& args)
        : m_out(folder / (name + ".out")), m_err(folder / (name + ".err"))
    {
        std::vector<std::string> argv{Program("tallowctl").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        // English messages, whatever the machine's language.
        m_process.emplace(argv, std::vector<std::string>{"LANGUAGE=en"}, m_out, m_err);
    }

    int Wait() { return m_process->Wait(); }
    void Interrupt(int signal) { m_process->Signal(signal); }
    bool Running() { return m_process->Running(); }
    std::string Out() const { return nettest::ReadFile(m_out); }
    std::string Err() const { return nettest::ReadFile(m_err); }

private:
    fs::path m_out;
    fs::path m_err;
    std::optional<nettest::ChildProcess> m_process;
};

struct Printer {
    const char* portType;
    std::vector<std::string> faults;
    const char* outcome;
    int exitCode;
    bool imageSent;
    const char* message; // the start of the printer's message
};

const char kSendFailed[] = "Failed to send firmware. Turn off main power switch and turn it on,";

// One of each: installed on two protocols, up to date (same and newer),
// refused entry port, not ready, another model, and a printer that takes
// the image and then never answers again, ended by the deadline.
const std::vector<Printer> kFleet{
    {"Ethernet1", {}, "installed", 0, true, "The installation of firmware was successful."},
    {"Ethernet3", {}, "installed", 0, true, "The installation of firmware was successful."},
    {"Ethernet2", {"--version", "1.20"}, "up_to_date", 6, false, "Current version is 1.20."},
    {"Ethernet4", {"--version", "1.30"}, "up_to_date", 6, false, "Current version is 1.30."},
    {"Ethernet2", {"--refuse-port", "515"}, "send_failed", 4, false, kSendFailed},
    {"Ethernet3", {"--not-ready"}, "not_ready", 4, false, "Turn off SUB power switch."},
    {"Ethernet1", {"--model", "QR-500"}, "wrong_model", 4, false, "This installer doesn't support QR-500."},
    {"Ethernet3", {"--never-finish", "--install-reply", "silent"}, "deadline", 4, true,
     "tallowctl: ended after the deadline of 14 s"},
};

class FleetInstall : public ::testing::TestWithParam<int> {};

TEST_P(FleetInstall, EveryPrinterEndsWithItsOwnOutcome)
{
    const int parallel = GetParam();
    nettest::TempFolder folder;
    testsupport::ScopedRuntimeDir runtime; // the printers' locks, this test's own
    std::vector<std::unique_ptr<PrinterSim>> sims;
    std::ofstream inventory(folder.Path() / "inventory.txt");
    inventory << "# the test fleet: address, port type, name\n\n";
    for (std::size_t i = 0; i < kFleet.size(); ++i) {
        sims.push_back(std::make_unique<PrinterSim>(folder.Path(), static_cast<std::uint8_t>(kFirstLane + i),
                                                    kFleet[i].portType, kFleet[i].faults));
        ASSERT_TRUE(sims.back()->Ready()) << sims.back()->Log();
        inventory << sims.back()->Address() << ' ' << kFleet[i].portType << " printer-" << i << '\n';
    }
    inventory.close();

    Tallowctl tool(folder.Path(), "fleet",
                   {"--inventory", (folder.Path() / "inventory.txt").string(), "--parallel", std::to_string(parallel),
                    "--deadline", "14", "--json", "install"});
    EXPECT_EQ(tool.Wait(), 4) << "some printers failed\n" << tool.Err();

    std::map<std::string, Json> byAddress;
    for (const Json& line : JsonLines(tool.Out()))
        byAddress.emplace(line.At("address").String(), line);
    ASSERT_EQ(byAddress.size(), kFleet.size()) << "one line per printer, and nothing else\n" << tool.Out();
    for (std::size_t i = 0; i < kFleet.size(); ++i) {
        const Printer& printer = kFleet[i];
        const PrinterSim& sim = *sims[i];
        SCOPED_TRACE(std::to_string(i) + " " + printer.portType + " " + printer.outcome);
        const Json& line = byAddress.at(sim.Address());
        EXPECT_EQ(line.At("outcome").String(), printer.outcome);
        EXPECT_EQ(line.At("exit_code").Number(), printer.exitCode);
        EXPECT_EQ(line.At("port_type").String(), printer.portType);
        EXPECT_EQ(line.At("name").String(), "printer-" + std::to_string(i));
        EXPECT_EQ(line.At("message").String().rfind(printer.message, 0), 0u) << line.At("message").String();
        if (std::string(printer.outcome) != "deadline") {
            EXPECT_EQ(line.At("result").At("outcome").String(), printer.outcome) << "the printer's own object";
            EXPECT_EQ(line.At("result").At("address").String(), sim.Address());
        }

        const std::vector<Json> images = sim.Events("image");
        if (printer.imageSent) {
            ASSERT_EQ(images.size(), 1u);
            EXPECT_EQ(images[0].At("sha256").String(), testsupport::RawFirmwareSha256())
                << "the printer got the payload unchanged";
            EXPECT_EQ(images[0].At("verdict").String(), "accepted");
        } else {
            EXPECT_TRUE(images.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parallel, FleetInstall, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return "Parallel" + std::to_string(info.param); });

// Ctrl-C reaches the fleet's parent alone, which passes it on once to each
// running printer's run: those in their pause stop with nothing sent (a run
// that got it twice would have been ended by the signal instead), and the
// printer not yet started never starts.
TEST(FleetCtrlC, StopsTheRunningPrintersOnceAndStartsNoOther)
{
    nettest::TempFolder folder;
    testsupport::ScopedRuntimeDir runtime;
    std::vector<std::unique_ptr<PrinterSim>> sims;
    for (std::uint8_t i = 0; i < 3; ++i) {
        sims.push_back(std::make_unique<PrinterSim>(folder.Path(), kFirstLane + i, "Ethernet3",
                                                    std::vector<std::string>{}));
        ASSERT_TRUE(sims.back()->Ready()) << sims.back()->Log();
    }
    Tallowctl tool(folder.Path(), "fleet",
                   {"--port-type", "Ethernet3", "--address", sims[0]->Address(), "--address", sims[1]->Address(),
                    "--address", sims[2]->Address(), "--parallel", "2", "--json", "install"});
    // Both running printers have entered update mode: their runs are in the 4 s pause.
    ASSERT_TRUE(sims[0]->WaitFor("entry", 10s)) << tool.Err();
    ASSERT_TRUE(sims[1]->WaitFor("entry", 10s)) << tool.Err();
    tool.Interrupt(SIGINT);

    EXPECT_EQ(tool.Wait(), 1) << "stopped on request, none failed\n" << tool.Err();
    EXPECT_NE(tool.Err().find("tallowctl: passing the request on to 2 running printer update(s)"), std::string::npos)
        << tool.Err();
    std::map<std::string, Json> byAddress;
    for (const Json& line : JsonLines(tool.Out()))
        byAddress.emplace(line.At("address").String(), line);
    ASSERT_EQ(byAddress.size(), 3u) << tool.Out();
    for (int i : {0, 1}) {
        const Json& line = byAddress.at(sims[i]->Address());
        EXPECT_EQ(line.At("outcome").String(), "cancelled") << line.At("message").String();
        EXPECT_EQ(line.At("exit_code").Number(), 1);
        EXPECT_EQ(line.At("result").At("cancelled").String(), "before_sending");
        EXPECT_TRUE(sims[i]->Events("image").empty());
    }
    EXPECT_EQ(byAddress.at(sims[2]->Address()).At("outcome").String(), "not_started");
    EXPECT_TRUE(sims[2]->Events("snmp-get").empty()) << "the third printer was never asked";
}

// A wrong line stops the run before any printer is asked anything; so does
// a printer named twice.
TEST(FleetArguments, ABadInventoryLineRunsNothing)
{
    nettest::TempFolder folder;
    PrinterSim sim(folder.Path(), kFirstLane, "Ethernet1", {});
    ASSERT_TRUE(sim.Ready()) << sim.Log();
    const fs::path inventory = folder.Path() / "inventory.txt";
    std::ofstream(inventory) << sim.Address() << " Ethernet1\n# next floor\n10.0.1 Ethernet2\n";

    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    };
    const Row rows[] = {
        {"bad line", {"--inventory", inventory.string(), "install"},
         "tallowctl: " + inventory.string() + ":3: not a usable IPv4 address: 10.0.1\n"},
        {"one printer twice", {"--port-type", "Ethernet1", "--address", sim.Address(), "--address", sim.Address(),
                               "install"}, "the printer at " + sim.Address() + " is named twice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Tallowctl tool(folder.Path(), "bad", row.args);
        EXPECT_EQ(tool.Wait(), 3);
        EXPECT_NE(tool.Err().find(row.error), std::string::npos) << tool.Err();
        EXPECT_EQ(tool.Out(), "");
    }
    EXPECT_TRUE(sim.Events("snmp-get").empty()) << "no printer was asked";
}

// Two installs on one printer at once would both put it into update mode
// and send it an image; the second run must refuse at once instead. The
// first is held on the printer deterministically: it never finishes
// installing, and the second starts once the printer has taken the first's
// update-mode entry.
TEST(FleetLock, ASecondRunOnTheSamePrinterIsRefusedAtOnce)
{
    nettest::TempFolder folder;
    testsupport::ScopedRuntimeDir runtime; // inherited by both runs: one lock folder
    PrinterSim sim(folder.Path(), kFirstLane, "Ethernet1", {"--never-finish"});
    ASSERT_TRUE(sim.Ready()) << sim.Log();
    const std::vector<std::string> args{"--port-type", "Ethernet1", "--address", sim.Address(), "--json", "install"};

    Tallowctl first(folder.Path(), "first", args);
    ASSERT_TRUE(sim.WaitFor("entry", 20s)) << first.Err();

    Tallowctl second(folder.Path(), "second", args);
    EXPECT_EQ(second.Wait(), 4);
    EXPECT_EQ(second.Err(), "tallowctl: another tallowctl is updating the printer at " + sim.Address() + "\n");
    const std::optional<Json> json = testsupport::ParseJson(second.Out());
    ASSERT_TRUE(json) << second.Out();
    EXPECT_EQ(json->At("outcome").String(), "printer_busy");
    EXPECT_EQ(json->At("exit_code").Number(), 4);

    EXPECT_TRUE(first.Running()) << "the first run goes on: " << first.Err();
    EXPECT_EQ(sim.Events("entry").size(), 1u) << "only the first run reached the printer's update mode";
}

} // namespace
