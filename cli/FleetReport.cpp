#include "cli/FleetReport.h"

#include "cli/Arguments.h"
#include "cli/Json.h"
#include "platform/text/Text.h"

#include <sstream>

namespace {

// Lines of the child's standard error that are not progress, joined into
// one line: the installer's messages break lines where its window did.
std::string MessageOf(std::string_view err)
{
    std::string message;
    std::istringstream lines{std::string(err)};
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(kProgressPrefix))
            continue;
        std::string word;
        std::istringstream words(line);
        while (words >> word) {
            if (!message.empty())
                message += ' ';
            message += word;
        }
    }
    return message;
}

bool IsWhole(std::string_view text)
{
    // One object, nothing after it but the line feed.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    return text.size() >= 2 && text.front() == '{' && text.back() == '}' &&
           text.find('\n') == std::string_view::npos;
}

} // namespace

std::optional<std::string> TopLevelJsonText(std::string_view json, std::string_view key)
{
    int depth = 0;
    bool inString = false;
    std::string current;    // the string being read
    std::string lastString; // the last string completed at depth 1
    bool expectValue = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char ch = json[i];
        if (inString) {
            if (ch == '\\' && i + 1 < json.size()) {
                const char next = json[++i];
                // Only the plain escapes matter for the keys and values read here.
                current += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            } else if (ch == '"') {
                inString = false;
                if (depth == 1 && expectValue)
                    return current;
                lastString = current;
            } else {
                current += ch;
            }
            continue;
        }
        switch (ch) {
        case '"':
            inString = true;
            current.clear();
            break;
        case '{':
        case '[':
            ++depth;
            expectValue = false;
            break;
        case '}':
        case ']':
            --depth;
            break;
        case ':':
            expectValue = depth == 1 && lastString == key;
            break;
        case ',':
            expectValue = false;
            lastString.clear();
            break;
        default:
            if (ch != ' ' && expectValue)
                return std::nullopt; // the key's value is not text
        }
    }
    return std::nullopt;
}

PrinterReport ReportOfChild(const FleetPrinter& printer, std::string_view out, std::string_view err,
                            const platform::ChildExit& exit, std::optional<std::chrono::seconds> deadline)
{
    PrinterReport report;
    report.printer = printer;
    report.message = MessageOf(err);
    if (IsWhole(out)) {
        report.result = std::string(out);
        while (!report.result.empty() && report.result.back() == '\n')
            report.result.pop_back();
    }
    const std::optional<std::string> outcome = report.result.empty() ? std::nullopt
                                                                     : TopLevelJsonText(report.result, "outcome");
    if (!outcome)
        report.result.clear(); // not the object tallowctl writes: not passed on
    if (deadline) {
        report.outcome = "deadline";
        report.exitCode = static_cast<int>(ExitCode::Failed);
        const std::string said = "tallowctl: ended after the deadline of " + std::to_string(deadline->count()) + " s";
        report.message = report.message.empty() ? said : said + "; it said: " + report.message;
        return report;
    }
    if (exit.signalled || !outcome) {
        report.outcome = "crashed";
        report.exitCode = static_cast<int>(ExitCode::Failed);
        const std::string said = exit.signalled ? "tallowctl: the printer's run ended by signal " +
                                                      std::to_string(exit.code)
                                                : "tallowctl: the printer's run ended with exit code " +
                                                      std::to_string(exit.code) + " and no result";
        report.message = report.message.empty() ? said : said + "; it said: " + report.message;
        return report;
    }
    report.outcome = *outcome;
    report.exitCode = exit.code;
    return report;
}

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

std::string LastProgress(std::string_view err)
{
    // A line still being written counts once it is whole.
    const std::size_t lastFeed = err.rfind('\n');
    if (lastFeed == std::string_view::npos)
        return {};
    std::string_view whole = err.substr(0, lastFeed + 1);
    const std::string marker = "\n" + std::string(kProgressPrefix);
    std::size_t begin;
    if (const std::size_t at = whole.rfind(marker); at != std::string_view::npos)
        begin = at + marker.size();
    else if (whole.starts_with(kProgressPrefix))
        begin = kProgressPrefix.size();
    else
        return {};
    return std::string(whole.substr(begin, whole.find('\n', begin) - begin));
}

std::string PrinterLabel(const FleetPrinter& printer)
{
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
    if (!report.message.empty())
        line += ": " + report.message;
    return line;
}

std::string ReportJson(const PrinterReport& report)
{
    JsonObject json;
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
    if (report.result.empty())
        json.Null("result");
    else
        json.Raw("result", report.result);
    return json.Str();
}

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
