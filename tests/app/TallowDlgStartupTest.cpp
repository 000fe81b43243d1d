// The main dialog's start-up: the checks that end it before it shows, the
// port list of each family, the logo, the font, the tooltip, the About box
// and the Japanese variant.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/AlphaBitmap.h"
#include "app/DialogFont.h"
#include "update/InstallerExitCode.h"
#include "platform/resources/Resources.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ImageResources.h"
#include "tests/app/TallowDlgTestSupport.h"
#include "update/UpdaterSetup.h"

namespace {

using namespace tallow_test;
using platform::ui::test::ChooseComboItem;
using platform::ui::test::ChooseSystemMenuItem;
using platform::ui::test::HoverToolTip;
using platform::ui::test::SystemMenuItems;
using platform::ui::test::TypeText;

// Text of the entry the network families add after their devices; PortListTest also expects that
// entry's item data to be 0.
constexpr wchar_t kUserInput[] = L"User Input (Fill in IP address below)";
// The single entry the DLL_USB family offers, even when sockets could not be started.
constexpr wchar_t kAutomaticDetection[] = L"Automatic Detection";

// ---------------------------------------------------------------------------
// Start-up failures: one stop box, the dialog result, no window.

struct StartupFailure {
    // Used both by PrintTo and as the gtest parameter name, so it must hold only letters, digits
    // and underscores, and be unique in the table.
    const char* name;
    // Passed to SetPortType before the dialog is built, so it picks the family whose start-up
    // checks apply.
    const wchar_t* portType;
    // Runs after Prepare and before RunModal, so it can override prepared dialog fields and change
    // the resource overlay the dialog reads.
    std::function<void(platform::ResourceOverlay&, CTallowDlg&)> arrange;
    std::wstring message;
    int result;
    // When true, the test erases the port combo from the English template, so the fault comes from
    // the window layout rather than from arrange.
    bool withoutPortList = false;
};

// The arrange step for the NoPortList row, whose fault is set up through withoutPortList instead.
void Nothing(platform::ResourceOverlay&, CTallowDlg&) {}

// The build's firmware resource with one payload byte changed: its 8-bit
// sum no longer holds.
std::vector<std::uint8_t> DamagedFirmware()
{
    // The build's own bytes are copied first, so the damaged copy differs from a valid image in
    // exactly one byte.
    const auto bytes = platform::FindResource(ids::RT_FIRMWARE, ids::IDR_FIRMWARE);
    std::vector<std::uint8_t> damaged(bytes->begin(), bytes->end());
    // XOR with a non-zero value always changes the byte, and two different bytes differ by 1 to
    // 255, so an 8-bit sum changes too; for a 1000-byte resource, byte 500 is the one changed.
    damaged[damaged.size() / 2] ^= 0x5A;
    return damaged;
}

// The texts are compared exactly with the message box, so wording, punctuation and the newline in
// kCorrupted must match the program.
const std::wstring kIllegal = L"Illegal command parameter.";
const std::wstring kSockets = L"Failed to initialize Windows socket.";
const std::wstring kFatal = L"Fatal error.";
const std::wstring kCorrupted = L"This installer is corrupted.\nDownload another installer.";

// Each row sets up one fault. Rows that combine two faults expect the message of the first check,
// which pins the order of the checks.
const StartupFailure kStartupFailures[] = {
    {"UsbBuildGivenAnAddress", L"USB",
     [](auto&, CTallowDlg& d) {
         // A USB build given an address on the command line is an illegal parameter.
         d.m_bPortGiven = TRUE;
         d.m_dwGivenAddress = 0x0A000001;
     },
     kIllegal, TallowExitCode::ILLEGAL_PARAMETER},
    {"NetworkBuildGivenUsb", L"Ethernet1",
     [](auto&, CTallowDlg& d) {
         d.m_bPortGiven = TRUE;
         d.m_strGivenUsb = L"USB001";
     },
     kIllegal, TallowExitCode::ILLEGAL_PARAMETER},
    {"NetworkBuildGivenInvalidAddress", L"Ethernet2", [](auto&, CTallowDlg& d) { d.m_bPortGiven = TRUE; }, kIllegal,
     TallowExitCode::ILLEGAL_PARAMETER},
    {"NetworkBuildWithoutSockets", L"Ethernet3", [](auto&, CTallowDlg& d) { d.m_bSocketsReady = FALSE; }, kSockets,
     TallowExitCode::STARTUP_FAILED},
    {"SocketsCheckedBeforeTheCommandLine", L"Ethernet4",
     [](auto&, CTallowDlg& d) {
         // Both faults are set, and the sockets message is expected, so the socket check must run
         // before the command-line check.
         d.m_bSocketsReady = FALSE;
         d.m_bPortGiven = TRUE;
     },
     kSockets, TallowExitCode::STARTUP_FAILED},
    {"SeriesNameMissing", L"USB", [](auto& r, auto&) { r.RemoveString(ids::IDS_SERIES_NAME); }, kFatal,
     TallowExitCode::STARTUP_FAILED},
    {"FirmwareVersionMissing", L"USB", [](auto& r, auto&) { r.RemoveString(ids::IDS_FIRMWARE_VERSION); }, kFatal,
     TallowExitCode::STARTUP_FAILED},
    {"ModelNamesMissing", L"Ethernet1", [](auto& r, auto&) { r.RemoveString(ids::IDS_MODEL_NAMES); }, kFatal,
     TallowExitCode::STARTUP_FAILED},
    {"AutomaticDetectionMissing", L"DLL_USB", [](auto& r, auto&) { r.RemoveString(ids::IDS_AUTOMATIC_DETECTION); },
     kFatal, TallowExitCode::STARTUP_FAILED},
    {"UserInputMissing", L"Ethernet1", [](auto& r, auto&) { r.RemoveString(ids::IDS_USER_INPUT); }, kFatal,
     TallowExitCode::STARTUP_FAILED},
    // A string of length zero is no string: each of the rows above again,
    // with the text set to empty instead of removed.
    {"SeriesNameEmpty", L"USB", [](auto& r, auto&) { r.SetString(ids::IDS_SERIES_NAME, L""); }, kFatal,
     TallowExitCode::STARTUP_FAILED},
    {"FirmwareVersionEmpty", L"USB", [](auto& r, auto&) { r.SetString(ids::IDS_FIRMWARE_VERSION, L""); }, kFatal,
     TallowExitCode::STARTUP_FAILED},
    {"ModelNamesEmpty", L"Ethernet1", [](auto& r, auto&) { r.SetString(ids::IDS_MODEL_NAMES, L""); }, kFatal,
     TallowExitCode::STARTUP_FAILED},
    {"AutomaticDetectionEmpty", L"DLL_USB",
     [](auto& r, auto&) { r.SetString(ids::IDS_AUTOMATIC_DETECTION, L"", platform::Language::English); }, kFatal,
     TallowExitCode::STARTUP_FAILED},
    {"UserInputEmpty", L"Ethernet1",
     [](auto& r, auto&) { r.SetString(ids::IDS_USER_INPUT, L"", platform::Language::English); }, kFatal,
     TallowExitCode::STARTUP_FAILED},
    {"NoPortList", L"Ethernet1", Nothing, kFatal, TallowExitCode::STARTUP_FAILED, true},
    {"FirmwareMissing", L"USB", [](auto& r, auto&) { r.RemoveBinary(ids::RT_FIRMWARE, ids::IDR_FIRMWARE); },
     kCorrupted, TallowExitCode::STARTUP_FAILED},
    {"FirmwareDamaged", L"Ethernet1",
     [](auto& r, auto&) { r.SetBinary(ids::RT_FIRMWARE, ids::IDR_FIRMWARE, DamagedFirmware()); }, kCorrupted,
     TallowExitCode::STARTUP_FAILED},
    {"ImageForAnotherModelCode", L"Ethernet1", [](auto& r, auto&) { r.SetString(ids::IDS_MODEL_CODE, L"70169"); },
     kCorrupted, TallowExitCode::STARTUP_FAILED},
    {"ImageOfAnotherVersion", L"USB", [](auto& r, auto&) { r.SetString(ids::IDS_FIRMWARE_VERSION, L"1.21"); },
     kCorrupted, TallowExitCode::STARTUP_FAILED},
    {"ImageCheckedBeforeTheCommandLine", L"USB",
     [](auto& r, CTallowDlg& d) {
         // The image fault wins over the given-port fault, so the image is checked before the
         // command line.
         r.RemoveBinary(ids::RT_FIRMWARE, ids::IDR_FIRMWARE);
         d.m_bPortGiven = TRUE;
     },
     kCorrupted, TallowExitCode::STARTUP_FAILED},
    // The program loads the image on a thread of its own while the window
    // is built; what it finds there ends start-up the same way.
    {"FirmwareDamagedLoadedMeanwhile", L"Ethernet1",
     [](auto& r, CTallowDlg& d) {
         // The overlay changes before std::async starts, because the loader thread may read the
         // resource at once.
         r.SetBinary(ids::RT_FIRMWARE, ids::IDR_FIRMWARE, DamagedFirmware());
         d.m_pendingImage = std::async(std::launch::async, LoadFirmwareImage);
     },
     kCorrupted, TallowExitCode::STARTUP_FAILED},
    {"ImageForAnotherModelLoadedMeanwhile", L"USB",
     [](auto& r, CTallowDlg& d) {
         // The loader runs on its own thread with the other model code already in place; its
         // result must still end start-up with kCorrupted.
         r.SetString(ids::IDS_MODEL_CODE, L"70169");
         d.m_pendingImage = std::async(std::launch::async, LoadFirmwareImage);
     },
     kCorrupted, TallowExitCode::STARTUP_FAILED},
};

// gtest prints this name in failure output instead of the struct's raw bytes, which include a
// std::function.
void PrintTo(const StartupFailure& row, std::ostream* os)
{
    *os << row.name;
}

// Joins the fixture's helpers (h, resources, ports, Boxes) with one StartupFailure row per test.
class StartupFailureTest : public TallowDlgTest, public testing::WithParamInterface<StartupFailure> {};

TEST_P(StartupFailureTest, ShowsOneStopBoxAndEndsBeforeTheWindowShows)
{
    const StartupFailure& row = GetParam();
    SetPortType(row.portType);
    // Declared before the dialog and kept until the test ends, so the changed template is in place
    // while the dialog is built and run.
    std::optional<platform::ui::ScopedDialogTemplate> withoutPortList;
    if (row.withoutPortList) {
        // A copy of the English main template; only the port combo is removed, and every other
        // control stays.
        platform::ui::DialogTemplate changed = MainDialogTemplate(platform::Language::English);
        std::erase_if(changed.controls, [](const auto& control) { return control.id == IDC_PORT_COMBO; });
        withoutPortList.emplace(IDD_TALLOW_DIALOG, platform::Language::English, std::move(changed));
    }
    // The order matters: construct, let Prepare set defaults, then let arrange change what the row
    // needs.
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    row.arrange(resources, dialog);

    bool shown = false;
    // The callback runs only if the window reaches the screen, so shown stays false when start-up
    // ends early.
    const int result = h.RunModal(dialog, [&](CDialog&) { shown = true; });

    EXPECT_EQ(result, row.result);
    EXPECT_FALSE(shown);
    // ASSERT rather than EXPECT, because the next line indexes the first box.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], Box(row.message, MessageIcon::Stop));
    // No port search is recorded, so a failed start-up never reaches the port lookup.
    EXPECT_TRUE(ports.calls.empty());
}

// The lambda turns each row's name into the test's name, for example
// TallowError/StartupFailureTest.FirmwareMissing/…
INSTANTIATE_TEST_SUITE_P(TallowError, StartupFailureTest, testing::ValuesIn(kStartupFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TallowDlgTest, AnImageLoadedMeanwhileBecomesTheDriversImage)
{
    SetPortType(L"Ethernet1");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    // The image is loading on another thread when the dialog starts; the dialog is expected to
    // take this future rather than load again.
    dialog.m_pendingImage = std::async(std::launch::async, LoadFirmwareImage);
    bool shown = false;
    EXPECT_EQ(h.RunModal(dialog,
                         [&](CDialog& d) {
                             shown = true;
                             // The callback ends the dialog itself, so RunModal returns IDOK and
                             // proves the window was shown.
                             d.EndDialog(IDOK);
                         }),
              IDOK);
    EXPECT_TRUE(shown);
    // std::future::valid turns false once get has been called, so this shows the dialog took the
    // pending result.
    EXPECT_FALSE(dialog.m_pendingImage.valid()) << "taken, not loaded a second time";
    ASSERT_NE(Updater().Image(), nullptr);
    // A second, independent load gives the reference bytes. The sizes are asserted equal first, so
    // std::equal cannot read past the driver's buffer.
    const std::unique_ptr<CPufImage> fresh = LoadFirmwareImage();
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(Updater().Image()->m_nSize, fresh->m_nSize);
    EXPECT_TRUE(std::equal(fresh->m_pData.get(), fresh->m_pData.get() + fresh->m_nSize, Updater().Image()->m_pData.get()));
}

TEST_F(TallowDlgTest, RefusedImageAndModelAreNotKeptByTheDriver)
{
    SetPortType(L"USB");
    // A model code other than the build's makes the image refused; after that the driver must keep
    // neither the image nor a target.
    resources.SetString(ids::IDS_MODEL_CODE, L"70169");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    EXPECT_EQ(h.RunModal(dialog, [](CDialog&) {}), TallowExitCode::STARTUP_FAILED);
    EXPECT_EQ(Updater().Image(), nullptr);
    EXPECT_EQ(Updater().Target(), nullptr);
}

// ---------------------------------------------------------------------------
// The port list of each family.

struct PortListCase {
    const char* name;
    const wchar_t* portType;
    std::function<void(CTallowDlg&)> arrange;
    // nullopt means no DeviceListHost is created at all, which differs from a host with an empty
    // list.
    std::optional<std::string> deviceList;
    std::vector<std::wstring> entries;
    bool comboEnabled;
    bool addressVisible;
    bool addressEnabled;
    DWORD addressShown;
    // The text expected in IDC_PORT_FAMILY: "USB" or "Ethernet", whatever the numbered port type.
    const wchar_t* family;
};

const std::string kOffice = DeviceList({
    DeviceRecord("Front office", "Corvex KX-70", 0, PackedIp(192, 168, 0, 10)),
    DeviceRecord("Scanner", "Corvex QR-500", 0, PackedIp(192, 168, 0, 40)),
    DeviceRecord("Desk", "Corvex KX-70", 1, 0, "USB001"),
    DeviceRecord("back office", "Corvex KX-70", 0, PackedIp(192, 168, 0, 20)),
    DeviceRecord("", "Corvex KX-70", 0, PackedIp(192, 168, 0, 30)),
});

// The boolean columns in each row are, in order: combo enabled, address visible, address enabled.
const PortListCase kPortLists[] = {
    {"UsbFamilyEvenWithoutSockets", L"DLL_USB", [](CTallowDlg& d) { d.m_bSocketsReady = FALSE; }, kOffice,
     {kAutomaticDetection}, false, false, false, 0, L"USB"},
    {"UsbOptionLeavesTheListEmpty", L"USB",
     [](CTallowDlg& d) {
         // With a USB port given on the command line, the list stays empty and disabled, and the
         // address field is hidden.
         d.m_bPortGiven = TRUE;
         d.m_strGivenUsb = L"USB001";
     },
     std::nullopt, {}, false, false, false, 0, L"USB"},
    {"NetworkWithoutDeviceList", L"Ethernet1", [](CTallowDlg&) {}, std::nullopt, {kUserInput}, false, true, true, 0,
     L"Ethernet"},
    // Only network entries whose model ends in KX-70, sorted without regard
    // to case, then "User Input"; the first is selected and fills the field.
    {"NetworkDevicesSortedThenUserInput", L"Ethernet3", [](CTallowDlg&) {}, kOffice,
     {L"back office [ Corvex KX-70 ] ", L"Corvex KX-70 ", L"Front office [ Corvex KX-70 ] ", kUserInput}, true, true,
     false, 0xC0A80014, L"Ethernet"},
    // The address option replaces the device list.
    {"NetworkCommandLineAddress", L"Ethernet2",
     [](CTallowDlg& d) {
         d.m_bPortGiven = TRUE;
         d.m_dwGivenAddress = 0x0A000001;
     },
     kOffice, {L" "}, false, true, false, 0x0A000001, L"Ethernet"},
};

void PrintTo(const PortListCase& row, std::ostream* os)
{
    *os << row.name;
}

class PortListTest : public TallowDlgTest, public testing::WithParamInterface<PortListCase> {};

TEST_P(PortListTest, OffersTheEntriesOfTheFamily)
{
    const PortListCase& row = GetParam();
    SetPortType(row.portType);
    // Kept in scope through RunModal, so the dialog reads this list while it starts.
    std::optional<DeviceListHost> host;
    if (row.deviceList)
        host.emplace(*row.deviceList);
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    row.arrange(dialog);

    h.RunModal(dialog, [&](CDialog& d) {
        EXPECT_EQ(ComboEntries(d), row.entries);
        const auto* combo = d.GetDlgItem<CComboBox>(IDC_PORT_COMBO);
        // An empty list has no selection, so CB_ERR is expected; otherwise the first entry is
        // selected.
        EXPECT_EQ(combo->GetCurSel(), row.entries.empty() ? CB_ERR : 0);
        EXPECT_EQ(Enabled(d, IDC_PORT_COMBO), row.comboEnabled);
        const CWnd* address = d.GetDlgItem(IDC_ADDRESS);
        const bool visible = address->IsWindowVisible() != FALSE;
        EXPECT_EQ(visible, row.addressVisible);
        // A hidden field counts as not enabled, whatever its own enabled state.
        EXPECT_EQ(visible && Enabled(d, IDC_ADDRESS), row.addressEnabled);
        EXPECT_EQ(AddressField(d), row.addressShown);
        // The field takes the focus when the user must type the address.
        EXPECT_EQ(CWnd::GetFocus(), row.addressEnabled ? address : d.GetDlgItem(IDOK));
        EXPECT_EQ(d.GetDlgItemText(IDC_PORT_FAMILY), row.family);
        // The User Input entry is only checked when it is the last entry, the place where the
        // network families add it.
        if (!row.entries.empty() && row.entries.back() == kUserInput) {
            EXPECT_EQ(combo->GetItemData(combo->GetCount() - 1), 0u);
        }
        d.EndDialog(IDOK);
    });
    // A normal start-up of any family shows no message box.
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Families, PortListTest, testing::ValuesIn(kPortLists),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TallowDlgTest, ChoosingADeviceShowsItsAddressAndUserInputLetsTheUserType)
{
    SetPortType(L"Ethernet1");
    DeviceListHost host(kOffice);
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        ASSERT_TRUE(ChooseComboItem(d, IDC_PORT_COMBO, 2)); // Front office
        EXPECT_EQ(AddressField(d), 0xC0A8000Au);
        EXPECT_FALSE(Enabled(d, IDC_ADDRESS));

        ASSERT_TRUE(ChooseComboItem(d, IDC_PORT_COMBO, 3)); // User Input
        EXPECT_TRUE(Enabled(d, IDC_ADDRESS));
        EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(IDC_ADDRESS));
        // The field is cleared first, so the typed text replaces the address shown before rather
        // than adding to it.
        d.GetDlgItem<CIPAddressCtrl>(IDC_ADDRESS)->ClearAddress();
        TypeText(d, L"10.1.2.3");
        // The fake port list has nothing queued, so the search finds nothing, but it is still
        // recorded in ports.calls.
        platform::ui::test::Click(d, IDOK); // no port queued: not found
        d.EndDialog(IDOK);
    });
    ASSERT_EQ(ports.calls.size(), 1u);
    EXPECT_EQ(ports.calls[0].hostAddress, 0x0A010203u);
    EXPECT_EQ(ports.calls[0].portType, PORT_TYPE_ETHERNET1);
}

