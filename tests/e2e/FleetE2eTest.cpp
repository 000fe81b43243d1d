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

#include <signal.h>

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
using testsupport::RecordLine;

// Lanes 31 to 38 of the end-to-end tests' 30-39: one address per printer,
// 127.<lane>.<pid high>.<pid low>, so the cases run side by side.
constexpr std::uint8_t kFirstLane = 31;

// A simulated printer that finishes at its first poll.
std::unique_ptr<PrinterSimProcess> StartPrinter(std::uint8_t lane, const std::string& portType,
                                                const std::vector<std::string>& faults)
{
    std::vector<std::string> options{"--port-type", portType, "--install-polls", "0"};
    options.insert(options.end(), faults.begin(), faults.end());
    return std::make_unique<PrinterSimProcess>(lane, options);
}

// Whether the printer has recorded `event` within `limit`.
bool Saw(const PrinterSimProcess& sim, std::string_view event, std::chrono::milliseconds limit)
{
    return sim.WaitFor(event, {}, limit).has_value();
}

// Several runs share one folder: each names its output files. A fleet's
// results folder goes under the test's folder too, not the user's home.
class Tallowctl : public testsupport::TallowctlProcess {
public:
    Tallowctl(const fs::path& folder, const std::string& name, const std::vector<std::string>& args)
        : TallowctlProcess(folder, args, {"XDG_STATE_HOME=" + (folder / "state").string()}, name)
    {
    }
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
    testsupport::ScratchFolder folder;
    testsupport::ScopedRuntimeDir runtime; // the printers' locks, this test's own
    std::vector<std::unique_ptr<PrinterSimProcess>> sims;
    std::ofstream inventory(folder.Path() / "inventory.txt");
    inventory << "# the test fleet: address, port type, name\n\n";
    for (std::size_t i = 0; i < kFleet.size(); ++i) {
        sims.push_back(StartPrinter(static_cast<std::uint8_t>(kFirstLane + i), kFleet[i].portType, kFleet[i].faults));
        ASSERT_TRUE(sims.back()->Ready()) << sims.back()->Log();
        inventory << sims.back()->AddressText() << ' ' << kFleet[i].portType << " printer-" << i << '\n';
    }
    inventory.close();

    Tallowctl tool(folder.Path(), "fleet",
                   {"--inventory", (folder.Path() / "inventory.txt").string(), "--parallel", std::to_string(parallel),
                    "--deadline", "14", "--json", "install"});
    EXPECT_EQ(tool.Wait(), 4) << "some printers failed\n" << tool.Err();

    std::map<std::string, Json> byAddress;
    for (const Json& line : JsonLines(tool.Out()))
        byAddress.emplace(line.at("address").get<std::string>(), line);
    ASSERT_EQ(byAddress.size(), kFleet.size()) << "one line per printer, and nothing else\n" << tool.Out();
    for (std::size_t i = 0; i < kFleet.size(); ++i) {
        const Printer& printer = kFleet[i];
        const PrinterSimProcess& sim = *sims[i];
        SCOPED_TRACE(std::to_string(i) + " " + printer.portType + " " + printer.outcome);
        const Json& line = byAddress.at(sim.AddressText());
        EXPECT_EQ(line.at("outcome").get<std::string>(), printer.outcome);
        EXPECT_EQ(line.at("exit_code").get<double>(), printer.exitCode);
        EXPECT_EQ(line.at("port_type").get<std::string>(), printer.portType);
        EXPECT_EQ(line.at("name").get<std::string>(), "printer-" + std::to_string(i));
        EXPECT_EQ(line.at("message").get<std::string>().rfind(printer.message, 0), 0u) << line.at("message").get<std::string>();
        if (std::string(printer.outcome) != "deadline") {
            EXPECT_EQ(line.at("result").at("outcome").get<std::string>(), printer.outcome) << "the printer's own object";
            EXPECT_EQ(line.at("result").at("address").get<std::string>(), sim.AddressText());
        }

        const std::vector<RecordLine> images = sim.Events("image");
        if (printer.imageSent) {
            ASSERT_EQ(images.size(), 1u);
            EXPECT_EQ(images[0].Get("sha256"), testsupport::RawFirmwareSha256())
                << "the printer got the payload unchanged";
            EXPECT_EQ(images[0].Get("verdict"), "accepted");
        } else {
            EXPECT_TRUE(images.empty());
        }
    }

