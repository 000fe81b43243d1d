#pragma once
// The three signals by which a user or a supervisor asks a run to stop
// (Ctrl-C, SIGTERM, SIGHUP), caught by one handler while an object that
// answers them lives, and given back to what handled them before.

#include <signal.h>

#include <array>

namespace platform {

inline constexpr std::array<int, 3> kStopSignals{SIGINT, SIGTERM, SIGHUP};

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
    std::array<struct sigaction, kStopSignals.size()> m_previous{};
};

// For the rest of the process, a write to a pipe whose reader has gone
// fails with EPIPE instead of ending the process by SIGPIPE. A run may hold
// a printer in update mode when whoever reads its output goes away (a fleet
// parent killed, a pipeline's reader closed): it must still finish the
// printer, and report the output it could not write as a failed write.
void IgnoreBrokenPipes();

} // namespace platform
