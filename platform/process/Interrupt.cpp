#include "platform/process/Interrupt.h"

#include "platform/process/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <cassert>
#include <cerrno>

namespace platform {
namespace {

enum State : int {
    kOff,           // no InterruptRequests alive
    kArmed,         // waiting for a Ctrl-C
    kRequested,     // Ctrl-C pressed; the program is on its way out
    kCommitted,     // past the point of no return; the next Ctrl-C gets the note
    kNoted,         // the note was written; the next Ctrl-C asks to stop watching
    kStopRequested, // asked to stop watching; the next Ctrl-C has its default effect
};

std::atomic<int> g_state{kOff};
static_assert(std::atomic<int>::is_always_lock_free, "the state is shared with a signal handler");

// Written before the state turns kCommitted and only read by the handler
// after that, so the handler never sees it change.
std::string g_note;

// Ctrl-C, then what timeout(1) and CI runners send, and what a closed
// terminal sends: each asks the program to stop, and each deserves the
// same clean end with its one result.
std::optional<StopSignalHandlers> g_interruptHandlers;

// Lets `signal` take its default effect and raises it again, so the
// process ends as that signal ends any program. Only async-signal-safe calls.
void EndBy(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    ::raise(signal);
}

void WriteAll(const char* text, std::size_t left)
{
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0)
            break;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

void Write(std::string_view text)
{
    WriteAll(text.data(), text.size());
}

void OnInterrupt(int signal)
{
    const int savedErrno = errno;
    int state = g_state.load();
    switch (state) {
    case kArmed:
        if (g_state.compare_exchange_strong(state, kRequested))
            Write(InterruptRequests::kStoppingNote);
        break;
    case kRequested:
        // Pressed again while the program has not stopped yet: it is stuck
        // in a blocking call, so let the signal do what it always does.
        EndBy(signal);
        break;
    case kCommitted:
        if (g_state.compare_exchange_strong(state, kNoted))
            Write(g_note);
        break;
    case kNoted:
        if (g_state.compare_exchange_strong(state, kStopRequested))
            Write(InterruptRequests::kStopWatchingNote);
        break;
    case kStopRequested:
        EndBy(signal);
        break;
    default:
        break;
    }
    errno = savedErrno;
}

} // namespace

InterruptRequests::InterruptRequests()
{
    [[maybe_unused]] const int previous = g_state.exchange(kArmed);
    assert(previous == kOff && "one InterruptRequests at a time");
    g_interruptHandlers.emplace(OnInterrupt);
}

InterruptRequests::~InterruptRequests()
{
    g_interruptHandlers.reset();
    g_state.store(kOff);
}

bool InterruptRequests::Requested() const
{
    return g_state.load() == kRequested;
}

bool InterruptRequests::StopRequested() const
{
    return g_state.load() == kStopRequested;
}

void InterruptRequests::Commit(std::string note)
{
    if (note.empty() || note.back() != '\n')
        note += '\n';
    const int state = g_state.load();
    if (state != kArmed && state != kRequested)
        return;
    // The handler reads the note only in kCommitted, which is not reached yet.
    g_note = std::move(note);
    int expected = kArmed;
    if (g_state.compare_exchange_strong(expected, kCommitted))
        return;
    if (expected == kRequested) {
        // A Ctrl-C came after the caller's last look: it can no longer be
        // honoured, so answer it as a later one would be answered.
        g_state.store(kNoted);
        Write(g_note);
    }
}

Clock::TimePoint InterruptibleClock::Now() const
{
    return m_system.Now();
}

void InterruptibleClock::Sleep(Duration duration)
{
    // Short slices: a signal handler can do no more than set a flag, and
    // the slice bounds how long a stop waits for the sleep to notice it.
    constexpr Duration kSlice{50};
    const TimePoint end = Now() + duration;
    while (!m_requests.Requested() && !m_requests.StopRequested()) {
        const TimePoint now = Now();
        if (now >= end)
            return;
        m_system.Sleep(std::min(kSlice, std::chrono::duration_cast<Duration>(end - now)));
    }
}

} // namespace platform
