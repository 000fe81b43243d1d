#pragma once
// The real tallowctl as a child whose id the test knows (to send it Ctrl-C),
// its two streams in files of the test's folder; English messages, whatever
// the machine's language. Its state (the history of installs, a fleet's
// results) goes under the test's folder, never the user's home, unless
// the test names another XDG_STATE_HOME.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ChildRun.h"
#include "tests/support/ScratchFolder.h"

namespace testsupport {

class TallowctlProcess {
public:
    // Longer than tallowctl's own give-up after 36 polls 5 s apart.
    static constexpr std::chrono::minutes kRunLimit{5};

    // `name` names the output files, for several runs in one folder;
    // `environmentFirst` comes before the inherited environment; `program`
    // is the build's tallowctl, or its test-seam twin "test-seams/tallowctl".
    TallowctlProcess(const std::filesystem::path& folder, const std::vector<std::string>& args,
                     const std::vector<std::string>& environmentFirst = {}, const std::string& name = "tallowctl",
                     const std::filesystem::path& program = "tallowctl")
        : m_child(StartChild(Argv(program, args), ChildSetup()
                                                      .Environment(Environment(folder, environmentFirst))
                                                      .Output(ChildStream::ToFile(folder / (name + ".out")))
                                                      .Errors(ChildStream::ToFile(folder / (name + ".err"))))),
          m_out(folder / (name + ".out")), m_err(folder / (name + ".err"))
    {
    }

    // Sends `signal` (SIGINT, SIGTERM, SIGHUP or SIGKILL) while it runs;
    // false once it has ended.
    bool Signal(int signal) { return SignalRunning(m_child, Named(signal)); }
    void Interrupt(int signal = SIGINT) { Signal(signal); }
    bool Running() { return testsupport::Running(m_child); }
    // The exit code, or -SIGNAL.
    int Wait(std::chrono::milliseconds limit = kRunLimit) { return FinishWithin(m_child, limit); }
    ChildProcess::Clock::duration Took() const { return m_child.Took(); }

    std::string Out() const { return ReadFile(m_out); }
    std::string Err() const { return ReadFile(m_err); }

private:
    static std::vector<std::string> Argv(const std::filesystem::path& program, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{BuildProgram(program).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // The first of two same-named variables is the one a program reads.
    static std::vector<std::string> Environment(const std::filesystem::path& folder, std::vector<std::string> first)
    {
        first.push_back("LANGUAGE=en");
        first.push_back("XDG_STATE_HOME=" + (folder / "state").string());
        return first;
    }
    static platform::ChildSignal Named(int signal)
    {
        switch (signal) {
        case SIGINT:
            return platform::ChildSignal::Interrupt;
        case SIGTERM:
            return platform::ChildSignal::Terminate;
        case SIGHUP:
            return platform::ChildSignal::Hangup;
        default:
            return platform::ChildSignal::Kill;
        }
    }

    ChildProcess m_child;
    std::filesystem::path m_out;
    std::filesystem::path m_err;
};

} // namespace testsupport
