// tallowctl against printer-sim, both the real programs on the real clock:
// every network port type end to end, with the exit code, the installer's
// message, the JSON object and what the printer received.
//
// Each install waits the real 4 s pause and 5 s before its first poll, so the
// simulated printers finish at their first poll (--install-polls 0) and each
// case is a test of its own, which CTest runs in parallel.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildRun.h"
#include "tests/support/Json.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/RawFirmware.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TallowctlProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Json;
using testsupport::PrinterSimProcess;
using testsupport::RecordLine;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kLane = 30;

std::vector<RecordLine> EventsOf(const std::vector<RecordLine>& record, const std::string& name)
{
    std::vector<RecordLine> found;
    for (const RecordLine& event : record) {
        if (event.Event() == name)
            found.push_back(event);
    }
    return found;
}

// printer-sim on this process's own loopback address, finishing at its first
// poll, ended with the test.
std::vector<std::string> SimOptions(const std::string& portType, const std::vector<std::string>& faults)
{
    std::vector<std::string> options{"--port-type", portType, "--install-polls", "0"};
    options.insert(options.end(), faults.begin(), faults.end());
    return options;
}

using Tallowctl = testsupport::TallowctlProcess;

std::vector<std::string> InstallArgs(const std::string& portType, const std::string& address)
{
    return {"--port-type", portType, "--address", address, "--json", "install"};
}

const char kSendFailed[] =
    "Failed to send firmware.\nTurn off main power switch and turn it on,\nthen try installation again.\n";

struct Case {
    const char* name;
    const char* portType;
    std::vector<std::string> faults;
    int exitCode;
    const char* outcome;
    std::string message;
    bool imageSent;
    // The reason the port noted, as a pattern: said under the message and
    // in the JSON. Empty when no system call failed.
    std::string systemError = "";
    // The line tallowctl adds under the reason, exactly; empty for none.
    std::string hint = "";
};

// Under a status query that got no answer within the default 200 ms.
const std::string kSnmpHint = "tallowctl: hint: the printer's SNMP agent did not answer within 200 ms; one that "
                              "answers slowly needs a longer --snmp-timeout MS\n";

// A refused or broken connection to the printer's `port`, as the port
// notes it: the peer, the call, the errno.
std::string ConnectionFailure(int port)
{
    return R"(127\.[0-9.]+:)" + std::to_string(port) + R"(: ([a-z ]+: )+E[A-Z]+ \(.*\))";
}

// The installer's message, then the port's reason when there is one, then
// the hint when there is one.
void ExpectMessageAndReason(const std::string& err, const std::string& message, const std::string& reason,
                            const Json& json, const std::string& hint = "")
{
    ASSERT_EQ(err.substr(0, message.size()), message) << err;
    std::string rest = err.substr(message.size());
    ASSERT_TRUE(rest.ends_with(hint)) << rest;
    rest.resize(rest.size() - hint.size());
    if (reason.empty()) {
        EXPECT_EQ(rest, "");
        return;
    }
    EXPECT_TRUE(std::regex_match(rest, std::regex("tallowctl: " + reason + "\n"))) << rest;
    const std::string noted = json.value("system_error", "");
    EXPECT_TRUE(std::regex_match(noted, std::regex(reason))) << noted;
}

void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

class TallowctlAgainstSim : public ::testing::TestWithParam<Case> {};

TEST_P(TallowctlAgainstSim, EndsWithItsExitCodeMessageAndImage)
{
    const Case& row = GetParam();
    testsupport::ScratchFolder folder;
    PrinterSimProcess sim(kLane, SimOptions(row.portType, row.faults));
    ASSERT_TRUE(sim.Ready()) << sim.Log();

    Tallowctl tool(folder.Path(), InstallArgs(row.portType, sim.AddressText()));
    const int exitCode = tool.Wait();

    EXPECT_EQ(exitCode, row.exitCode) << tool.Err();
    const std::optional<Json> json = testsupport::ParseJson(tool.Out());
    ASSERT_TRUE(json) << "standard output is not exactly one JSON object: " << tool.Out();
    ExpectMessageAndReason(tool.Err(), row.message, row.systemError, *json, row.hint);
    EXPECT_EQ(json->at("outcome").get<std::string>(), row.outcome);
    EXPECT_EQ(json->at("exit_code").get<double>(), row.exitCode);
    EXPECT_EQ(json->at("port_type").get<std::string>(), row.portType);
    EXPECT_EQ(json->at("address").get<std::string>(), sim.AddressText());

    const std::vector<RecordLine> record = sim.Record();
    const std::vector<RecordLine> images = EventsOf(record, "image");
    if (row.imageSent) {
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].Get("sha256"), testsupport::RawFirmwareSha256())
            << "the printer got the payload unchanged";
        EXPECT_EQ(images[0].Get("verdict"), "accepted");
        EXPECT_EQ(json->at("bytes_sent").get<double>(), images[0].Int("size"));
    } else {
        EXPECT_TRUE(images.empty());
        EXPECT_EQ(json->at("bytes_sent").get<double>(), 0);
    }
}

const std::string kInstalled = "The installation of firmware was successful.\n";

