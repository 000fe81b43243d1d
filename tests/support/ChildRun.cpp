/*
 * Thin wrappers that put platform::ChildProcess in the terms the tests check. Children start in
 * the test's process group, and a failure to start is either returned or thrown. An end is
 * reported as the exit code, as minus the signal, or as -1 when no exit was recorded. FindProgram
 * and BuildProgram locate the programs to run.
 */
#include "tests/support/ChildRun.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

int ExitStatus(const platform::ChildExit& exit)
{
    // A child ended by signal 15 gives -15; one that exited with 3 gives 3.
    return exit.signalled ? -exit.code : exit.code;
}

} // namespace

platform::SystemResult<ChildProcess> Spawn(const std::vector<std::string>& argv, ChildSetup setup)
{
    // An empty argv has no program path, so it is refused as EINVAL without starting anything.
    if (argv.empty())
        return platform::SystemError("posix_spawn", EINVAL);
    setup.SameProcessGroup();
    return ChildProcess::Start(argv.front(), argv, setup);
}

ChildProcess StartChild(const std::vector<std::string>& argv, ChildSetup setup)
{
    auto child = Spawn(argv, std::move(setup));
    if (!child)
        throw std::runtime_error(child.Error().Message());
    return std::move(*child);
}

bool Running(ChildProcess& child)
{
    auto ended = child.Reap();
    // Only a Reap that succeeded and reported no end counts as running; a failed Reap counts as
    // not running.
    return ended && !*ended;
}

bool SignalRunning(ChildProcess& child, platform::ChildSignal signal)
{
    return Running(child) && child.Signal(signal);
}

std::optional<int> Poll(ChildProcess& child)
{
    return ExitWithin(child, std::chrono::milliseconds(0));
}

std::optional<int> ExitWithin(ChildProcess& child, std::chrono::milliseconds limit)
{
    auto ended = child.WaitFor(limit);
    if (!ended || !*ended || child.Exit()->signalled)
        return std::nullopt;
    return child.Exit()->code;
}

int FinishWithin(ChildProcess& child, std::chrono::milliseconds limit)
{
    (void)child.WaitFor(limit);
    (void)child.Kill();
    // Kill runs even after an end within the limit, and its result is ignored; the status comes
    // only from Exit(), so -1 means no end was recorded.
    return child.Exit() ? ExitStatus(*child.Exit()) : -1;
}

int StopWithin(ChildProcess& child, std::chrono::milliseconds limit)
{
    (void)child.Stop(limit);
    return child.Exit() ? ExitStatus(*child.Exit()) : -1;
}

std::optional<std::filesystem::path> FindProgram(std::string_view name)
{
    std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The sbin folders come after PATH, so a program on PATH wins; an unset PATH leaves a leading
    // empty entry, which the loop skips.
    folders += ":/usr/local/sbin:/usr/sbin:/sbin";
    std::istringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');) {
        if (folder.empty())
            continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::filesystem::path BuildProgram(const std::filesystem::path& name)
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

} // namespace testsupport
