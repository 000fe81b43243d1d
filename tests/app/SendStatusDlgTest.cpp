// The send-status dialog as a real window on Qt's offscreen platform, on the
// manual clock: a driver holding a small real image and a scripted printer,
// timers that fire only when the test moves time, and boxes answered by the
// recorder.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/UpdaterTestAccess.h"
#include "app/DialogFont.h"
#include "app/SendStatusDlg.h"
#include "app/templates/SendStatusTemplate.h"
#include "image/PufImage.h"
#include "platform/gfx/Icon.h"
#include "platform/fs/FileException.h"
#include "platform/gfx/PictureResources.h"
#include "platform/resources/Resources.h"
#include "platform/text/Unicode.h"
#include "platform/ui/Static.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/testing/UiTestKit.h"
#include "resources/ResourceIds.h"
#include "tests/sim/TestImages.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedPort.h"

namespace {

using namespace std::chrono_literals;
using platform::Clock;
using platform::ui::MessageBoxRequest;
using platform::ui::MessageButtons;
using platform::ui::MessageIcon;
using platform::ui::test::Harness;
using platform::ui::test::TextsThatDoNotFit;
using testsupport::PortJournal;
using testsupport::ScriptedPort;
using Op = PortJournal::Op;

// The caption and texts the dialog must show, compared verbatim with what its controls hold.
const wchar_t kTitle[] = L"Corvex Firmware Installer";
const wchar_t kSending[] = L"Sending firmware...";
const wchar_t kInstalling[] = L"Installing and checking firmware...\n"
                              L"Don't turn off main power switch until finishing installation.\n"
                              L"\n"
                              L"If not, Turn off main power switch and turn it on,\n"
                              L"then try installation again. ";
const wchar_t kInstallingIpl[] = L"Installing and checking firmware...\n"
                                 L"If the \"COMPLETED\" apperas on the Panel,\n"
                                 L"turn off sub main power switch and wait for a while.";

// Identities as the printer answers a poll. The driver holds 1.20 for the KX-70, so in the tables
// below kNewVersion ends the dialog installed, kOldVersion keeps it waiting, kOtherModel fails it,
// and kBootMode and kNoIdentity are waited through like silence.
const wchar_t kOldVersion[] = L"MDL:KX-70;VER:1.10;MODE:NORMAL;";
const wchar_t kNewVersion[] = L"MDL:KX-70;VER:1.20;MODE:NORMAL;";
const wchar_t kOtherModel[] = L"MDL:QR-500;VER:1.20;MODE:NORMAL;";
const wchar_t kBootMode[] = L"MDL:KX-70;VER:1.20;MODE:IPL;";
const wchar_t kNoIdentity[] = L"MFG:Corvex;CLS:PRINTER;";

// A right double-click with all three held asks the hidden abort question; any smaller set asks
// nothing, as SendStatusPartialKeysTest shows. kInDialog is a client point inside the dialog.
constexpr UINT kAbortKeys = MK_LBUTTON | MK_CONTROL | MK_SHIFT;
constexpr CPoint kInDialog{3, 3};

// The first tick comes 50 ms after the window opens and pauses 4000 ms
// before the image goes out; the first poll comes 20 ticks of 250 ms later.
constexpr Clock::Duration kSentAt = 50ms + 4000ms;
// Polls then follow every 5000 ms: poll n is expected at kSentAt + n * kPollInterval, so poll 36
// comes at 4050 + 180000 = 184050 ms.
constexpr Clock::Duration kPollInterval = 5000ms;

// The process-wide counters are part of what the dialog does across
// instances; each test starts them as a fresh process has them.
struct Counters : CSendStatusDlg {
    // The struct derives from the dialog only to reach its static counters; without this reset a
    // test would start on the frame and tick count an earlier test left behind.
    static void Reset()
    {
        s_nIconFrame = 0;
        s_nTicks = 0;
    }
};

// Hands each call on to the scripted printer after telling the test about
// it, so a test can look at the window and the clock at that moment.
class WatchedPort final : public CPort {
public:
    // The watch runs before the call is passed on, so whatever it reads from the window and the
    // clock is what the dialog showed at the moment of the call.
    WatchedPort(std::unique_ptr<ScriptedPort> inner, std::function<void(Op)> watch)
        : m_inner(std::move(inner)), m_watch(std::move(watch))
    {
    }

    BOOL QueryStatus(std::wstring& statusText) override
    {
        m_watch(Op::QueryStatus);
        return m_inner->QueryStatus(statusText);
    }
    BOOL EnterUpdateMode() override
    {
        m_watch(Op::EnterUpdateMode);
        return m_inner->EnterUpdateMode();
    }
    BOOL SendData(const std::uint8_t* data, DWORD length, DWORD chunkSize) override
    {
        m_watch(Op::SendData);
        return m_inner->SendData(data, length, chunkSize);
    }
    const char* GetAccessCode() const override { return m_inner->GetAccessCode(); }

private:
    std::unique_ptr<ScriptedPort> m_inner;
    std::function<void(Op)> m_watch;
};

// A driver holding the 1.20 image for the KX-70; each test accepts its own
// printer.
class SendStatusDlgTest : public ::testing::Test {
protected:
    // Each test starts with the template registered, the process counters cleared and the updater
    // holding the 1.20 image; a failed ASSERT here ends the test before its body runs.
    void SetUp() override
    {
        RegisterSendStatusTemplate();
        Counters::Reset();
        auto target = std::make_unique<CTargetModel>(120, 70168, L"KX-70");
        auto image = simtest::MakePufImage(simtest::MakeRawImage("070168", "1.20", 3000));
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(updater.SetImage(std::move(target), std::move(image)));
    }