INSTANTIATE_TEST_SUITE_P(
    EveryPortType, TallowctlAgainstSim,
    ::testing::Values(
        Case{"Ethernet1_Installs", "Ethernet1", {}, 0, "installed", kInstalled, true},
        Case{"Ethernet2_Installs", "Ethernet2", {}, 0, "installed", kInstalled, true},
        Case{"Ethernet3_Installs", "Ethernet3", {}, 0, "installed", kInstalled, true},
        Case{"Ethernet2_WrongModel", "Ethernet2", {"--model", "QR-500"}, 4, "wrong_model",
             "This installer doesn't support QR-500.\nDownload a proper installer for your printer.\n", false},
        Case{"Ethernet3_OtherModelAfterInstalling", "Ethernet3", {"--model-after-install", "QR-500"}, 4,
             "install_failed",
             "Failed to install firmware.\nTurn off main power switch and turn it on,\nthen try installation "
             "again.\n",
             true},
        Case{"Ethernet1_NotReady", "Ethernet1", {"--not-ready"}, 4, "not_ready", "Turn off SUB power switch.\n",
             false},
        Case{"Ethernet4_NotReady", "Ethernet4", {"--not-ready"}, 4, "not_ready", "Turn off SUB power switch.\n",
             false},
        Case{"Ethernet2_UpToDate", "Ethernet2", {"--version", "1.20"}, 6, "up_to_date",
             "Current version is 1.20. \nInstallation is not necessary.\n", false},
        Case{"Ethernet1_LprRefused", "Ethernet1", {"--refuse-port", "515"}, 4, "send_failed", kSendFailed, false,
             ConnectionFailure(515)},
        Case{"Ethernet2_LprRefused", "Ethernet2", {"--refuse-port", "515"}, 4, "send_failed", kSendFailed, false,
             R"(127\.[0-9.]+:515: connect: ECONNREFUSED \(Connection refused\))"},
        Case{"Ethernet3_BootPortRefused", "Ethernet3", {"--refuse-port", "9101"}, 4, "send_failed", kSendFailed,
             false, ConnectionFailure(9101)},
        Case{"Ethernet4_BootPortRefused", "Ethernet4", {"--refuse-port", "9500"}, 4, "send_failed", kSendFailed,
             false, ConnectionFailure(9500)},
        // A printer that talks on its image port while it reads slowly
        // gets the whole image; one that closes part-way fails the send.
        Case{"Ethernet1_TalkingSlowReaderInstalls", "Ethernet1", {"--talk-and-read-slowly"}, 0, "installed",
             kInstalled, true},
        Case{"Ethernet3_TalkingSlowReaderInstalls", "Ethernet3", {"--talk-and-read-slowly"}, 0, "installed",
             kInstalled, true},
        Case{"Ethernet1_ClosedMidImage", "Ethernet1", {"--close-after-bytes", "100000"}, 4, "send_failed",
             kSendFailed, false, ConnectionFailure(515)},
        Case{"Ethernet3_ClosedMidImage", "Ethernet3", {"--close-after-bytes", "100000"}, 4, "send_failed",
             kSendFailed, false, ConnectionFailure(9100)},
        Case{"Ethernet3_Silent", "Ethernet3", {"--silent"}, 4, "printer_not_found",
             "Cannot find a printer.\nFill in IP address again or turn on main power switch.\n", false,
             R"(127\.[0-9.]+:161: snmp get: ETIMEDOUT \(Connection timed out\))", kSnmpHint}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Quill's printer needs its boot-frame connection held open 21 s before it
// takes an image.
//
// The exact bound is measured on tallowctl's side, on the one clock its
// sleeps run on: its run cannot take less than the hold, the pause and the
// wait before the first poll. The printer's record stamps each event when
// the simulator gets to it, after the bytes arrived, so its view of the hold
// may come out shorter than the installer's by that lag; it only shows that
// the connection was held, not closed after the frame, with room for the lag.
TEST(TallowctlQuill, InstallsAfterHoldingTheBootFrameConnection21Seconds)
{
    testsupport::ScratchFolder folder;
    PrinterSimProcess sim(kLane, SimOptions("Ethernet4", {}));
    ASSERT_TRUE(sim.Ready()) << sim.Log();

    Tallowctl tool(folder.Path(), InstallArgs("Ethernet4", sim.AddressText()));
    ASSERT_EQ(tool.Wait(), 0) << tool.Err();
    EXPECT_EQ(tool.Err(), kInstalled);
    const std::optional<Json> json = testsupport::ParseJson(tool.Out());
    ASSERT_TRUE(json) << tool.Out();
    EXPECT_EQ(json->at("outcome").get<std::string>(), "installed");
    EXPECT_EQ(json->at("after").at("version").get<std::string>(), "1.20");
    EXPECT_GE(json->at("elapsed_ms").get<double>(), 21000 + 4000 + 5000) << "the hold, the pause, the first poll's wait";

    const std::vector<RecordLine> record = sim.Record();
    const std::vector<RecordLine> frames = EventsOf(record, "boot-frame");
    const std::vector<RecordLine> images = EventsOf(record, "image");
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Get("sha256"), testsupport::RawFirmwareSha256());
    double closed = -1;
    for (const RecordLine& event : EventsOf(record, "close")) {
        if (event.Int("port") == 9500)
            closed = event.Int("t");
    }
    const double frameAt = frames[0].Int("t");
    constexpr double kStampLag = 1000;
    EXPECT_GE(closed - frameAt, 21000 - kStampLag) << "the boot-frame connection is held open through the hold";
    EXPECT_GT(images[0].Int("t"), closed) << "the image comes after the hold";
}

// A printer has the status object of the way it is reached, and no other: a
// port that asks another family's object finds no printer.
TEST(TallowctlSnmp, APortAskingAnotherFamilysStatusObjectFindsNoPrinter)
{
    struct Row {
        const char* toolPortType;
        const char* simPortType;
    };
    const Row rows[] = {{"Ethernet3", "Ethernet1"}, {"Ethernet1", "Ethernet4"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.toolPortType) + " against " + row.simPortType);
        testsupport::ScratchFolder folder;
        PrinterSimProcess sim(kLane, SimOptions(row.simPortType, {}));
        ASSERT_TRUE(sim.Ready()) << sim.Log();

        Tallowctl tool(folder.Path(), {"--port-type", row.toolPortType, "--address", sim.AddressText(), "--json", "check"});
        EXPECT_EQ(tool.Wait(), 4) << tool.Err();
        EXPECT_EQ(tool.Err(), "Cannot find a printer.\nFill in IP address again or turn on main power switch.\n");
        const std::optional<Json> json = testsupport::ParseJson(tool.Out());
        ASSERT_TRUE(json) << tool.Out();
        EXPECT_EQ(json->at("outcome").get<std::string>(), "printer_not_found");

        const std::vector<RecordLine> record = sim.Record();
        const std::vector<RecordLine> gets = EventsOf(record, "snmp-get");
        ASSERT_FALSE(gets.empty());
        EXPECT_EQ(gets[0].Get("error"), "noSuchName");
        EXPECT_TRUE(EventsOf(record, "status").empty()) << "the printer was never asked";
    }
}

