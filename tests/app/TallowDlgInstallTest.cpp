// The main dialog's buttons: the two pages and who owns the printer's port,
// every outcome of Next and Install with its message, leaving on either
// page, and the whole install through the real send-status dialog.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/InstallerExitCode.h"
#include "app/SendResult.h"
#include "image/PufImage.h"
#include "platform/ui/WaitCursor.h"
#include "tests/app/TallowDlgTestSupport.h"

namespace {

using namespace tallow_test;
using namespace std::chrono_literals;
using platform::ui::test::Click;
using platform::ui::test::CloseWindow;
using platform::ui::test::PressKey;
using platform::ui::test::RightDoubleClick;
using testsupport::ScriptedPort;

// Tests end the dialog with this value once they have checked a state; getting it back shows that
// no click ended the dialog first.
constexpr int kStillOpen = 99;

// The first page: Next and no Back, the generic series line, an unknown current version, and an
// updater holding no port.
void ExpectFirstPage(const CDialog& d, const CUpdater& updater)
{
    EXPECT_EQ(d.GetDlgItemText(IDOK), L"&Next");
    EXPECT_FALSE(Enabled(d, IDC_BACK));
    EXPECT_EQ(d.GetDlgItemText(IDC_MODEL_LINE), L"Lumetra Series");
    EXPECT_EQ(d.GetDlgItemText(IDC_VERSION_LINE), L"From -.--  To 1.20");
    EXPECT_EQ(updater.Port(), nullptr);
}

// The second page: Install and Back, port choice and address locked, lines filled from the
// printer's reply, and the updater holding the port Next built.
void ExpectSecondPage(const CDialog& d, const CUpdater& updater, const std::wstring& model,
                      const std::wstring& versionLine)
{
    EXPECT_EQ(d.GetDlgItemText(IDOK), L"Install");
    EXPECT_TRUE(Enabled(d, IDC_BACK));
    EXPECT_FALSE(Enabled(d, IDC_PORT_COMBO));
    EXPECT_FALSE(Enabled(d, IDC_ADDRESS));
    EXPECT_EQ(d.GetDlgItemText(IDC_MODEL_LINE), model);
    EXPECT_EQ(d.GetDlgItemText(IDC_VERSION_LINE), versionLine);
    EXPECT_NE(updater.Port(), nullptr);
}

// A network build given the printer's address on the command line, so that
// Next reaches it without typing.
void GiveAddress(CTallowDlg& dialog)
{
    // Without this a network build reads the address field, and a blank field is refused without
    // contacting anything.
    dialog.m_bPortGiven = TRUE;
    dialog.m_dwGivenAddress = kPrinterAddress;
}

// ---------------------------------------------------------------------------
// Pages.

TEST_F(TallowDlgTest, NextBackNextMovesBetweenPagesAndHandsThePortOver)
{
    SetPortType(L"Ethernet1");
    DeviceListHost host(DeviceList({
        DeviceRecord("Front office", "Corvex KX-70", 0, PackedIp(192, 168, 0, 10)),
        DeviceRecord("Lab", "Corvex KX-70", 0, PackedIp(192, 168, 0, 99)),
    }));
    // One queued port per Next: the first reports 1.10, the second 1.05.
    ports.Add().Reply(kOlderReady);
    ports.Add().Reply(L"MDL:KX-70;VER:1.05;");
    CTallowDlg dialog(Updater());
    Prepare(dialog);

    h.RunModal(dialog, [&](CDialog& d) {
        ExpectFirstPage(d, Updater());
        EXPECT_TRUE(PressKey(d, VK_RETURN)); // Enter is Next
        ExpectSecondPage(d, Updater(), L"KX-70", L"From 1.10  To 1.20");
        // Focus moves to Install, so a second Enter would start the install.
        EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(IDOK));
        // The accepted port is still held by the updater.
        EXPECT_FALSE(ports.journals[0]->destroyed);

        EXPECT_TRUE(Click(d, IDC_BACK));
        ExpectFirstPage(d, Updater());
        // Back releases the port the first Next built.
        EXPECT_TRUE(ports.journals[0]->destroyed); // the driver let go of it
        EXPECT_TRUE(Enabled(d, IDC_PORT_COMBO));
        // The port selection is applied again: a chosen device, not typing.
        EXPECT_FALSE(Enabled(d, IDC_ADDRESS));
        // Back also forgets the printer's model and version, so the second page is refilled from
        // the new reply.
        EXPECT_EQ(Updater().PrinterModel(), L"");
        EXPECT_EQ(Updater().PrinterVersion(), 0);

        EXPECT_TRUE(Click(d, IDOK));
        ExpectSecondPage(d, Updater(), L"KX-70", L"From 1.05  To 1.20");
        d.EndDialog(kStillOpen);
    });

