/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP and restores the earlier dispositions in the
 * destructor. They are kept in a heap-held Previous, so the header needs no signal.h. The file
 * also holds the two handler-side helpers and the call that ignores SIGPIPE.
 */
#include "platform/process/StopSignals.h"
#include "platform/process/BrokenPipes.h"

#include <signal.h>
#include <unistd.h>

#include <cstddef>

namespace platform {

const std::array<int, 3> kStopSignals{SIGINT, SIGTERM, SIGHUP};

struct StopSignalHandlers::Previous {
    // One saved sigaction per entry of kStopSignals, at the same index.
    std::array<struct sigaction, kStopSignals.size()> actions{};
};

StopSignalHandlers::StopSignalHandlers(void (*handler)(int)) : m_previous(std::make_unique<Previous>())
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // With all three blocked while the handler runs, a second stop signal waits until the first
    // handler has returned.
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        sigaction(kStopSignals[i], &action, &m_previous->actions[i]);
}

StopSignalHandlers::~StopSignalHandlers()
{
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        sigaction(kStopSignals[i], &m_previous->actions[i], nullptr);
}

void WriteFromSignalHandler(std::string_view text) noexcept
{
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, next, left);
        if (written <= 0)
            break;
        next += written;
        left -= static_cast<std::size_t>(written);
    }
}

void EndBySignal(int signal) noexcept
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // While a handler runs, its own signal is blocked, so the raised signal stays pending and
    // takes its default effect once the handler returns.
    sigaction(signal, &action, nullptr);
    ::raise(signal);
}

void IgnoreBrokenPipes()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    // A write to a closed pipe then fails with EPIPE instead of ending the process.
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace platform