// A printer whose SNMP agent answers after the installer's 200 ms is not
// missing: by default tallowctl finds no printer and says how to wait
// longer; told to, it waits for the answer. One query each time, no retry.
TEST(TallowctlSnmp, ASlowAgentIsFoundWhenToldToWaitForIt)
{
    struct Row {
        const char* name;
        std::vector<std::string> wait;
        int exitCode;
        const char* outcome;
        std::string err;
    };
    const Row rows[] = {
        {"the installer's wait", {}, 4, "printer_not_found",
         "Cannot find a printer.\nFill in IP address again or turn on main power switch.\n"},
        {"a wait the agent fits in", {"--snmp-timeout", "60000"}, 0, "ok", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::ScratchFolder folder;
        PrinterSimProcess sim(kLane, SimOptions("Ethernet1", {"--snmp-delay", "400"}));
        ASSERT_TRUE(sim.Ready()) << sim.Log();

        std::vector<std::string> args{"--port-type", "Ethernet1", "--address", sim.AddressText(), "--json", "check"};
        args.insert(args.begin(), row.wait.begin(), row.wait.end());
        Tallowctl tool(folder.Path(), args);
        EXPECT_EQ(tool.Wait(), row.exitCode) << tool.Err();
        const std::optional<Json> json = testsupport::ParseJson(tool.Out());
        ASSERT_TRUE(json) << tool.Out();
        EXPECT_EQ(json->at("outcome").get<std::string>(), row.outcome);
        if (row.exitCode == 0) {
            EXPECT_EQ(tool.Err(), "");
            EXPECT_EQ(json->at("printer").at("model").get<std::string>(), "KX-70");
        } else {
            ExpectMessageAndReason(tool.Err(), row.err,
                                   R"(127\.[0-9.]+:161: snmp get: ETIMEDOUT \(Connection timed out\))", *json,
                                   kSnmpHint);
        }
        EXPECT_EQ(EventsOf(sim.Record(), "snmp-get").size(), 1u);
    }
}

// The result is what a script runs tallowctl for: one that cannot be
// written is an error (exit 7), not a success nobody sees. A standard
// output that is closed is found before any printer is asked.
TEST(TallowctlOutput, AResultThatCannotBeWrittenEndsWithExitCode7)
{
    struct Row {
        const char* name;
        bool closed; // standard output closed, else /dev/full
        std::vector<std::string> args;
        std::string err;
        bool printerAsked;
        bool resultFile = false; // --result-file in the run's folder
    };
    const Row rows[] = {
        {"a check into a full disk", false, {"--json", "check"},
         "tallowctl: standard output: write: ENOSPC (No space left on device); the result is lost (exit code 0)\n",
         true},
        {"a check into a full disk with a result file", false, {"--json", "check"},
         "tallowctl: standard output: write: ENOSPC (No space left on device); the result is only in the result "
         "file (exit code 0)\n",
         true, true},
        {"a check with standard output closed", true, {"check"},
         "tallowctl: standard output: fstat: EBADF (Bad file descriptor); nothing was done, since the result could "
         "not be written\n",
         false},
        {"the version into a full disk", false, {"--version"},
         "tallowctl: standard output: write: ENOSPC (No space left on device); the result is lost (exit code 0)\n",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::ScratchFolder folder;
        PrinterSimProcess sim(kLane, SimOptions("Ethernet1", {}));
        ASSERT_TRUE(sim.Ready()) << sim.Log();

        std::vector<std::string> argv{"/bin/sh", "-c", R"(exec "$0" "$@" >&-)",
                                      testsupport::BuildProgram("tallowctl").string()};
        if (!row.closed)
            argv.erase(argv.begin(), argv.begin() + 3);
        if (row.args.front() != "--version")
            argv.insert(argv.end(), {"--port-type", "Ethernet1", "--address", sim.AddressText()});
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const fs::path resultFile = folder.Path() / "result.json";
        if (row.resultFile)
            argv.insert(argv.end(), {"--result-file", resultFile.string()});
        testsupport::ChildProcess tool = testsupport::StartChild(
            argv, testsupport::ChildSetup()
                      .Environment({"LANGUAGE=en"})
                      .Output(testsupport::ChildStream::ToFile("/dev/full")));
        EXPECT_EQ(testsupport::FinishWithin(tool, Tallowctl::kRunLimit), 7) << tool.Err();
        EXPECT_EQ(tool.Err(), row.err);
        EXPECT_EQ(EventsOf(sim.Record(), "snmp-get").empty(), !row.printerAsked);
        if (row.resultFile) {
            const std::optional<Json> kept = testsupport::ParseJson(testsupport::ReadFile(resultFile));
            ASSERT_TRUE(kept) << testsupport::ReadFile(resultFile);
            EXPECT_EQ(kept->at("outcome").get<std::string>(), "ok");
            EXPECT_EQ(kept->at("command").get<std::string>(), "check");
        }
    }
}

// Ctrl-C before any of the image went out: exit 1 and the printer gets none;
// it took the entry, so the run says it waits for firmware.
// SIGTERM (timeout, CI) and SIGHUP (a closed terminal) count as Ctrl-C:
// each is answered at once and the run still ends with its one JSON object.
TEST(TallowctlCtrlC, DuringThePauseCancelsWithNothingSent)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        testsupport::ScratchFolder folder;
        PrinterSimProcess sim(kLane, SimOptions("Ethernet3", {}));
        ASSERT_TRUE(sim.Ready()) << sim.Log();

        Tallowctl tool(folder.Path(), InstallArgs("Ethernet3", sim.AddressText()));
        ASSERT_TRUE(sim.WaitFor("entry", {}, 10s));
        tool.Interrupt(signal);

        EXPECT_EQ(tool.Wait(), 1) << tool.Err();
        EXPECT_LT(tool.Took(), 4s) << "the pause ends at the signal";
        EXPECT_NE(tool.Err().find("tallowctl: stopping before any of the firmware is sent"), std::string::npos)
            << tool.Err();
        const std::optional<Json> json = testsupport::ParseJson(tool.Out());
        ASSERT_TRUE(json) << tool.Out();
        EXPECT_EQ(json->at("outcome").get<std::string>(), "cancelled");
        EXPECT_EQ(json->at("cancelled").get<std::string>(), "after_entry");
        EXPECT_EQ(json->at("bytes_sent").get<double>(), 0);
        EXPECT_TRUE(EventsOf(sim.Record(), "raw-image").empty());
        EXPECT_TRUE(EventsOf(sim.Record(), "image").empty());
    }
}

