/*
 * Builds what one printer of a fleet run came to and tells it. ReportOfChild and ReportNotStarted
 * each make a PrinterReport. ReportLine and ReportJson turn a report into a line for a person or a
 * JSON line for a script. SummaryLine and FleetExitCode fold all the reports into the run's last
 * line and its exit code. The helpers in the anonymous namespace put standard error on one line,
 * escape control characters in printer text, and pull out what a check or status query found.
 */
#include "cli/FleetReport.h"

#include "cli/Arguments.h"
#include "cli/Json.h"
#include "platform/text/Text.h"

#include <cwchar>
#include <iterator>
#include <map>
#include <sstream>
#include <variant>

namespace {

// What the child said on standard error, on one line: the installer's
// messages break lines where its window did.
std::string MessageOf(std::string_view err)
{
    // Reading with >> splits on any whitespace, so line breaks, tabs and runs of spaces each
    // become one space, and leading and trailing whitespace is dropped. For example "Error:\n
    // cable\tout\n" becomes "Error: cable out", and empty or all-blank input gives "".
    std::string message;
    std::string word;
    std::istringstream words{std::string(err)};
    while (words >> word) {
        if (!message.empty())
            message += ' ';
        message += word;
    }
    return message;
}

// Printer-supplied text for a line on a terminal: control characters (an
// escape sequence, a line break) as \xHH, so the printer cannot redraw the
// screen or forge a line of its own.
std::wstring Printable(std::wstring_view text)
{
    std::wstring shown;
    for (const wchar_t ch : text) {
        // Covers C0 controls, DEL and C1 controls. For example ESC (0x1B) is shown as the four
        // characters \x1B. In this branch ch is below 0xA0, so the result always has two hex
        // digits and fits the 8-character buffer.
        if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) {
            wchar_t escaped[8];
            std::swprintf(escaped, std::size(escaped), L"\\x%02X", static_cast<unsigned>(ch));
            shown += escaped;
        } else {
            shown += ch;
        }
    }
    return shown;
}

// What a check or a status query found out, from the child's report: a
// fleet check is run to see each printer's model, version and readiness,
// not a column of "ok".
std::string FactsOf(const std::optional<RunReport>& result)
{
    std::vector<std::wstring> facts;
    auto add = [&facts](std::wstring_view name, const std::optional<std::wstring>& value) {
        if (value && !value->empty())
            facts.push_back(std::wstring(name) + L" " + Printable(*value));
    };
    // No report from the child means no facts, so ReportLine adds no facts part.
    if (!result)
        return {};
    // Only the CheckFacts and StatusFacts alternatives give facts; any other alternative yields an
    // empty string.
    if (const auto* check = std::get_if<CheckFacts>(&result->facts)) {
        add(L"model", check->printer.model);
        add(L"version", check->printer.version);
        // readyCheck is narrow text, so it is widened first and then escaped like the other
        // values.
        if (check->readyCheck)
            add(L"ready", platform::AnsiToWide(*check->readyCheck));
    } else if (const auto* status = std::get_if<StatusFacts>(&result->facts)) {
        add(L"status", status->status);
    }
    // Empty values were dropped by add, so with only a model KX-70 and a version 1.10 this gives
    // "model KX-70, version 1.10".
    std::wstring joined;
    for (const std::wstring& fact : facts)
        joined += (joined.empty() ? L"" : L", ") + fact;
    return platform::WideToAnsi(joined);
}

} // namespace

