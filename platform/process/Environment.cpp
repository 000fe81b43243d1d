/*
 * Reads the process environment through std::getenv, keeping an unset variable apart from one set
 * to the empty string.
 */
#include "platform/process/Environment.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> GetEnvironmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

bool EnvironmentFlagSet(const char* name)
{
    const char* value = std::getenv(name);
    // A variable set to the empty string reads as off.
    return value != nullptr && *value != '\0';
}

} // namespace platform