TEST_F(TallowDlgTest, DropDownIsAsWideAsTheWidestEntry)
{
    SetPortType(L"Ethernet1");
    DeviceListHost host(DeviceList({
        DeviceRecord("A printer with a rather long nickname in the second-floor copy room", "Corvex KX-70", 0,
                     PackedIp(10, 0, 0, 1)),
        DeviceRecord("Short", "Corvex KX-70", 0, PackedIp(10, 0, 0, 2)),
    }));
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        const auto* combo = d.GetDlgItem<CComboBox>(IDC_PORT_COMBO);
        // Starting from the box's own width means a list of short entries would expect the
        // drop-down to stay as wide as the box.
        int widest = combo->GetWindowRect().Width();
        for (const std::wstring& entry : ComboEntries(d))
            widest = std::max(widest, combo->GetTextExtent(entry).cx);
        // Guards the test itself: the long nickname has to be wider than the box, or the check
        // below proves nothing.
        EXPECT_GT(widest, combo->GetWindowRect().Width());
        EXPECT_EQ(combo->GetDroppedWidth(), widest);
        d.EndDialog(IDOK);
    });
}

// ---------------------------------------------------------------------------
// The port list's tooltip.

TEST_F(TallowDlgTest, ToolTipShowsTheSelectedEntryCutAfter76Characters)
{
    SetPortType(L"Ethernet1");
    // An entry is the nickname and 18 characters: " [ Corvex KX-70 ] ".
    struct Row {
        std::size_t length;
        std::wstring expected;
    };
    // Builds an entry of the given total length; for example entry(20) is "nn" followed by the
    // 18-character suffix.
    const auto entry = [](std::size_t length) {
        return std::wstring(length - 18, L'n') + L" [ Corvex KX-70 ] ";
    };
    // The cut point is 76: 76 characters are shown whole, and 77 or more become the first 76
    // characters followed by "...".
    const Row rows[] = {
        {20, entry(20)},
        {76, entry(76)},
        {77, entry(77).substr(0, 76) + L"..."},
        {80, entry(80).substr(0, 76) + L"..."},
        {120, entry(120).substr(0, 76) + L"..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        // A fresh updater for each length, so nothing the previous run left in the driver carries
        // over.
        FreshUpdater();
        DeviceListHost host(DeviceList({DeviceRecord(std::string(row.length - 18, 'n'), "Corvex KX-70", 0,
                                                     PackedIp(10, 0, 0, 1))}));
        CTallowDlg dialog(Updater());
        Prepare(dialog);
        h.RunModal(dialog, [&](CDialog& d) {
            EXPECT_EQ(HoverToolTip(d, IDC_PORT_COMBO), row.expected);
            // With no selection, the tooltip is expected not to appear at all.
            d.GetDlgItem<CComboBox>(IDC_PORT_COMBO)->SetCurSel(-1);
            EXPECT_EQ(HoverToolTip(d, IDC_PORT_COMBO), std::nullopt);
            d.EndDialog(IDOK);
        });
    }
}

// ---------------------------------------------------------------------------
// Logo, font, About box.

TEST_F(TallowDlgTest, LogoIsComposedOverTheDialogColourElseTheTemplateBitmapStays)
{
    SetPortType(L"USB");
    CAlphaBitmap expected;
    // The expected logo is composed here with the same class and the same button-face colour,
    // independently of the dialog.
    ASSERT_TRUE(expected.LoadImages());
    ASSERT_TRUE(expected.Compose(GetSysColor(COLOR_BTNFACE)));
    const CBitmap composed = BitmapFromDib(*expected.GetBitmap());
    const CBitmap templateLogo = platform::ui::LoadBitmapResource(ids::IDB_LOGO);

    // Runs a dialog to its first show and returns the bitmap its logo control holds at that
    // moment.
    const auto logoOf = [&](CTallowDlg& dialog) {
        CBitmap shown;
        h.RunModal(dialog, [&](CDialog& d) {
            shown = d.GetDlgItem<CStatic>(IDC_LOGO)->GetBitmap();
            d.EndDialog(IDOK);
        });
        return shown;
    };
    // Sizes are compared first, so the pixel loop never reads outside the smaller bitmap.
    const auto samePixels = [](const CBitmap& a, const CBitmap& b) {
        if (a.GetSize() != b.GetSize())
            return false;
        for (int y = 0; y < a.GetSize().cy; ++y) {
            for (int x = 0; x < a.GetSize().cx; ++x) {
                if (a.GetPixel(x, y) != b.GetPixel(x, y))
                    return false;
            }
        }
        return true;
    };

    CTallowDlg withLogo(Updater());
    Prepare(withLogo);
    EXPECT_TRUE(samePixels(logoOf(withLogo), composed));

    // A second CUpdater, so the second dialog starts without the state left by the first run.
    CUpdater secondRun;
    // Without the opacity bitmap the composition cannot happen, and the template's plain logo is
    // expected to stay, with no error box.
    resources.RemoveBinary(L"BITMAP", ids::IDB_LOGO_ALPHA);
    CTallowDlg withoutOpacity(secondRun);
    Prepare(withoutOpacity);
    EXPECT_TRUE(samePixels(logoOf(withoutOpacity), templateLogo));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TallowDlgTest, DialogAndItsControlsUseTheDesktopFont)
{
    SetPortType(L"Ethernet1");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        FontDescription desktop;
        // The desktop's icon-title font is the reference for every face name below.
        ASSERT_TRUE(GetIconTitleFont(desktop));
        // Both calls return the same object, so the dialog font is created once and shared.
        EXPECT_EQ(&GetDialogFont(), &GetDialogFont());
        EXPECT_EQ(GetDialogFont().Describe().faceName, desktop.faceName);
        EXPECT_EQ(d.GetFont().Describe().faceName, desktop.faceName);
        // Each child control is checked; the streamed control id names the one that failed.
        for (CWnd* child = d.GetWindow(GW_CHILD); child != nullptr; child = child->GetNextWindow())
            EXPECT_EQ(child->GetFont().Describe().faceName, desktop.faceName) << child->GetDlgCtrlID();
        d.EndDialog(IDOK);
    });
}

