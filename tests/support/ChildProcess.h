#pragma once
// A program a test starts as its child: argv, this process's environment with
// some variables put in place, standard streams to /dev/null, a file or a
// string, descriptors handed on, and an end the test controls. Every wait has
// a limit; a child still running when its object goes is killed and reaped.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// Where one of the child's standard streams goes.
class Stream {
public:
    static Stream Null() { return Stream(Kind::Null); }
    static Stream Inherit() { return Stream(Kind::Inherit); }
    // Created or emptied.
    static Stream ToFile(std::filesystem::path path) { return Stream(Kind::File, std::move(path)); }
    // Kept in memory: ChildProcess::Output() and Errors().
    static Stream Capture() { return Stream(Kind::Capture); }
    // For standard error: wherever standard output goes.
    static Stream SameAsOutput() { return Stream(Kind::SameAsOutput); }

    enum class Kind { Null, Inherit, File, Capture, SameAsOutput };
    Kind GetKind() const { return m_kind; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    explicit Stream(Kind kind, std::filesystem::path path = {}) : m_kind(kind), m_path(std::move(path)) {}

    Kind m_kind;
    std::filesystem::path m_path;
};

// What the child gets besides its argv, set in a chain:
//   ChildOptions().Environment({"LANGUAGE=en"}).Output(Stream::Capture())
struct ChildOptions {
    // "NAME=value" in place of the inherited variable of that name (the
    // first entry of a name counts); "NAME=" leaves it set and empty.
    std::vector<std::string> environment;
    Stream out = Stream::Null();
    Stream err = Stream::SameAsOutput();
    // Standard input from this descriptor of ours; /dev/null when -1.
    int input = -1;
    // Descriptors of ours the child gets as {ours, its number}.
    std::vector<std::pair<int, int>> handOn;
    // Ended with the object by Stop (it cleans up after itself, as a
    // display server removes its lock files) rather than SIGKILL.
    bool stopWithObject = false;

    ChildOptions& Environment(std::vector<std::string> entries)
    {
        environment = std::move(entries);
        return *this;
    }
    ChildOptions& Output(Stream stream)
    {
        out = std::move(stream);
        return *this;
    }
    ChildOptions& Errors(Stream stream)
    {
        err = std::move(stream);
        return *this;
    }
    ChildOptions& Input(int fd)
    {
        input = fd;
        return *this;
    }
    ChildOptions& HandOn(int ours, int theirs)
    {
        handOn.emplace_back(ours, theirs);
        return *this;
    }
    ChildOptions& StopWithObject()
    {
        stopWithObject = true;
        return *this;
    }
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // argv[0] is the program's path. Started() tells whether it runs.
    explicit ChildProcess(const std::vector<std::string>& argv, ChildOptions options = {});
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_started; }
    bool Running();

    // Sends `signal` while the child runs; false once it has ended.
    bool Signal(int signal);
    // SIGKILL, and reaped.
    void Kill();
    // SIGTERM, a wait up to `limit`, then SIGKILL: as Wait.
    int Stop(std::chrono::milliseconds limit);

    // The exit code once the child has ended by itself within `limit`;
    // nothing while it still runs (it goes on) or when a signal ended it.
    std::optional<int> WaitFor(std::chrono::milliseconds limit);
    std::optional<int> Poll() { return WaitFor(std::chrono::milliseconds(0)); }
    // Waits up to `limit`, then kills it: the exit code, -SIGNAL when a
    // signal ended it, -1 when it never started.
    int Wait(std::chrono::milliseconds limit);

    // From its start until it was reaped (or until now).
    Clock::duration Took() const;

    // What went to Stream::Capture().
    std::string Output() const;
    std::string Errors() const;

private:
    // Reaps the child if it has ended; true when it has.
    bool Reap(int waitFlags);

    bool m_stopWithObject = false;
    bool m_started = false;
    int m_pid = -1;
    int m_pidFd = -1;
    int m_outCapture = -1;
    int m_errCapture = -1;
    std::optional<int> m_status; // the wait status once reaped
    Clock::time_point m_start;
    Clock::time_point m_end;
};

// A program by name on PATH or in the system's sbin folders (snmpd lives in
// /usr/sbin, which is often not on a user's PATH).
std::optional<std::filesystem::path> FindProgram(std::string_view name);

// A program of the build: in the folder of the running test executable.
std::filesystem::path BuildProgram(const std::filesystem::path& name);

} // namespace testsupport
