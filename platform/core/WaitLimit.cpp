#include "platform/core/WaitLimit.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

// A plain integer, -1 for none: a thread-local with a destructor would keep
// a dynamically loaded library that contains this code from unloading.
thread_local std::int64_t t_limitMs = -1;

} // namespace

std::optional<std::chrono::milliseconds> CurrentWaitLimit()
{
    if (t_limitMs < 0)
        return std::nullopt;
    return std::chrono::milliseconds(t_limitMs);
}

void SetCurrentWaitLimit(std::optional<std::chrono::milliseconds> limit)
{
    t_limitMs = limit ? std::max<std::int64_t>(limit->count(), 0) : -1;
}

} // namespace platform