TEST_F(TallowDlgTest, ApplyDialogFontIgnoresAMissingDialogAndAnEmptyFont)
{
    SetPortType(L"USB");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        // A null dialog is expected to be ignored without a crash.
        ApplyDialogFont(nullptr, GetDialogFont());
        CFont other;
        // CreatePointFont takes tenths of a point, so 140 is a 14-point font; its height makes a
        // different font easy to detect.
        ASSERT_TRUE(other.CreatePointFont(140, L"DejaVu Serif"));
        // An empty CFont is expected to leave the controls on the dialog font.
        ApplyDialogFont(&d, CFont{});
        EXPECT_EQ(d.GetDlgItem(IDOK)->GetFont().Describe().faceName, GetDialogFont().Describe().faceName);
        ApplyDialogFont(&d, other);
        EXPECT_EQ(d.GetDlgItem(IDOK)->GetFont().Describe().height, other.Describe().height);
        d.EndDialog(IDOK);
    });
}

TEST_F(TallowDlgTest, AboutItemInTheWindowMenuOpensTheAboutBox)
{
    SetPortType(L"Ethernet1");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    std::wstring versionLine;
    std::wstring caption;
    // Registered before RunModal, so it runs when the About box opens inside the main dialog's
    // run, and it closes that box with OK.
    h.WhenDialogOpens([&](CDialog& about) {
        caption = about.GetWindowText();
        versionLine = about.GetDlgItemText(IDC_ABOUT_VERSION);
        EXPECT_EQ(about.GetFont().Describe().faceName, GetDialogFont().Describe().faceName);
        platform::ui::test::Click(about, IDOK);
    });
    const int result = h.RunModal(dialog, [&](CDialog& d) {
        const std::vector<CMenu::Item> items = SystemMenuItems(d);
        ASSERT_GE(items.size(), 2u);
        // The About item is last in the window menu, and a separator comes just before it.
        EXPECT_EQ(items[items.size() - 2].flags & MF_SEPARATOR, MF_SEPARATOR);
        EXPECT_EQ(items.back().id, IDM_ABOUTBOX);
        EXPECT_EQ(items.back().text, L"&About Firmware Installer...");
        EXPECT_TRUE(ChooseSystemMenuItem(d, IDM_ABOUTBOX));
        // The main dialog is still visible after the About box closes.
        EXPECT_TRUE(d.IsWindowVisible());
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(caption, L"About Firmware Installer");
    // The line is the series name and the firmware version, with two spaces before "Version".
    EXPECT_EQ(versionLine, L"Lumetra Series  Version 1.20");
}

// Either text of the About line missing: the line stays empty, and the box
// still opens.
class AboutLineTest : public TallowDlgTest, public testing::WithParamInterface<unsigned> {};

TEST_P(AboutLineTest, IsEmptyWhenOneOfItsTextsIsMissing)
{
    SetPortType(L"Ethernet1");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    std::optional<std::wstring> versionLine;
    h.WhenDialogOpens([&](CDialog& about) {
        versionLine = about.GetDlgItemText(IDC_ABOUT_VERSION);
        platform::ui::test::Click(about, IDOK);
    });
    h.RunModal(dialog, [&](CDialog& d) {
        // The string is removed only once the window is up, because start-up fails when either
        // string is missing.
        resources.RemoveString(GetParam()); // after start-up, which needs it
        EXPECT_TRUE(ChooseSystemMenuItem(d, IDM_ABOUTBOX));
        d.EndDialog(IDOK);
    });
    // Comparing the optional with "" also proves that the About box opened and the callback ran.
    EXPECT_EQ(versionLine, L"");
}

// The two string ids that the About line is built from.
INSTANTIATE_TEST_SUITE_P(Missing, AboutLineTest, testing::Values(ids::IDS_SERIES_NAME, ids::IDS_FIRMWARE_VERSION));

// ---------------------------------------------------------------------------
// Japanese.

std::vector<std::wstring> LabelTexts(const CDialog& dialog)
{
    // Collects the text of the children whose control id is IDC_STATIC, in the order the dialog
    // links its children.
    std::vector<std::wstring> labels;
    for (CWnd* child = dialog.GetWindow(GW_CHILD); child != nullptr; child = child->GetNextWindow()) {
        if (child->GetDlgCtrlID() == IDC_STATIC)
            labels.push_back(child->GetWindowText());
    }
    return labels;
}

TEST_F(TallowDlgTest, JapaneseUserInterfaceHasJapaneseTextsAndEnglishLabels)
{
    // Setting LANGUAGE to ja_JP selects the Japanese template and strings for this test only.
    ScopedEnv japanese("LANGUAGE", "ja_JP");
    SetPortType(L"Ethernet1");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        EXPECT_EQ(d.GetWindowText(), L"Corvex Firmware Installer");
        EXPECT_EQ(d.GetDlgItemText(IDOK), L"次へ(&N)");
        EXPECT_EQ(d.GetDlgItemText(IDCANCEL), L"キャンセル");
        EXPECT_EQ(d.GetDlgItemText(IDC_BACK), L"戻る(&B)");
        // Only the three labels stay in English; the buttons, the list and the menu are in
        // Japanese.
        EXPECT_EQ(LabelTexts(d), (std::vector<std::wstring>{L"Model:", L"Version:", L"Port:"}));
        EXPECT_EQ(ComboEntries(d), std::vector<std::wstring>{L"ユーザー入力"});
        EXPECT_EQ(SystemMenuItems(d).back().text, L"バージョン情報(&A)...");
        // The Japanese template is taller.
        CRect japaneseSize{0, 0, 179, 141};
        // MapDialogRect turns dialog units into pixels, so the comparison holds at any font size;
        // 141 is 12 units more than the English 129.
        d.MapDialogRect(japaneseSize);
        EXPECT_EQ(d.GetClientRect(), japaneseSize);

        // With a blank address the search finds nothing, which gives one exclamation box in
        // Japanese.
        platform::ui::test::Click(d, IDOK); // a blank address: not found
        d.EndDialog(IDOK);
    });
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], Box(L"プリンタが見つかりません。\nIPアドレスが間違っているか、メイン電源スイッチがOFFになっています。",
                              MessageIcon::Exclamation));
}