// The deadline case is checked before the crash case: a child ended by its deadline is usually
// signalled and may have sent no result, yet it is reported as "deadline". report.result is filled
// before either case, so whatever the child did send is kept.
PrinterReport ReportOfChild(const FleetPrinter& printer, const ChannelReader& channel, std::string_view err,
                            const platform::ChildExit& exit, std::optional<std::chrono::seconds> deadline)
{
    PrinterReport report;
    report.printer = printer;
    report.message = MessageOf(err);
    report.result = channel.Report();
    if (deadline) {
        report.outcome = "deadline";
        report.exitCode = static_cast<int>(ExitCode::Failed);
        std::string said = "tallowctl: ended after the deadline of " + std::to_string(deadline->count()) + " s";
        // A run killed in the middle of its send leaves no result: its last
        // step is all that tells how far the image got.
        if (!channel.Progress().empty())
            said += ", at: " + channel.Progress();
        // With a deadline of 600 and a last step P, this gives "tallowctl: ended after the
        // deadline of 600 s, at: P", followed by "; it said: " and the child's own words when
        // there are any.
        report.message = report.message.empty() ? said : said + "; it said: " + report.message;
        return report;
    }
    // A run that exited normally but sent no report counts as crashed too. For a signalled run,
    // exit.code is printed as the signal's number.
    if (exit.signalled || !report.result) {
        report.outcome = "crashed";
        report.exitCode = static_cast<int>(ExitCode::Failed);
        const std::string said = exit.signalled ? "tallowctl: the printer's run ended by signal " +
                                                      std::to_string(exit.code)
                                                : "tallowctl: the printer's run ended with exit code " +
                                                      std::to_string(exit.code) + " and no result";
        report.message = report.message.empty() ? said : said + "; it said: " + report.message;
        return report;
    }
    // Only a child that ended on its own with a report supplies its own outcome and exit code.
    report.outcome = report.result->outcome;
    report.exitCode = exit.code;
    return report;
}

// No result is set, so the JSON "result" is null and the line has no facts.
PrinterReport ReportNotStarted(const FleetPrinter& printer, std::string outcome, ExitCode exitCode,
                               std::string message)
{
    PrinterReport report;
    report.printer = printer;
    report.outcome = std::move(outcome);
    report.exitCode = static_cast<int>(exitCode);
    report.message = std::move(message);
    return report;
}

std::string PrinterLabel(const FleetPrinter& printer)
{
    // A printer without an address, such as the lone USB-family printer that FleetPrinters makes,
    // is shown as "-".
    std::string label = printer.address.empty() ? std::string("-") : printer.address;
    label += ' ';
    label += PortTypeText(printer.portType);
    if (!printer.name.empty())
        label += " (" + printer.name + ")";
    return label;
}

std::string ReportLine(const PrinterReport& report)
{
    std::string line = PrinterLabel(report.printer) + ": " + report.outcome;
    if (const std::string facts = FactsOf(report.result); !facts.empty())
        line += ": " + facts;
    if (!report.message.empty())
        line += ": " + report.message;
    return line;
}

std::string ReportJson(const PrinterReport& report)
{
    JsonObject json;
    // An empty address or name is written as JSON null, not as "".
    if (report.printer.address.empty())
        json.Null("address");
    else
        json.Text("address", report.printer.address);
    if (report.printer.name.empty())
        json.Null("name");
    else
        json.Text("name", report.printer.name);
    json.Text("port_type", PortTypeText(report.printer.portType));
    json.Text("outcome", report.outcome);
    json.Number("exit_code", report.exitCode);
    // The child wrote in the locale's encoding, which is this process's too.
    json.Text("message", std::wstring_view(platform::AnsiToWide(report.message)));
    // The child's report is written again by WriteRunReport and inserted as raw JSON, not quoted
    // as text.
    if (report.result)
        json.Raw("result", WriteRunReport(*report.result));
    else
        json.Null("result");
    return json.Str();
}

std::string SummaryLine(const std::vector<PrinterReport>& reports)
{
    // std::map keeps the outcomes in alphabetical order. For example installed, not_ready,
    // installed gives "tallowctl: 3 printers: 2 installed, 1 not_ready"; no reports gives
    // "tallowctl: 0 printers:".
    std::map<std::string, int> counts;
    for (const PrinterReport& report : reports)
        ++counts[report.outcome];
    std::string line =
        "tallowctl: " + std::to_string(reports.size()) + (reports.size() == 1 ? " printer:" : " printers:");
    bool first = true;
    for (const auto& [outcome, count] : counts) {
        line += (first ? " " : ", ") + std::to_string(count) + " " + outcome;
        first = false;
    }
    return line;
}

// The first exit code that is not Success, NothingToInstall or Cancelled returns Failed at once,
// so a failure outranks any stop on request. Cancelled is returned only when some report was
// cancelled and none failed; an empty list gives Success.
ExitCode FleetExitCode(const std::vector<PrinterReport>& reports)
{
    bool stopped = false;
    for (const PrinterReport& report : reports) {
        switch (static_cast<ExitCode>(report.exitCode)) {
        case ExitCode::Success:
        case ExitCode::NothingToInstall:
            break;
        case ExitCode::Cancelled:
            stopped = true;
            break;
        default:
            return ExitCode::Failed;
        }
    }
    return stopped ? ExitCode::Cancelled : ExitCode::Success;
}
