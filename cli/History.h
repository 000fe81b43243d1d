#pragma once
// tallowctl's history of installs: one JSON Lines file in the user's state
// folder that every install appends to, a fleet's printer runs at once.
//
// An install writes two lines sharing its run id: "started" as the image
// starts to go out (the printer, the version it had, the image's digest,
// who ran it) and "ended" when the run ends (the version after, the outcome
// and exit code). The reader joins them; a start without its end is a run
// still going while its process lives, and an interrupted one once it is
// gone (killed, or the machine went down). The file is kept under
// kHistoryCapBytes by dropping its oldest lines.

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file's member names, written and read only through these.
namespace history_field {
inline constexpr std::string_view kEvent = "event";
inline constexpr std::string_view kRun = "run";
inline constexpr std::string_view kPid = "pid";
inline constexpr std::string_view kStarted = "started";
inline constexpr std::string_view kEnded = "ended";
inline constexpr std::string_view kUser = "user";
inline constexpr std::string_view kPortType = "port_type";
inline constexpr std::string_view kAddress = "address";
inline constexpr std::string_view kModel = "model";
inline constexpr std::string_view kVersionBefore = "version_before";
inline constexpr std::string_view kVersionAfter = "version_after";
inline constexpr std::string_view kImageSha256 = "image_sha256";
inline constexpr std::string_view kOutcome = "outcome";
inline constexpr std::string_view kExitCode = "exit_code";
} // namespace history_field

// The values of kEvent, and the outcomes the reader gives a run without an end.
namespace history_event {
inline constexpr std::string_view kStarted = "started";
inline constexpr std::string_view kEnded = "ended";
} // namespace history_event
inline constexpr std::string_view kHistoryRunning = "running";
inline constexpr std::string_view kHistoryInterrupted = "interrupted";

// About 2500 installs at the usual length of a record's two lines.
inline constexpr std::size_t kHistoryCapBytes = std::size_t{1} << 20;

// The history file in the user's state folder; empty when there is none.
std::string HistoryFile(const std::string& stateFolder);

// "2026-12-14T03:15:36.123Z"
std::string HistoryTime(std::chrono::system_clock::time_point when);

struct HistoryStart {
    std::string run;
    int pid = 0;
    std::string started;
    std::string user;                   // UTF-8
    std::string portType;               // "Ethernet1"
    std::optional<std::string> address; // none for the USB family
    std::optional<std::wstring> model;
    std::optional<std::wstring> versionBefore;
    std::string imageSha256;
};

struct HistoryEnd {
    std::string run;
    std::string ended;
    std::optional<std::wstring> versionAfter;
    std::string outcome; // the outcome table's name
    int exitCode = 0;
};

// Each as one line, its line end included.
std::string WriteHistoryLine(const HistoryStart& start);
std::string WriteHistoryLine(const HistoryEnd& end);

// One install as the file tells it; texts in UTF-8.
struct HistoryEntry {
    std::string run;
    int pid = 0;
    std::string started;
    std::optional<std::string> ended;
    std::string user;
    std::string portType;
    std::optional<std::string> address;
    std::optional<std::string> model;
    std::optional<std::string> versionBefore;
    std::optional<std::string> versionAfter;
    std::string imageSha256;
    std::string outcome; // kHistoryRunning or kHistoryInterrupted without an end
    std::optional<int> exitCode;
};

struct HistoryRead {
    std::vector<HistoryEntry> entries; // in the order the installs started
    std::vector<std::string> warnings; // lines skipped, for standard error
};

// The installs in `log`. `processExists` tells a run still going from an
// interrupted one. A line that is not a record (a torn last line from a
// writer that died mid-write) is skipped with a warning.
HistoryRead ReadHistory(std::string_view log, const std::function<bool(int pid)>& processExists);

// The entry as one JSON object, without a line end.
std::string WriteHistoryEntry(const HistoryEntry& entry);

// Writes one install's two lines. A line that cannot be written is said on
// `err` and the install goes on: its outcome is the printer's, not the
// history's.
class InstallHistory {
public:
    InstallHistory(std::string path, std::ostream& err, std::size_t capBytes = kHistoryCapBytes);

    // Fills in the run id, the process, the time and the user.
    void Started(HistoryStart start);
    // Nothing when the install was never started.
    void Ended(const std::optional<std::wstring>& versionAfter, std::string_view outcome, int exitCode);

private:
    void Append(const std::string& line);

    std::string m_path;
    std::ostream& m_err;
    std::size_t m_capBytes;
    std::optional<std::string> m_run;
};
