// What a fleet run makes of each child's report and end: the printer's
// outcome and exit code, its line and JSON line, and the fleet's exit code.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/FleetReport.h"
#include "cli/FleetRunner.h"
#include "ports/PortType.h"
#include "tests/support/Json.h"

namespace {

using namespace std::chrono_literals;

FleetPrinter Printer(const char* address = "10.0.0.7", const char* name = "")
{
    FleetPrinter printer;
    printer.portType = PORT_TYPE_ETHERNET1;
    printer.address = address;
    printer.name = name;
    return printer;
}

// A complete install report as a child writes it. It is both fed in through the channel and
// expected back from WriteRunReport, so the writer must reproduce its member order and spelling
// exactly.
const char kInstalledJson[] =
    R"({"command":"install","outcome":"installed","exit_code":0,"port_type":"Ethernet1","address":"10.0.0.7",)"
    R"("checks":{"printer":"CHECK_OK","ready":"CHECK_OK","last_poll":"CHECK_OK"},"before":{"model":"KX-70","version":"1.10"},)"
    R"("after":{"model":"KX-70","version":"1.20"},"cancelled":null,"bytes_sent":524288,"bytes_total":524288,)"
    R"("polls":3,"max_polls":36,"elapsed_ms":21000})";

// The channel of a child that reported `steps` and then, unless it is
// empty, the object `json`.
ChannelReader Channel(const std::string& json, std::vector<std::string> steps = {})
{
    // The channel text is one JSON object per line: first the progress objects, then the report
    // wrapped as {"report":...}.
    std::string text;
    for (const std::string& step : steps)
        text += R"({"progress":")" + step + "\"}\n";
    if (!json.empty())
        text += R"({"report":)" + json + "}\n";
    ChannelReader channel;
    channel.Read(text);
    return channel;
}

TEST(FleetReport, ReadsTheChildsOutcomeAndKeepsItsObject)
{
    // The arguments are the printer, its channel, the child's stderr text, its exit as a signal
    // flag plus a code, and the deadline if one was hit. The message is the stderr text with
    // newlines joined into spaces and the trailing newline dropped. Progress steps never become
    // the message.
    const PrinterReport report =
        ReportOfChild(Printer(), Channel(kInstalledJson, {"entering update mode"}),
                      "The installation of firmware\nwas successful.\n", platform::ChildExit{false, 0}, std::nullopt);
    EXPECT_EQ(report.outcome, "installed");
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_EQ(report.message, "The installation of firmware was successful.") << "progress is not the message";
    ASSERT_TRUE(report.result);
    // The kept result writes back byte for byte as the object that arrived.
    EXPECT_EQ(WriteRunReport(*report.result), kInstalledJson);

    // ReportJson puts the fleet's own members first and nests the child's whole object under
    // "result".
    const std::optional<testsupport::Json> json = testsupport::ParseJson(ReportJson(report));
    ASSERT_TRUE(json) << ReportJson(report);
    EXPECT_EQ(json->at("address").get<std::string>(), "10.0.0.7");
    EXPECT_TRUE(json->at("name").is_null());
    EXPECT_EQ(json->at("port_type").get<std::string>(), "Ethernet1");
    EXPECT_EQ(json->at("outcome").get<std::string>(), "installed");
    EXPECT_EQ(json->at("exit_code").get<double>(), 0);
    EXPECT_EQ(json->at("result").at("checks").at("printer").get<std::string>(), "CHECK_OK");
    // A line is the address, the port type, the outcome and the message, with ": " between the
    // latter parts.
    EXPECT_EQ(ReportLine(report), "10.0.0.7 Ethernet1: installed: The installation of firmware was successful.");
}

