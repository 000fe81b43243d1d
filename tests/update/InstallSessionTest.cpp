// The install sequence against a scripted printer on the manual clock: what
// it asks the port, how long it waits, and when it stops.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/UpdaterTestAccess.h"
#include "platform/time/Clock.h"
#include "tests/sim/TestImages.h"
#include "tests/support/ScriptedPort.h"
#include "update/InstallSession.h"
#include "update/Updater.h"

namespace {

using namespace std::chrono_literals;
using platform::Clock;
using testsupport::PortJournal;
using testsupport::ScriptedPort;
using Op = PortJournal::Op;

// Replies to the status query for the cases below: the old and the new version of one model, a
// newer version of another model, that model in boot mode, and a reply with neither model nor
// version.
const wchar_t kOldVersion[] = L"MDL:KX-70;VER:1.10;MODE:NORMAL;";
const wchar_t kNewVersion[] = L"MDL:KX-70;VER:1.20;MODE:NORMAL;";
const wchar_t kOtherModel[] = L"MDL:QR-500;VER:1.20;MODE:NORMAL;";
const wchar_t kBootMode[] = L"MDL:KX-70;VER:1.10;MODE:IPL;";
const wchar_t kNoIdentity[] = L"MFG:Corvex;CLS:PRINTER;";

// Records every progress report and outcome, and answers the cancel and stop questions by counting
// calls: with cancelFromAsk at 2, the first call returns false and every later one true.
class RecordingObserver final : public IInstallObserver {
public:
    void OnProgress(const InstallProgress& progress) override { reports.push_back(progress); }
    void OnFinished(InstallOutcome outcome) override { finished.push_back(outcome); }
    bool CancelRequested() override
    {
        ++asked;
        // A threshold of 0 keeps the answer false however often it is asked; otherwise it turns
        // true at that call and stays true.
        return cancelFromAsk != 0 && asked >= cancelFromAsk;
    }
    bool StopWatching() override
    {
        ++askedToStop;
        return stopFromAsk != 0 && askedToStop >= stopFromAsk;
    }

    // The tests expect finished to hold exactly one outcome per Run and reports to keep the order
    // they were made in.
    std::vector<InstallProgress> reports;
    std::vector<InstallOutcome> finished;
    int asked = 0;
    int cancelFromAsk = 0; // 0: never cancel
    int askedToStop = 0;
    int stopFromAsk = 0; // 0: never stop watching
};

// A driver with the 1.20 image that has accepted `port`.
class InstallSessionTest : public ::testing::Test {
protected:
    // Gives the driver its target model and an image built from a raw 1.20 image; a failed ASSERT
    // here stops the test before any session runs. Each test still has to accept a port before Run
    // has anything to send to.
    void SetUp() override
    {
        auto target = std::make_unique<CTargetModel>(120, 70168, L"KX-70");
        auto image = simtest::MakePufImage(simtest::MakeRawImage("070168", "1.20", 5000));
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(updater.SetImage(std::move(target), std::move(image)));
    }

    // The journal is taken before the port moves into the driver, because afterwards the shared
    // journal is the only way to see what the port was asked.
    std::shared_ptr<const PortJournal> Accept(std::unique_ptr<ScriptedPort> port)
    {
        auto journal = port->Journal();
        CUpdaterTestAccess::Accept(updater, std::move(port));
        return journal;
    }

    // Copies the image bytes so they can be compared with the bytes the port recorded as sent.
    std::vector<std::uint8_t> Payload() const
    {
        const CPufImage& image = *updater.Image();
        return {image.m_pData.get(), image.m_pData.get() + image.m_nSize};
    }

    // Members are built in declaration order, so clock exists before scopedClock installs it for
    // the whole test; tests that loop over rows install a fresh clock per row on top of it.
    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};
    CUpdater updater;
    RecordingObserver observer;
};

// The sleeps of a run that polls: one 4000 ms pause before sending, then 5000 ms before each poll,
// so Sleeps(2) is {4000 ms, 5000 ms, 5000 ms}.
std::vector<Clock::Duration> Sleeps(int polls)
{
    std::vector<Clock::Duration> sleeps{4000ms};
    sleeps.insert(sleeps.end(), static_cast<std::size_t>(polls), 5000ms);
    return sleeps;
}