    // Anything the harness recorded as a problem during the test fails it here, once the body has
    // run.
    void TearDown() override { EXPECT_EQ(h.Problems(), std::vector<std::string>{}); }

    // Makes `port` the accepted printer; every call it gets is timed.
    void Accept(std::unique_ptr<ScriptedPort> port)
    {
        // The journal is taken before the port is moved into the updater, so the test can still
        // read every call the dialog made.
        journal = port->Journal();
        // The callback notes the time of each poll and of the send, then hands the operation to
        // the test's own onCall, if one is set.
        CUpdaterTestAccess::Accept(updater, std::make_unique<WatchedPort>(std::move(port), [this](Op op) {
            if (op == Op::QueryStatus)
                queryTimes.push_back(Now());
            if (op == Op::SendData)
                sentAt = Now();
            if (onCall)
                onCall(op);
        }));
    }

    // A printer that answers the polls with `replies`, then keeps giving
    // the last one.
    void AcceptPrinter(std::vector<std::wstring> replies)
    {
        auto port = std::make_unique<ScriptedPort>();
        for (std::wstring& reply : replies)
            port->Reply(std::move(reply));
        // Without RepeatLast the printer would fall silent after its last scripted reply; with it,
        // a single kNewVersion answers every poll.
        port->RepeatLast();
        Accept(std::move(port));
    }

    // Time since the manual clock's epoch; the expectations take the dialog to open at that epoch,
    // so the first tick falls at 50 ms.
    Clock::Duration Now() const { return h.clock.Now().time_since_epoch(); }
    std::vector<std::uint8_t> Payload() const
    {
        // The bytes the updater holds; SendData must carry exactly these.
        const CPufImage& image = *updater.Image();
        return {image.m_pData.get(), image.m_pData.get() + image.m_nSize};
    }

    Harness h;
    CUpdater updater;
    std::shared_ptr<const PortJournal> journal;
    std::vector<Clock::Duration> queryTimes;
    std::optional<Clock::Duration> sentAt;
    std::function<void(Op)> onCall;
};

std::vector<Op> Ops(const PortJournal& journal)
{
    // Only the operations, in call order, so rows compare sequences without their arguments.
    std::vector<Op> ops;
    for (const PortJournal::Call& call : journal.calls)
        ops.push_back(call.op);
    return ops;
}

// --- sending and the first poll ---------------------------------------------

class SendStatusSuccessTest : public SendStatusDlgTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SendStatusSuccessTest, SendsTheWholeImageAfterThePauseAndEndsInstalledAtTheFirstPoll)
{
    // The parameter only picks which installing text must appear after the send.
    const bool iplMode = GetParam();
    AcceptPrinter({kNewVersion});
    CSendStatusDlg dialog(iplMode ? TRUE : FALSE, updater);

    std::wstring textWhileSending;
    bool waitCursorWhileSending = false;
    onCall = [&](Op op) {
        if (op == Op::SendData) {
            textWhileSending = dialog.GetDlgItemText(IDC_SENDSTATUS_TEXT);
            waitCursorWhileSending = platform::ui::IsWaitCursorShown();
        }
    };

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        EXPECT_EQ(d.GetWindowText(), kTitle);
        EXPECT_EQ(d.GetDlgItemText(IDC_SENDSTATUS_TEXT), L"") << "empty until the first tick";
        EXPECT_EQ(d.GetSystemMenu(FALSE), nullptr) << "no system menu, so no Close button";
        auto* icon = d.GetDlgItem<CStatic>(IDC_SENDSTATUS_ICON);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->GetIcon().GetSize(), (CSize{48, 48}));
        const FontDescription font = d.GetDlgItem(IDC_SENDSTATUS_TEXT)->GetFont().Describe();
        EXPECT_EQ(font.faceName, GetDialogFont().Describe().faceName) << "the desktop's font, not the template's";

        // At 49 ms no call has reached the printer. The next millisecond fires the first tick,
        // which pauses 4000 ms on the manual clock and sends within that one Advance, so sentAt is
        // 50 + 4000 = 4050 ms.
        h.Advance(49ms);
        EXPECT_TRUE(journal->calls.empty());
        h.Advance(1ms);
        EXPECT_EQ(h.clock.Sleeps(), std::vector<Clock::Duration>{4000ms});
        EXPECT_EQ(sentAt, kSentAt);
        // The wait cursor shown during SendData is gone once the tick has returned.
        EXPECT_FALSE(platform::ui::IsWaitCursorShown());
        EXPECT_EQ(d.GetDlgItemText(IDC_SENDSTATUS_TEXT), iplMode ? kInstallingIpl : kInstalling);

        // One millisecond short of the first poll nothing has been asked; the last millisecond
        // brings the poll at 9050 ms, whose kNewVersion reply ends the dialog.
        h.Advance(kPollInterval - 1ms);
        EXPECT_TRUE(queryTimes.empty());
        EXPECT_TRUE(d.IsWindowVisible());
        h.Advance(1ms);
    });

    EXPECT_EQ(result, SEND_RESULT_INSTALLED);
    EXPECT_EQ(textWhileSending, kSending);
    EXPECT_TRUE(waitCursorWhileSending);
    EXPECT_EQ(queryTimes, std::vector<Clock::Duration>{kSentAt + kPollInterval});
    EXPECT_EQ(Ops(*journal), (std::vector<Op>{Op::EnterUpdateMode, Op::SendData, Op::QueryStatus}));
    // calls[1] is the SendData call, as the operation order checked just above shows.
    const PortJournal::Call& send = journal->calls[1];
    EXPECT_EQ(send.data, Payload());
    // The whole image goes out in that one call, with chunk size 0.
    EXPECT_EQ(send.chunkSize, 0u);
}