    // Each Next built its own port for the selected device and asked it once.
    ASSERT_EQ(ports.calls.size(), 2u);
    for (const PortQueue::Call& call : ports.calls) {
        EXPECT_EQ(call.portType, PORT_TYPE_ETHERNET1);
        EXPECT_EQ(call.hostAddress, 0xC0A8000Au);
    }
    // The second port was asked its status exactly once.
    EXPECT_EQ(ports.journals[1]->Count(testsupport::PortJournal::Op::QueryStatus), 1u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TallowDlgTest, BackOnAUsbBuildLeavesItsOneEntryDisabledAgain)
{
    // A USB build has only the automatic-detection entry.
    SetPortType(L"USB");
    ports.Add().Reply(kOlderReady);
    CTallowDlg dialog(Updater());
    Prepare(dialog);

    h.RunModal(dialog, [&](CDialog& d) {
        EXPECT_FALSE(Enabled(d, IDC_PORT_COMBO)); // "Automatic Detection" alone
        EXPECT_TRUE(Click(d, IDOK));
        ExpectSecondPage(d, Updater(), L"KX-70", L"From 1.10  To 1.20");
        EXPECT_TRUE(Click(d, IDC_BACK));
        ExpectFirstPage(d, Updater());
        // Back must not enable a combo that has nothing to choose.
        EXPECT_FALSE(Enabled(d, IDC_PORT_COMBO));
        d.EndDialog(kStillOpen);
    });
    EXPECT_TRUE(Boxes().empty());
}

// ---------------------------------------------------------------------------
// Next.

struct NextCase {
    const char* name;
    const wchar_t* portType;
    std::function<void(PortQueue&)> printer; // queues the port Next gets, if any
    std::optional<MessageBoxRequest> box;    // nullopt: accepted, second page
    // Checked only when the row is accepted; refused rows keep the first page's version line.
    const wchar_t* versionLine = L"";
};

void Replying(PortQueue& ports, const wchar_t* reply)
{
    ports.Add().Reply(reply);
}

// Network port types refuse with the IP-address message, and USB and DLL_USB with the cable one.
// An empty queue means Next got no port and refuses as with no reply. Models compare
// case-sensitively, and a missing model leaves an empty name in the text. A version equal to or
// above 1.20, or a missing one shown as ---, is up to date. IPL mode lets the equal version
// through, but a newer one is still refused.
const NextCase kNextCases[] = {
    {"NetworkNoReply", L"Ethernet1", [](PortQueue& p) { p.Add().NoReply(); },
     Box(L"Cannot find a printer.\nFill in IP address again or turn on main power switch.", MessageIcon::Exclamation)},
    {"NetworkEmptyReply", L"Ethernet2", [](PortQueue& p) { Replying(p, L""); },
     Box(L"Cannot find a printer.\nFill in IP address again or turn on main power switch.", MessageIcon::Exclamation)},
    {"NetworkNoPortBuilt", L"Ethernet3", [](PortQueue&) {},
     Box(L"Cannot find a printer.\nFill in IP address again or turn on main power switch.", MessageIcon::Exclamation)},
    {"UsbNoReply", L"USB", [](PortQueue& p) { p.Add().NoReply(); },
     Box(L"Cannot find a printer.\nConnect USB cable with PC and printer or turn on main power switch.",
         MessageIcon::Exclamation)},
    {"ControllerLibraryNoPortBuilt", L"DLL_USB", [](PortQueue&) {},
     Box(L"Cannot find a printer.\nConnect USB cable with PC and printer or turn on main power switch.",
         MessageIcon::Exclamation)},
    {"AnotherModel", L"Ethernet4", [](PortQueue& p) { Replying(p, L"MDL:KX-99;VER:1.10;"); },
     Box(L"This installer doesn't support KX-99.\nDownload a proper installer for your printer.",
         MessageIcon::Exclamation)},
    {"ModelInOtherCase", L"USB", [](PortQueue& p) { Replying(p, L"MDL:kx-70;VER:1.10;"); },
     Box(L"This installer doesn't support kx-70.\nDownload a proper installer for your printer.",
         MessageIcon::Exclamation)},
    {"NoModel", L"Ethernet1", [](PortQueue& p) { Replying(p, L"VER:1.10;"); },
     Box(L"This installer doesn't support .\nDownload a proper installer for your printer.", MessageIcon::Exclamation)},
    {"SameVersion", L"Ethernet1", [](PortQueue& p) { Replying(p, L"MDL:KX-70;VER:1.20;"); },
     Box(L"Current version is 1.20. \nInstallation is not necessary.", MessageIcon::Information)},
    {"NewerVersionEvenInIplMode", L"USB", [](PortQueue& p) { Replying(p, L"MDL:KX-70;VER:1.30;MODE:IPL;"); },
     Box(L"Current version is 1.30. \nInstallation is not necessary.", MessageIcon::Information)},
    {"NoVersion", L"Ethernet2", [](PortQueue& p) { Replying(p, L"MDL:KX-70;"); },
     Box(L"Current version is ---. \nInstallation is not necessary.", MessageIcon::Information)},
    {"OlderVersion", L"Ethernet1", [](PortQueue& p) { Replying(p, kOlderReady); }, std::nullopt,
     L"From 1.10  To 1.20"},
    {"SameVersionInIplMode", L"DLL_USB", [](PortQueue& p) { Replying(p, L"MDL:KX-70;VER:1.20;MODE:IPL;"); },
     std::nullopt, L"From 1.20  To 1.20"},
};

// Lets gtest name the row in failure output instead of dumping its bytes.
void PrintTo(const NextCase& row, std::ostream* os)
{
    *os << row.name;
}

class NextTest : public TallowDlgTest, public testing::WithParamInterface<NextCase> {};

TEST_P(NextTest, RefusesWithItsMessageOrTurnsToTheSecondPage)
{
    const NextCase& row = GetParam();
    SetPortType(row.portType);
    row.printer(ports);
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    // Only network builds need the address; USB-family ports are asked with host address 0.
    if (!IsUsbFamily(GetProductPortType()))
        GiveAddress(dialog);

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        EXPECT_TRUE(Click(d, IDOK));
        // A refusal keeps the first page; acceptance shows the replied model and the row's version
        // line.
        if (row.box)
            ExpectFirstPage(d, Updater());
        else
            ExpectSecondPage(d, Updater(), L"KX-70", row.versionLine);
        d.EndDialog(kStillOpen);
    });

    EXPECT_EQ(result, kStillOpen);
    // Each row makes exactly one port request, even the rows whose queue is empty.
    ASSERT_EQ(ports.calls.size(), 1u);
    EXPECT_EQ(ports.calls[0].hostAddress, IsUsbFamily(GetProductPortType()) ? 0u : kPrinterAddress);
    if (row.box) {
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], *row.box);
    } else {
        EXPECT_TRUE(Boxes().empty());
    }
    // A refused port is released at once; an accepted one stays with the driver.
    if (!ports.journals.empty()) {
        // Rows with an empty queue built no port, so there is no journal to check.
        EXPECT_EQ(ports.journals[0]->destroyed, row.box.has_value());
    }
}