// Once the image is out, the first Ctrl-C only says that the printer is
// installing; the second stops the watch, and the run still ends with its
// JSON object, which says the image went out.
TEST(TallowctlCtrlC, AfterSendingOnlyStopsWatchingWhenPressedTwice)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(signal));
        testsupport::ScratchFolder folder;
        PrinterSimProcess sim(kLane, SimOptions("Ethernet3", {"--never-finish"}));
        ASSERT_TRUE(sim.Ready()) << sim.Log();

        Tallowctl tool(folder.Path(), InstallArgs("Ethernet3", sim.AddressText()));
        ASSERT_TRUE(sim.WaitFor("image", {}, 15s));
        tool.Interrupt(signal);
        const auto deadline = Clock::now() + 5s;
        while (tool.Err().find("again stops waiting") == std::string::npos && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_NE(tool.Err().find("waiting for it to be installed"), std::string::npos) << tool.Err();
        EXPECT_TRUE(tool.Running()) << "the first signal does not stop the watch";

        tool.Interrupt(signal);
        EXPECT_EQ(tool.Wait(), 1) << tool.Err();
        EXPECT_NE(tool.Err().find("do not switch it off"), std::string::npos) << tool.Err();
        const std::optional<Json> json = testsupport::ParseJson(tool.Out());
        ASSERT_TRUE(json) << tool.Out();
        EXPECT_EQ(json->at("outcome").get<std::string>(), "stopped_watching");
        EXPECT_EQ(json->at("cancelled").get<std::string>(), "after_sending");
        EXPECT_EQ(json->at("bytes_sent").get<double>(), json->at("bytes_total").get<double>());
    }
}