INSTANTIATE_TEST_SUITE_P(PrinterMode, SendStatusSuccessTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Ipl" : "Normal"; });

// --- room for its texts ---------------------------------------------------------

// Each of the three texts fits the text control, and the caption its title
// bar, in either language.
using TextFitCase = std::tuple<const char*, bool>; // LANGUAGE, printer in IPL mode

class SendStatusTextFitTest : public SendStatusDlgTest, public ::testing::WithParamInterface<TextFitCase> {};

TEST_P(SendStatusTextFitTest, EveryTextFitsWhileSendingAndWhileInstalling)
{
    // Named, not bound: lambdas below capture them.
    const char* const language = std::get<0>(GetParam());
    const bool iplMode = std::get<1>(GetParam());
    // LANGUAGE picks the language of the texts for as long as uiLanguage lives.
    testsupport::ScopedEnv uiLanguage("LANGUAGE", language);
    AcceptPrinter({kNewVersion});
    CSendStatusDlg dialog(iplMode ? TRUE : FALSE, updater);
    // Which texts do not fit, against which units and font; empty if all do.
    const auto overflows = [&](const char* moment) {
        // An empty string means every text fits and is returned as it is; otherwise the lines get
        // a heading with the language, the moment, the base units and the font.
        const std::string lines = platform::ui::test::DescribeOverflows(TextsThatDoNotFit(dialog));
        if (lines.empty())
            return lines;
        // Mapping a 4 by 8 dialog-unit rectangle gives the dialog's base units in pixels, which
        // tell how large the template's controls came out.
        CRect units{0, 0, 4, 8};
        dialog.MapDialogRect(units);
        const FontDescription font = dialog.GetFont().Describe();
        return std::string("send-status dialog in ") + language + " " + moment + ", base units " +
               std::to_string(units.right) + "x" + std::to_string(units.bottom) + ", font \"" +
               platform::WideToUtf8(font.faceName) + "\" " + std::to_string(font.height) + " px:\n" + lines;
    };
    std::optional<std::string> whileSending;
    // The sending text is on screen only during SendData, so it is measured from inside that call.
    onCall = [&](Op op) {
        if (op == Op::SendData)
            whileSending = overflows("while sending");
    };

    h.RunModal(dialog, [&](CDialog& d) {
        // The first tick sends the image, so when Advance returns the installing text is up.
        h.Advance(50ms);
        ASSERT_TRUE(whileSending.has_value()) << "the image went out";
        EXPECT_TRUE(whileSending->empty()) << *whileSending;
        const std::string whileInstalling = overflows("while installing");
        EXPECT_TRUE(whileInstalling.empty()) << whileInstalling;
        // The outcome is not what this test checks; ending the dialog here spares the wait for a
        // poll.
        d.EndDialog(SEND_RESULT_ABORTED);
    });
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndPrinterModes, SendStatusTextFitTest,
                         ::testing::Combine(::testing::Values("en", "ja"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<TextFitCase>& info) {
                             // Gives names such as jaIpl or enNormal.
                             return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Ipl" : "Normal");
                         });

// --- what the polls decide ----------------------------------------------------

struct PollCase {
    const char* name;
    // nullopt scripts a poll that the printer does not answer.
    std::vector<std::optional<std::wstring>> replies; // nullopt: no answer
    // False: after the last scripted reply, every poll goes unanswered.
    bool repeatLast;                                  // else silent afterwards
    int result;
    // Also the number of polls expected, the last of them being the one that ends the dialog.
    int polls; // the poll that ends the dialog
};

// polls old-version replies followed by last: OldVersionThen(35, kNewVersion) answers poll 36, the
// last before the time-out, with the new version.
std::vector<std::optional<std::wstring>> OldVersionThen(int polls, const wchar_t* last)
{
    std::vector<std::optional<std::wstring>> replies(static_cast<std::size_t>(polls), kOldVersion);
    replies.emplace_back(last);
    return replies;
}

// Lets gtest print a case by its name in failure messages.
void PrintTo(const PollCase& row, std::ostream* os)
{
    *os << row.name;
}

class SendStatusPollTest : public SendStatusDlgTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(SendStatusPollTest, EndsAtTheDecidingPollEveryFiveSecondsAfterSending)
{
    const PollCase& row = GetParam();
    auto port = std::make_unique<ScriptedPort>();
    for (const std::optional<std::wstring>& reply : row.replies)
        reply ? port->Reply(*reply) : port->NoReply();
    if (row.repeatLast)
        port->RepeatLast();
    Accept(std::move(port));
    CSendStatusDlg dialog(FALSE, updater);

    const int result = h.RunModal(dialog, [&](CDialog&) {
        // The first tick, at 50 ms, sends the image; every poll is timed from then.
        h.Advance(50ms);
        // Well past the time-out: nothing is asked once the dialog has ended.
        h.Advance(kPollInterval * 40);
    });

    EXPECT_EQ(result, row.result);
    std::vector<Clock::Duration> expected;
    // Poll n at kSentAt + n * 5000 ms, with no gaps and nothing after the deciding poll.
    for (int poll = 1; poll <= row.polls; ++poll)
        expected.push_back(kSentAt + kPollInterval * poll);
    EXPECT_EQ(queryTimes, expected);
}

// Silence, boot mode, no identity and the old version all keep the dialog waiting; only the new
// version or another model decides before the time-out at poll 36.
INSTANTIATE_TEST_SUITE_P(
    Replies, SendStatusPollTest,
    ::testing::Values(
        PollCase{"NewVersionAtFirstPoll", {kNewVersion}, true, SEND_RESULT_INSTALLED, 1},
        PollCase{"OldVersionTimesOutAtPoll36", {kOldVersion}, true, SEND_RESULT_TIMED_OUT, 36},
        PollCase{"SilenceTimesOutAtPoll36", {}, false, SEND_RESULT_TIMED_OUT, 36},
        PollCase{"OtherModelFailsAtFirstPoll", {kOtherModel}, true, SEND_RESULT_INSTALL_FAILED, 1},
        PollCase{"WaitsThroughSilenceBootModeAndNoIdentity",
                 {std::nullopt, kBootMode, kNoIdentity, kOldVersion, kNewVersion},
                 true,
                 SEND_RESULT_INSTALLED,
                 5},
        PollCase{"OtherModelAfterWaiting", {kOldVersion, kBootMode, kOtherModel}, true, SEND_RESULT_INSTALL_FAILED, 3},
        PollCase{"InstalledAtTheLastPoll", OldVersionThen(35, kNewVersion), false, SEND_RESULT_INSTALLED, 36}),
    [](const ::testing::TestParamInfo<PollCase>& info) { return info.param.name; });

// --- when the image does not go out ---------------------------------------------

struct SendFailureCase {
    const char* name;
    // False: the updater is given no port at all.
    bool printerAccepted;
    BOOL enterResult;
    BOOL sendResult;
    std::vector<Op> ops;
    // The pauses taken: the 4000 ms pause comes after the entry is accepted and before the image
    // is sent, so a refused entry takes none.
    std::vector<Clock::Duration> sleeps;
};

void PrintTo(const SendFailureCase& row, std::ostream* os)
{
    *os << row.name;
}

class SendStatusSendFailureTest : public SendStatusDlgTest, public ::testing::WithParamInterface<SendFailureCase> {};

TEST_P(SendStatusSendFailureTest, EndsSendFailedAtOnceWithoutPolling)
{
    const SendFailureCase& row = GetParam();
    auto port = std::make_unique<ScriptedPort>();
    // Every poll would answer installed, so any outcome but a failed send would show that a poll
    // had been made.
    port->EnterUpdateModeResult(row.enterResult).SendDataResult(row.sendResult).Reply(kNewVersion).RepeatLast();
    if (row.printerAccepted) {
        Accept(std::move(port));
    } else {
        // The journal is kept even though the port is never handed over, so the test can show that
        // it got no calls.
        journal = port->Journal();
    }
    CSendStatusDlg dialog(FALSE, updater);

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        h.Advance(50ms);
        // The failure at the first tick has already taken the window down, with the sending text
        // still in it.
        EXPECT_FALSE(d.IsWindowVisible());
        EXPECT_EQ(d.GetDlgItemText(IDC_SENDSTATUS_TEXT), kSending);
        // Two poll intervals later no poll has come, as the journal shows.
        h.Advance(kPollInterval * 2);
    });

    EXPECT_EQ(result, SEND_RESULT_SEND_FAILED);
    EXPECT_EQ(Ops(*journal), row.ops);
    EXPECT_EQ(h.clock.Sleeps(), row.sleeps);
    EXPECT_FALSE(platform::ui::IsWaitCursorShown());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SendStatusSendFailureTest,
    ::testing::Values(SendFailureCase{"NoPrinterAccepted", false, TRUE, TRUE, {}, {}},
                      SendFailureCase{"UpdateModeRefused", true, FALSE, TRUE, {Op::EnterUpdateMode}, {}},
                      SendFailureCase{"ImageNotTaken", true, TRUE, FALSE, {Op::EnterUpdateMode, Op::SendData}, {4000ms}}),
    [](const ::testing::TestParamInfo<SendFailureCase>& info) { return info.param.name; });