// The row name becomes the test name suffix, so names must stay unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Outcomes, NextTest, testing::ValuesIn(kNextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A message of the first-page checks that cannot be loaded is shown as no
// message at all: the check still refuses, and the first page stays.
struct MissingMessageCase {
    const char* name;
    // The string id removed from the resources before the dialog is built.
    unsigned missing;
    const wchar_t* portType;
    const wchar_t* reply; // nullptr: no reply
};

void PrintTo(const MissingMessageCase& row, std::ostream* os)
{
    *os << row.name;
}

class MissingMessageTest : public TallowDlgTest, public testing::WithParamInterface<MissingMessageCase> {};

TEST_P(MissingMessageTest, NextRefusesWithoutAMessage)
{
    const MissingMessageCase& row = GetParam();
    SetPortType(row.portType);
    // Removed before construction, so the dialog never finds the text.
    resources.RemoveString(row.missing);
    if (row.reply)
        ports.Add().Reply(row.reply);
    else
        ports.Add().NoReply();
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    if (!IsUsbFamily(GetProductPortType()))
        GiveAddress(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        EXPECT_TRUE(Click(d, IDOK));
        ExpectFirstPage(d, Updater());
        d.EndDialog(kStillOpen);
    });
    // The printer is still asked once; only the message is gone.
    EXPECT_EQ(ports.calls.size(), 1u);
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, MissingMessageTest,
                         testing::Values(MissingMessageCase{"NoPrinter161", ids::IDS_NO_PRINTER_NETWORK, L"Ethernet1", nullptr},
                                         MissingMessageCase{"NoPrinter162", ids::IDS_NO_PRINTER_USB, L"USB", nullptr},
                                         MissingMessageCase{"WrongModel163", ids::IDS_WRONG_MODEL, L"Ethernet2",
                                                            L"MDL:KX-99;VER:1.10;"},
                                         MissingMessageCase{"UpToDate164", ids::IDS_UP_TO_DATE, L"USB",
                                                            L"MDL:KX-70;VER:1.20;"}),
                         [](const auto& info) { return std::string(info.param.name); });

