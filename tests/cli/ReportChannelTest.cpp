// A fleet's printer run and its parent on the run's own channel: through a
// real pipe, and through the descriptor a child process inherits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "cli/ReportChannel.h"
#include "platform/process/ChildProcess.h"

namespace {

RunReport ChannelInstalled()
{
    RunReport report;
    report.target = RunTarget{Command::Install, "Ethernet1", "10.0.0.7"};
    report.outcome = "installed";
    report.exitCode = 0;
    return report;
}

TEST(ReportChannel, TheParentReadsTheStepsAndTheReport)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        ReportChannel channel(fds[1]);
        channel.Progress("entering update mode");
        channel.Progress("sending firmware: 1000 of 524288 bytes \"a\xE9\"");
        channel.Report(ChannelInstalled());
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    ::close(fds[0]);

    ChannelReader reader;
    reader.Read(text);
    EXPECT_EQ(reader.Progress(), "sending firmware: 1000 of 524288 bytes \"a\xE9\"");
    ASSERT_TRUE(reader.Report()) << text;
    EXPECT_EQ(WriteRunReport(*reader.Report()), WriteRunReport(ChannelInstalled()));
}

// The channel holds what has arrived so far: a line counts once whole, and
// each is read once however often the reader is given the text again.
TEST(ReportChannel, ALineCountsOnceItIsWhole)
{
    ChannelReader reader;
    reader.Read("");
    EXPECT_EQ(reader.Progress(), "");
    std::string text = R"({"progress":"entering update mode"})" "\n";
    reader.Read(text);
    EXPECT_EQ(reader.Progress(), "entering update mode");
    text += R"({"progress":"a"})" "\n" R"({"progress":"b"})" "\n" R"({"progress":"c)";
    reader.Read(text);
    EXPECT_EQ(reader.Progress(), "b") << "c is still being written";
    text += R"("})" "\n" R"({"report":{"outcome":"installed","exit_code":0}})";
    reader.Read(text);
    EXPECT_EQ(reader.Progress(), "c");
    EXPECT_FALSE(reader.Report()) << "the report is not whole yet";
    reader.Read(text + "\n");
    ASSERT_TRUE(reader.Report());
    EXPECT_EQ(reader.Report()->outcome, "installed");
}

// The child's channel is its own descriptor: nothing of it on the standard
// streams, nothing of those on it.
TEST(ReportChannel, AChildWritesItsChannelOnTheDescriptorItWasGiven)
{
    auto child = platform::ChildProcess::Start(
        "/bin/sh", {"sh", "-c", "echo out; echo err >&2; echo one >&5; echo two >&5"},
        platform::ChildSetup().ReportChannel(5));
    ASSERT_TRUE(child) << child.Error().Message();
    while (child->PipesOpen()) {
        platform::ChildProcess* children[] = {&*child};
        ASSERT_TRUE(platform::WaitForChildren(children, std::chrono::milliseconds{1000}));
        ASSERT_TRUE(child->ReadAvailable());
    }
    EXPECT_EQ(child->Channel(), "one\ntwo\n");
    EXPECT_EQ(child->Out(), "out\n");
    EXPECT_EQ(child->Err(), "err\n");
}

} // namespace
