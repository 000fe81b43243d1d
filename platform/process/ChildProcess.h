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
//
// The tests start their helpers (the build's programs, servers of the
// system, the test executable again) with the same class: where a stream
// goes, what the environment holds and how long a child may take to end are
// a ChildSetup.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <utility>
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

// Where one of a child's output streams goes.
class ChildStream {
public:
    enum class Kind { Pipe, Null, Inherit, File, SameAsOutput };

    // Read by ReadAvailable and WaitFor into Out() or Err().
    static ChildStream Pipe() { return ChildStream(Kind::Pipe); }
    static ChildStream Null() { return ChildStream(Kind::Null); }
    // This process's own.
    static ChildStream Inherit() { return ChildStream(Kind::Inherit); }
    // Created or emptied.
    static ChildStream ToFile(std::string path) { return ChildStream(Kind::File, std::move(path)); }
    // For standard error: wherever standard output goes.
    static ChildStream SameAsOutput() { return ChildStream(Kind::SameAsOutput); }

    Kind GetKind() const { return m_kind; }
    const std::string& Path() const { return m_path; }

private:
    explicit ChildStream(Kind kind, std::string path = {}) : m_kind(kind), m_path(std::move(path)) {}

    Kind m_kind;
    std::string m_path;
};

// How a child is set up beyond its argv; the defaults are the fleet's. Set
// in a chain: ChildSetup().Environment({"LANGUAGE=en"}).Output(ChildStream::Null())
struct ChildSetup {
    // "NAME=value" in place of the inherited variable of that name (the
    // first entry of a name counts); "NAME=" leaves it set and empty.
    std::vector<std::string> environment;
    // Standard input from this descriptor of ours; /dev/null when -1.
    int input = -1;
    ChildStream out = ChildStream::Pipe();
    ChildStream err = ChildStream::Pipe();
    // Descriptors of ours the child gets as {ours, its number}.
    std::vector<std::pair<int, int>> handOn;
    // The child's descriptor (3 or more, named to it in argv) that is the
    // write end of a third pipe, read into Channel(); none when -1. A channel
    // of its own lets a child tell its parent what the parent acts on, apart
    // from what it says to people.
    int channel = -1;
    // A group of its own keeps the terminal's Ctrl-C from reaching it.
    bool ownProcessGroup = true;
    // How long a child still running when its object goes has to end after
    // SIGTERM (a server that cleans up after itself) before SIGKILL; none
    // by default.
    std::chrono::milliseconds endGrace{0};

    ChildSetup& Environment(std::vector<std::string> entries)
    {
        environment = std::move(entries);
        return *this;
    }
    ChildSetup& Input(int fd)
    {
        input = fd;
        return *this;
    }
    ChildSetup& Output(ChildStream stream)
    {
        out = std::move(stream);
        return *this;
    }
    ChildSetup& Errors(ChildStream stream)
    {
        err = std::move(stream);
        return *this;
    }
    ChildSetup& HandOn(int ours, int theirs)
    {
        handOn.emplace_back(ours, theirs);
        return *this;
    }
    ChildSetup& ReportChannel(int childFd)
    {
        channel = childFd;
        return *this;
    }
    ChildSetup& SameProcessGroup()
    {
        ownProcessGroup = false;
        return *this;
    }
    ChildSetup& EndGrace(std::chrono::milliseconds grace)
    {
        endGrace = grace;
        return *this;
    }
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // posix_spawn of `program` with `argv` (argv[0] included), standard
    // input from /dev/null, both output streams into pipes, the default
    // disposition of SIGINT, SIGTERM, SIGHUP and SIGPIPE and no signal
    // blocked. The error names the call that failed.
    static SystemResult<ChildProcess> Start(const std::string& program, const std::vector<std::string>& argv);
    // The same, with standard input, the output streams, the environment,
    // further descriptors and the process group as `setup` says.
    static SystemResult<ChildProcess> Start(const std::string& program, const std::vector<std::string>& argv,
                                            const ChildSetup& setup);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed (after its setup's endGrace) and
    // reaped: none outlives its owner unnoticed, and none is left a zombie.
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

    // Reads the pipes until the child ends or `limit` passes: true once it
    // has ended (Exit() then says how, and Out() and Err() hold all it wrote).
    SystemResult<bool> WaitFor(std::chrono::milliseconds limit);
    // SIGKILL, and reaped.
    SystemResult<void> Kill();
    // SIGTERM, up to `grace` to end, then Kill.
    SystemResult<void> Stop(std::chrono::milliseconds grace);

    // From its start until it was reaped (or until now).
    Clock::duration Took() const;

    // The open pipe descriptors, for WaitForChildren.
    void AppendDescriptors(std::vector<int>& fds) const;

private:
    ChildProcess(int pid, UniqueFd out, UniqueFd err);

    // waitpid with `flags`: true once the child has ended.
    SystemResult<bool> ReapWith(int flags);

    int m_pid = -1;
    UniqueFd m_out;
    UniqueFd m_err;
    std::string m_outText;
    std::string m_errText;
    std::optional<ChildExit> m_exit;
    UniqueFd m_channel; // none unless the setup asked for one
    std::string m_channelText;
    // Readable once the child ends, so a wait ends the moment it does;
    // invalid on a kernel without pidfd_open.
    UniqueFd m_pidFd;
    std::chrono::milliseconds m_endGrace{0};
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_end;
};

// poll(2) on every open pipe of `children` until one has something to read
// or `timeout` passes. A signal that interrupts the wait ends it early, as
// a time-out does: the caller looks at its requests and waits again.
SystemResult<void> WaitForChildren(std::span<ChildProcess* const> children, std::chrono::milliseconds timeout);

// The running program's own file (/proc/self/exe), to start it again.
SystemResult<std::string> SelfExecutable();

} // namespace platform