TEST_F(TallowDlgTest, EnglishTemplateHasItsOwnSize)
{
    SetPortType(L"USB");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    h.RunModal(dialog, [&](CDialog& d) {
        // The English template is 179 by 129 dialog units; the Japanese test expects 141 for the
        // height.
        CRect englishSize{0, 0, 179, 129};
        d.MapDialogRect(englishSize);
        EXPECT_EQ(d.GetClientRect(), englishSize);
        EXPECT_EQ(d.GetDlgItemText(IDCANCEL), L"Cancel");
        EXPECT_EQ(d.GetDlgItemText(IDC_BACK), L"&Back");
        d.EndDialog(IDOK);
    });
}

TEST_F(TallowDlgTest, JapaneseStartupErrorIsInJapanese)
{
    // "ja" with no region is enough to select Japanese.
    ScopedEnv japanese("LANGUAGE", "ja");
    SetPortType(L"USB");
    CTallowDlg dialog(Updater());
    Prepare(dialog);
    // A USB build with the port-given flag and no USB name is an illegal parameter, reported with
    // the Japanese stop message.
    dialog.m_bPortGiven = TRUE;
    EXPECT_EQ(h.RunModal(dialog, [](CDialog&) {}), TallowExitCode::ILLEGAL_PARAMETER);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], Box(L"起動パラメータが不正です。", MessageIcon::Stop));
}

} // namespace