// SetPage without its button text stops after toggling the controls: the
// page's texts stay as they were.
TEST_F(TallowDlgTest, SecondPageWithoutItsButtonTextKeepsTheFirstPagesTexts)
{
    SetPortType(L"Ethernet1");
    ports.Add().Reply(kOlderReady);
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    GiveAddress(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        // Removed only once the dialog is open, so the first page's texts loaded normally.
        resources.RemoveString(ids::IDS_INSTALL);
        EXPECT_TRUE(Click(d, IDOK));
        EXPECT_TRUE(Enabled(d, IDC_BACK));
        EXPECT_FALSE(Enabled(d, IDC_PORT_COMBO));
        // Button and texts keep the first page's values although the controls changed.
        EXPECT_EQ(d.GetDlgItemText(IDOK), L"&Next");
        EXPECT_EQ(d.GetDlgItemText(IDC_MODEL_LINE), L"Lumetra Series");
        EXPECT_EQ(d.GetDlgItemText(IDC_VERSION_LINE), L"From -.--  To 1.20");
        d.EndDialog(kStillOpen);
    });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TallowDlgTest, RefusalWhoseTextIsEmptyShowsNoBox)
{
    // An empty string is a missing one: Next refuses as before, but with
    // nothing to say there is no message box, not an empty one.
    struct Row {
        unsigned text;
        const wchar_t* portType;
        const wchar_t* reply; // nullptr: no reply
    };
    const Row rows[] = {
        {ids::IDS_NO_PRINTER_NETWORK, L"Ethernet1", nullptr},
        {ids::IDS_NO_PRINTER_USB, L"USB", nullptr},
        {ids::IDS_WRONG_MODEL, L"Ethernet2", L"MDL:KX-99;VER:1.10;"},
        {ids::IDS_UP_TO_DATE, L"DLL_USB", L"MDL:KX-70;VER:1.20;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Each row runs a whole dialog, so each starts from a fresh updater.
        FreshUpdater();
        SetPortType(row.portType);
        // Sets the message's English text to empty.
        resources.SetString(row.text, L"", platform::Language::English);
        if (row.reply)
            ports.Add().Reply(row.reply);
        else
            ports.Add().NoReply();
        CTallowDlg dialog(Updater());
        Prepare(dialog);
        if (!IsUsbFamily(GetProductPortType()))
            GiveAddress(dialog);

        // Boxes() keeps growing across rows, so each row compares against its own starting count.
        const std::size_t boxesBefore = Boxes().size();
        const int result = h.RunModal(dialog, [&](CDialog& d) {
            EXPECT_TRUE(Click(d, IDOK));
            ExpectFirstPage(d, Updater());
            d.EndDialog(kStillOpen);
        });

        EXPECT_EQ(result, kStillOpen);
        EXPECT_EQ(Boxes().size(), boxesBefore);
    }
}

TEST_F(TallowDlgTest, BlankAddressIsNoPrinterAndNothingIsContacted)
{
    SetPortType(L"Ethernet1");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        // A blank address field reads 0, and Next treats 0 as no printer.
        EXPECT_EQ(AddressField(d), 0u);
        EXPECT_TRUE(Click(d, IDOK));
        ExpectFirstPage(d, Updater());
        d.EndDialog(kStillOpen);
    });
    // No port was requested for a blank address.
    EXPECT_TRUE(ports.calls.empty());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, L"Cannot find a printer.\nFill in IP address again or turn on main power switch.");
}

TEST_F(TallowDlgTest, ModelMessageNeverNamesThePrinterOfAnEarlierAttempt)
{
    SetPortType(L"Ethernet1");
    // The first reply names KX-99; the second names no model at all.
    ports.Add().Reply(L"MDL:KX-99;VER:1.10;");
    ports.Add().Reply(L"VER:1.10;");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    GiveAddress(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        Click(d, IDOK);
        Click(d, IDOK);
        d.EndDialog(kStillOpen);
    });
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].text, L"This installer doesn't support KX-99.\nDownload a proper installer for your printer.");
    // The empty name shows the first reply's model was cleared, not reused.
    EXPECT_EQ(Boxes()[1].text, L"This installer doesn't support .\nDownload a proper installer for your printer.");
}

