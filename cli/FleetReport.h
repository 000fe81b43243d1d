#pragma once
// What one printer of a fleet run came to, from its child's report and end,
// and how it is told: a line for a person, a JSON line for a script, and
// the fleet's exit code.

#include "update/ToolExitCode.h"
#include "cli/Inventory.h"
#include "cli/ReportChannel.h"
#include "cli/RunReport.h"
#include "platform/process/ChildProcess.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PrinterReport {
    FleetPrinter printer;
    std::string outcome;  // the child's own, or "deadline", "crashed", "not_started"
    int exitCode = static_cast<int>(ExitCode::Failed);
    std::string message;  // what the child said on standard error, on one line
    std::optional<RunReport> result; // the child's own report; none when it sent none
};

// What a finished child's run came to, from what its channel held and
// what it said on standard error. `deadline` is set when the runner ended
// the child because its deadline passed.
PrinterReport ReportOfChild(const FleetPrinter& printer, const ChannelReader& channel, std::string_view err,
                            const platform::ChildExit& exit, std::optional<std::chrono::seconds> deadline);

// A printer that never ran: stopped on request before its turn, or its
// child could not be started.
PrinterReport ReportNotStarted(const FleetPrinter& printer, std::string outcome, ExitCode exitCode,
                               std::string message);

// "127.0.0.5 Ethernet1" or "127.0.0.5 Ethernet1 (office-3)".
std::string PrinterLabel(const FleetPrinter& printer);

// "127.0.0.5 Ethernet1: installed: The installation of firmware was successful."
// A check's line also says what the printer reported ("127.0.0.5 Ethernet1:
// ok: model KX-70, version 1.10, ready CHECK_OK"), a status query's the text
// ("...: ok: status MDL:KX-70;VER:1.10;"), control characters escaped.
std::string ReportLine(const PrinterReport& report);

// One JSON object on one line: address, name, port_type, outcome,
// exit_code, message and the child's own object as "result", as it
// wrote it.
std::string ReportJson(const PrinterReport& report);

// "tallowctl: 3 printers: 2 installed, 1 not_ready", the outcomes in
// alphabetical order: the last line of a run without --json.
std::string SummaryLine(const std::vector<PrinterReport>& reports);

// 0 when every printer ended well (installed, up to date; for check and
// status, read); 4 when any failed; else 1 when any was stopped on request.
ExitCode FleetExitCode(const std::vector<PrinterReport>& reports);
