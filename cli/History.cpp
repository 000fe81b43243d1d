/*
 * Keeps the install history, a JSON Lines log where each run writes a "started" line and later an
 * "ended" line with the same run id. InstallHistory::Started makes the run id and writes the
 * start, and Ended writes the matching end; both lines go to a size-capped log through Append.
 * ReadHistory pairs the lines back into entries and skips any line it cannot read, with a warning.
 * It marks an entry that has no end as running or interrupted, depending on whether its process id
 * still exists. WriteHistoryEntry writes one paired entry as a JSON object.
 */
#include "cli/History.h"

#include "cli/Json.h"
#include "platform/fs/CappedLog.h"
#include "platform/process/Identity.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <ostream>

namespace {

namespace field = history_field;

// A line that parses but is not one of ours.
struct NotARecord {};

// The find and at lookups here are given std::string keys.
std::string Key(std::string_view name)
{
    return std::string(name);
}

// A missing key or a null value both give nullopt. A value of any other type than string throws
// NotARecord, so ReadHistory skips the whole line.
std::optional<std::string> OptionalString(const nlohmann::json& object, std::string_view name)
{
    const auto found = object.find(Key(name));
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw NotARecord{};
    return found->get<std::string>();
}

// at throws when the key is missing, and get throws on a wrong type. Both exceptions derive from
// std::exception and are caught in ReadHistory.
std::string RequiredString(const nlohmann::json& object, std::string_view name)
{
    return object.at(Key(name)).get<std::string>();
}

std::string Skipped(bool last, std::size_t lineNumber)
{
    // The last line gets its own wording because a run that ended while writing it leaves that
    // line cut short.
    return last ? "skipped the last line, cut short (a run that ended while writing it)"
                : "skipped line " + std::to_string(lineNumber) + ", not a record";
}

} // namespace

std::string HistoryFile(const std::string& stateFolder)
{
    // An empty path makes Append print a note instead of writing.
    if (stateFolder.empty())
        return {};
    return stateFolder + "/tallow/history.jsonl";
}

