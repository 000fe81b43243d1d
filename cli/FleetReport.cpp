#include "cli/FleetReport.h"

#include "cli/Arguments.h"
#include "cli/Json.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cwchar>
#include <iterator>
#include <map>
#include <span>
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

// Reads a JSON object far enough to find one text member. The objects are
// the children's, written by our own writer, but a child that broke off or
// went wrong may have written anything: whatever does not read as JSON
// finds nothing, and nesting is bounded.
class JsonReader {
public:
    explicit JsonReader(std::string_view json) : m_json(json) {}

    std::optional<std::wstring> TextAt(std::span<const std::string_view> path)
    {
        if (!Value(path, true, 0))
            return std::nullopt;
        SkipBlanks();
        if (m_pos != m_json.size())
            return std::nullopt;
        return m_found;
    }

private:
    static constexpr int kMaxDepth = 32;

    void SkipBlanks()
    {
        while (m_pos < m_json.size() && (m_json[m_pos] == ' ' || m_json[m_pos] == '\t' || m_json[m_pos] == '\n' ||
                                         m_json[m_pos] == '\r'))
            ++m_pos;
    }

    bool Take(char ch)
    {
        SkipBlanks();
        if (m_pos >= m_json.size() || m_json[m_pos] != ch)
            return false;
        ++m_pos;
        return true;
    }

    // One value. `wanted`: the value lies on the path; with the path used
    // up, text there is what was looked for.
    bool Value(std::span<const std::string_view> path, bool wanted, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        SkipBlanks();
        if (m_pos >= m_json.size())
            return false;
        switch (m_json[m_pos]) {
        case '"': {
            std::wstring text;
            if (!String(text))
                return false;
            if (wanted && path.empty())
                m_found = std::move(text);
            return true;
        }
        case '{':
            return Object(path, wanted, depth + 1);
        case '[':
            return Array(depth + 1);
        default:
            return Scalar();
        }
    }

    bool Object(std::span<const std::string_view> path, bool wanted, int depth)
    {
        ++m_pos;
        if (Take('}'))
            return true;
        do {
            SkipBlanks();
            std::wstring key;
            if (m_pos >= m_json.size() || m_json[m_pos] != '"' || !String(key) || !Take(':'))
                return false;
            const bool member = wanted && !path.empty() && Equals(key, path.front());
            if (!Value(member ? path.subspan(1) : path, member, depth))
                return false;
        } while (Take(','));
        return Take('}');
    }

    bool Array(int depth)
    {
        ++m_pos;
        if (Take(']'))
            return true;
        do {
            if (!Value({}, false, depth))
                return false;
        } while (Take(','));
        return Take(']');
    }

    // A number, true, false or null: not looked at, only passed over.
    bool Scalar()
    {
        const std::size_t begin = m_pos;
        while (m_pos < m_json.size() && (std::isalnum(static_cast<unsigned char>(m_json[m_pos])) ||
                                         m_json[m_pos] == '-' || m_json[m_pos] == '+' || m_json[m_pos] == '.'))
            ++m_pos;
        return m_pos > begin;
    }

    std::optional<unsigned> Hex4()
    {
        if (m_json.size() - m_pos < 4)
            return std::nullopt;
        unsigned value = 0;
        const char* begin = m_json.data() + m_pos;
        const auto [stop, error] = std::from_chars(begin, begin + 4, value, 16);
        if (error != std::errc() || stop != begin + 4)
            return std::nullopt;
        m_pos += 4;
        return value;
    }

