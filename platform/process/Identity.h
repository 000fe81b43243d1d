#pragma once
// Who this process is and whether another one still runs: what a record of
// a run keeps to say who started it and to tell a run that ended without
// its last word (killed) from one still under way.

#include <string>

namespace platform {

int CurrentProcessId();

// The name of the user the process runs as (the password database's, by
// the effective user id), or the id as digits when it has none there.
std::string CurrentUserName();

// Whether a process with the id exists (kill(2) with no signal; one of
// another user's counts).
bool ProcessExists(int pid);

} // namespace platform