// A printer that stops reading mid-image would hold tallowctl for ever;
// with a stall limit of 1 s the send fails with exit 4, and both the
// message and the JSON name the step that stalled.
TEST(TallowctlStall, PrinterThatStopsReadingFailsTheSendNamingTheStep)
{
    for (const char* portType : {"Ethernet1", "Ethernet3"}) {
        SCOPED_TRACE(portType);
        testsupport::ScratchFolder folder;
        PrinterSimProcess sim(kLane, SimOptions(portType, {"--stall-after-bytes", "100000"}));
        ASSERT_TRUE(sim.Ready()) << sim.Log();

        std::vector<std::string> args = InstallArgs(portType, sim.AddressText());
        args.insert(args.begin(), {"--stall-timeout", "1"});
        Tallowctl tool(folder.Path(), args);

        EXPECT_EQ(tool.Wait(), 4) << tool.Err();
        EXPECT_EQ(tool.Err().rfind(kSendFailed, 0), 0u) << tool.Err();
        EXPECT_NE(tool.Err().find("tallowctl: no progress for 1 s while sending the firmware ("), std::string::npos)
            << tool.Err();
        const std::optional<Json> json = testsupport::ParseJson(tool.Out());
        ASSERT_TRUE(json) << tool.Out();
        EXPECT_EQ(json->at("outcome").get<std::string>(), "send_failed");
        EXPECT_EQ(json->at("stall").at("step").get<std::string>(), "sending the firmware");
        EXPECT_EQ(json->at("stall").at("seconds").get<double>(), 1);
        EXPECT_EQ(json->at("bytes_sent").get<double>(), 0);
        EXPECT_TRUE(EventsOf(sim.Record(), "image").empty());
    }
}

// An LPR printer read with the other LPR port type answers in the other
// status format: the run fails as the misread answer makes it fail, and a
// hint after the message names the port type the answer is written for.
TEST(TallowctlHint, AnLprPrinterOfTheOtherStatusFormatIsNamed)
{
    struct Row {
        const char* toolPortType;
        const char* simPortType;
        const char* outcome;
        std::string message;
    };
    const Row rows[] = {
        // Records read as one word: a word without the ready bit.
        {"Ethernet1", "Ethernet2", "not_ready", "Turn off SUB power switch.\n"},
        // A word read as records: no status code at all.
        {"Ethernet2", "Ethernet1", "send_failed", kSendFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.toolPortType) + " against " + row.simPortType);
        testsupport::ScratchFolder folder;
        PrinterSimProcess sim(kLane, SimOptions(row.simPortType, {}));
        ASSERT_TRUE(sim.Ready()) << sim.Log();

        Tallowctl tool(folder.Path(), InstallArgs(row.toolPortType, sim.AddressText()));
        EXPECT_EQ(tool.Wait(), 4) << tool.Err();
        EXPECT_EQ(tool.Err(), row.message + "tallowctl: hint: the printer answers like port type " +
                                  row.simPortType + "\n");
        const std::optional<Json> json = testsupport::ParseJson(tool.Out());
        ASSERT_TRUE(json) << tool.Out();
        EXPECT_EQ(json->at("outcome").get<std::string>(), row.outcome);
        EXPECT_TRUE(EventsOf(sim.Record(), "entry").empty()) << "the printer was not put into update mode";
    }
}

// The direct USB printer: printer-sim writes a host folder (registry keys of
// the device class, the endpoint table) and serves the device there;
// tallowctl finds it through that folder as the installer would on its
// machine.
// The controller library's printer (DLL_USB) the same way: its spooler
// queue, device tree and endpoints in the host folder.
// printer-sim as the USB printer in `folder`/host, finishing at its first poll
// unless told otherwise.
std::vector<std::string> UsbSimOptions(const std::vector<std::string>& faults, const char* installPolls = "0")
{
    std::vector<std::string> options{"--install-polls", installPolls};
    options.insert(options.end(), faults.begin(), faults.end());
    return options;
}

const char kNoUsbPrinter[] =
    "Cannot find a printer.\nConnect USB cable with PC and printer or turn on main power switch.\n";

struct UsbCase {
    const char* name;
    std::vector<std::string> faults;
    int exitCode;
    const char* outcome;
    std::string message;
    bool imageSent;
    std::string systemError = ""; // as in Case
};

void PrintTo(const UsbCase& row, std::ostream* out)
{
    *out << row.name;
}

class TallowctlAgainstUsbSim : public ::testing::TestWithParam<UsbCase> {};

