#include "platform/core/WaitLimit.h"

#include <algorithm>
#include <cstdint>

#include "platform/core/ProgramHooks.h"

namespace platform {
namespace {

// A plain integer, -1 for none: a thread-local with a destructor would keep
// a dynamically loaded library that contains this code from unloading.
thread_local std::int64_t t_limitMs = -1;

using LimitQuery = std::int64_t (*)();

// A library loaded into the program (the controller library) links its own
// copy of this code, whose limit nobody sets: the program's command-line run
// sets the program's. So a copy that finds the program's query, exported
// under the same name, asks it instead; the library's calls run on the
// caller's thread, so they see the limit the caller set. A program that
// exports nothing, or this copy finding itself, keeps its own.
LimitQuery ProgramQuery()
{
    static const LimitQuery query = [] {
        return ProgramHook("tallow_wait_limit_ms", &tallow_wait_limit_ms);
    }();
    return query;
}

} // namespace

std::optional<std::chrono::milliseconds> CurrentWaitLimit()
{
    const LimitQuery program = ProgramQuery();
    const std::int64_t limitMs = program != nullptr ? program() : t_limitMs;
    if (limitMs < 0)
        return std::nullopt;
    return std::chrono::milliseconds(limitMs);
}

void SetCurrentWaitLimit(std::optional<std::chrono::milliseconds> limit)
{
    t_limitMs = limit ? std::max<std::int64_t>(limit->count(), 0) : -1;
}

} // namespace platform

extern "C" std::int64_t tallow_wait_limit_ms()
{
    return platform::t_limitMs;
}
