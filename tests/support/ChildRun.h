#pragma once
// Programs a test starts as its children (platform::ChildProcess): finding
// them, starting them, and their ends in the terms the tests check (the exit
// code, or minus the signal that ended it). Every wait has a limit.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/ChildProcess.h"

namespace testsupport {

using platform::ChildProcess;
using platform::ChildSetup;
using platform::ChildStream;

// argv[0] started as `setup` says, in the test's own process group (what
// ends the test run, or a Ctrl-C on it, reaches its children too).
platform::SystemResult<ChildProcess> Spawn(const std::vector<std::string>& argv, ChildSetup setup);
// The same for a child the test cannot do without: a failure throws with
// the call that failed.
ChildProcess StartChild(const std::vector<std::string>& argv, ChildSetup setup);

// Whether the child still runs.
bool Running(ChildProcess& child);

// Sends `signal` while the child runs; false once it has ended.
bool SignalRunning(ChildProcess& child, platform::ChildSignal signal);

// The exit code once the child has ended by itself; nothing while it runs.
std::optional<int> Poll(ChildProcess& child);

// The exit code once the child has ended by itself within `limit`; nothing
// while it still runs (it goes on) or when a signal ended it.
std::optional<int> ExitWithin(ChildProcess& child, std::chrono::milliseconds limit);

// Waits up to `limit`, then kills it: the exit code, -SIGNAL when a signal
// ended it, -1 when waiting failed.
int FinishWithin(ChildProcess& child, std::chrono::milliseconds limit);

// SIGTERM, a wait up to `limit`, then SIGKILL: as FinishWithin.
int StopWithin(ChildProcess& child, std::chrono::milliseconds limit);

// A program by name on PATH or in the system's sbin folders (snmpd lives in
// /usr/sbin, which is often not on a user's PATH).
std::optional<std::filesystem::path> FindProgram(std::string_view name);

// A program of the build: in the folder of the running test executable.
std::filesystem::path BuildProgram(const std::filesystem::path& name);

} // namespace testsupport