TEST_F(TallowDlgTest, WaitCursorShowsWhileThePrinterIsAsked)
{
    SetPortType(L"USB");
    std::vector<bool> waiting;
    // The callback runs while the dialog queries status, so it samples the cursor mid-query.
    ports.Add().Respond([&](const testsupport::PortJournal&) -> std::optional<std::wstring> {
        waiting.push_back(platform::ui::IsWaitCursorShown());
        // Older firmware that is not ready: Next accepts it and Install then refuses, so both
        // queries happen without a send.
        return kOlderNotReady;
    });
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        Click(d, IDOK); // Next: CheckPrinter
        Click(d, IDOK); // Install: CheckReady, not ready
        // The cursor is gone once each query returns.
        EXPECT_FALSE(platform::ui::IsWaitCursorShown());
        d.EndDialog(kStillOpen);
    });
    EXPECT_EQ(waiting, (std::vector<bool>{true, true}));
}

// ---------------------------------------------------------------------------
// Install.

struct InstallCase {
    const char* name;
    const wchar_t* portType;
    int sendResult;
    std::optional<MessageBoxRequest> box;
    int result;
};

// Shown when sending fails, and when the Install readiness check or the printer lock stops the
// send.
const MessageBoxRequest kSendFailedBox = Box(
    L"Failed to send firmware.\nTurn off main power switch and turn it on,\nthen try installation again.",
    MessageIcon::Stop);
// Shown for a missing timer, a failed install, most time-outs and any unlisted send result.
const MessageBoxRequest kInstallFailedBox = Box(
    L"Failed to install firmware.\nTurn off main power switch and turn it on,\nthen try installation again.",
    MessageIcon::Stop);

// Results not listed, such as 42, or -1 when the send-status window was not created, end as
// install failures. Only Ethernet4's time-out adds the SUM ERROR hint, and an abort shows nothing
// and exits as cancelled.
const InstallCase kInstallCases[] = {
    {"Installed", L"Ethernet1", SEND_RESULT_INSTALLED,
     Box(L"The installation of firmware was successful.", MessageIcon::Information), TallowExitCode::INSTALLED},
    {"NoTimer", L"USB", SEND_RESULT_NO_TIMER, kInstallFailedBox, TallowExitCode::INSTALL_FAILED},
    {"SendFailed", L"Ethernet2", SEND_RESULT_SEND_FAILED, kSendFailedBox, TallowExitCode::INSTALL_FAILED},
    {"AnotherModelAfterInstall", L"Ethernet3", SEND_RESULT_INSTALL_FAILED, kInstallFailedBox,
     TallowExitCode::INSTALL_FAILED},
    {"TimedOut", L"Ethernet3", SEND_RESULT_TIMED_OUT, kInstallFailedBox, TallowExitCode::INSTALL_FAILED},
    {"TimedOutOnQuill", L"Ethernet4", SEND_RESULT_TIMED_OUT,
     Box(L"Failed to install firmware.\n\nIf the \"SUM ERROR\" appears on the LCD,  push \"ENTER\" button on the "
         L"panel and then try installation again.",
         MessageIcon::Stop),
     TallowExitCode::INSTALL_FAILED},
    {"Aborted", L"USB", SEND_RESULT_ABORTED, std::nullopt, TallowExitCode::CANCELLED},
    {"UnknownResult", L"Ethernet1", 42, kInstallFailedBox, TallowExitCode::INSTALL_FAILED},
    {"SendStatusWindowNotCreated", L"Ethernet1", -1, kInstallFailedBox, TallowExitCode::INSTALL_FAILED},
};

void PrintTo(const InstallCase& row, std::ostream* os)
{
    *os << row.name;
}

class InstallTest : public TallowDlgTest, public testing::WithParamInterface<InstallCase> {};

