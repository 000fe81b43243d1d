#pragma once
// The three signals by which a user or a supervisor asks a run to stop
// (Ctrl-C, SIGTERM, SIGHUP), caught by one handler while an object that
// answers them lives, and given back to what handled them before; and the
// two things such a handler may do besides changing an atomic flag. What a
// stop means at which point, and what the program says, is the program's
// (tallowctl's cli/Interrupt.h, the fleet's SignalRelay.h).

#include <array>
#include <memory>
#include <string_view>

namespace platform {

// SIGINT, SIGTERM and SIGHUP, in this order.
extern const std::array<int, 3> kStopSignals;

class StopSignalHandlers {
public:
    // `handler` runs with the other stop signals blocked, so its state
    // changes never nest; no SA_RESTART: blocking calls return EINTR and
    // look again at what they wait for.
    explicit StopSignalHandlers(void (*handler)(int));
    ~StopSignalHandlers();
    StopSignalHandlers(const StopSignalHandlers&) = delete;
    StopSignalHandlers& operator=(const StopSignalHandlers&) = delete;

private:
    struct Previous; // the dispositions to give back
    std::unique_ptr<Previous> m_previous;
};

// From a signal handler: all of `text` to standard error, with write(2)
// only; a failed write ends the attempt.
void WriteFromSignalHandler(std::string_view text) noexcept;

// From a signal handler: gives `signal` its default effect back and raises
// it again, so the process ends as that signal ends any program.
void EndBySignal(int signal) noexcept;

} // namespace platform