TEST_P(TallowctlAgainstUsbSim, EndsWithItsExitCodeMessageAndImage)
{
    const UsbCase& row = GetParam();
    testsupport::ScratchFolder folder;
    PrinterSimProcess sim(testsupport::UsbPrinter{folder.Path() / "host"}, UsbSimOptions(row.faults));
    ASSERT_TRUE(sim.Ready()) << sim.Log();

    Tallowctl tool(folder.Path(), {"--port-type", "USB", "--json", "install"}, {sim.HostVariable()});
    const int exitCode = tool.Wait();

    EXPECT_EQ(exitCode, row.exitCode) << tool.Err();
    const std::optional<Json> json = testsupport::ParseJson(tool.Out());
    ASSERT_TRUE(json) << "standard output is not exactly one JSON object: " << tool.Out();
    ExpectMessageAndReason(tool.Err(), row.message, row.systemError, *json);
    EXPECT_EQ(json->at("outcome").get<std::string>(), row.outcome);
    EXPECT_EQ(json->at("exit_code").get<double>(), row.exitCode);
    EXPECT_EQ(json->at("port_type").get<std::string>(), "USB");

    const std::vector<RecordLine> record = sim.Record();
    const std::vector<RecordLine> images = EventsOf(record, "image");
    if (!row.imageSent) {
        EXPECT_TRUE(images.empty());
        return;
    }
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Get("sha256"), testsupport::RawFirmwareSha256())
        << "the printer got the payload unchanged";
    EXPECT_EQ(images[0].Get("verdict"), "accepted");
    if (!row.faults.empty())
        return;
    // The entry's three messages and the image, every write at most 4096
    // bytes and only the image's last one shorter.
    std::vector<double> sizes;
    for (const RecordLine& write : EventsOf(record, "usb-write"))
        sizes.push_back(write.Int("size"));
    ASSERT_GE(sizes.size(), 4u);
    EXPECT_EQ(sizes[0], 510);
    EXPECT_EQ(sizes[1], 12);
    EXPECT_EQ(sizes[2], 21);
    const double imageSize = images[0].Int("size");
    double total = 0;
    for (std::size_t i = 3; i < sizes.size(); ++i) {
        total += sizes[i];
        if (i + 1 < sizes.size())
            EXPECT_EQ(sizes[i], 4096) << "write " << i;
        else
            EXPECT_LE(sizes[i], 4096);
    }
    EXPECT_EQ(total, imageSize);
}

INSTANTIATE_TEST_SUITE_P(
    DirectUsb, TallowctlAgainstUsbSim,
    ::testing::Values(
        UsbCase{"Installs", {}, 0, "installed", kInstalled, true},
        UsbCase{"ShortWritesCompleted", {"--short-writes", "1000"}, 0, "installed", kInstalled, true},
        UsbCase{"UpToDate", {"--version", "1.20"}, 6, "up_to_date",
                "Current version is 1.20. \nInstallation is not necessary.\n", false},
        UsbCase{"WrongModel", {"--model", "QR-500"}, 4, "wrong_model",
                "This installer doesn't support QR-500.\nDownload a proper installer for your printer.\n", false},
        UsbCase{"DeviceAbsent", {"--device-gone"}, 4, "printer_not_found", kNoUsbPrinter, false},
        UsbCase{"SharingRefused", {"--device-busy"}, 4, "printer_not_found", kNoUsbPrinter, false,
                R"(\\\\\?\\USB#VID_1D6F&PID_0A02#[^:]*: CreateFile: EBUSY \(Device or resource busy\))"},
        UsbCase{"WriteFailsMidImage", {"--write-fail-after", "100000"}, 4, "send_failed", kSendFailed, false,
                R"(.*: WriteFile: EIO \(Input/output error\))"}),
    [](const ::testing::TestParamInfo<UsbCase>& info) { return std::string(info.param.name); });

// A USB printer that stops taking the image part-way: the device waits are
// under tallowctl's stall limit like a network connection's, so the run
// fails when the limit passes instead of waiting for ever.
TEST(TallowctlUsbStall, APrinterThatStopsTakingTheImageFailsTheRunAtTheStallLimit)
{
    testsupport::ScratchFolder folder;
    PrinterSimProcess sim(testsupport::UsbPrinter{folder.Path() / "host"},
                          UsbSimOptions({"--stall-write-after", "100000"}));
    ASSERT_TRUE(sim.Ready()) << sim.Log();

    Tallowctl tool(folder.Path(), {"--port-type", "USB", "--stall-timeout", "2", "--json", "install"},
                   {sim.HostVariable()});
    EXPECT_EQ(tool.Wait(), 4) << tool.Err();
    const std::optional<Json> json = testsupport::ParseJson(tool.Out());
    ASSERT_TRUE(json) << tool.Out();
    ExpectMessageAndReason(tool.Err(), kSendFailed, R"(.*WriteFile: ETIMEDOUT \(Connection timed out\))", *json);
    EXPECT_EQ(json->at("outcome").get<std::string>(), "send_failed");
    EXPECT_TRUE(EventsOf(sim.Record(), "image").empty()) << "a broken-off image is no image";
}

// What is in the library's place in the temporary folder before the run.
enum class Planted { Nothing, LinkElsewhere, OwnFileNotALibrary };

struct DllUsbCase {
    const char* name;
    std::vector<std::string> faults;
    Planted planted;
    int exitCode;
    const char* outcome;
    std::string message;
    bool imageSent;
    // The printer's queue renamed by its user: the library still finds the
    // printer by its driver, but the image goes to the queue "Corvex KX-70".
    bool queueRenamed = false;
};

void PrintTo(const DllUsbCase& row, std::ostream* out)
{
    *out << row.name;
}