// The controller-library port cleans up after its work is done, and a
// library file it cannot delete throws from there: the step has happened,
// and then the call throws. The window shows the error and still reaches an
// outcome, never sitting without a timer.
class CleanUpThrowsPort final : public CPort {
public:
    // Passes each call on and lets it finish, then throws once, after the operation named by
    // throwsAfter, so the step has already reached the printer when the exception leaves.
    CleanUpThrowsPort(std::unique_ptr<CPort> inner, Op throwsAfter) : m_inner(std::move(inner)), m_throwsAfter(throwsAfter)
    {
    }

    BOOL QueryStatus(std::wstring& statusText) override
    {
        return After(Op::QueryStatus, m_inner->QueryStatus(statusText));
    }
    BOOL EnterUpdateMode() override { return After(Op::EnterUpdateMode, m_inner->EnterUpdateMode()); }
    BOOL SendData(const std::uint8_t* data, DWORD length, DWORD chunkSize) override
    {
        return After(Op::SendData, m_inner->SendData(data, length, chunkSize));
    }
    const char* GetAccessCode() const override { return m_inner->GetAccessCode(); }

private:
    BOOL After(Op op, BOOL result)
    {
        // Only the first such call throws; later polls go through, so the printer's answers can
        // still decide the outcome.
        if (op == m_throwsAfter && !m_thrown) {
            m_thrown = true;
            // A FileException that names the library file; the test looks for that name in the
            // error box.
            throw platform::FileException("/run/user/0/KX70CTR110.DLL", platform::SystemError("unlink", EISDIR));
        }
        return result;
    }

