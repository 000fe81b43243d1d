// A child as its setup asks for it: where its streams go, what its
// environment and descriptors hold, its process group, and its end.

#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::ChildSetup;
using platform::ChildStream;

// Longer than any of these shell lines takes, however slow the machine.
constexpr std::chrono::seconds kEndLimit{30};

// Starts the script with /bin/sh -c under the given setup, passing the shell's path again as
// argv[0]; a failed start throws its message, so the rows only check how the child ran.
ChildProcess Shell(const std::string& script, const ChildSetup& setup = {})
{
    auto child = ChildProcess::Start("/bin/sh", {"/bin/sh", "-c", script}, setup);
    if (!child)
        throw std::runtime_error(child.Error().Message());
    return std::move(*child);
}

// Both ends are made with O_CLOEXEC, so neither reaches a child unless a setup names it; an end
// holding -1 is already closed, and the destructor skips it.
struct Pipe {
    Pipe()
    {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
    }
    ~Pipe()
    {
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    void CloseWriteEnd()
    {
        ::close(fds[1]);
        // Setting -1 keeps the destructor from closing the same descriptor number a second time.
        fds[1] = -1;
    }
    // Reads until read returns 0 or fails. End of input comes only once every write end is closed,
    // the child's copies included, so a write end still open here would block this for ever.
    std::string ReadAll()
    {
        std::string text;
        char buffer[256];
        for (ssize_t count; (count = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(count));
        return text;
    }
    int fds[2] = {-1, -1};
};

TEST(ChildProcess, RunsAsItsSetupSays)
{
    testsupport::ScratchFolder folder;
    const std::string file = (folder.Path() / "out").string();
    struct Row {
        const char* name;
        std::string script;
        std::function<ChildSetup(Pipe&)> setup;
        int code;
        std::string out; // what the pipes hold
        std::string err;
        std::function<std::string(Pipe&)> elsewhere; // what reached somewhere else
        std::string there;
    };
    // In the third row ${HOME-unset} gives "unset" only when HOME is absent, so an empty output
    // shows HOME is present with an empty value.
    const Row rows[] = {
        {"both streams to their pipes", "echo out; echo err >&2; exit 3", [](Pipe&) { return ChildSetup(); }, 3,
         "out\n", "err\n", nullptr, ""},
        {"a variable put in place", "printf %s \"$HOME\"",
         [](Pipe&) { return ChildSetup().Environment({"HOME=/nowhere"}); }, 0, "/nowhere", "", nullptr, ""},
        {"a variable left set and empty", "printf %s \"${HOME-unset}\"",
         [](Pipe&) { return ChildSetup().Environment({"HOME="}); }, 0, "", "", nullptr, ""},
        {"standard error with standard output", "echo out; echo err >&2",
         [](Pipe&) { return ChildSetup().Errors(ChildStream::SameAsOutput()); }, 0, "out\nerr\n", "", nullptr,
         ""},
        {"standard input from a descriptor", "cat",
         [](Pipe& pipe) {
             (void)!::write(pipe.fds[1], "typed", 5);
             // The write end is closed before the child starts, so cat meets end of input after
             // the five bytes and exits instead of waiting out kEndLimit.
             pipe.CloseWriteEnd();
             return ChildSetup().Input(pipe.fds[0]);
         },
         0, "typed", "", nullptr, ""},
        {"a descriptor handed on", "echo handed >&7",
         [](Pipe& pipe) { return ChildSetup().HandOn(pipe.fds[1], 7); }, 0, "", "",
         [](Pipe& pipe) {
             // The child's descriptor 7 closed when the child ended; closing this side's write end
             // as well lets ReadAll reach end of input.
             pipe.CloseWriteEnd();
             return pipe.ReadAll();
         },
         "handed\n"},
        {"standard output to a file", "echo filed",
         [&file](Pipe&) { return ChildSetup().Output(ChildStream::ToFile(file)); }, 0, "", "",
         [&file](Pipe&) { return testsupport::ReadFile(file); }, "filed\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pipe pipe;
        ChildProcess child = Shell(row.script, row.setup(pipe));
        // An error means the wait itself failed, and a false value means kEndLimit passed first;
        // either one stops the row.
        auto ended = child.WaitFor(kEndLimit);
        ASSERT_TRUE(ended) << ended.Error().Message();
        ASSERT_TRUE(*ended);
        EXPECT_FALSE(child.Exit()->signalled);
        EXPECT_EQ(child.Exit()->code, row.code);
        EXPECT_EQ(child.Out(), row.out);
        EXPECT_EQ(child.Err(), row.err);
        if (row.elsewhere) {
            EXPECT_EQ(row.elsewhere(pipe), row.there);
        }
    }
}

// The pipes are read while the wait goes on: a child that writes more than
// a pipe holds is not left blocked until the limit.
TEST(ChildProcess, WaitReadsWhatTheChildWritesMeanwhile)
{
    // Standard error is written only after all of standard output, so the error size also shows
    // the output pipe was drained during the wait; a failure prints how much error text arrived.
    ChildProcess child = Shell("head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2");
    auto ended = child.WaitFor(kEndLimit);
    ASSERT_TRUE(ended && *ended) << child.Err().size();
    EXPECT_EQ(child.Out().size(), 1000000u);
    EXPECT_EQ(child.Err().size(), 300000u);
    EXPECT_EQ(child.Exit()->code, 0);
}

TEST(ChildProcess, LeadsAGroupOfItsOwnUnlessToldOtherwise)
{
    ChildProcess own = Shell("sleep 60");
    // A group leader's group id equals its own pid; with SameProcessGroup the child's group is
    // this test's group instead.
    EXPECT_EQ(::getpgid(own.Pid()), own.Pid());
    ChildProcess same = Shell("sleep 60", ChildSetup().SameProcessGroup());
    EXPECT_EQ(::getpgid(same.Pid()), ::getpgrp());
}

// Stop gives a child the grace to end by itself after SIGTERM, and kills one
// that takes no notice.
TEST(ChildProcess, StopEndsOnTermOrKillsAfterTheGrace)
{
    struct Row {
        const char* name;
        std::string script;
        std::chrono::milliseconds grace;
        bool signalled;
        int code;
    };
    const Row rows[] = {
        {"ends by itself", "trap 'exit 7' TERM; echo ready; while :; do sleep 1; done", kEndLimit, false, 7},
        {"takes no notice", "trap '' TERM; echo ready; while :; do sleep 1; done", 100ms, true, SIGKILL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChildProcess child = Shell(row.script);
        // WaitForChildren takes a list of children, and this list holds only the child under test.
        ChildProcess* children[] = {&child};
        // Its trap is set once it says so.
        const auto deadline = ChildProcess::Clock::now() + kEndLimit;
        // Polls in slices of up to 1s, reading what has arrived, until "ready" appears or
        // kEndLimit passes; a SIGTERM sent before the trap is set would not test the trap at all.
        while (child.Out().empty() && ChildProcess::Clock::now() < deadline) {
            ASSERT_TRUE(platform::WaitForChildren(children, 1s));
            ASSERT_TRUE(child.ReadAvailable());
        }
        ASSERT_EQ(child.Out(), "ready\n");
        // In the first row the trap runs only after the current sleep 1 returns, which the
        // kEndLimit grace covers. In the second row TERM is ignored, so after 100 ms Stop kills
        // the child, and the exit reports signalled with SIGKILL as its code.
        ASSERT_TRUE(child.Stop(row.grace));
        ASSERT_TRUE(child.Ended());
        EXPECT_EQ(child.Exit()->signalled, row.signalled);
        EXPECT_EQ(child.Exit()->code, row.code);
    }
}

} // namespace
