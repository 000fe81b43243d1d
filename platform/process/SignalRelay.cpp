#include "platform/process/SignalRelay.h"

#include "platform/process/StopSignals.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <optional>

namespace platform {
namespace {

const auto& kSignals = kStopSignals;
constexpr std::array<ChildSignal, 3> kRelayed{ChildSignal::Interrupt, ChildSignal::Terminate, ChildSignal::Hangup};

// A ring of the signals received, written by the handler and read by Take.
// Sixteen pending signals are more than anyone presses between two looks.
constexpr std::size_t kRing = 16;
std::array<std::atomic<int>, kRing> g_ring;
std::atomic<std::size_t> g_written{0};
std::atomic<std::size_t> g_read{0};
std::atomic<bool> g_active{false};
std::optional<StopSignalHandlers> g_relayHandlers;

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
    // One at a time: the ring's writer does not nest.
    g_relayHandlers.emplace(OnSignal);
}

SignalRelay::~SignalRelay()
{
    g_relayHandlers.reset();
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
