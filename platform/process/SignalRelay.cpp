#include "platform/process/SignalRelay.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstddef>

namespace platform {
namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
constexpr std::array<ChildSignal, 3> kRelayed{ChildSignal::Interrupt, ChildSignal::Terminate, ChildSignal::Hangup};

// A ring of the signals received, written by the handler and read by Take.
// Sixteen pending signals are more than anyone presses between two looks.
constexpr std::size_t kRing = 16;
std::array<std::atomic<int>, kRing> g_ring;
std::atomic<std::size_t> g_written{0};
std::atomic<std::size_t> g_read{0};
std::atomic<bool> g_active{false};
std::array<struct sigaction, kSignals.size()> g_previous;

void OnSignal(int signal)
{
    const int savedErrno = errno;
    const std::size_t slot = g_written.load();
    if (slot - g_read.load() < kRing) {
        g_ring[slot % kRing].store(signal);
        g_written.store(slot + 1);
    }
    errno = savedErrno;
}

} // namespace

SignalRelay::SignalRelay()
{
    [[maybe_unused]] const bool wasActive = g_active.exchange(true);
    assert(!wasActive && "one SignalRelay at a time");
    g_written.store(0);
    g_read.store(0);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // One at a time: the ring's writer does not nest.
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
}

SignalRelay::~SignalRelay()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    g_active.store(false);
}

std::optional<ChildSignal> SignalRelay::Take()
{
    const std::size_t read = g_read.load();
    if (read == g_written.load())
        return std::nullopt;
    const int signal = g_ring[read % kRing].load();
    g_read.store(read + 1);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] == signal)
            return kRelayed[i];
    }
    return ChildSignal::Terminate;
}

} // namespace platform
