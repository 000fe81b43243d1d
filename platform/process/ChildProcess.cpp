/*
 * Starts programs with posix_spawn and tracks them until they are reaped. Start creates a pipe for
 * each piped stream and for an optional channel, and SpawnSetup records the redirections and
 * signal attributes. The parent keeps only the read ends: ReadAvailable drains them into strings
 * without blocking, and ReapWith records how the child ended. WaitFor alternates reaping, polling
 * the pidfd and the pipes, and draining, while Stop, Kill and the destructor make sure an unreaped
 * child is killed. WaitForChildren only waits on the pipes of many children at once and leaves
 * reading and reaping to the caller.
 */
#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <utility>

#include "platform/core/System.h"

// The process's inherited environment, read by ChildEnvironment and passed unchanged to
// posix_spawn when the setup gives no variables.
extern char** environ;

namespace platform {
namespace {

// Kill breaks out of the switch, so it maps to SIGKILL, and so does any value outside the
// enumerators.
int SignalNumber(ChildSignal signal)
{
    switch (signal) {
    case ChildSignal::Interrupt:
        return SIGINT;
    case ChildSignal::Terminate:
        return SIGTERM;
    case ChildSignal::Hangup:
        return SIGHUP;
    case ChildSignal::Kill:
        break;
    }
    return SIGKILL;
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// The read end stays non-blocking so that Drain stops at EAGAIN instead of hanging on a child that
// is still running but silent.
SystemResult<Pipe> MakePipe()
{
    int fds[2];
    // Both ends close-on-exec: the child gets its end through dup2, which
    // clears the flag on the copy, and no other child inherits either.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return SystemError::FromErrno("pipe2");
    Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
    // The child's end blocks: a program writing its output does not expect EAGAIN.
    const int flags = ::fcntl(pipe.write.Get(), F_GETFL);
    // A failing F_GETFL returns -1 with errno set, so either failure reports errno from fcntl.
    if (flags < 0 || ::fcntl(pipe.write.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return SystemError::FromErrno("fcntl");
    return pipe;
}

// Reads everything the descriptor holds now; closes it at end of file.
SystemResult<void> Drain(UniqueFd& fd, std::string& text)
{
    // The loop runs only while the descriptor is open, so draining an already closed pipe appends
    // nothing and succeeds.
    std::array<char, 4096> buffer;
    while (fd.IsValid()) {
        const ssize_t count = ::read(fd.Get(), buffer.data(), buffer.size());
        if (count > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0) {
            fd.Reset();
            break;
        }
        if (errno == EINTR)
            continue;
        // The pipe is empty for now but the child may still write, so the descriptor stays open
        // for the next drain.
        if (errno == EAGAIN)
            break;
        SystemError error = SystemError::FromErrno("read");
        // The descriptor is closed on a read error too, so later drains skip it and report the
        // error only once.
        fd.Reset();
        return error;
    }
    return {};
}

// Owns the posix_spawn file actions and attributes for a single spawn. Init failures are kept and
// reported by Prepare, and the destructor destroys only what was initialised.
class SpawnSetup {
public:
    SpawnSetup()
    {
        m_actionsError = posix_spawn_file_actions_init(&m_actions);
        m_attrError = posix_spawnattr_init(&m_attr);
    }
    ~SpawnSetup()
    {
        if (m_actionsError == 0)
            posix_spawn_file_actions_destroy(&m_actions);
        if (m_attrError == 0)
            posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // `outPipe` and `errPipe`: the child's ends of the pipes for streams
    // that are ChildStream::Pipe; `channelPipe` that of the setup's channel.
    SystemResult<void> Prepare(const ChildSetup& setup, int outPipe, int errPipe, int channelPipe)
    {
        // The child performs the recorded actions in order: stdin first, then stdout, then stderr,
        // then handOn, then the channel. SameAsOutput relies on this, because it duplicates
        // standard output after stdout has already been redirected.
        if (m_actionsError != 0)
            return SystemError("posix_spawn_file_actions_init", m_actionsError);
        if (m_attrError != 0)
            return SystemError("posix_spawnattr_init", m_attrError);
        if (setup.input >= 0) {
            if (int e = posix_spawn_file_actions_adddup2(&m_actions, setup.input, STDIN_FILENO); e != 0)
                return SystemError("posix_spawn_file_actions_adddup2", e);
        } else if (int e = posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
                   e != 0) {
            return SystemError("posix_spawn_file_actions_addopen", e);
        }
        if (auto directed = Direct(STDOUT_FILENO, setup.out, outPipe); !directed)
            return directed;
        if (auto directed = Direct(STDERR_FILENO, setup.err, errPipe); !directed)
            return directed;
        // These run after the standard streams, so a handOn target of 0, 1 or 2 replaces what was
        // set up above.
        for (const auto& [ours, theirs] : setup.handOn) {
            if (int e = posix_spawn_file_actions_adddup2(&m_actions, ours, theirs); e != 0)
                return SystemError("posix_spawn_file_actions_adddup2", e);
        }
        if (channelPipe >= 0) {
            if (int e = posix_spawn_file_actions_adddup2(&m_actions, channelPipe, setup.channel); e != 0)
                return SystemError("posix_spawn_file_actions_adddup2", e);
        }
        // The parent may run with these signals handled or blocked; the
        // child starts as any program does and installs its own handling.
        sigset_t defaults;
        // Setting the defaults and the mask has no effect unless the matching flags are set below.
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            sigaddset(&defaults, signal);
        sigset_t none;
        sigemptyset(&none);
        if (int e = posix_spawnattr_setsigdefault(&m_attr, &defaults); e != 0)
            return SystemError("posix_spawnattr_setsigdefault", e);
        if (int e = posix_spawnattr_setsigmask(&m_attr, &none); e != 0)
            return SystemError("posix_spawnattr_setsigmask", e);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (setup.ownProcessGroup) {
            // A process group of 0 makes the child's group id equal to its own pid.
            if (int e = posix_spawnattr_setpgroup(&m_attr, 0); e != 0)
                return SystemError("posix_spawnattr_setpgroup", e);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        if (int e = posix_spawnattr_setflags(&m_attr, flags); e != 0)
            return SystemError("posix_spawnattr_setflags", e);
        return {};
    }

    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attributes() const { return &m_attr; }

private:
    // Points the child's `fd` at `stream`.
    SystemResult<void> Direct(int fd, const ChildStream& stream, int pipe)
    {
        // Inherit records no action and leaves e at 0, so the child keeps this process's
        // descriptor.
        int e = 0;
        switch (stream.GetKind()) {
        case ChildStream::Kind::Pipe:
            e = posix_spawn_file_actions_adddup2(&m_actions, pipe, fd);
            break;
        case ChildStream::Kind::Null:
            e = posix_spawn_file_actions_addopen(&m_actions, fd, "/dev/null", O_WRONLY, 0);
            break;
        case ChildStream::Kind::Inherit:
            break;
        case ChildStream::Kind::File:
            e = posix_spawn_file_actions_addopen(&m_actions, fd, stream.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                                 0600);
            break;
        case ChildStream::Kind::SameAsOutput:
            e = posix_spawn_file_actions_adddup2(&m_actions, STDOUT_FILENO, fd);
            break;
        }
        if (e == 0)
            return {};
        // The error names whichever call recorded the action: addopen for Null and File, adddup2
        // otherwise.
        const bool opens = stream.GetKind() == ChildStream::Kind::Null || stream.GetKind() == ChildStream::Kind::File;
        return SystemError(opens ? "posix_spawn_file_actions_addopen" : "posix_spawn_file_actions_adddup2", e);
    }

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
    int m_actionsError = 0;
    int m_attrError = 0;
};

// The inherited environment with `given` in place of the entries it names.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& given)
{
    // Entries from `given` are added before environ, and the first entry of each name is kept. For
    // example, given {"LANGUAGE=en"} and an environ holding "LANGUAGE=de" and "HOME=/h", the
    // result is {"LANGUAGE=en", "HOME=/h"}.
    std::vector<std::string> env;
    std::vector<std::string> names;
    auto add = [&](const std::string& entry) {
        // An entry without '=' makes find return npos, so the whole entry is taken as its name.
        const std::string name = entry.substr(0, entry.find('='));
        if (std::find(names.begin(), names.end(), name) != names.end())
            return;
        names.push_back(name);
        env.push_back(entry);
    };
    for (const std::string& entry : given)
        add(entry);
    for (char** entry = environ; *entry != nullptr; ++entry)
        add(*entry);
    return env;
}

// pidfd_open(2); invalid where the kernel lacks it, and waits then look at a pace.
UniqueFd OpenPidFd(pid_t pid)
{
    // The syscall returns -1 on failure, which gives an invalid UniqueFd and makes WaitFor fall
    // back to kWaitPace.
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// How long one look of WaitFor lasts without a pidfd to tell the end.
constexpr std::chrono::milliseconds kWaitPace{10};

} // namespace

ChildProcess::ChildProcess(int pid, UniqueFd out, UniqueFd err)
    : m_pid(pid), m_out(std::move(out)), m_err(std::move(err))
{
}

// The source's pid becomes -1 and its exit is cleared, so its destructor returns at once and never
// signals the child it gave away.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_out(std::move(other.m_out)), m_err(std::move(other.m_err)),
      m_outText(std::move(other.m_outText)), m_errText(std::move(other.m_errText)),
      m_exit(std::exchange(other.m_exit, std::nullopt)), m_channel(std::move(other.m_channel)),
      m_channelText(std::move(other.m_channelText)), m_pidFd(std::move(other.m_pidFd)),
      m_endGrace(other.m_endGrace), m_start(other.m_start), m_end(other.m_end)
{
}

ChildProcess::~ChildProcess()
{
    // Moved-from objects and reaped children need nothing. A positive endGrace goes through Stop
    // (SIGTERM, wait, then Kill), and a zero one goes straight to Kill.
    if (m_pid <= 0 || m_exit)
        return;
    // Nothing to report to from a destructor: a child that will not go is
    // killed, and one that cannot be reaped is left to init.
    if (m_endGrace.count() > 0)
        (void)Stop(m_endGrace);
    else
        (void)Kill();
}

SystemResult<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& argv)
{
    return Start(program, argv, ChildSetup{});
}

SystemResult<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& argv,
                                               const ChildSetup& setup)
{
    // Pipes are made only for streams of Kind::Pipe; for the other kinds, Prepare receives -1 for
    // that stream and Direct never uses it.
    std::optional<Pipe> out;
    std::optional<Pipe> err;
    if (setup.out.GetKind() == ChildStream::Kind::Pipe) {
        auto made = MakePipe();
        if (!made)
            return made.Error();
        out.emplace(std::move(*made));
    }
    if (setup.err.GetKind() == ChildStream::Kind::Pipe) {
        auto made = MakePipe();
        if (!made)
            return made.Error();
        err.emplace(std::move(*made));
    }
    std::optional<Pipe> channel;
    if (setup.channel >= 0) {
        // Below 3 it would take the place of a standard stream.
        if (setup.channel <= STDERR_FILENO)
            return SystemError("posix_spawn_file_actions_adddup2", EBADF);
        auto made = MakePipe();
        if (!made)
            return made.Error();
        channel.emplace(std::move(*made));
    }
    SpawnSetup spawn;
    if (auto prepared = spawn.Prepare(setup, out ? out->write.Get() : -1, err ? err->write.Get() : -1,
                                      channel ? channel->write.Get() : -1);
        !prepared)
        return prepared.Error();

    // The pointers refer to the caller's argv strings, which stay alive until posix_spawn returns.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // env is declared here, not inside the if, because envp points into its strings and
    // posix_spawn reads them afterwards.
    std::vector<std::string> env;
    std::vector<char*> envp;
    char** childEnvironment = environ;
    if (!setup.environment.empty()) {
        env = ChildEnvironment(setup.environment);
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        childEnvironment = envp.data();
    }
    // The start time is taken before the spawn, so Took includes the time the spawn itself takes.
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (int e = ::posix_spawn(&pid, program.c_str(), spawn.Actions(), spawn.Attributes(), args.data(),
                              childEnvironment);
        e != 0)
        return SystemError("posix_spawn", e).WithContext(program);
    // The write ends close here: the pipes then end when the child's copies do.
    ChildProcess child(pid, out ? std::move(out->read) : UniqueFd(), err ? std::move(err->read) : UniqueFd());
    if (channel)
        child.m_channel = std::move(channel->read);
    // The pid cannot be reused while the child is unreaped, so the pidfd opened after the spawn
    // refers to this child.
    child.m_pidFd = OpenPidFd(pid);
    child.m_endGrace = setup.endGrace;
    child.m_start = start;
    return child;
}

SystemResult<void> ChildProcess::Signal(ChildSignal signal)
{
    if (m_pid <= 0 || m_exit)
        return {};
    // ESRCH is counted as success: no process was there to signal.
    if (::kill(m_pid, SignalNumber(signal)) != 0 && errno != ESRCH)
        return SystemError::FromErrno("kill");
    return {};
}

SystemResult<void> ChildProcess::ReadAvailable()
{
    // All three pipes are drained before any error is returned, so a failure on one does not leave
    // the others unread. The out error wins, then err, then channel.
    auto out = Drain(m_out, m_outText);
    auto err = Drain(m_err, m_errText);
    auto channel = Drain(m_channel, m_channelText);
    if (!out)
        return out.Error();
    if (!err)
        return err.Error();
    return channel;
}

SystemResult<bool> ChildProcess::Reap()
{
    return ReapWith(WNOHANG);
}

SystemResult<bool> ChildProcess::ReapWith(int flags)
{
    if (m_exit)
        return true;
    if (m_pid <= 0)
        return SystemError("waitpid", ECHILD);
    int status = 0;
    pid_t ended = ::waitpid(m_pid, &status, flags);
    // Only a blocking wait retries on EINTR. A WNOHANG call returns false on EINTR, as if the
    // child were still running.
    while (ended < 0 && errno == EINTR && (flags & WNOHANG) == 0)
        ended = ::waitpid(m_pid, &status, flags);
    if (ended < 0 && errno == EINTR)
        return false;
    if (ended < 0)
        return SystemError::FromErrno("waitpid");
    if (ended == 0)
        return false;
    m_end = Clock::now();
    ChildExit exit;
    exit.signalled = WIFSIGNALED(status);
    // A child killed by SIGKILL gives signalled = true and code = 9; one that calls exit(3) gives
    // signalled = false and code = 3.
    exit.code = exit.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    m_exit = exit;
    return true;
}

SystemResult<bool> ChildProcess::WaitFor(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        // The reap comes first, so a child that has already ended gives true even when `limit` is
        // zero.
        auto ended = Reap();
        if (!ended)
            return ended.Error();
        if (*ended) {
            // What it wrote before it ended is all in the pipes now.
            if (auto read = ReadAvailable(); !read)
                return read.Error();
            return true;
        }
        // Rounding up keeps, say, 0.3 ms left as 1 ms, instead of reporting a timeout that has not
        // yet passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        std::vector<pollfd> polled;
        if (m_pidFd.IsValid())
            polled.push_back(pollfd{m_pidFd.Get(), POLLIN, 0});
        for (const UniqueFd* pipe : {&m_out, &m_err, &m_channel}) {
            if (pipe->IsValid())
                polled.push_back(pollfd{pipe->Get(), POLLIN, 0});
        }
        // With a pidfd, the poll may last all the remaining time, because the pidfd wakes it when
        // the child ends. Without one, the poll ends every 10 ms so that Reap is tried again.
        auto ready = sys::Poll(polled, m_pidFd.IsValid() ? left : std::min(left, kWaitPace));
        if (!ready && ready.Error().Code() != EINTR)
            return ready.Error();
        if (auto read = ReadAvailable(); !read)
            return read.Error();
    }
}

SystemResult<void> ChildProcess::Kill()
{
    if (m_pid <= 0 || m_exit)
        return {};
    if (auto signalled = Signal(ChildSignal::Kill); !signalled)
        return signalled;
    // A blocking waitpid: SIGKILL cannot be caught, so the wait ends once the kernel has ended the
    // child.
    if (auto ended = ReapWith(0); !ended)
        return ended.Error();
    return ReadAvailable();
}

SystemResult<void> ChildProcess::Stop(std::chrono::milliseconds grace)
{
    // The wait runs only if SIGTERM was sent. Kill always runs afterwards and does nothing when
    // WaitFor has already reaped the child.
    SystemResult<void> signalled = Signal(ChildSignal::Terminate);
    SystemResult<bool> ended = signalled ? WaitFor(grace) : SystemResult<bool>(false);
    // Whatever failed on the way, the child does not outlive the call.
    SystemResult<void> killed = Kill();
    if (!signalled)
        return signalled;
    if (!ended)
        return ended.Error();
    return killed;
}

ChildProcess::Clock::duration ChildProcess::Took() const
{
    // m_end is set only by ReapWith, which also sets m_exit, so the end time is used only once it
    // is valid.
    return (m_exit ? m_end : Clock::now()) - m_start;
}

void ChildProcess::AppendDescriptors(std::vector<int>& fds) const
{
    if (m_out.IsValid())
        fds.push_back(m_out.Get());
    if (m_err.IsValid())
        fds.push_back(m_err.Get());
    if (m_channel.IsValid())
        fds.push_back(m_channel.Get());
}

// Every pointer must be non-null. If no child has an open pipe, the poll gets an empty set and
// simply waits out `timeout`.
SystemResult<void> WaitForChildren(std::span<ChildProcess* const> children, std::chrono::milliseconds timeout)
{
    std::vector<int> fds;
    for (const ChildProcess* child : children)
        child->AppendDescriptors(fds);
    std::vector<pollfd> polled;
    for (int fd : fds)
        polled.push_back(pollfd{fd, POLLIN, 0});
    auto ready = sys::Poll(polled, timeout);
    if (!ready && ready.Error().Code() != EINTR)
        return ready.Error();
    return {};
}

SystemResult<std::string> SelfExecutable()
{
    std::string path(PATH_MAX, '\0');
    const ssize_t size = ::readlink("/proc/self/exe", path.data(), path.size());
    if (size < 0)
        return SystemError::FromErrno("readlink /proc/self/exe");
    // readlink does not add a terminator, and a result that fills the whole buffer may be cut
    // short, so that length is refused.
    if (static_cast<std::size_t>(size) >= path.size())
        return SystemError("readlink /proc/self/exe", ENAMETOOLONG);
    path.resize(static_cast<std::size_t>(size));
    return path;
}

} // namespace platform