std::string HistoryTime(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // The time is floored, not rounded, to milliseconds and written in UTC as
    // YYYY-MM-DDThh:mm:ss.mmmZ.
    const auto ms = floor<milliseconds>(when);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss time{ms - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string WriteHistoryLine(const HistoryStart& start)
{
    JsonObject json;
    json.Text(field::kEvent, history_event::kStarted);
    json.Text(field::kRun, start.run);
    json.Number(field::kPid, start.pid);
    json.Text(field::kStarted, start.started);
    json.Raw(field::kUser, platform::JsonQuoteUtf8(start.user));
    json.Text(field::kPortType, start.portType);
    json.OptionalText(field::kAddress, start.address);
    json.OptionalText(field::kModel, start.model);
    json.OptionalText(field::kVersionBefore, start.versionBefore);
    json.Text(field::kImageSha256, start.imageSha256);
    return json.Str() + '\n';
}

std::string WriteHistoryLine(const HistoryEnd& end)
{
    JsonObject json;
    json.Text(field::kEvent, history_event::kEnded);
    json.Text(field::kRun, end.run);
    json.Text(field::kEnded, end.ended);
    json.OptionalText(field::kVersionAfter, end.versionAfter);
    json.Text(field::kOutcome, end.outcome);
    json.Number(field::kExitCode, end.exitCode);
    return json.Str() + '\n';
}

// Walks the log one line at a time through string_views, without copying the text. An ended line
// joins the entry of the last started line with the same run id.
HistoryRead ReadHistory(std::string_view log, const std::function<bool(int pid)>& processExists)
{
    HistoryRead read;
    std::map<std::string, std::size_t> byRun;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < log.size();) {
        const std::size_t end = log.find('\n', start);
        // Passing npos as the length takes the rest of the log, for a last line without a newline.
        const std::string_view line = log.substr(start, end == std::string_view::npos ? end : end - start);
        // last is true both for a line with no newline after it and for a line whose newline is
        // the final character of the log.
        const bool last = end == std::string_view::npos || end + 1 == log.size();
        start = end == std::string_view::npos ? log.size() : end + 1;
        ++lineNumber;
        // Blank lines are skipped without a warning but still counted, so later line numbers stay
        // right.
        if (line.empty())
            continue;
        try {
            const nlohmann::json object = nlohmann::json::parse(line);
            const std::string event = RequiredString(object, field::kEvent);
            const std::string run = RequiredString(object, field::kRun);
            if (event == history_event::kStarted) {
                HistoryEntry entry;
                entry.run = run;
                entry.pid = object.at(Key(field::kPid)).get<int>();
                entry.started = RequiredString(object, field::kStarted);
                entry.user = RequiredString(object, field::kUser);
                entry.portType = RequiredString(object, field::kPortType);
                entry.address = OptionalString(object, field::kAddress);
                entry.model = OptionalString(object, field::kModel);
                entry.versionBefore = OptionalString(object, field::kVersionBefore);
                entry.imageSha256 = RequiredString(object, field::kImageSha256);
                // A second start with the same run id points the map at the newer entry.
                byRun[run] = read.entries.size();
                read.entries.push_back(std::move(entry));
            } else if (event == history_event::kEnded) {
                const auto found = byRun.find(run);
                // Its start was dropped with the oldest lines.
                if (found == byRun.end())
                    continue;
                HistoryEntry& entry = read.entries[found->second];
                entry.ended = RequiredString(object, field::kEnded);
                entry.versionAfter = OptionalString(object, field::kVersionAfter);
                entry.outcome = RequiredString(object, field::kOutcome);
                entry.exitCode = object.at(Key(field::kExitCode)).get<int>();
            } else {
                throw NotARecord{};
            }
        } catch (const std::exception&) {
            read.warnings.push_back(Skipped(last, lineNumber));
        } catch (const NotARecord&) {
            read.warnings.push_back(Skipped(last, lineNumber));
        }
    }
    // exitCode is empty only when no ended line was read, and then the outcome is replaced by
    // running or interrupted, depending on whether the pid still exists.
    for (HistoryEntry& entry : read.entries) {
        if (!entry.exitCode)
            entry.outcome = processExists(entry.pid) ? kHistoryRunning : kHistoryInterrupted;
    }
    return read;
}

std::string WriteHistoryEntry(const HistoryEntry& entry)
{
    // A missing value is written as the literal null; a present one is quoted as UTF-8.
    const auto text = [](const std::optional<std::string>& value) {
        return value ? platform::JsonQuoteUtf8(*value) : std::string("null");
    };
    JsonObject json;
    json.Text(field::kRun, entry.run);
    json.Text(field::kStarted, entry.started);
    json.OptionalText(field::kEnded, entry.ended);
    json.Raw(field::kUser, platform::JsonQuoteUtf8(entry.user));
    json.Text(field::kPortType, entry.portType);
    json.OptionalText(field::kAddress, entry.address);
    json.Raw(field::kModel, text(entry.model));
    json.Raw(field::kVersionBefore, text(entry.versionBefore));
    json.Raw(field::kVersionAfter, text(entry.versionAfter));
    json.Text(field::kOutcome, entry.outcome);
    // An entry with no end gets a null exit_code instead of a number.
    if (entry.exitCode)
        json.Number(field::kExitCode, *entry.exitCode);
    else
        json.Null(field::kExitCode);
    json.Text(field::kImageSha256, entry.imageSha256);
    return json.Str();
}

InstallHistory::InstallHistory(std::string path, std::ostream& err, std::size_t capBytes)
    : m_path(std::move(path)), m_err(err), m_capBytes(capBytes)
{
}

void InstallHistory::Started(HistoryStart start)
{
    const auto now = std::chrono::system_clock::now();
    start.pid = platform::CurrentProcessId();
    // The run id is the pid and the nanoseconds since the epoch, as in "4211-" followed by that
    // count, so two runs with the same pid still get different ids.
    start.run = std::to_string(start.pid) + "-" +
                std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
    start.started = HistoryTime(now);
    start.user = platform::CurrentUserName();
    // The run id is kept even if Append fails, so Ended still writes its end line to a file that
    // exists.
    m_run = start.run;
    Append(WriteHistoryLine(start));
}

void InstallHistory::Ended(const std::optional<std::wstring>& versionAfter, std::string_view outcome, int exitCode)
{
    // Without a file the start was said to be missing already.
    if (!m_run || m_path.empty())
        return;
    HistoryEnd end;
    end.run = *m_run;
    end.ended = HistoryTime(std::chrono::system_clock::now());
    end.versionAfter = versionAfter;
    end.outcome = std::string(outcome);
    end.exitCode = exitCode;
    Append(WriteHistoryLine(end));
}

void InstallHistory::Append(const std::string& line)
{
    if (m_path.empty()) {
        m_err << "tallowctl: neither XDG_STATE_HOME nor HOME names a folder: the install is not in the history\n";
        return;
    }
    // A failed write is only reported on err; the caller gets nothing back.
    if (platform::SystemResult<void> written = platform::AppendToCappedLog(m_path, line, m_capBytes); !written)
        m_err << "tallowctl: history: " << written.Error().Message() << "; the install is not in the history\n";
}
