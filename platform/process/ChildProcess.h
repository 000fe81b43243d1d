#pragma once
// Programs the process starts and watches: each with its standard output and
// standard error read through pipes, in a process group of its own, ended
// and reaped by its owner.
//
// tallowctl's fleet runs start one tallowctl per printer. A printer's run
// holds process-wide state (the update driver, the clock, the signal
// handler), so a process of its own is what keeps one printer's failure or
// crash from touching another's. Each child leads its own process group, so
// Ctrl-C on the terminal reaches only the parent, which passes it on once:
// a child must count each request exactly once.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/SystemError.h"
#include "platform/core/UniqueFd.h"

namespace platform {

// Signals a parent sends its children, named so callers need no system header.
enum class ChildSignal { Interrupt, Terminate, Hangup, Kill };

struct ChildExit {
    bool signalled = false; // ended by a signal rather than exit()
    int code = 0;           // the exit code, or the signal's number
};

class ChildProcess {
public:
    // posix_spawn of `program` with `argv` (argv[0] included), standard
    // input from /dev/null, both output streams into pipes, the default
    // disposition of SIGINT, SIGTERM, SIGHUP and SIGPIPE and no signal
    // blocked. The error names the call that failed.
    static SystemResult<ChildProcess> Start(const std::string& program, const std::vector<std::string>& argv);
    // As Start, with a third pipe: the child's descriptor `channelFd` (3 or
    // more, named to it in `argv`) is the pipe's write end, and what the
    // child writes there is read into Channel(). A channel of its own lets
    // a child tell its parent what the parent acts on, apart from what it
    // says to people.
    static SystemResult<ChildProcess> Start(const std::string& program, const std::vector<std::string>& argv,
                                            int channelFd);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed and reaped: none outlives its owner
    // unnoticed, and none is left a zombie.
    ~ChildProcess();

    int Pid() const { return m_pid; }
    bool Ended() const { return m_exit.has_value(); }
    const std::optional<ChildExit>& Exit() const { return m_exit; }

    // kill(2) of the child alone; nothing once it has been reaped.
    SystemResult<void> Signal(ChildSignal signal);

    // Reads what the pipes hold without blocking and appends it to Out(),
    // Err() or Channel(); a pipe closed by the child is closed here too.
    SystemResult<void> ReadAvailable();
    bool PipesOpen() const { return m_out.IsValid() || m_err.IsValid() || m_channel.IsValid(); }
    const std::string& Out() const { return m_outText; }
    const std::string& Err() const { return m_errText; }
    const std::string& Channel() const { return m_channelText; }

    // waitpid(WNOHANG): true once the child has ended (Exit() then says how).
    SystemResult<bool> Reap();

    // The open pipe descriptors, for WaitForChildren.
    void AppendDescriptors(std::vector<int>& fds) const;

private:
    ChildProcess(int pid, UniqueFd out, UniqueFd err);

    int m_pid = -1;
    UniqueFd m_out;
    UniqueFd m_err;
    std::string m_outText;
    std::string m_errText;
    std::optional<ChildExit> m_exit;
    UniqueFd m_channel; // none unless started with one
    std::string m_channelText;
};

// poll(2) on every open pipe of `children` until one has something to read
// or `timeout` passes. A signal that interrupts the wait ends it early, as
// a time-out does: the caller looks at its requests and waits again.
SystemResult<void> WaitForChildren(std::span<ChildProcess* const> children, std::chrono::milliseconds timeout);

// The running program's own file (/proc/self/exe), to start it again.
SystemResult<std::string> SelfExecutable();

} // namespace platform