class TallowctlAgainstDllUsbSim : public ::testing::TestWithParam<DllUsbCase> {};

TEST_P(TallowctlAgainstDllUsbSim, EndsWithItsExitCodeMessageAndImage)
{
    const DllUsbCase& row = GetParam();
    testsupport::ScratchFolder folder;
    // The library goes to a private temporary folder of this run alone.
    const fs::path runtime = folder.Path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path library = runtime / "KX70CTR110.DLL";
    const fs::path elsewhere = folder.Path() / "elsewhere";
    switch (row.planted) {
    case Planted::Nothing:
        break;
    case Planted::LinkElsewhere:
        std::ofstream(elsewhere) << "not ours to run";
        fs::create_symlink(elsewhere, library);
        break;
    case Planted::OwnFileNotALibrary:
        std::ofstream(library) << "left by an earlier run";
        fs::permissions(library, fs::perms::owner_read | fs::perms::owner_write);
        break;
    }

    // The simulator's link objects are per-user names: a runtime folder of
    // this row's own keeps them apart from the rows running beside it.
    testsupport::ScopedRuntimeDir simRuntime;
    PrinterSimProcess sim(testsupport::UsbPrinter{folder.Path() / "host", "DLL_USB"}, UsbSimOptions(row.faults, "1"));
    ASSERT_TRUE(sim.Ready()) << sim.Log();
    if (row.queueRenamed) {
        const fs::path registry = folder.Path() / "host" / "registry" / "dllusb-SIM0001.reg";
        std::string text = testsupport::ReadFile(registry);
        const std::string from = "\\Printers\\Corvex KX-70]";
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, from.size(), "\\Printers\\Office KX-70]");
        std::ofstream(registry, std::ios::trunc) << text;
    }
    Tallowctl tool(folder.Path(), {"--port-type", "DLL_USB", "--json", "install"},
                   {sim.HostVariable(), "XDG_RUNTIME_DIR=" + runtime.string()});
    const int exitCode = tool.Wait();

    EXPECT_EQ(exitCode, row.exitCode) << tool.Err();
    EXPECT_EQ(tool.Err(), row.message);
    const std::optional<Json> json = testsupport::ParseJson(tool.Out());
    ASSERT_TRUE(json) << "standard output is not exactly one JSON object: " << tool.Out();
    EXPECT_EQ(json->at("outcome").get<std::string>(), row.outcome);
    EXPECT_EQ(json->at("exit_code").get<double>(), row.exitCode);
    EXPECT_EQ(json->at("port_type").get<std::string>(), "DLL_USB");
    if (row.planted == Planted::LinkElsewhere) {
        EXPECT_EQ(testsupport::ReadFile(elsewhere), "not ours to run") << "the link's target is left alone";
    }
    if (row.planted == Planted::OwnFileNotALibrary) {
        EXPECT_FALSE(fs::exists(library)) << "replaced, then deleted after the last operation";
    }

    const std::vector<RecordLine> record = sim.Record();
    const std::vector<RecordLine> images = EventsOf(record, "image");
    if (!row.imageSent) {
        EXPECT_TRUE(images.empty());
        return;
    }
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Get("sha256"), testsupport::RawFirmwareSha256())
        << "the printer got the payload unchanged";
    EXPECT_EQ(images[0].Get("verdict"), "accepted");
    // One raw job on the queue's port, as the spooler started it.
    const std::vector<RecordLine> starts = EventsOf(record, "dll-port-job-start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Get("document"), "firmware");
    EXPECT_EQ(starts[0].Get("datatype"), "RAW");
    EXPECT_FALSE(fs::exists(library)) << "the last operation deleted the library";
}

const std::string kDllInstalled = "The installation of firmware was successful.\n";

INSTANTIATE_TEST_SUITE_P(
    ControllerLibrary, TallowctlAgainstDllUsbSim,
    ::testing::Values(
        DllUsbCase{"Installs", {}, Planted::Nothing, 0, "installed", kDllInstalled, true},
        DllUsbCase{"UpToDate", {"--version", "1.20"}, Planted::Nothing, 6, "up_to_date",
                   "Current version is 1.20. \nInstallation is not necessary.\n", false},
        DllUsbCase{"WrongModel", {"--model", "QR-500"}, Planted::Nothing, 4, "wrong_model",
                   "This installer doesn't support QR-500.\nDownload a proper installer for your printer.\n",
                   false},
        DllUsbCase{"NotReady", {"--not-ready"}, Planted::Nothing, 4, "not_ready", "Turn off SUB power switch.\n",
                   false},
        DllUsbCase{"ModeNeverReported", {"--mode-never-reported"}, Planted::Nothing, 4, "send_failed", kSendFailed,
                   false},
        // The library answers only false; the reason comes after the message.
        DllUsbCase{"BusyInAnotherProcess", {"--device-busy"}, Planted::Nothing, 4, "printer_not_found",
                   std::string(kNoUsbPrinter) + "tallowctl: \\\\?\\USB#VID_1D6F&PID_0A02#SIM0001#"
                                   "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}: CreateFile: EBUSY (Device or resource busy)\n",
                   false},
        // Only the user's own regular file is reused: a link in the
        // library's place is replaced by the resource's bytes ...
        DllUsbCase{"PlantedLinkReplaced", {}, Planted::LinkElsewhere, 0, "installed", kDllInstalled, true},
        // ... and so is a file of our own that is not this build's library
        // (a leftover of another build, a damaged copy): never loaded.
        DllUsbCase{"LeftoverReplaced", {}, Planted::OwnFileNotALibrary, 0, "installed", kDllInstalled, true},
        DllUsbCase{"QueueMissing", {}, Planted::Nothing, 4, "send_failed", kSendFailed, false, true}),
    [](const ::testing::TestParamInfo<DllUsbCase>& info) { return std::string(info.param.name); });

