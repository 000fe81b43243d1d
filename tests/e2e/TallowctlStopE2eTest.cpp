// Ctrl-C against the real tallowctl and printer-sim, timed by the printer's
// record: a stop once the update-mode entry went out leaves a printer that
// waits for firmware, and every later run fails against it until it is
// switched off and on. The run must say so; a stop before the entry must
// not.
//
// Kept apart from TallowctlE2eTest.cpp, which is slow to compile.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Json.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TallowctlProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Json;
using testsupport::PrinterSimProcess;
using testsupport::RecordLine;
using Tallowctl = testsupport::TallowctlProcess;

constexpr std::uint8_t kLane = 30;

const char kSwitchOffAndOn[] =
    "tallowctl: stopped after the printer was put into update mode; none of the firmware was sent. Switch the "
    "printer off and on before running tallowctl again: until then it waits for firmware and every new run fails.\n";

// One printer of the port type and the tallowctl that installs on it, each
// with what it needs to find the other.
struct Installation {
    testsupport::ScratchFolder folder;
    // The controller library's printer names its link objects under
    // XDG_RUNTIME_DIR: a folder of this test's own.
    testsupport::ScopedRuntimeDir simRuntime;
    std::unique_ptr<PrinterSimProcess> sim;
    std::unique_ptr<Tallowctl> tool;

    Installation(const std::string& portType, const std::vector<std::string>& faults,
                 const std::vector<std::string>& toolOptions = {})
    {
        std::vector<std::string> args{"--port-type", portType, "--json", "install"};
        args.insert(args.end(), toolOptions.begin(), toolOptions.end());
        std::vector<std::string> environment;
        if (portType == "USB" || portType == "DLL_USB") {
            sim = std::make_unique<PrinterSimProcess>(testsupport::UsbPrinter{folder.Path() / "host", portType},
                                                      faults);
            environment.push_back(sim->HostVariable());
            // The library goes to a private temporary folder of this run alone.
            const fs::path runtime = folder.Path() / "runtime";
            fs::create_directory(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
            environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        } else {
            std::vector<std::string> options{"--port-type", portType};
            options.insert(options.end(), faults.begin(), faults.end());
            sim = std::make_unique<PrinterSimProcess>(kLane, options);
            args.insert(args.end(), {"--address", sim->AddressText()});
        }
        if (!sim->Ready())
            return;
        tool = std::make_unique<Tallowctl>(folder.Path(), args, environment);
    }
};

bool EntryAccepted(const RecordLine& line)
{
    return line.True("accepted");
}

class TallowctlStopAfterEntry : public ::testing::TestWithParam<const char*> {};

// Ctrl-C once the printer took the entry: in the pause before the image
// (USB, DLL_USB, Ethernet1), or inside Quill's 21 s hold of the boot
// connection (Ethernet4), where the entry is already in.
TEST_P(TallowctlStopAfterEntry, SaysToSwitchThePrinterOffAndOn)
{
    Installation run(GetParam(), {});
    ASSERT_TRUE(run.tool) << run.sim->Log();
    ASSERT_TRUE(run.sim->WaitFor("entry", EntryAccepted, 30s)) << run.tool->Err();
    run.tool->Interrupt(SIGINT);

    EXPECT_EQ(run.tool->Wait(), 1) << run.tool->Err();
    const std::string err = run.tool->Err();
    EXPECT_NE(err.find("tallowctl: stopping before any of the firmware is sent"), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with(kSwitchOffAndOn)) << err;
    const std::optional<Json> json = testsupport::ParseJson(run.tool->Out());
    ASSERT_TRUE(json) << run.tool->Out();
    EXPECT_EQ(json->at("outcome").get<std::string>(), "cancelled");
    EXPECT_EQ(json->at("exit_code").get<double>(), 1);
    EXPECT_EQ(json->at("cancelled").get<std::string>(), "after_entry");
    EXPECT_EQ(json->at("bytes_sent").get<double>(), 0);
    EXPECT_TRUE(run.sim->Events("image").empty()) << "the printer got no image";
}

INSTANTIATE_TEST_SUITE_P(PortTypes, TallowctlStopAfterEntry,
                         ::testing::Values("USB", "DLL_USB", "Ethernet1", "Ethernet4"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Ctrl-C while the printer check waits for a slow SNMP agent: the run stops
// before the entry, the printer is left as it was, and nothing is asked of
// its user. The agent's 2 s delay holds the run in the check (that wait is
// one query, not cut by a request), so the signal lands before the entry.
TEST(TallowctlStopBeforeEntry, KeepsTheEarlierResult)
{
    Installation run("Ethernet1", {"--snmp-delay", "2000"}, {"--snmp-timeout", "60000"});
    ASSERT_TRUE(run.tool) << run.sim->Log();
    ASSERT_TRUE(run.sim->WaitFor("snmp-get", {}, 10s)) << run.tool->Err();
    run.tool->Interrupt(SIGINT);

    EXPECT_EQ(run.tool->Wait(), 1) << run.tool->Err();
    EXPECT_EQ(run.tool->Err(), "\ntallowctl: stopping before any of the firmware is sent (again to end at once)\n");
    const std::optional<Json> json = testsupport::ParseJson(run.tool->Out());
    ASSERT_TRUE(json) << run.tool->Out();
    EXPECT_EQ(json->at("outcome").get<std::string>(), "cancelled");
    EXPECT_EQ(json->at("cancelled").get<std::string>(), "before_sending");
    EXPECT_TRUE(run.sim->Events("entry").empty()) << "the printer never saw an entry";
}

} // namespace
