#pragma once
// What WaitForSingleObject reports, and its endless time-out.

#include <chrono>

#include "platform/core/WinTypes.h"

namespace platform {

// The values are Windows' own (WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT);
// WAIT_FAILED is the error of the call instead.
enum class WaitResult : DWORD {
    Object0 = 0x00000000,   // signalled; a mutex is now the caller's
    Abandoned = 0x00000080, // a mutex whose owner died holding it: the caller owns it now
    Timeout = 0x00000102,   // the time-out passed first
};

// INFINITE: a wait with this time-out has none.
inline constexpr std::chrono::milliseconds kInfinite = std::chrono::milliseconds::max();

} // namespace platform
