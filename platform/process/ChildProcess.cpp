#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <utility>

#include "platform/core/System.h"

extern char** environ;

namespace platform {
namespace {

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
    if (flags < 0 || ::fcntl(pipe.write.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return SystemError::FromErrno("fcntl");
    return pipe;
}

// Reads everything the descriptor holds now; closes it at end of file.
SystemResult<void> Drain(UniqueFd& fd, std::string& text)
{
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
        if (errno == EAGAIN)
            break;
        SystemError error = SystemError::FromErrno("read");
        fd.Reset();
        return error;
    }
    return {};
}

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

    SystemResult<void> Prepare(int outFd, int errFd)
    {
        if (m_actionsError != 0)
            return SystemError("posix_spawn_file_actions_init", m_actionsError);
        if (m_attrError != 0)
            return SystemError("posix_spawnattr_init", m_attrError);
        if (int e = posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0); e != 0)
            return SystemError("posix_spawn_file_actions_addopen", e);
        if (int e = posix_spawn_file_actions_adddup2(&m_actions, outFd, STDOUT_FILENO); e != 0)
            return SystemError("posix_spawn_file_actions_adddup2", e);
        if (int e = posix_spawn_file_actions_adddup2(&m_actions, errFd, STDERR_FILENO); e != 0)
            return SystemError("posix_spawn_file_actions_adddup2", e);
        // The parent may run with these signals handled or blocked; the
        // child starts as any program does and installs its own handling.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            sigaddset(&defaults, signal);
        sigset_t none;
        sigemptyset(&none);
        if (int e = posix_spawnattr_setsigdefault(&m_attr, &defaults); e != 0)
            return SystemError("posix_spawnattr_setsigdefault", e);
        if (int e = posix_spawnattr_setsigmask(&m_attr, &none); e != 0)
            return SystemError("posix_spawnattr_setsigmask", e);
        if (int e = posix_spawnattr_setpgroup(&m_attr, 0); e != 0)
            return SystemError("posix_spawnattr_setpgroup", e);
        const short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP;
        if (int e = posix_spawnattr_setflags(&m_attr, flags); e != 0)
            return SystemError("posix_spawnattr_setflags", e);
        return {};
    }

    // The descriptor `fd` of this process as `childFd` in the child.
    SystemResult<void> Inherit(int fd, int childFd)
    {
        if (int e = posix_spawn_file_actions_adddup2(&m_actions, fd, childFd); e != 0)
            return SystemError("posix_spawn_file_actions_adddup2", e);
        return {};
    }

    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attributes() const { return &m_attr; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
    int m_actionsError = 0;
    int m_attrError = 0;
};

} // namespace

ChildProcess::ChildProcess(int pid, UniqueFd out, UniqueFd err)
    : m_pid(pid), m_out(std::move(out)), m_err(std::move(err))
{
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_out(std::move(other.m_out)), m_err(std::move(other.m_err)),
      m_outText(std::move(other.m_outText)), m_errText(std::move(other.m_errText)),
      m_exit(std::exchange(other.m_exit, std::nullopt)), m_channel(std::move(other.m_channel)),
      m_channelText(std::move(other.m_channelText))
{
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_exit) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

SystemResult<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& argv)
{
    return Start(program, argv, -1);
}

SystemResult<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& argv,
                                               int channelFd)
{
    auto out = MakePipe();
    if (!out)
        return out.Error();
    auto err = MakePipe();
    if (!err)
        return err.Error();
    std::optional<Pipe> channel;
    if (channelFd >= 0) {
        // Below 3 it would take the place of a standard stream.
        if (channelFd <= STDERR_FILENO)
            return SystemError("posix_spawn_file_actions_adddup2", EBADF);
        auto made = MakePipe();
        if (!made)
            return made.Error();
        channel = std::move(*made);
    }
    SpawnSetup setup;
    if (auto prepared = setup.Prepare(out->write.Get(), err->write.Get()); !prepared)
        return prepared.Error();
    if (channel) {
        if (auto inherited = setup.Inherit(channel->write.Get(), channelFd); !inherited)
            return inherited.Error();
    }

    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (int e = ::posix_spawn(&pid, program.c_str(), setup.Actions(), setup.Attributes(), args.data(), environ);
        e != 0)
        return SystemError("posix_spawn", e).WithContext(program);
    // The write ends close here: the pipes then end when the child's copies do.
    ChildProcess child(pid, std::move(out->read), std::move(err->read));
    if (channel)
        child.m_channel = std::move(channel->read);
    return child;
}

SystemResult<void> ChildProcess::Signal(ChildSignal signal)
{
    if (m_pid <= 0 || m_exit)
        return {};
    if (::kill(m_pid, SignalNumber(signal)) != 0 && errno != ESRCH)
        return SystemError::FromErrno("kill");
    return {};
}

SystemResult<void> ChildProcess::ReadAvailable()
{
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
    if (m_exit)
        return true;
    if (m_pid <= 0)
        return SystemError("waitpid", ECHILD);
    int status = 0;
    pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
    if (ended < 0 && errno == EINTR)
        return false;
    if (ended < 0)
        return SystemError::FromErrno("waitpid");
    if (ended == 0)
        return false;
    ChildExit exit;
    exit.signalled = WIFSIGNALED(status);
    exit.code = exit.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    m_exit = exit;
    return true;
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
    if (static_cast<std::size_t>(size) >= path.size())
        return SystemError("readlink /proc/self/exe", ENAMETOOLONG);
    path.resize(static_cast<std::size_t>(size));
    return path;
}

} // namespace platform