TEST_P(InstallTest, EndsWithTheMessageAndExitCodeOfTheSendResult)
{
    const InstallCase& row = GetParam();
    SetPortType(row.portType);
    // The records format of the other port types reads no word code; a
    // printer in IPL mode is ready whatever its STATUS says.
    const bool wordFormat = PortTypeOf(GetProductPortType()).statusFormat == STATUS_FORMAT_WORD;
    // RepeatLast answers every later query with the same reply, covering both the Next check and
    // Install's readiness check.
    ports.Add().Reply(wordFormat ? kOlderReady : L"MDL:KX-70;VER:1.10;MODE:IPL;").RepeatLast();
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    if (!IsUsbFamily(GetProductPortType()))
        GiveAddress(dialog);
    std::vector<BOOL> runs;
    // Replaces the real send-status dialog; it records the IPL flag and returns the row's result.
    dialog.SetSendStatusRunner([&](BOOL bIplMode) {
        runs.push_back(bIplMode);
        // The wait cursor stays up while sending.
        EXPECT_TRUE(platform::ui::IsWaitCursorShown());
        return row.sendResult;
    });

    // No EndDialog here: the result must come from the install ending the dialog.
    const int result = h.RunModal(dialog, [&](CDialog& d) {
        Click(d, IDOK);
        Click(d, IDOK);
    });

    EXPECT_EQ(result, row.result);
    // The sender ran exactly once, in IPL mode only for port types without the word status format.
    EXPECT_EQ(runs, std::vector<BOOL>{wordFormat ? FALSE : TRUE});
    if (row.box) {
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], *row.box);
    } else {
        EXPECT_TRUE(Boxes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(SendResults, InstallTest, testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TallowDlgTest, InstallOnANotReadyPrinterAsksToSwitchAndChecksAgain)
{
    SetPortType(L"Ethernet1");
    ScriptedPort& printer = ports.Add();
    // Next sees ready, the first Install sees not ready, and the second Install sees ready and
    // sends.
    printer.Reply(kOlderReady).Reply(kOlderNotReady).Reply(kOlderReady);
    const auto journal = ports.journals[0];
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    GiveAddress(dialog);
    int sends = 0;
    dialog.SetSendStatusRunner([&](BOOL) { return ++sends, SEND_RESULT_INSTALLED; });

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        Click(d, IDOK);
        Click(d, IDOK);
        // A not-ready printer keeps the second page and sends nothing, so Install can be pressed
        // again.
        ExpectSecondPage(d, Updater(), L"KX-70", L"From 1.10  To 1.20");
        EXPECT_EQ(sends, 0);
        Click(d, IDOK);
    });

    EXPECT_EQ(result, TallowExitCode::INSTALLED);
    // One status query each for Next and both Install presses.
    EXPECT_EQ(journal->Count(testsupport::PortJournal::Op::QueryStatus), 3u);
    ASSERT_EQ(Boxes().size(), 2u);
    // The switch prompt comes first; success follows the retried Install.
    EXPECT_EQ(Boxes()[0], Box(L"Turn off SUB power switch.", MessageIcon::Exclamation));
    EXPECT_EQ(Boxes()[1].text, L"The installation of firmware was successful.");
}

TEST_F(TallowDlgTest, InstallOnAPrinterThatDoesNotAnswerFailsWithoutSending)
{
    // Either no reply at all or a short STATUS field answers Install's readiness query.
    for (const wchar_t* readiness : {static_cast<const wchar_t*>(nullptr), L"MDL:KX-70;VER:1.10;STATUS:8000;"}) {
        SCOPED_TRACE(readiness ? "short STATUS" : "no reply");
        FreshUpdater();
        // Boxes() accumulates across the loop's two runs.
        const std::size_t before = Boxes().size();
        SetPortType(L"USB");
        ScriptedPort& printer = ports.Add();
        // Only the Next check gets a ready reply.
        printer.Reply(kOlderReady);
        if (readiness)
            printer.Reply(readiness);
        CTallowDlg dialog(Updater());
        Prepare(dialog);
        bool sent = false;
        dialog.SetSendStatusRunner([&](BOOL) { return sent = true, SEND_RESULT_INSTALLED; });
        const int result = h.RunModal(dialog, [&](CDialog& d) {
            Click(d, IDOK);
            Click(d, IDOK);
        });
        EXPECT_EQ(result, TallowExitCode::INSTALL_FAILED);
        // A printer that fails the readiness query gets no firmware, and this is reported as a
        // send failure.
        EXPECT_FALSE(sent);
        ASSERT_EQ(Boxes().size(), before + 1);
        EXPECT_EQ(Boxes().back(), kSendFailedBox);
    }
}