    std::unique_ptr<CPort> m_inner;
    Op m_throwsAfter;
    bool m_thrown = false;
};

struct CleanUpThrowsCase {
    const char* name;
    Op throwsAfter;
    std::wstring reply; // what the printer answers the polls
    int result;
    // Polls expected, each at kSentAt + n * kPollInterval; 0 when the dialog ends without polling.
    int polls;
};

void PrintTo(const CleanUpThrowsCase& row, std::ostream* os)
{
    *os << row.name;
}

class SendStatusCleanUpThrowsTest : public SendStatusDlgTest, public ::testing::WithParamInterface<CleanUpThrowsCase> {};

TEST_P(SendStatusCleanUpThrowsTest, ShowsTheErrorAndStillReachesAnOutcome)
{
    const CleanUpThrowsCase& row = GetParam();
    auto scripted = std::make_unique<ScriptedPort>();
    scripted->Reply(row.reply).RepeatLast();
    journal = scripted->Journal();
    // The throwing port wraps the watched one, so a call is timed and journaled before the throw;
    // only poll times are noted here.
    auto watched = std::make_unique<WatchedPort>(std::move(scripted), [this](Op op) {
        if (op == Op::QueryStatus)
            queryTimes.push_back(Now());
    });
    CUpdaterTestAccess::Accept(updater, std::make_unique<CleanUpThrowsPort>(std::move(watched), row.throwsAfter));
    CSendStatusDlg dialog(FALSE, updater);

    const int result = h.RunModal(dialog, [&](CDialog&) {
        h.Advance(50ms);
        h.Advance(kPollInterval * 40);
    });

    EXPECT_EQ(result, row.result);
    // Exactly one box, a Stop box naming the file: the error is shown once, whatever the outcome.
    ASSERT_EQ(h.boxes.Boxes().size(), 1u);
    EXPECT_EQ(h.boxes.Boxes()[0].icon, MessageIcon::Stop);
    EXPECT_NE(h.boxes.Boxes()[0].text.find(L"KX70CTR110.DLL"), std::wstring::npos);
    std::vector<Clock::Duration> expected;
    for (int poll = 1; poll <= row.polls; ++poll)
        expected.push_back(kSentAt + kPollInterval * poll);
    EXPECT_EQ(queryTimes, expected);
    EXPECT_FALSE(platform::ui::IsWaitCursorShown());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SendStatusCleanUpThrowsTest,
    ::testing::Values(
        // Only the entry went out: a failed send, at once.
        CleanUpThrowsCase{"AfterTheEntry", Op::EnterUpdateMode, kNewVersion, SEND_RESULT_SEND_FAILED, 0},
        // The image was handed over: the printer's answers decide.
        CleanUpThrowsCase{"AfterTheImageThePrinterInstalls", Op::SendData, kNewVersion, SEND_RESULT_INSTALLED, 1},
        CleanUpThrowsCase{"AfterTheImageThePrinterNeverHasIt", Op::SendData, kOldVersion, SEND_RESULT_TIMED_OUT, 36}),
    [](const ::testing::TestParamInfo<CleanUpThrowsCase>& info) { return info.param.name; });

