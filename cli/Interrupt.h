#pragma once
// Ctrl-C as a request that a long operation answers at a safe point.
//
// While nothing irreversible has happened, Ctrl-C should stop the program
// cleanly, with its own outcome and exit code, rather than kill it in the
// middle of a socket exchange. Once the operation passes its point of no
// return (the firmware is on its way to the printer), a request could not be
// honoured any more: the first Ctrl-C then only says so, and a second one
// asks the program to stop watching and report what it knows.
//
// SIGTERM and SIGHUP (what timeout(1), CI runners and a closed terminal
// send) count as Ctrl-C. Every signal is answered on standard error at once,
// from the handler, so a user never presses Ctrl-C into silence. This is
// tallowctl's policy and its words; catching the signals is the platform's
// (platform/process/StopSignals.h).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/StopSignals.h"
#include "platform/time/Clock.h"

// Installs the handler of SIGINT, SIGTERM and SIGHUP for its lifetime and
// restores the previous dispositions afterwards. At most one exists at a
// time.
class InterruptRequests {
public:
    // `stoppingNote` (text of static storage) is what the first Ctrl-C
    // before Commit writes: a command that sends nothing says its own.
    explicit InterruptRequests(std::string_view stoppingNote = kStoppingNote);
    ~InterruptRequests();
    InterruptRequests(const InterruptRequests&) = delete;
    InterruptRequests& operator=(const InterruptRequests&) = delete;

    // Ctrl-C was pressed before Commit; standard error has said that the
    // program is stopping. A second Ctrl-C before the program has stopped
    // ends the process at once, for when it is stuck in a blocking call.
    bool Requested() const;

    // From now on Ctrl-C is no longer a request to stop: the first one
    // writes `note` (a line) to standard error, the second is a request to
    // stop watching (StopRequested), and a third ends the process. A
    // request that arrived just before is answered with the note at once.
    void Commit(std::string note);

    // After Commit, Ctrl-C was pressed twice: the program should stop
    // waiting and report what it knows.
    bool StopRequested() const;

    // What the first Ctrl-C before Commit writes to standard error.
    static constexpr std::string_view kStoppingNote =
        "\ntallowctl: stopping before any of the firmware is sent (again to end at once)\n";
    // What the second Ctrl-C after Commit writes.
    static constexpr std::string_view kStopWatchingNote = "\ntallowctl: no longer waiting for the printer\n";

private:
    std::optional<platform::StopSignalHandlers> m_handler;
};

// The system clock, except that a sleep ends early once Ctrl-C has asked to
// stop (before Commit) or to stop watching (after it), so a pause does not
// hold up a stop.
class InterruptibleClock final : public platform::Clock {
public:
    explicit InterruptibleClock(const InterruptRequests& requests) : m_requests(requests) {}

    TimePoint Now() const override;
    void Sleep(Duration duration) override;

private:
    const InterruptRequests& m_requests;
    platform::SystemClock m_system;
};
