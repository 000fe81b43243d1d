#pragma once
// The process's environment and its terminal, read in one place.

#include <optional>
#include <string>

namespace platform {

// The variable's value; nothing when it is not set.
std::optional<std::string> GetEnvironmentVariable(const char* name);

// Set to a non-empty value: how a switch in the environment is read.
bool EnvironmentFlagSet(const char* name);

// Is standard error a terminal (isatty(3))? A progress line that rewrites
// itself is for a person watching, not for a file or a pipe.
bool StandardErrorIsTerminal();

} // namespace platform
