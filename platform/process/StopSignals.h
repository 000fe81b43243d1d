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


} // namespace platform
