/*
 * Installs a handler for the stop signals for one object's lifetime by owning a
 * StopSignalHandlers, and offers two handler-side helpers that call only write, sigaction and
 * raise.
 */
#include "platform/process/SignalHandling.h"

#include <signal.h>
#include <unistd.h>

#include "platform/process/StopSignals.h"

namespace platform {

ScopedStopSignalHandler::ScopedStopSignalHandler(void (*handler)(int))
    : m_handlers(std::make_unique<StopSignalHandlers>(handler))
{
}

// Defaulted here, where StopSignalHandlers is a complete type, so the unique_ptr can destroy it.
ScopedStopSignalHandler::~ScopedStopSignalHandler() = default;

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
    sigaction(signal, &action, nullptr);
    ::raise(signal);
}

} // namespace platform