    // The history holds one install for each printer that was sent the
    // image, each run's lines written by its own process at the same time.
    Tallowctl history(folder.Path(), "history", {"--json", "history"});
    ASSERT_EQ(history.Wait(), 0) << history.Err();
    EXPECT_EQ(history.Err(), "");
    std::map<std::string, Json> installs;
    for (const Json& line : JsonLines(history.Out()))
        EXPECT_TRUE(installs.emplace(line.at("address").get<std::string>(), line).second) << "one install a printer";
    for (std::size_t i = 0; i < kFleet.size(); ++i) {
        const Printer& printer = kFleet[i];
        SCOPED_TRACE(std::to_string(i) + " " + printer.portType + " " + printer.outcome);
        const auto found = installs.find(sims[i]->AddressText());
        ASSERT_EQ(found != installs.end(), printer.imageSent) << history.Out();
        if (!printer.imageSent)
            continue;
        const Json& install = found->second;
        EXPECT_EQ(install.at("port_type").get<std::string>(), printer.portType);
        EXPECT_EQ(install.at("image_sha256").get<std::string>(), testsupport::RawFirmwareSha256());
        EXPECT_FALSE(install.at("user").get<std::string>().empty());
        EXPECT_TRUE(install.at("model").is_string());
        EXPECT_TRUE(install.at("version_before").is_string());
        if (std::string(printer.outcome) == "deadline") {
            // Killed past its deadline's grace: no end was written.
            EXPECT_EQ(install.at("outcome").get<std::string>(), "interrupted");
            EXPECT_TRUE(install.at("exit_code").is_null());
        } else {
            EXPECT_EQ(install.at("outcome").get<std::string>(), printer.outcome);
            EXPECT_EQ(install.at("exit_code").get<double>(), printer.exitCode);
            EXPECT_TRUE(install.at("version_after").is_string());
            EXPECT_LE(install.at("started").get<std::string>(), install.at("ended").get<std::string>());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parallel, FleetInstall, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return "Parallel" + std::to_string(info.param); });

// Ctrl-C reaches the fleet's parent alone, which passes it on once to each
// running printer's run: those in their pause stop with nothing sent, each
// left in update mode (a run that got it twice would have been ended by the
// signal instead), and the printer not yet started never starts.
TEST(FleetCtrlC, StopsTheRunningPrintersOnceAndStartsNoOther)
{
    testsupport::ScratchFolder folder;
    testsupport::ScopedRuntimeDir runtime;
    std::vector<std::unique_ptr<PrinterSimProcess>> sims;
    for (std::uint8_t i = 0; i < 3; ++i) {
        sims.push_back(StartPrinter(static_cast<std::uint8_t>(kFirstLane + i), "Ethernet3", {}));
        ASSERT_TRUE(sims.back()->Ready()) << sims.back()->Log();
    }
    Tallowctl tool(folder.Path(), "fleet",
                   {"--port-type", "Ethernet3", "--address", sims[0]->AddressText(), "--address", sims[1]->AddressText(),
                    "--address", sims[2]->AddressText(), "--parallel", "2", "--json", "install"});
    // Both running printers have entered update mode: their runs are in the 4 s pause.
    ASSERT_TRUE(Saw(*sims[0], "entry", 10s)) << tool.Err();
    ASSERT_TRUE(Saw(*sims[1], "entry", 10s)) << tool.Err();
    tool.Interrupt(SIGINT);

    EXPECT_EQ(tool.Wait(), 1) << "stopped on request, none failed\n" << tool.Err();
    EXPECT_NE(tool.Err().find("tallowctl: passing the request on to 2 running printer update(s)"), std::string::npos)
        << tool.Err();
    std::map<std::string, Json> byAddress;
    for (const Json& line : JsonLines(tool.Out()))
        byAddress.emplace(line.at("address").get<std::string>(), line);
    ASSERT_EQ(byAddress.size(), 3u) << tool.Out();
    for (int i : {0, 1}) {
        const Json& line = byAddress.at(sims[i]->AddressText());
        EXPECT_EQ(line.at("outcome").get<std::string>(), "cancelled") << line.at("message").get<std::string>();
        EXPECT_EQ(line.at("exit_code").get<double>(), 1);
        EXPECT_EQ(line.at("result").at("cancelled").get<std::string>(), "after_entry");
        EXPECT_NE(line.at("message").get<std::string>().find("Switch the printer off and on"), std::string::npos);
        EXPECT_TRUE(sims[i]->Events("image").empty());
    }
    EXPECT_EQ(byAddress.at(sims[2]->AddressText()).at("outcome").get<std::string>(), "not_started");
    EXPECT_TRUE(sims[2]->Events("snmp-get").empty()) << "the third printer was never asked";
}

// A fleet's parent killed outright (the OOM killer, a supervisor's last
// word) once its printers took their update-mode entries: each printer's
// run is a whole run of its own, which finishes its printer without the
// parent and keeps its result in the results folder, whole.
TEST(FleetParentKilled, EachPrintersRunFinishesAndKeepsItsResult)
{
    testsupport::ScratchFolder folder;
    testsupport::ScopedRuntimeDir runtime;
    std::vector<std::unique_ptr<PrinterSimProcess>> sims;
    for (std::uint8_t i = 0; i < 2; ++i) {
        sims.push_back(StartPrinter(static_cast<std::uint8_t>(kFirstLane + i), "Ethernet1", {}));
        ASSERT_TRUE(sims.back()->Ready()) << sims.back()->Log();
    }
    Tallowctl tool(folder.Path(), "fleet",
                   {"--port-type", "Ethernet1", "--address", sims[0]->AddressText(), "--address",
                    sims[1]->AddressText(), "--json", "install"});
    for (const auto& sim : sims)
        ASSERT_TRUE(Saw(*sim, "entry", 20s)) << tool.Err();
    tool.Interrupt(SIGKILL);
    EXPECT_EQ(tool.Wait(), -SIGKILL);

    for (const auto& sim : sims) {
        const std::optional<RecordLine> end = sim->WaitFor("install-end", {}, 60s);
        ASSERT_TRUE(end) << "the printer's run died with its parent:\n" << sim->RecordText();
        EXPECT_EQ(end->Get("completion"), "new-version");
    }
    // The parent named the folder before starting any printer.
    const std::string err = tool.Err();
    const std::string intro = "tallowctl: each printer's run writes its result to ";
    const std::size_t at = err.find(intro);
    ASSERT_NE(at, std::string::npos) << err;
    const std::size_t start = at + intro.size();
    const fs::path results = err.substr(start, err.find('\n', start) - start);
    EXPECT_EQ(results.parent_path().parent_path(), folder.Path() / "state" / "tallowctl" / "fleet");

    // Each run writes its file after the printer's last answer: waited for
    // with a limit, as the runs are no longer anyone's children to wait on.
    std::vector<fs::path> files;
    for (const auto& sim : sims)
        files.push_back(results / (sim->AddressText() + ".json"));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto allThere = [&] { return fs::exists(files[0]) && fs::exists(files[1]); };
    while (!allThere() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    for (std::size_t i = 0; i < sims.size(); ++i) {
        const std::optional<Json> result = testsupport::ParseJson(testsupport::ReadFile(files[i]));
        ASSERT_TRUE(result) << files[i] << ": " << testsupport::ReadFile(files[i]);
        EXPECT_EQ(result->at("outcome").get<std::string>(), "installed");
        EXPECT_EQ(result->at("exit_code").get<double>(), 0);
        EXPECT_EQ(result->at("address").get<std::string>(), sims[i]->AddressText());
        EXPECT_EQ(result->at("after").at("version").get<std::string>(), "1.20");
    }
    std::size_t names = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(results))
        ++names;
    EXPECT_EQ(names, 2u) << "nothing half-written left beside the results";
}

// A wrong line stops the run before any printer is asked anything; so does
// a printer named twice.
TEST(FleetArguments, ABadInventoryLineRunsNothing)
{
    testsupport::ScratchFolder folder;
    std::unique_ptr<PrinterSimProcess> printer = StartPrinter(kFirstLane, "Ethernet1", {});
    PrinterSimProcess& sim = *printer;
    ASSERT_TRUE(sim.Ready()) << sim.Log();
    const fs::path inventory = folder.Path() / "inventory.txt";
    std::ofstream(inventory) << sim.AddressText() << " Ethernet1\n# next floor\n10.0.1 Ethernet2\n";

    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    };
    const Row rows[] = {
        {"bad line", {"--inventory", inventory.string(), "install"},
         "tallowctl: " + inventory.string() + ":3: not a usable IPv4 address: 10.0.1\n"},
        {"one printer twice", {"--port-type", "Ethernet1", "--address", sim.AddressText(), "--address", sim.AddressText(),
                               "install"}, "the printer at " + sim.AddressText() + " is named twice"},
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
// A run killed while the printer installs leaves its start alone in the
// history: the install shows as interrupted, and the history command reads
// it with the printer's filter.
TEST(FleetHistory, AKilledInstallShowsAsInterrupted)
{
    testsupport::ScratchFolder folder;
    testsupport::ScopedRuntimeDir runtime;
    std::unique_ptr<PrinterSimProcess> printer = StartPrinter(kFirstLane, "Ethernet1", {"--never-finish"});
    std::unique_ptr<PrinterSimProcess> other = StartPrinter(static_cast<std::uint8_t>(kFirstLane + 1), "Ethernet1", {});
    ASSERT_TRUE(printer->Ready()) << printer->Log();
    ASSERT_TRUE(other->Ready()) << other->Log();

    Tallowctl installed(folder.Path(), "installed", {"--port-type", "Ethernet1", "--address", other->AddressText(), "install"});
    EXPECT_EQ(installed.Wait(), 0) << installed.Err();
    Tallowctl killed(folder.Path(), "killed", {"--port-type", "Ethernet1", "--address", printer->AddressText(), "install"});
    ASSERT_TRUE(Saw(*printer, "image", 60s)) << killed.Err();
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Wait(), -SIGKILL);

    Tallowctl history(folder.Path(), "history",
                      {"--address", printer->AddressText(), "--json", "history"});
    ASSERT_EQ(history.Wait(), 0) << history.Err();
    const std::vector<Json> installs = JsonLines(history.Out());
    ASSERT_EQ(installs.size(), 1u) << history.Out();
    EXPECT_EQ(installs[0].at("address").get<std::string>(), printer->AddressText());
    EXPECT_EQ(installs[0].at("outcome").get<std::string>(), "interrupted");
    EXPECT_TRUE(installs[0].at("ended").is_null());
    EXPECT_EQ(installs[0].at("image_sha256").get<std::string>(), testsupport::RawFirmwareSha256());

    Tallowctl table(folder.Path(), "table", {"history"});
    ASSERT_EQ(table.Wait(), 0) << table.Err();
    const std::string text = table.Out();
    EXPECT_LT(text.find(other->AddressText()), text.find(printer->AddressText())) << "oldest first\n" << text;
    EXPECT_NE(text.find("installed"), std::string::npos) << text;
}

TEST(FleetLock, ASecondRunOnTheSamePrinterIsRefusedAtOnce)
{
    testsupport::ScratchFolder folder;
    testsupport::ScopedRuntimeDir runtime; // inherited by both runs: one lock folder
    std::unique_ptr<PrinterSimProcess> printer = StartPrinter(kFirstLane, "Ethernet1", {"--never-finish"});
    PrinterSimProcess& sim = *printer;
    ASSERT_TRUE(sim.Ready()) << sim.Log();
    const std::vector<std::string> args{"--port-type", "Ethernet1", "--address", sim.AddressText(), "--json", "install"};

    Tallowctl first(folder.Path(), "first", args);
    ASSERT_TRUE(Saw(sim, "entry", 20s)) << first.Err();

    // The refused run keeps its result as any other does.
    std::vector<std::string> keeping = args;
    keeping.insert(keeping.end(), {"--result-file", (folder.Path() / "second.json").string()});
    Tallowctl second(folder.Path(), "second", keeping);
    EXPECT_EQ(second.Wait(), 4);
    EXPECT_EQ(second.Err(), "tallowctl: another update is running on the printer at " + sim.AddressText() + "\n");
    const std::optional<Json> json = testsupport::ParseJson(second.Out());
    ASSERT_TRUE(json) << second.Out();
    EXPECT_EQ(json->at("outcome").get<std::string>(), "printer_busy");
    EXPECT_EQ(json->at("exit_code").get<double>(), 4);
    EXPECT_EQ(testsupport::ReadFile(folder.Path() / "second.json"), second.Out());

    EXPECT_TRUE(first.Running()) << "the first run goes on: " << first.Err();
    EXPECT_EQ(sim.Events("entry").size(), 1u) << "only the first run reached the printer's update mode";
}

} // namespace
