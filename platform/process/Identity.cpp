/*
 * Answers who this process is (its pid and the effective user's name) and whether another pid is
 * still alive.
 */
#include "platform/process/Identity.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

int CurrentProcessId()
{
    return static_cast<int>(::getpid());
}

std::string CurrentUserName()
{
    const uid_t uid = ::geteuid();
    // If getpwuid_r fails or finds no entry, the user id is returned as digits instead.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

bool ProcessExists(int pid)
{
    if (pid <= 0)
        return false;
    // EPERM means the process exists but may not be signalled by this one, so it still counts.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace platform
