#pragma once
// What a program's own answer to the stop signals (Ctrl-C, SIGTERM, SIGHUP)
// needs from the system, without the system's headers: its handler
// installed for the three while an object lives, and the two things a
// handler may do besides changing an atomic flag. The answer itself (what a
// Ctrl-C means at which point, and what the program says) is the program's.

#include <memory>
#include <string_view>

namespace platform {

class StopSignalHandlers;

// `handler` answers SIGINT, SIGTERM and SIGHUP while this lives; the
// previous dispositions come back afterwards (StopSignals.h).
class ScopedStopSignalHandler {
public:
    explicit ScopedStopSignalHandler(void (*handler)(int));
    ~ScopedStopSignalHandler();
    ScopedStopSignalHandler(const ScopedStopSignalHandler&) = delete;
    ScopedStopSignalHandler& operator=(const ScopedStopSignalHandler&) = delete;

private:
    std::unique_ptr<StopSignalHandlers> m_handlers;
};

// From a signal handler: all of `text` to standard error, with write(2)
// only; a failed write ends the attempt.
void WriteFromSignalHandler(std::string_view text) noexcept;

// From a signal handler: gives `signal` its default effect back and raises
// it again, so the process ends as that signal ends any program.
void EndBySignal(int signal) noexcept;

} // namespace platform
