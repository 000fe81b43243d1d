/*
 * Starts a program by path with posix_spawn, in an environment where given entries override the
 * test's own, with its standard streams pointed at /dev/null, a file, an inherited descriptor or a
 * memory file. Reap is the one place the exit status is taken: Running, Signal, Kill and WaitFor
 * all go through it, and once a status is kept no later call waits again. WaitFor sleeps on a
 * pidfd so it returns as soon as the child ends. Wait and Stop kill a child still running at the
 * limit, and the destructor stops or kills it in turn.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace testsupport {
namespace {

// The first entry of a name wins, and given entries go first, so they override the process's own:
// given PATH=/x while environ has PATH=/usr/bin yields only PATH=/x. An entry without '=' uses its
// whole text as its name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& given)
{
    std::vector<std::string> env;
    std::vector<std::string> names;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    auto add = [&](const std::string& entry) {
        const std::string name = nameOf(entry);
        for (const std::string& taken : names) {
            if (taken == name)
                return;
        }
        names.push_back(name);
        env.push_back(entry);
    };
    for (const std::string& entry : given)
        add(entry);
    for (char** entry = environ; *entry != nullptr; ++entry)
        add(*entry);
    return env;
}

// Points `fd` of the child at `stream`; a capture gets a memory file of ours.
void Direct(posix_spawn_file_actions_t& actions, int fd, const Stream& stream, int& capture)
{
    switch (stream.GetKind()) {
    case Stream::Kind::Null:
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
        break;
    case Stream::Kind::Inherit:
        break;
    case Stream::Kind::File:
        posix_spawn_file_actions_addopen(&actions, fd, stream.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
    case Stream::Kind::Capture:
        capture = ::memfd_create("child-stream", MFD_CLOEXEC);
        if (capture >= 0)
            posix_spawn_file_actions_adddup2(&actions, capture, fd);
        break;
    case Stream::Kind::SameAsOutput:
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, fd);
        break;
    }
}

// pread starts at offset 0, so the offset the child moved by writing does not matter and each call
// reads the whole text again. No capture gives an empty string.
std::string ReadCapture(int fd)
{
    std::string text;
    if (fd < 0)
        return text;
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

} // namespace

// The char pointers point into argv and env, which outlive the spawn. Standard input is the given
// descriptor or /dev/null, then come both output streams, then the handOn duplicates, in that
// order.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, ChildOptions options)
    : m_stopWithObject(options.stopWithObject)
{
    std::vector<std::string> env = ChildEnvironment(options.environment);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    Direct(actions, STDOUT_FILENO, options.out, m_outCapture);
    Direct(actions, STDERR_FILENO, options.err, m_errCapture);
    for (const auto& [ours, theirs] : options.handOn)
        posix_spawn_file_actions_adddup2(&actions, ours, theirs);
    m_start = Clock::now();
    pid_t pid = -1;
    // An empty argv fails as EINVAL without spawning; args[0] is used as a path, with no PATH
    // search.
    const int error = argv.empty() ? EINVAL : ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // On failure m_started is not set, so later calls treat the child as never run: Wait gives -1
    // and WaitFor gives nullopt.
    if (error != 0)
        return;
    m_started = true;
    m_pid = pid;
    // Waiting polls this descriptor, so a wait ends the moment the child does.
    m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Stop already kills what SIGTERM did not end within ten seconds; Kill covers objects made without
// stopWithObject.
ChildProcess::~ChildProcess()
{
    if (m_stopWithObject)
        Stop(std::chrono::seconds(10));
    Kill();
    for (int fd : {m_pidFd, m_outCapture, m_errCapture}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// A kept status answers at once, because a second waitpid on a reaped child would fail. With
// WNOHANG a running child gives 0, not the pid, so the answer is false.
bool ChildProcess::Reap(int waitFlags)
{
    if (m_status)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t done = -1;
    do {
        done = ::waitpid(m_pid, &status, waitFlags);
    } while (done < 0 && errno == EINTR);
    if (done != m_pid)
        return false;
    m_end = Clock::now();
    m_status = status;
    return true;
}

bool ChildProcess::Running()
{
    return m_started && !Reap(WNOHANG);
}

bool ChildProcess::Signal(int signal)
{
    // Only an unreaped child is signalled, so the pid still names it.
    return Running() && ::kill(m_pid, signal) == 0;
}

void ChildProcess::Kill()
{
    if (Running()) {
        ::kill(m_pid, SIGKILL);
        Reap(0);
    }
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit)
{
    if (!m_started)
        return std::nullopt;
    const auto deadline = Clock::now() + limit;
    while (!Reap(WNOHANG)) {
        // Rounding up keeps a remaining 0.4 ms from reading as zero and ending the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        if (m_pidFd < 0) {
            // No pidfd (an old kernel): a short pause between looks instead.
            ::usleep(static_cast<useconds_t>(std::min<long long>(left.count(), 10) * 1000));
            continue;
        }
        pollfd entry{m_pidFd, POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    }
    // A child ended by a signal gives nullopt, as a timeout does.
    if (WIFEXITED(*m_status))
        return WEXITSTATUS(*m_status);
    return std::nullopt;
}

int ChildProcess::Wait(std::chrono::milliseconds limit)
{
    if (!m_started)
        return -1;
    WaitFor(limit);
    Kill();
    if (!m_status)
        return -1;
    if (WIFEXITED(*m_status))
        return WEXITSTATUS(*m_status);
    // A death by signal gives the signal's number negated: a child killed at the limit gives -9.
    return WIFSIGNALED(*m_status) ? -WTERMSIG(*m_status) : -1;
}

int ChildProcess::Stop(std::chrono::milliseconds limit)
{
    Signal(SIGTERM);
    return Wait(limit);
}

ChildProcess::Clock::duration ChildProcess::Took() const
{
    // While the child runs, this is the time so far.
    return (m_status ? m_end : Clock::now()) - m_start;
}

std::string ChildProcess::Output() const
{
    return ReadCapture(m_outCapture);
}

std::string ChildProcess::Errors() const
{
    return ReadCapture(m_errCapture);
}

std::optional<std::filesystem::path> FindProgram(std::string_view name)
{
    std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The sbin folders are searched after PATH, which may leave them out.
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
    // The program is found beside the running test's executable, through /proc/self/exe.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

} // namespace testsupport
