/*
 * Provides the real clock and chooses the clock in force: an installed override if there is one,
 * otherwise one process-wide SystemClock.
 */
#include "platform/time/Clock.h"

#include <thread>

namespace platform {

Clock::TimePoint SystemClock::Now() const
{
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

void SystemClock::Sleep(Duration duration)
{
    // A zero or negative duration returns at once.
    if (duration > Duration::zero())
        std::this_thread::sleep_for(duration);
}

Clock& CurrentClock()
{
    static SystemClock system;
    Clock* installed = ClockSeat().Installed();
    return installed ? *installed : system;
}

OverrideSeat<Clock>& ClockSeat()
{
    static OverrideSeat<Clock> seat;
    return seat;
}

} // namespace platform