// tallowctl takes the same machine-wide lock by the same name: while either
// program updates a printer, the other sends it nothing.
TEST_F(TallowDlgTest, InstallOnAPrinterAnotherProgramIsUpdatingSendsNothingAndSendingHoldsItsLock)
{
    // An address no other test locks, and the real name, as tallowctl's.
    constexpr DWORD kLockedAddress = 0xC000028D; // 192.0.2.141
    // The lock name is built from the printer's dotted address.
    const std::wstring name = L"Global\\tallow printer 192.0.2.141";
    SetPortType(L"Ethernet1");
    // One ready port for each of the two dialog runs below.
    ports.Add().Reply(kOlderReady).RepeatLast();
    ports.Add().Reply(kOlderReady).RepeatLast();

    // The program's own locker, and the printer given on the command line.
    const auto prepare = [&](CTallowDlg& dialog) {
        Prepare(dialog);
        dialog.SetPrinterLocker({});
        dialog.m_bPortGiven = TRUE;
        dialog.m_dwGivenAddress = kLockedAddress;
    };

    {
        // Held for this block only, as another program would hold it.
        platform::SystemResult<platform::NamedMutex> other = platform::NamedMutex::CreateOwned(name);
        ASSERT_TRUE(other && other->Owns()) << "the lock is taken outside the test";
        CTallowDlg dialog(Updater());
        prepare(dialog);
        bool sent = false;
        dialog.SetSendStatusRunner([&](BOOL) { return sent = true, SEND_RESULT_INSTALLED; });
        const int result = h.RunModal(dialog, [&](CDialog& d) {
            Click(d, IDOK);
            Click(d, IDOK);
        });
        // A lock already held ends the install as a send failure without calling the sender.
        EXPECT_EQ(result, TallowExitCode::INSTALL_FAILED);
        EXPECT_FALSE(sent);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], kSendFailedBox);
    }

    // Free again, the window takes it for as long as it sends, and lets go.
    FreshUpdater();
    CTallowDlg dialog(Updater());
    prepare(dialog);
    bool heldWhileSending = false;
    dialog.SetSendStatusRunner([&](BOOL) {
        // Opening the same name during the send reports that it already exists, so the dialog
        // holds the lock while sending.
        platform::SystemResult<platform::NamedMutex> other = platform::NamedMutex::CreateOwned(name);
        heldWhileSending = other && other->AlreadyExists();
        return SEND_RESULT_INSTALLED;
    });
    const int result = h.RunModal(dialog, [&](CDialog& d) {
        Click(d, IDOK);
        Click(d, IDOK);
    });
    EXPECT_EQ(result, TallowExitCode::INSTALLED);
    EXPECT_TRUE(heldWhileSending);
    // After the run a new creation owns it, so the dialog let go.
    platform::SystemResult<platform::NamedMutex> after = platform::NamedMutex::CreateOwned(name);
    EXPECT_TRUE(after && after->Owns());
}

// ---------------------------------------------------------------------------
// Leaving.

struct LeaveWay {
    const char* name;
    std::function<void(CDialog&)> act;
};

// Three ways to ask to leave, each tried on both pages.
const LeaveWay kLeaveWays[] = {
    {"CancelButton", [](CDialog& d) { Click(d, IDCANCEL); }},
    {"Escape", [](CDialog& d) { PressKey(d, VK_ESCAPE); }},
    {"CloseButton", [](CDialog& d) { CloseWindow(d); }},
};

void PrintTo(const LeaveWay& row, std::ostream* os)
{
    *os << row.name;
}

class LeaveTest : public TallowDlgTest, public testing::WithParamInterface<LeaveWay> {};

TEST_P(LeaveTest, FirstPageEndsAtOnce)
{
    SetPortType(L"USB");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    // On the first page leaving asks nothing and reports cancelled.
    EXPECT_EQ(h.RunModal(dialog, GetParam().act), TallowExitCode::CANCELLED);
    EXPECT_TRUE(Boxes().empty());
}

TEST_P(LeaveTest, SecondPageAsksAndNoKeepsEverything)
{
    SetPortType(L"USB");
    ports.Add().Reply(kOlderReady);
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    // Answers are used in order: the first question gets No, the second Yes.
    h.boxes.Answer(IDNO);
    h.boxes.Answer(IDYES);
    const int result = h.RunModal(dialog, [&](CDialog& d) {
        Click(d, IDOK);
        GetParam().act(d); // No
        // After No the dialog stays open on the second page, port and all.
        EXPECT_TRUE(d.IsWindowVisible());
        ExpectSecondPage(d, Updater(), L"KX-70", L"From 1.10  To 1.20");
        GetParam().act(d); // Yes
    });
    EXPECT_EQ(result, TallowExitCode::CANCELLED);
    // A Yes/No question whose default is No.
    const MessageBoxRequest question{L"Are you sure to exit without installation?", L"Corvex Firmware Installer",
                                     MessageIcon::Question, MessageButtons::YesNo, IDNO};
    EXPECT_EQ(Boxes(), (std::vector<MessageBoxRequest>{question, question}));
}

