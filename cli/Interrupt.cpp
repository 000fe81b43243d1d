#include "cli/Interrupt.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>

using platform::EndBySignal;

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
// Set before the state turns kArmed, read by the handler only after that.
std::string_view g_stoppingNote;

void Write(std::string_view text)
{
    platform::WriteFromSignalHandler(text);
}

void OnInterrupt(int signal)
{
    const int savedErrno = errno;
    int state = g_state.load();
    switch (state) {
    case kArmed:
        if (g_state.compare_exchange_strong(state, kRequested))
            Write(g_stoppingNote);
        break;
    case kRequested:
        // Pressed again while the program has not stopped yet: it is stuck
        // in a blocking call, so let the signal do what it always does.
        EndBySignal(signal);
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
        EndBySignal(signal);
        break;
    default:
        break;
    }
    errno = savedErrno;
}

} // namespace

// Ctrl-C, then what timeout(1) and CI runners send, and what a closed
// terminal sends: each asks the program to stop, and each deserves the
// same clean end with its one result.
InterruptRequests::InterruptRequests(std::string_view stoppingNote)
{
    g_stoppingNote = stoppingNote;
    [[maybe_unused]] const int previous = g_state.exchange(kArmed);
    assert(previous == kOff && "one InterruptRequests at a time");
    m_handler.emplace(OnInterrupt);
}

InterruptRequests::~InterruptRequests()
{
    m_handler.reset();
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

platform::Clock::TimePoint InterruptibleClock::Now() const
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