TEST_F(InstallSessionTest, EndsAsThePrinterAnswers)
{
    // With repeatLast, the last scripted reply answers every later poll, which is how the time-out
    // rows reach the 36-poll limit from one reply.
    struct Row {
        const char* name;
        std::vector<std::optional<std::wstring>> replies; // to the polls, in order
        bool repeatLast;
        InstallOutcome outcome;
        int polls;
    };
    // 35 old-version replies and then the new one, so success arrives at poll 36, the last poll
    // made before the session times out.
    std::vector<std::optional<std::wstring>> lateSuccess(35, kOldVersion);
    lateSuccess.emplace_back(kNewVersion);
    const Row rows[] = {
        {"installed at the first poll", {kNewVersion}, false, InstallOutcome::Installed, 1},
        {"waits through silence, boot mode, no identity and the old version",
         {std::nullopt, kBootMode, kNoIdentity, L"", kOldVersion, kNewVersion},
         false,
         InstallOutcome::Installed,
         6},
        {"installed at the last allowed poll", lateSuccess, false, InstallOutcome::Installed, 36},
        {"times out after 36 polls", {kOldVersion}, true, InstallOutcome::TimedOut, 36},
        {"a silent printer times out too", {std::nullopt}, true, InstallOutcome::TimedOut, 36},
        {"another model ends at once", {kBootMode, kOtherModel}, true, InstallOutcome::InstallFailed, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto port = std::make_unique<ScriptedPort>();
        for (const auto& reply : row.replies)
            reply ? port->Reply(*reply) : port->NoReply();
        if (row.repeatLast)
            port->RepeatLast();
        auto journal = Accept(std::move(port));
        // A clock and an observer for this row alone, so the sleeps and the finished outcome
        // checked below come only from this row's run.
        platform::ManualClock rowClock;
        platform::ScopedClock scoped(rowClock);
        RecordingObserver watcher;

        CInstallSession session(updater, watcher);
        EXPECT_EQ(session.Run(), row.outcome);

        EXPECT_EQ(session.Polls(), row.polls);
        EXPECT_EQ(journal->Count(Op::QueryStatus), static_cast<std::size_t>(row.polls)) << "one query per poll";
        EXPECT_EQ(rowClock.Sleeps(), Sleeps(row.polls)) << "4000 ms before the send, 5000 ms before each poll";
        ASSERT_GE(journal->calls.size(), 2u);
        EXPECT_EQ(journal->calls[0].op, Op::EnterUpdateMode);
        EXPECT_EQ(journal->calls[1].op, Op::SendData);
        EXPECT_EQ(journal->calls[1].chunkSize, 0u) << "the port's own piece size";
        EXPECT_EQ(journal->SentBytes(), Payload()) << "the whole payload, once";
        EXPECT_EQ(session.BytesSent(), updater.Image()->m_nSize);
        EXPECT_EQ(watcher.finished, std::vector<InstallOutcome>{row.outcome});
    }
}

TEST_F(InstallSessionTest, SendFailsWithoutPollingWhenThePrinterDoesNotTakeTheImage)
{
    struct Row {
        const char* name;
        BOOL entry;
        BOOL send;
        std::vector<Op> calls;
        std::vector<Clock::Duration> sleeps;
    };
    // The port would report the new version at once, so an outcome of SendFailed with no polls
    // shows the session stopped at the failed step. A refused entry leaves no sleep at all; a
    // failed send comes after the 4000 ms pause.
    const Row rows[] = {
        {"update mode refused", 0, 1, {Op::EnterUpdateMode}, {}},
        {"sending failed", 1, 0, {Op::EnterUpdateMode, Op::SendData}, {4000ms}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ManualClock rowClock;
        platform::ScopedClock scoped(rowClock);
        auto port = std::make_unique<ScriptedPort>();
        port->Reply(kNewVersion).RepeatLast().EnterUpdateModeResult(row.entry).SendDataResult(row.send);
        auto journal = Accept(std::move(port));

        CInstallSession session(updater, observer);
        EXPECT_EQ(session.Run(), InstallOutcome::SendFailed);

        std::vector<Op> calls;
        for (const PortJournal::Call& call : journal->calls)
            calls.push_back(call.op);
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(session.BytesSent(), 0u) << "a failed send reports nothing sent";
        // ...but a send that was tried may have left part of the image with
        // the printer.
        EXPECT_EQ(session.SendBegun(), row.entry != 0);
        EXPECT_EQ(session.Polls(), 0);
        EXPECT_EQ(rowClock.Sleeps(), row.sleeps);
    }
}

TEST_F(InstallSessionTest, DriverWithoutAnAcceptedPrinterFailsToSend)
{
    // No port has been accepted, and Run reports SendFailed before any pause: the fixture clock,
    // installed since SetUp, records no sleep.
    CInstallSession session(updater, observer);
    EXPECT_EQ(session.Run(), InstallOutcome::SendFailed);
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(InstallSessionTest, CancelsOnlyWhileNothingHasBeenSent)
{
    struct Row {
        const char* name;
        int cancelFromAsk;
        InstallOutcome outcome;
        std::size_t entries;
        std::vector<Clock::Duration> sleeps;
    };
    // Cancel is asked at most twice, once before the update-mode entry and once around the pause,
    // so with cancelFromAsk at 3 the watcher is asked twice, never says yes, and the run installs
    // after one poll.
    const Row rows[] = {
        {"before the update-mode entry", 1, InstallOutcome::Cancelled, 0, {}},
        {"during the pause", 2, InstallOutcome::Cancelled, 1, {4000ms}},
        // Asked only twice: a request once sending has begun is not honoured.
        {"after sending began", 3, InstallOutcome::Installed, 1, {4000ms, 5000ms}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ManualClock rowClock;
        platform::ScopedClock scoped(rowClock);
        auto port = std::make_unique<ScriptedPort>();
        port->Reply(kNewVersion);
        auto journal = Accept(std::move(port));
        RecordingObserver watcher;
        watcher.cancelFromAsk = row.cancelFromAsk;

        CInstallSession session(updater, watcher);
        EXPECT_EQ(session.Run(), row.outcome);

        EXPECT_EQ(journal->Count(Op::EnterUpdateMode), row.entries);
        EXPECT_EQ(journal->Count(Op::SendData), row.outcome == InstallOutcome::Cancelled ? 0u : 1u);
        EXPECT_EQ(session.EntryBegun(), row.entries != 0) << "the caller must know the printer waits for firmware";
        EXPECT_EQ(session.SendBegun(), row.outcome != InstallOutcome::Cancelled);
        EXPECT_EQ(rowClock.Sleeps(), row.sleeps);
        // With cancelFromAsk at 1 the first ask cancels and no second ask is made, hence the
        // minimum with 2.
        EXPECT_EQ(watcher.asked, std::min(row.cancelFromAsk, 2));
    }
}

// Once the image is out, a caller that stops watching ends the polls at
// the next one, with the image counted as sent.
TEST_F(InstallSessionTest, StopsWatchingBetweenPollsOnceTheImageIsOut)
{
    auto port = std::make_unique<ScriptedPort>();
    // Stop is first true at its second ask: poll 1 gets boot mode, the 5000 ms wait before poll 2
    // is still slept, and the run ends before that poll's query.
    port->Reply(kBootMode).Reply(kBootMode).Reply(kNewVersion);
    auto journal = Accept(std::move(port));
    RecordingObserver watcher;
    watcher.stopFromAsk = 2;

    CInstallSession session(updater, watcher);
    EXPECT_EQ(session.Run(), InstallOutcome::Cancelled);

    EXPECT_EQ(journal->Count(Op::SendData), 1u);
    EXPECT_EQ(session.BytesSent(), session.BytesTotal());
    EXPECT_EQ(session.Polls(), 1) << "the first poll ran, the second was not made";
    EXPECT_EQ(clock.Sleeps(), (std::vector<Clock::Duration>{4000ms, 5000ms, 5000ms}));
    EXPECT_EQ(watcher.finished, std::vector<InstallOutcome>{InstallOutcome::Cancelled});
}

TEST_F(InstallSessionTest, ReportsPhaseBytesPollsAndElapsedTime)
{
    // The first poll gets no reply and the second the new version, so exactly two Installing
    // reports follow the send.
    auto port = std::make_unique<ScriptedPort>();
    port->NoReply().Reply(kNewVersion);
    Accept(std::move(port));

    CInstallSession session(updater, observer);
    ASSERT_EQ(session.Run(), InstallOutcome::Installed);

    const DWORD total = updater.Image()->m_nSize;
    struct Expected {
        InstallPhase phase;
        DWORD sent;
        int poll;
        std::optional<CHECK_RESULT> result;
        Clock::Duration elapsed;
    };
    // Elapsed time on the manual clock stays 0 until the 4000 ms pause ends; the send itself takes
    // no clock time, and each poll adds 5000 ms, giving 9000 ms at poll 1 and 14000 ms at poll 2.
    const Expected expected[] = {
        {InstallPhase::EnteringUpdateMode, 0, 0, std::nullopt, 0ms},
        {InstallPhase::Pausing, 0, 0, std::nullopt, 0ms},
        {InstallPhase::Sending, 0, 0, std::nullopt, 4000ms},
        {InstallPhase::Sending, total, 0, std::nullopt, 4000ms},
        {InstallPhase::Installing, total, 1, CHECK_NO_REPLY, 9000ms},
        {InstallPhase::Installing, total, 2, CHECK_OK, 14000ms},
    };
    // The size check runs first, so the loop never indexes past the reports actually made.
    ASSERT_EQ(observer.reports.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const InstallProgress& report = observer.reports[i];
        EXPECT_EQ(report.phase, expected[i].phase);
        EXPECT_EQ(report.bytesSent, expected[i].sent);
        EXPECT_EQ(report.bytesTotal, total);
        EXPECT_EQ(report.poll, expected[i].poll);
        EXPECT_EQ(report.pollResult, expected[i].result);
        EXPECT_EQ(report.elapsed, expected[i].elapsed);
    }
}

} // namespace