    bool String(std::wstring& text)
    {
        ++m_pos;
        while (m_pos < m_json.size()) {
            const auto ch = static_cast<unsigned char>(m_json[m_pos++]);
            if (ch == '"')
                return true;
            if (ch < 0x20)
                return false;
            if (ch != '\\') {
                // Our writer escapes all but ASCII; a byte beyond stands
                // for itself, as the writer's narrow text does.
                text += static_cast<wchar_t>(ch);
                continue;
            }
            if (m_pos >= m_json.size())
                return false;
            const char escape = m_json[m_pos++];
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                text += static_cast<wchar_t>(escape);
                break;
            case 'b':
                text += L'\b';
                break;
            case 'f':
                text += L'\f';
                break;
            case 'n':
                text += L'\n';
                break;
            case 'r':
                text += L'\r';
                break;
            case 't':
                text += L'\t';
                break;
            case 'u': {
                std::optional<unsigned> unit = Hex4();
                if (!unit)
                    return false;
                unsigned code = *unit;
                if (code >= 0xD800 && code < 0xDC00 && m_json.substr(m_pos, 2) == "\\u") {
                    m_pos += 2;
                    const std::optional<unsigned> low = Hex4();
                    if (!low)
                        return false;
                    code = *low >= 0xDC00 && *low < 0xE000 ? 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00)
                                                            : 0xFFFD;
                } else if (code >= 0xD800 && code < 0xE000) {
                    code = 0xFFFD;
                }
                text += static_cast<wchar_t>(code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    static bool Equals(std::wstring_view key, std::string_view name)
    {
        return std::equal(key.begin(), key.end(), name.begin(), name.end(),
                          [](wchar_t a, char b) { return a == static_cast<unsigned char>(b); });
    }

    std::string_view m_json;
    std::size_t m_pos = 0;
    std::optional<std::wstring> m_found;
};

// Printer-supplied text for a line on a terminal: control characters (an
// escape sequence, a line break) as \xHH, so the printer cannot redraw the
// screen or forge a line of its own.
std::wstring Printable(std::wstring_view text)
{
    std::wstring shown;
    for (const wchar_t ch : text) {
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

// What a check or a status query found out, from the child's object: a
// fleet check is run to see each printer's model, version and readiness,
// not a column of "ok".
std::string FactsOf(std::string_view result)
{
    std::vector<std::wstring> facts;
    auto add = [&facts](std::wstring_view name, const std::optional<std::wstring>& value) {
        if (value && !value->empty())
            facts.push_back(std::wstring(name) + L" " + Printable(*value));
    };
    const std::optional<std::wstring> command = JsonTextAt(result, {"command"});
    if (command == L"check") {
        add(L"model", JsonTextAt(result, {"printer", "model"}));
        add(L"version", JsonTextAt(result, {"printer", "version"}));
        add(L"ready", JsonTextAt(result, {"checks", "ready"}));
    } else if (command == L"status") {
        add(L"status", JsonTextAt(result, {"status"}));
    }
    std::wstring joined;
    for (const std::wstring& fact : facts)
        joined += (joined.empty() ? L"" : L", ") + fact;
    return platform::WideToAnsi(joined);
}

} // namespace

std::optional<std::wstring> JsonTextAt(std::string_view json, std::initializer_list<std::string_view> path)
{
    return JsonReader(json).TextAt(std::vector<std::string_view>(path));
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
    const std::optional<std::wstring> outcome = report.result.empty() ? std::nullopt
                                                                      : JsonTextAt(report.result, {"outcome"});
    if (!outcome)
        report.result.clear(); // not the object tallowctl writes: not passed on
    if (deadline) {
        report.outcome = "deadline";
        report.exitCode = static_cast<int>(ExitCode::Failed);
        std::string said = "tallowctl: ended after the deadline of " + std::to_string(deadline->count()) + " s";
        // A run killed in the middle of its send leaves no result: its last
        // step is all that tells how far the image got.
        if (const std::string step = LastProgress(err); !step.empty())
            said += ", at: " + step;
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
    report.outcome = platform::WideToAnsi(*outcome);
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
    if (const std::string facts = FactsOf(report.result); !facts.empty())
        line += ": " + facts;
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

std::string SummaryLine(const std::vector<PrinterReport>& reports)
{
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
