#include "platform/process/StopSignals.h"
#include "platform/process/BrokenPipes.h"

#include <cstddef>

namespace platform {

StopSignalHandlers::StopSignalHandlers(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        sigaction(kStopSignals[i], &action, &m_previous[i]);
}

StopSignalHandlers::~StopSignalHandlers()
{
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        sigaction(kStopSignals[i], &m_previous[i], nullptr);
}

void IgnoreBrokenPipes()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace platform