TEST_F(SendStatusDlgTest, WithoutTheWatchTimerAfterSendingEndsNoTimer)
{
    AcceptPrinter({kNewVersion});
    // Once the image has gone out, the harness refuses new timers, so the dialog cannot start the
    // timer it polls with.
    onCall = [&](Op op) {
        if (op == Op::SendData)
            h.timers.RefuseNewTimers(true);
    };
    CSendStatusDlg dialog(FALSE, updater);

    const int result = h.RunModal(dialog, [&](CDialog&) { h.Advance(50ms); });
    // Timers are allowed again after the dialog has ended, so nothing later in the test is
    // refused.
    h.timers.RefuseNewTimers(false);

    EXPECT_EQ(result, SEND_RESULT_NO_TIMER);
    // The image was still sent whole; the outcome is NO_TIMER rather than a failed send, and no
    // poll was made.
    EXPECT_EQ(journal->SentBytes(), Payload());
    EXPECT_EQ(journal->Count(Op::QueryStatus), 0u);
}

// A timer of someone else's on the same window (the framework's, say) is
// passed on: it neither starts the send nor counts towards a poll.
TEST_F(SendStatusDlgTest, ATimerItDoesNotOwnIsPassedOn)
{
    AcceptPrinter({kNewVersion});
    CSendStatusDlg dialog(FALSE, updater);
    // Set by the test, not by the dialog, on the dialog's own window.
    constexpr UINT_PTR kForeignTimer = 0x7E57;

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        // Firing every 10 ms, it ticks several times before 50 ms, and none of those ticks starts
        // the send.
        ASSERT_EQ(d.SetTimer(kForeignTimer, 10ms), kForeignTimer);
        h.Advance(49ms);
        EXPECT_TRUE(journal->calls.empty());
        h.Advance(1ms);
        EXPECT_EQ(journal->Count(Op::SendData), 1u);
        h.Advance(kPollInterval - 1ms);
        EXPECT_EQ(journal->Count(Op::QueryStatus), 0u);
        // Killed before the last millisecond, so the poll that follows is the dialog's own, at the
        // usual time.
        d.KillTimer(kForeignTimer);
        h.Advance(1ms);
    });

    EXPECT_EQ(result, SEND_RESULT_INSTALLED);
    EXPECT_EQ(journal->Count(Op::QueryStatus), 1u);
}

TEST_F(SendStatusDlgTest, WithoutItsFirstTimerEndsSendFailedBeforeOpeningAndSendsNothing)
{
    AcceptPrinter({kNewVersion});
    // Refused before the dialog is even made, so it cannot start its first timer.
    h.timers.RefuseNewTimers(true);
    CSendStatusDlg dialog(FALSE, updater);

    bool opened = false;
    // The callback runs only once the dialog is open; opened stays false because the dialog ends
    // during its setup.
    const int result = h.RunModal(dialog, [&](CDialog&) { opened = true; });
    h.timers.RefuseNewTimers(false);

    EXPECT_EQ(result, SEND_RESULT_SEND_FAILED);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(journal->calls.empty());
}

// --- the keyboard and the hidden abort --------------------------------------------

TEST_F(SendStatusDlgTest, EnterEscapeAndCloseDoNothingBeforeOrAfterSending)
{
    AcceptPrinter({kNewVersion});
    CSendStatusDlg dialog(FALSE, updater);

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        // Enter, Escape and a close request are each tried, and the window stays up after all
        // three.
        const auto tryToLeave = [&] {
            EXPECT_TRUE(platform::ui::test::PressKey(d, VK_RETURN));
            EXPECT_TRUE(platform::ui::test::PressKey(d, VK_ESCAPE));
            platform::ui::test::CloseWindow(d);
            EXPECT_TRUE(d.IsWindowVisible());
        };
        // Tried once before the first tick and once after the send, when the installing text is
        // up.
        tryToLeave();
        h.Advance(50ms);
        tryToLeave();
        h.Advance(kPollInterval);
    });

    // No box was asked, and the first poll still ends the dialog installed.
    EXPECT_EQ(result, SEND_RESULT_INSTALLED);
    EXPECT_EQ(h.boxes.Boxes().size(), 0u);
}

class SendStatusPartialKeysTest : public SendStatusDlgTest, public ::testing::WithParamInterface<UINT> {};

