#pragma once
// The process's environment, read in one place.

#include <optional>
#include <string>

namespace platform {

// The variable's value; nothing when it is not set.
std::optional<std::string> GetEnvironmentVariable(const char* name);

// Set to a non-empty value: how a switch in the environment is read.
bool EnvironmentFlagSet(const char* name);

} // namespace platform