INSTANTIATE_TEST_SUITE_P(Ways, LeaveTest, testing::ValuesIn(kLeaveWays),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Through the real send-status dialog, on the manual clock.

class WholeInstallTest : public TallowDlgTest {
protected:
    // The printer takes the image, then reports `afterInstall` to every poll.
    ScriptedPort& Printer(const wchar_t* ready, const wchar_t* afterInstall)
    {
        // Replies go to the Next check, then the Install readiness check, then the after-install
        // reply goes to every poll.
        ScriptedPort& printer = ports.Add();
        printer.Reply(ready).Reply(ready).Reply(afterInstall).RepeatLast();
        return printer;
    }

    // Copies the image bytes so the test can compare them with what the port received.
    std::vector<std::uint8_t> Payload()
    {
        const CPufImage& image = *Updater().Image();
        return {image.m_pData.get(), image.m_pData.get() + image.m_nSize};
    }
};

TEST_F(WholeInstallTest, PrinterReportingTheNewVersionAtTheFirstPollEndsWithZero)
{
    SetPortType(L"Ethernet1");
    Printer(kOlderReady, kInstalledReply);
    const auto journal = ports.journals[0];
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    GiveAddress(dialog);
    std::vector<std::uint8_t> payload;
    // Runs once the send-status dialog opens and moves the manual clock, so the send and the polls
    // happen without real waiting.
    h.WhenDialogOpens([&](CDialog&) {
        payload = Payload();
        h.Advance(50ms); // the send
        h.Advance(10s);  // the first poll comes 5 s after it
    });

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        // Enter presses Next, then Install.
        PressKey(d, VK_RETURN);
        PressKey(d, VK_RETURN);
    });

    EXPECT_EQ(result, TallowExitCode::INSTALLED);
    // The printer was switched to update mode exactly once.
    EXPECT_EQ(journal->Count(testsupport::PortJournal::Op::EnterUpdateMode), 1u);
    EXPECT_EQ(journal->SentBytes(), payload);
    // An empty image would let the previous check pass on nothing.
    EXPECT_FALSE(payload.empty());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], Box(L"The installation of firmware was successful.", MessageIcon::Information));
}

TEST_F(WholeInstallTest, QuillPrinterThatNeverReportsTheNewVersionEndsWithTheSumErrorHint)
{
    SetPortType(L"Ethernet4");
    // Ready through IPL mode; after the install it still reports 1.10, never the new version.
    constexpr wchar_t kIpl[] = L"MDL:KX-70;VER:1.10;MODE:IPL;";
    Printer(kIpl, L"MDL:KX-70;VER:1.10;");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    GiveAddress(dialog);
    h.WhenDialogOpens([&](CDialog&) {
        // Enough time for the polling to run out without seeing the new version.
        h.Advance(50ms);
        h.Advance(200s); // 36 polls, 5 s apart
    });

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        Click(d, IDOK);
        Click(d, IDOK);
    });

    EXPECT_EQ(result, TallowExitCode::INSTALL_FAILED);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, L"Failed to install firmware.\n\nIf the \"SUM ERROR\" appears on the LCD,  push "
                               L"\"ENTER\" button on the panel and then try installation again.");
}

TEST_F(WholeInstallTest, SendAbortedByTheUserEndsWithOneAndNoFurtherMessage)
{
    SetPortType(L"USB");
    Printer(kOlderReady, kOlderReady);
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    // Answers the send-status dialog's abort question with Yes.
    h.boxes.Answer(IDYES);
    h.WhenDialogOpens([&](CDialog& status) {
        h.Advance(50ms);
        // A right double-click with left button, Ctrl and Shift held is the gesture the status
        // dialog takes as an abort request.
        RightDoubleClick(status, MK_LBUTTON | MK_CONTROL | MK_SHIFT, {10, 10});
    });

    const int result = h.RunModal(dialog, [&](CDialog& d) {
        Click(d, IDOK);
        Click(d, IDOK);
    });

    // An abort ends as cancelled, with no result message after it.
    EXPECT_EQ(result, TallowExitCode::CANCELLED);
    ASSERT_EQ(Boxes().size(), 1u); // the send-status dialog's question only
    EXPECT_EQ(Boxes()[0].text, L"Are you sure to exit without installation?");
}

} // namespace
