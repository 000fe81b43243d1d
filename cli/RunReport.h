#pragma once
// What one tallowctl run came to: the object --json prints, the result file
// keeps and a fleet's printer run hands its parent. One writer makes its
// JSON text (one line, members in a fixed order) and one reader takes it
// back whole: written again, a report read is the same bytes, so a fleet
// passes its printers' objects on as they wrote them.
//
// Narrow texts (names, the system's error, the command line's fault) are
// byte strings, each byte one character U+0000 to U+00FF in the JSON, as
// platform/text/JsonWriter.h writes them; wide texts are the printer's.

#include "cli/Arguments.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What the printer said about itself; null members were not reported.
struct RunIdentity {
    std::optional<std::wstring> model;
    std::optional<std::wstring> version; // "1.10"
};

// Which printer the run was for; absent when the command line was refused.
struct RunTarget {
    Command command = Command::Status;
    std::string portType;               // "Ethernet1"
    std::optional<std::string> address; // none for the USB family
};

struct StatusFacts {
    std::optional<std::wstring> status; // the printer's status text
};

struct CheckFacts {
    std::optional<std::string> printerCheck; // "CHECK_OK", ...
    std::optional<std::string> readyCheck;
    RunIdentity printer;
    std::optional<std::wstring> firmwareVersion; // what this build would install
};

struct InstallFacts {
    std::optional<std::string> printerCheck;
    std::optional<std::string> readyCheck;
    std::optional<std::string> lastPoll;
    RunIdentity before;
    RunIdentity after;
    // "before_sending", "after_entry", "after_sending"; none when not stopped.
    std::optional<std::string> cancelled;
    std::int64_t bytesSent = 0;
    std::int64_t bytesTotal = 0;
    std::int64_t polls = 0;
    std::int64_t maxPolls = 0;
    std::int64_t elapsedMs = 0;
};

// The wait that ran out of the stall limit.
struct RunStall {
    std::string step; // the run's step, in the user's words
    std::string wait; // the socket wait
    std::string peer; // "192.0.2.10:9100"
    std::int64_t seconds = 0;
};

struct RunReport {
    std::optional<RunTarget> target;
    std::string outcome; // the outcome table's name, or "printer_busy"
    int exitCode = 0;
    // What the command found out; nothing for a refused command line or a
    // printer another run was updating.
    std::variant<std::monostate, StatusFacts, CheckFacts, InstallFacts> facts;
    std::optional<std::string> error;       // the command line's fault
    std::optional<std::string> systemError; // why a failed run's system call failed
    std::optional<RunStall> stall;
};

// The report as one JSON object on one line, without a line end.
std::string WriteRunReport(const RunReport& report);

// A report as WriteRunReport wrote it; nothing for text that is not such an
// object (a cut one, another program's, a member unknown or of the wrong
// kind): what is not read whole would not be written again the same.
std::optional<RunReport> ReadRunReport(std::string_view json);