TEST_P(SendStatusPartialKeysTest, RightDoubleClickWithoutAllThreeKeysAsksNothing)
{
    AcceptPrinter({kNewVersion});
    CSendStatusDlg dialog(FALSE, updater);

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        h.Advance(50ms);
        // The parameter is the set of keys held: none, or a combination short of all three.
        platform::ui::test::RightDoubleClick(d, GetParam(), kInDialog);
        EXPECT_TRUE(d.IsWindowVisible());
        h.Advance(kPollInterval);
    });

    EXPECT_EQ(result, SEND_RESULT_INSTALLED);
    EXPECT_EQ(h.boxes.Boxes().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, SendStatusPartialKeysTest,
                         ::testing::Values(0u, MK_LBUTTON, MK_CONTROL | MK_SHIFT, MK_LBUTTON | MK_CONTROL,
                                           MK_LBUTTON | MK_SHIFT));

// Yes ends the dialog, whether the image has gone out or not.
TEST_F(SendStatusDlgTest, HiddenAbortAnsweredYesEndsAbortedBeforeAndAfterSending)
{
    // The exact request: text, caption, question icon, Yes and No buttons, with No as the default.
    const MessageBoxRequest question{L"Are you sure to exit without installation?", kTitle, MessageIcon::Question,
                                     MessageButtons::YesNo, IDNO};
    struct Row {
        const char* name;
        Clock::Duration before; // time the dialog runs before the click
        std::vector<Op> ops;
    };
    // Before the first tick no call has reached the printer; at 3050 ms the first tick has entered
    // update mode and sent the image, and kOldVersion means no poll could have ended the dialog.
    const Row rows[] = {
        {"before the first tick", 10ms, {}},
        {"while installing", 50ms + 3000ms, {Op::EnterUpdateMode, Op::SendData}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh printer, journal and dialog.
        AcceptPrinter({kOldVersion});
        CSendStatusDlg dialog(FALSE, updater);
        h.boxes.Answer(IDYES);
        // The recorder keeps the boxes of earlier rows, so each row counts from where the last one
        // stopped.
        const std::size_t boxesBefore = h.boxes.Boxes().size();
        const int result = h.RunModal(dialog, [&](CDialog& d) {
            h.Advance(row.before);
            platform::ui::test::RightDoubleClick(d, kAbortKeys, kInDialog);
            // Two intervals past the click, nothing more is added to the journal.
            h.Advance(kPollInterval * 2);
        });

        EXPECT_EQ(result, SEND_RESULT_ABORTED);
        EXPECT_EQ(Ops(*journal), row.ops);
        ASSERT_EQ(h.boxes.Boxes().size(), boxesBefore + 1);
        EXPECT_EQ(h.boxes.Boxes().back(), question);
    }
}

// The question's default is No; the timer keeps running while it is open,
// and after No the dialog carries on to its own outcome.
TEST_F(SendStatusDlgTest, HiddenAbortAnsweredNoLeavesThePollsRunning)
{
    AcceptPrinter({kOldVersion, kNewVersion});
    CSendStatusDlg dialog(FALSE, updater);
    std::size_t pollsWhileAsking = 0;
    // Runs while the question is open: one interval passes, the poll due in it is made, and the
    // number of polls so far is noted.
    h.boxes.onPresent = [&](const MessageBoxRequest&) {
        h.Advance(kPollInterval);
        pollsWhileAsking = queryTimes.size();
    };

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        h.Advance(50ms);
        platform::ui::test::RightDoubleClick(d, kAbortKeys, kInDialog);
        EXPECT_TRUE(d.IsWindowVisible());
        // After No, the next interval's poll gets kNewVersion and ends the dialog.
        h.Advance(kPollInterval);
    });

    ASSERT_EQ(h.boxes.Boxes().size(), 1u);
    EXPECT_EQ(h.boxes.Boxes()[0].defaultButton, IDNO);
    EXPECT_EQ(pollsWhileAsking, 1u);
    EXPECT_EQ(result, SEND_RESULT_INSTALLED);
    // Polls at 9050 and 14050 ms: the one made during the question and the one after it.
    EXPECT_EQ(queryTimes, (std::vector<Clock::Duration>{kSentAt + kPollInterval, kSentAt + kPollInterval * 2}));
}

// A poll may settle the installation while the question is still open; the
// Yes that follows must not report a finished installation as cancelled.
TEST_F(SendStatusDlgTest, YesAfterAPollHasEndedTheDialogKeepsThePollsOutcome)
{
    AcceptPrinter({kNewVersion});
    CSendStatusDlg dialog(FALSE, updater);
    // The poll made while the question is open answers installed and ends the dialog before the
    // Yes arrives.
    h.boxes.onPresent = [&](const MessageBoxRequest&) { h.Advance(kPollInterval); };
    h.boxes.Answer(IDYES);

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        h.Advance(50ms);
        platform::ui::test::RightDoubleClick(d, kAbortKeys, kInDialog);
    });

    EXPECT_EQ(result, SEND_RESULT_INSTALLED);
    // Only that one poll was made.
    EXPECT_EQ(queryTimes.size(), 1u);
}

// --- the animation ------------------------------------------------------------