// A fleet check or status query is run to see each printer: its line says
// what the printer reported, with the printer's control characters shown,
// never sent to the terminal.
TEST(FleetReport, ACheckOrStatusLineSaysWhatThePrinterReported)
{
    struct Row {
        const char* name;
        std::string out;
        std::string err;
        int exitCode;
        std::string line;
    };
    // A check line gives model, version and the ready check from the report, then the stderr
    // message when there is one; when the model is null these details are left out. A status line
    // gives the text with its JSON escapes undone, and control characters are written as \xHH, so
    // ESC becomes \x1B and newline becomes \x0A. An install line gives only its message.
    const Row rows[] = {
        {"a check that passed",
         R"({"command":"check","outcome":"ok","exit_code":0,"port_type":"Ethernet1","address":"10.0.0.7",)"
         R"("checks":{"printer":"CHECK_OK","ready":"CHECK_OK"},)"
         R"("printer":{"model":"KX-70","version":"1.10"},"firmware":{"version":"1.20"}})",
         "", 0, "10.0.0.7 Ethernet1: ok: model KX-70, version 1.10, ready CHECK_OK"},
        {"a printer that is not ready",
         R"({"command":"check","outcome":"not_ready","exit_code":4,"port_type":"Ethernet1","address":"10.0.0.7",)"
         R"("checks":{"printer":"CHECK_OK","ready":"CHECK_NOT_READY"},"printer":{"model":"KX-70","version":"1.10"},)"
         R"("firmware":{"version":"1.20"}})",
         "Turn off SUB power switch.\n", 4,
         "10.0.0.7 Ethernet1: not_ready: model KX-70, version 1.10, ready CHECK_NOT_READY: Turn off SUB power "
         "switch."},
        {"no printer: nothing reported",
         R"({"command":"check","outcome":"printer_not_found","exit_code":4,"port_type":"Ethernet1",)"
         R"("address":"10.0.0.7","checks":{"printer":"CHECK_NO_REPLY","ready":null},)"
         R"("printer":{"model":null,"version":null},"firmware":{"version":"1.20"}})",
         "Cannot find a printer.\n", 4, "10.0.0.7 Ethernet1: printer_not_found: Cannot find a printer."},
        {"a status text with escapes and control characters",
         R"({"command":"status","outcome":"ok","exit_code":0,"port_type":"Ethernet1","address":"10.0.0.7",)"
         R"("status":"MDL:K\"X\\70;\u001b[2J\nNAME:Cafe;"})",
         "", 0, "10.0.0.7 Ethernet1: ok: status MDL:K\"X\\70;\\x1B[2J\\x0ANAME:Cafe;"},
        {"an install says it in its message",
         kInstalledJson, "The installation of firmware was successful.\n", 0,
         "10.0.0.7 Ethernet1: installed: The installation of firmware was successful."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PrinterReport report =
            ReportOfChild(Printer(), Channel(row.out), row.err, platform::ChildExit{false, row.exitCode}, std::nullopt);
        EXPECT_EQ(ReportLine(report), row.line);
    }
}

// Every failure here has exit code 4, whatever code the child itself ended with.
TEST(FleetReport, ADeadlineACrashOrNoResultIsAFailure)
{
    struct Row {
        const char* name;
        std::string out;
        std::vector<std::string> steps;
        std::string err;
        platform::ChildExit exit;
        std::optional<std::chrono::seconds> deadline;
        const char* outcome;
        std::string message;
        bool keepsResult = false; // the child's object is passed on only when it is one
    };
    // With a deadline the outcome is "deadline", whatever the child reported. The message gives
    // the deadline in seconds, adds the last progress step after "at:" and the stderr after "it
    // said:". Without a deadline, a signal or a missing, truncated or top-level-outcome-less
    // object is "crashed", naming the signal or the exit code.
    const Row rows[] = {
        {"ended at its deadline, whatever it said", R"({"outcome":"cancelled","exit_code":1})", {}, "Stopping.\n",
         {false, 1}, 15s, "deadline", "tallowctl: ended after the deadline of 15 s; it said: Stopping.", true},
        {"killed at its deadline", "", {}, "", {true, 9}, 15s, "deadline",
         "tallowctl: ended after the deadline of 15 s"},
        {"killed in the middle of its send", "",
         {"entering update mode", "sending firmware: 1000 of 524288 bytes"}, "", {true, 9}, 15s, "deadline",
         "tallowctl: ended after the deadline of 15 s, at: sending firmware: 1000 of 524288 bytes"},
        {"ended by a signal", "", {}, "boom\n", {true, 11}, std::nullopt, "crashed",
         "tallowctl: the printer's run ended by signal 11; it said: boom"},
        {"no object", "", {}, "", {false, 4}, std::nullopt, "crashed",
         "tallowctl: the printer's run ended with exit code 4 and no result"},
        {"half an object", R"({"outcome":"ins)", {}, "", {false, 0}, std::nullopt, "crashed",
         "tallowctl: the printer's run ended with exit code 0 and no result"},
        {"an outcome only inside another member", R"({"before":{"outcome":"installed"}})", {}, "", {false, 0},
         std::nullopt, "crashed", "tallowctl: the printer's run ended with exit code 0 and no result"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PrinterReport report =
            ReportOfChild(Printer(), Channel(row.out, row.steps), row.err, row.exit, row.deadline);
        EXPECT_EQ(report.outcome, row.outcome);
        EXPECT_EQ(report.exitCode, 4);
        EXPECT_EQ(report.message, row.message);
        EXPECT_EQ(report.result.has_value(), row.keepsResult);
        // The report must stay valid JSON even when no child object was kept.
        EXPECT_TRUE(testsupport::ParseJson(ReportJson(report))) << ReportJson(report);
    }
}

