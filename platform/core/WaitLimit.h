#pragma once
// The current thread's limit on a wait for a peer that makes no progress
// (a network printer's connection, a device endpoint): none unless a
// command-line run set one, for the window waits as the system lets it.

#include <chrono>
#include <optional>

namespace platform {

std::optional<std::chrono::milliseconds> CurrentWaitLimit();
void SetCurrentWaitLimit(std::optional<std::chrono::milliseconds> limit);

} // namespace platform