// Icons 140-143 replaced by solid squares of one colour each, so the frame
// on screen can be told by one pixel.
class ColouredFrames {
public:
    // Red, green, blue and yellow, one per frame, so a single pixel tells the frames apart.
    static constexpr std::array<COLORREF, 4> kColours{RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255), RGB(255, 200, 0)};

    ColouredFrames()
    {
        for (std::size_t k = 0; k < kColours.size(); ++k) {
            const COLORREF c = kColours[k];
            // COLORREF keeps red in its low byte; the icon pixel is opaque ARGB, with red in bits
            // 16 to 23.
            const std::uint32_t argb = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
            const platform::gfx::IconImage image{48, 48, std::vector<std::uint32_t>(48 * 48, argb)};
            // Frame k is stored under IDI_BUSY_FIRST + k in the overlay.
            m_overlay.SetBinary(platform::gfx::kIconResourceType, ids::IDI_BUSY_FIRST + static_cast<unsigned>(k),
                                platform::gfx::EncodeIcon(std::span(&image, 1)));
        }
        // m_scope is made only after all four icons are in the overlay.
        m_scope.emplace(m_overlay);
    }

    // The frame the icon control shows, or -1.
    static int Shown(const CDialog& dialog)
    {
        const CWnd* icon = dialog.GetDlgItem(IDC_SENDSTATUS_ICON);
        if (icon == nullptr)
            return -1;
        // The centre of the 48 by 48 icon; a colour that is not among the four gives -1.
        const COLORREF pixel = platform::ui::test::PixelAt(*icon, {24, 24});
        for (std::size_t k = 0; k < kColours.size(); ++k) {
            if (kColours[k] == pixel)
                return static_cast<int>(k);
        }
        return -1;
    }

private:
    // Built over the executable's resources; only the four icon entries are set in it.
    platform::ResourceOverlay m_overlay{platform::ExecutableResources()};
    std::optional<platform::ScopedResources> m_scope;
};

TEST_F(SendStatusDlgTest, TheAnimationTurnsOneFramePerTickOnceTheImageIsOut)
{
    ColouredFrames frames;
    AcceptPrinter({kOldVersion});
    CSendStatusDlg dialog(FALSE, updater);
    h.boxes.Answer(IDYES);

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        // Frame 0 is up on opening, and the tick that sends turns nothing.
        EXPECT_EQ(ColouredFrames::Shown(d), 0);
        h.Advance(50ms);
        EXPECT_EQ(ColouredFrames::Shown(d), 0) << "the send step turns nothing";
        std::vector<int> shown;
        for (int tick = 0; tick < 9; ++tick) {
            h.Advance(250ms);
            shown.push_back(ColouredFrames::Shown(d));
        }
        // Each 250 ms tick after the send turns one frame and wraps after frame 3, so nine ticks
        // show 1, 2, 3, 0, 1, 2, 3, 0, 1.
        EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0, 1}));
        // The old version would keep the dialog waiting, so the abort, answered Yes, ends it.
        platform::ui::test::RightDoubleClick(d, kAbortKeys, kInDialog);
    });
    EXPECT_EQ(result, SEND_RESULT_ABORTED);
}

// The frame and the tick count belong to the process: a second dialog turns
// on from where the first stopped, and its first poll comes when the ticks
// the first one counted and its own make 20.
TEST_F(SendStatusDlgTest, ASecondDialogContinuesTheFrameAndTheTickCount)
{
    ColouredFrames frames;
    AcceptPrinter({kOldVersion});
    CSendStatusDlg first(FALSE, updater);
    h.boxes.Answer(IDYES);
    int lastShown = -1;
    ASSERT_EQ(h.RunModal(first,
                         [&](CDialog& d) {
                             h.Advance(50ms);
                             // Six ticks after the send show 1, 2, 3, 0, 1, 2, so the first dialog
                             // stops on frame 2 with six ticks counted towards the poll.
                             h.Advance(6 * 250ms);
                             lastShown = ColouredFrames::Shown(d);
                             platform::ui::test::RightDoubleClick(d, kAbortKeys, kInDialog);
                         }),
              SEND_RESULT_ABORTED);
    ASSERT_EQ(lastShown, 2);
    // Six ticks are short of the 20 a poll needs, so the first dialog never polled.
    ASSERT_TRUE(queryTimes.empty());

    AcceptPrinter({kNewVersion});
    CSendStatusDlg second(FALSE, updater);
    const int result = h.RunModal(second, [&](CDialog& d) {
        // It opens on frame 3, the one after the last frame the first dialog showed.
        EXPECT_EQ(ColouredFrames::Shown(d), 3);
        h.Advance(50ms);
        // The sending tick adds nothing to the count: 6 + 14 = 20, so the poll falls on the 14th
        // tick after this send and not a millisecond earlier.
        h.Advance(14 * 250ms - 1ms);
        EXPECT_TRUE(queryTimes.empty());
        h.Advance(1ms);
    });

    EXPECT_EQ(result, SEND_RESULT_INSTALLED);
    ASSERT_TRUE(sentAt.has_value());
    EXPECT_EQ(queryTimes, std::vector<Clock::Duration>{*sentAt + 14 * 250ms});
}

} // namespace