TEST(FleetReport, FleetExitCodeIsFailureIfAnyFailed)
{
    struct Row {
        std::vector<int> codes;
        ExitCode fleet;
    };
    // Codes 0 and 6 both count as success. Any 3, 4 or 5 makes the fleet Failed. A 1 among
    // successes gives Cancelled, but a failure outranks a cancel, so 1 with 4 is Failed.
    const Row rows[] = {
        {{0, 0, 6}, ExitCode::Success},     {{6}, ExitCode::Success},
        {{0, 4, 0}, ExitCode::Failed},      {{0, 5}, ExitCode::Failed},
        {{1, 0}, ExitCode::Cancelled},      {{1, 4}, ExitCode::Failed},
        {{3}, ExitCode::Failed},
    };
    for (const Row& row : rows) {
        std::vector<PrinterReport> reports;
        for (int code : row.codes)
            reports.push_back(ReportNotStarted(Printer(), "x", static_cast<ExitCode>(code), ""));
        EXPECT_EQ(FleetExitCode(reports), row.fleet) << ::testing::PrintToString(row.codes);
    }
}

TEST(FleetReport, TheSummaryCountsTheOutcomes)
{
    const auto reports = [](std::vector<const char*> outcomes) {
        std::vector<PrinterReport> made;
        for (const char* outcome : outcomes)
            made.push_back(ReportNotStarted(Printer(), outcome, ExitCode::Success, ""));
        return made;
    };
    // One printer takes the singular form, and each outcome is listed with its count.
    EXPECT_EQ(SummaryLine(reports({"installed"})), "tallowctl: 1 printer: 1 installed");
    EXPECT_EQ(SummaryLine(reports({"not_ready", "installed", "installed"})),
              "tallowctl: 3 printers: 2 installed, 1 not_ready");
}

// Each printer of a fleet runs with the limits the fleet was given: a
// child that fell back to the defaults would give up on a slow printer the
// user allowed for.
TEST(FleetRunner, EachPrinterRunsWithTheFleetsLimits)
{
    // Only the limits are set, so every argument beyond the printer's own must come from them.
    Options options;
    options.command = Command::Check;
    options.stallTimeout = 90s;
    options.snmpTimeout = 1500ms;
    const std::vector<std::string> args = ChildArguments("/usr/bin/tallowctl", options, Printer("10.0.0.9"));
    // The stall timeout is passed in seconds (90 s becomes "90") and the SNMP timeout in
    // milliseconds ("1500"). Report descriptor 3 carries the channel, and the command comes last.
    const std::vector<std::string> expected{"/usr/bin/tallowctl", "--port-type",    "Ethernet1", "--address",
                                            "10.0.0.9",           "--stall-timeout", "90",        "--snmp-timeout",
                                            "1500",               "--json",          "--report-fd",   "3",
                                            "check"};
    EXPECT_EQ(args, expected);

    // With a results folder, the run keeps its result there itself.
    std::vector<std::string> keeping = expected;
    // Inserting before end() - 1 places the result file ahead of the command, which must stay the
    // last argument.
    keeping.insert(keeping.end() - 1, {"--result-file", "/r/10.0.0.9.json"});
    EXPECT_EQ(ChildArguments("/usr/bin/tallowctl", options, Printer("10.0.0.9"), "/r/10.0.0.9.json"), keeping);
}

// The results folder's name sorts as the fleets started, and each printer's
// file is named by what tells it apart in the fleet.
TEST(FleetRunner, ResultsAreNamedByTimeAndPrinter)
{
    using namespace std::chrono;
    const sys_days leapDay = year{2024} / February / 29;
    // The name is compact UTC with zero-padded fields. Milliseconds are dropped, not rounded, so
    // 999 ms do not carry into the next second or day.
    EXPECT_EQ(ResultsFolderName(leapDay + 23h + 59min + 59s + 999ms), "20240229T235959Z");
    EXPECT_EQ(ResultsFolderName(sys_days{year{2025} / January / 2} + 3h + 4min + 5s), "20250102T030405Z");
    // Results sit under tallowctl/fleet inside the given state folder.
    EXPECT_EQ(ResultsParent("/home/u/.local/state"), "/home/u/.local/state/tallowctl/fleet");

    // The file is named by the address when there is one, and by the port type's name otherwise.
    EXPECT_EQ(ResultFileName(Printer("192.0.2.10")), "192.0.2.10.json");
    FleetPrinter usb;
    usb.portType = PORT_TYPE_USB;
    EXPECT_EQ(ResultFileName(usb), "USB.json");
}

} // namespace