// The controller library's printer hangs in the middle of the library's
// exchange: the library's own device waits are under tallowctl's stall
// limit too, so the check gives up when it passes instead of for ever.
TEST(TallowctlDllUsbStall, APrinterThatHangsInTheLibrarysExchangeFailsTheCheckAtTheStallLimit)
{
    testsupport::ScratchFolder folder;
    const fs::path runtime = folder.Path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    testsupport::ScopedRuntimeDir simRuntime;
    PrinterSimProcess sim(testsupport::UsbPrinter{folder.Path() / "host", "DLL_USB"},
                          UsbSimOptions({"--stall-request", "2"}));
    ASSERT_TRUE(sim.Ready()) << sim.Log();

    Tallowctl tool(folder.Path(), {"--port-type", "DLL_USB", "--stall-timeout", "2", "--json", "install"},
                   {sim.HostVariable(), "XDG_RUNTIME_DIR=" + runtime.string()});
    EXPECT_EQ(tool.Wait(), 4) << tool.Err();
    EXPECT_EQ(tool.Err(), kNoUsbPrinter);
    const std::optional<Json> json = testsupport::ParseJson(tool.Out());
    ASSERT_TRUE(json) << tool.Out();
    EXPECT_EQ(json->at("outcome").get<std::string>(), "printer_not_found");
    const std::vector<RecordLine> faults = EventsOf(sim.Record(), "fault");
    ASSERT_EQ(faults.size(), 1u) << "the library reached the request that hangs";
    EXPECT_EQ(faults[0].Get("fault"), "stall-request");
    EXPECT_TRUE(EventsOf(sim.Record(), "image").empty());
}

TEST(TallowctlArguments, RefusedWithExitCode3BeforeAnyPrinterIsAsked)
{
    struct Row {
        std::vector<std::string> args;
        bool json;
    };
    const Row rows[] = {
        {{"--port-type", "Ethernet2", "install"}, false},
        {{"--port-type", "Ethernet2", "--address", "10.0.0", "--json", "install"}, true},
        {{"--port-type", "USB", "--address", "10.0.0.1", "status"}, false},
        {{"upgrade"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back());
        testsupport::ScratchFolder folder;
        Tallowctl tool(folder.Path(), row.args);
        EXPECT_EQ(tool.Wait(), 3);
        // The reason, then one usage line and where to read more: not the
        // whole help page, which would bury the reason.
        EXPECT_TRUE(tool.Err().ends_with("\nUsage: tallowctl [OPTION]... status|check|install|history|discover "
                                         "[RANGE]...\n"
                                         "Try 'tallowctl --help' for the options.\n"))
            << tool.Err();
        EXPECT_EQ(tool.Err().find("--stall-timeout"), std::string::npos) << tool.Err();
        if (row.json) {
            const std::optional<Json> json = testsupport::ParseJson(tool.Out());
            ASSERT_TRUE(json) << tool.Out();
            EXPECT_EQ(json->at("outcome").get<std::string>(), "bad_arguments");
        } else {
            EXPECT_EQ(tool.Out(), "");
        }
    }
}

// An inventory that cannot be used is refused with the file and the reason,
// never with its bytes, and no printer runs.
TEST(TallowctlArguments, AnUnusableInventoryIsRefusedWithItsReason)
{
    testsupport::ScratchFolder folder;
    const fs::path program = folder.Path() / "printers.bin";
    std::ofstream(program, std::ios::binary) << std::string("\x7F" "ELF\x02\x01\x01\0", 8);
    struct Row {
        const char* name;
        std::string path;
        std::string error;
    };
    const Row rows[] = {
        {"folder", folder.Path().string(), folder.Path().string() + ": cannot be read: open: EISDIR (Is a directory)"},
        {"program", program.string(), program.string() + ":1: not text: a control character (byte 0x7F) in column 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Tallowctl tool(folder.Path(), {"--port-type", "Ethernet1", "--inventory", row.path, "--json", "check"}, {},
                       row.name);
        EXPECT_EQ(tool.Wait(), 3);
        EXPECT_EQ(tool.Err(), "tallowctl: " + row.error + "\n");
        const std::optional<Json> json = testsupport::ParseJson(tool.Out());
        ASSERT_TRUE(json) << tool.Out();
        EXPECT_EQ(json->at("outcome").get<std::string>(), "bad_arguments");
        EXPECT_EQ(json->at("error").get<std::string>(), row.error);
    }
}

} // namespace
