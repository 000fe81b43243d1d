/*
 * Reads the history file up to a size bound, turns its lines into install entries through
 * ReadHistory, and prints them as a table or as one JSON object a line. A missing file reads as an
 * empty history; any other read failure ends the command as failed. Warnings about skipped lines
 * go to err before any output. The address filter and then the limit both act on entries in start
 * order, so the limit keeps the newest matching installs.
 */
#include "cli/HistoryCommand.h"

#include "cli/History.h"
#include "cli/TextColumns.h"
#include "platform/fs/CappedLog.h"
#include "platform/process/Identity.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ostream>

namespace {

// Room for a log that a writer is trimming back to the cap.
constexpr std::size_t kMaxReadBytes = 4 * kHistoryCapBytes;

std::string Cell(const std::optional<std::string>& value)
{
    return value ? *value : "-";
}

void WriteTable(const std::vector<HistoryEntry>& entries, std::ostream& out)
{
    std::vector<TextRow> rows{{"STARTED", "PRINTER", "PORT TYPE", "MODEL", "BEFORE", "AFTER", "OUTCOME", "USER"}};
    for (const HistoryEntry& entry : entries) {
        rows.push_back({entry.started, entry.address.value_or("(local)"), entry.portType, Cell(entry.model),
                        Cell(entry.versionBefore), Cell(entry.versionAfter), entry.outcome, entry.user});
    }
    WriteTextColumns(rows, out);
}

} // namespace

ExitCode RunHistory(const Options& options, const std::string& path, std::ostream& out, std::ostream& err)
{
    if (path.empty()) {
        err << "tallowctl: neither XDG_STATE_HOME nor HOME names a folder: there is no history\n";
        return ExitCode::Failed;
    }
    std::string log;
    // ENOENT means no install has written yet: log stays empty, ReadHistory gives no entries, and
    // the command prints an empty table with success.
    if (platform::SystemResult<std::string> read = platform::ReadLog(path, kMaxReadBytes)) {
        log = std::move(*read);
    } else if (read.Error().Code() != ENOENT) {
        err << "tallowctl: history: " << read.Error().Message() << '\n';
        return ExitCode::Failed;
    }
    HistoryRead history = ReadHistory(log, platform::ProcessExists);
    for (const std::string& warning : history.warnings)
        err << "tallowctl: " << path << ": " << warning << '\n';

    std::vector<HistoryEntry> entries;
    for (HistoryEntry& entry : history.entries) {
        // Both sides are compared as host addresses rather than as text; an entry without an
        // address (the USB family) never matches a filter, and only the first given address is
        // used.
        if (!options.addresses.empty() &&
            (!entry.address || HostAddressFromText(*entry.address) != HostAddressFromText(options.addresses.front())))
            continue;
        entries.push_back(std::move(entry));
    }
    // Erasing from the front keeps the latest starts: with 10 matches and a limit of 3, the first
    // 7 go and the last 3 remain.
    if (options.limit && entries.size() > *options.limit)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(*options.limit));
    if (options.json) {
        for (const HistoryEntry& entry : entries)
            out << WriteHistoryEntry(entry) << '\n';
    } else {
        WriteTable(entries, out);
    }
    return ExitCode::Success;
}
