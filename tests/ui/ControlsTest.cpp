/*
 * Checks combo boxes, the address control and picture statics on one dialog template. The template
 * holds two combo boxes, an address control, a bitmap picture and an icon picture. The fixture
 * registers it under kTemplate for its whole lifetime. Each test opens it modally through the
 * harness with WithDialog, looks up a control by id while the dialog is open, and compares its
 * calls' results with expected values. Two parameterised suites reuse the fixture for address
 * round trips and typed input. A standalone test feeds bitmap descriptions to CreateFromDib
 * without any dialog.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/ComboBox.h"
#include "platform/ui/IPAddressCtrl.h"
#include "platform/ui/ImageResources.h"
#include "platform/ui/Static.h"
#include "platform/ui/testing/UiTestKit.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace ui_test;
using platform::Language;
using platform::ui::ScopedDialogTemplate;
using platform::ui::test::Harness;

// Resource id the fixture registers the template under and that every ScriptedDialog built by
// WithDialog opens; the control ids below must match the template's entries.
constexpr unsigned kTemplate = 9011;
// The two combo boxes differ only in CBS_SORT, so comparing them shows where AddString puts a new
// entry.
constexpr int kSorted = 1000;
constexpr int kUnsorted = 1001;
constexpr int kAddressId = 1005;
constexpr int kBitmap = 1006;
constexpr int kIcon = 1008;
// Image resource ids the picture controls name in imageId; the picture test registers images under
// them before it opens the dialog.
constexpr unsigned kBitmapResource = 9137;
constexpr unsigned kIconResource = 9140;

// Expected pixel colours, packed by RGB into COLORREF values so they compare directly with PixelAt
// and GetPixel results.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// 3 x 2 pixels, 24 bits, bottom-up: each row is 9 bytes padded to 12.
// Top row: red, white, blue; bottom row: green, white, white.
const std::vector<std::uint8_t> kDibBits = {
    0, 255, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, // bottom row first
    0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0,     // top row
};

// Fixture holding the harness and the registered template; tests reach the live dialog only
// through WithDialog or their own RunModal call.
class ControlsTest : public testing::Test {
protected:
    // Template rects are in dialog units; the combo boxes' 80-unit heights cover their dropped
    // lists.
    ControlsTest()
        : m_template(kTemplate, Language::Neutral,
                     Template({
                         Control(kSorted, ControlClass::ComboBox, CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP, {12, 10, 100, 80}),
                         Control(kUnsorted, ControlClass::ComboBox, CBS_DROPDOWNLIST | WS_TABSTOP, {12, 30, 100, 80}),
                         Control(kAddressId, ControlClass::IpAddress, WS_TABSTOP, {12, 50, 96, 12}),
                         PictureControl(kBitmap, SS_BITMAP, kBitmapResource, {12, 70, 40, 20}),
                         PictureControl(kIcon, SS_ICON, kIconResource, {60, 70, 20, 20}),
                         Control(IDOK, ControlClass::Button, BS_DEFPUSHBUTTON | WS_TABSTOP, {124, 107, 46, 16}, L"OK"),
                     }))
    {
    }
    // The destructor body runs before any member is destroyed, so the harness is still alive when
    // its recorded problems are read and reported as failures.
    ~ControlsTest() override
    {
        for (const std::string& problem : h.Problems())
            ADD_FAILURE() << problem;
    }

    // Builds a static of the given SS_ kind and sets imageId, so the dialog gives the control that
    // resource's picture when it opens, as the picture test checks.
    static ControlTemplate PictureControl(int id, DWORD kind, unsigned image, DluRect rect)
    {
        ControlTemplate control = Control(id, ControlClass::Static, kind, rect);
        control.imageId = image;
        return control;
    }

    // Runs a dialog of the template; `act` gets it while it is open.
    void WithDialog(const std::function<void(ScriptedDialog&)>& act)
    {
        ScriptedDialog dialog(kTemplate);
        h.RunModal(dialog, [&](CDialog&) {
            act(dialog);
            // Runs even when an ASSERT inside act fails, because ASSERT only returns from act's
            // own lambda; the modal loop therefore always ends.
            dialog.EndDialog(IDOK);
        });
    }

    Harness h;

private:
    // Declared after h, so it is registered after the harness is built and unregistered before the
    // harness is destroyed.
    ScopedDialogTemplate m_template;
};

TEST_F(ControlsTest, SortedComboInsertsIgnoringCaseAndKeepsEachEntrysData)
{
    WithDialog([](ScriptedDialog& d) {
        auto* box = d.GetDlgItem<CComboBox>(kSorted);
        ASSERT_NE(box, nullptr);
        // The mixed case and the near-duplicates test two things: that sorting ignores case, and
        // how equal keys are placed.
        const std::array<const wchar_t*, 5> added = {L"beta", L"Alpha", L"gamma", L"alpha", L"Beta2"};
        // AddString returns the index the sorted box chose, and SetItemData on it returns 0, so
        // each entry keeps 100 + i as later inserts move it; for example "alpha" is added fourth,
        // gets 103 and ends at index 0.
        for (std::size_t i = 0; i < added.size(); ++i)
            EXPECT_EQ(box->SetItemData(box->AddString(added[i]), 100 + i), 0);
        // The last entry is inserted where it is put, whatever it sorts as.
        EXPECT_EQ(box->InsertString(box->GetCount(), L"Automatic Detection"), 5);

        // "alpha" meets its equal "Alpha" in the search and goes before it.
        const std::vector<std::pair<std::wstring, DWORD_PTR>> expected = {
            {L"alpha", 103}, {L"Alpha", 101}, {L"beta", 100}, {L"Beta2", 104}, {L"gamma", 102}, {L"Automatic Detection", 0}};
        // Five added plus one inserted entry; the inserted one reads data 0 because SetItemData
        // was never called on it.
        ASSERT_EQ(box->GetCount(), static_cast<int>(expected.size()));
        for (int i = 0; i < box->GetCount(); ++i) {
            std::wstring text;
            // GetLBText returns the text's length, for example 5 for "alpha".
            EXPECT_EQ(box->GetLBText(i, text), static_cast<int>(expected[static_cast<std::size_t>(i)].first.size()));
            EXPECT_EQ(text, expected[static_cast<std::size_t>(i)].first) << i;
            EXPECT_EQ(box->GetItemData(i), expected[static_cast<std::size_t>(i)].second) << i;
        }
    });
}

TEST_F(ControlsTest, ComboSelectionIsTheProgramsToSetAndFollowsItsEntry)
{
    WithDialog([](ScriptedDialog& d) {
        auto* box = d.GetDlgItem<CComboBox>(kSorted);
        box->AddString(L"m");
        box->AddString(L"x");
        EXPECT_EQ(box->GetCurSel(), CB_ERR); // no entry is selected by itself
        EXPECT_EQ(box->GetWindowText(), L"");
        // SetCurSel returns the index it selected.
        EXPECT_EQ(box->SetCurSel(1), 1);
        // "a" sorts before "m", so it goes to 0 and moves "x" from 1 to 2; the selection moves
        // with it.
        EXPECT_EQ(box->AddString(L"a"), 0);
        EXPECT_EQ(box->GetCurSel(), 2); // still "x"
        EXPECT_EQ(box->GetWindowText(), L"x");
        EXPECT_EQ(box->SetCurSel(3), CB_ERR); // beyond the entries: cleared
        EXPECT_EQ(box->GetCurSel(), CB_ERR);

        // Prefilled so the check can show that a failing GetLBText leaves its output string as it
        // was.
        std::wstring untouched = L"kept";
        EXPECT_EQ(box->GetLBText(3, untouched), CB_ERR);
        EXPECT_EQ(untouched, L"kept");
        EXPECT_EQ(box->SetItemData(-1, 1), CB_ERR);
        // A bad index reads CB_ERR converted to DWORD_PTR, not 0.
        EXPECT_EQ(box->GetItemData(3), static_cast<DWORD_PTR>(CB_ERR));
        // Inserting at the count is allowed, as the sorted test's final insert at index 5 shows;
        // one past it, here 4 with three entries, fails.
        EXPECT_EQ(box->InsertString(4, L"far"), CB_ERR);

        auto* unsorted = d.GetDlgItem<CComboBox>(kUnsorted);
        unsorted->AddString(L"b");
        // Without CBS_SORT, AddString appends, so "a" lands after "b" at index 1.
        EXPECT_EQ(unsorted->AddString(L"a"), 1);
    });
}

TEST_F(ControlsTest, OnlyTheUsersSelectionSendsSelChange)
{
    // Built here instead of through WithDialog because the CBN_SELCHANGE handler must be mapped
    // before the dialog opens.
    ScriptedDialog dialog(kTemplate);
    std::vector<int> changes;
    // Records the selection at each notification, so the list shows both how many notifications
    // came and where the selection stood each time.
    dialog.Map(CBN_SELCHANGE, kSorted, [&] { changes.push_back(dialog.GetDlgItem<CComboBox>(kSorted)->GetCurSel()); });
    h.RunModal(dialog, [&](CDialog& d) {
        auto* box = d.GetDlgItem<CComboBox>(kSorted);
        for (const wchar_t* text : {L"a", L"b", L"c"})
            box->AddString(text);
        // A selection made by the program sends no notification, as the empty check below shows.
        box->SetCurSel(0);
        EXPECT_TRUE(changes.empty());
        EXPECT_TRUE(platform::ui::test::ChooseComboItem(d, kSorted, 2));
        // Moving the user's choice from 0 to 2 produced two notifications, one with the selection
        // at 1 and one at 2.
        EXPECT_EQ(changes, (std::vector<int>{1, 2}));
        box->EnableWindow(FALSE);
        // A disabled box refuses the user's choice, and ChooseComboItem reports that with false.
        EXPECT_FALSE(platform::ui::test::ChooseComboItem(d, kSorted, 0));
        d.EndDialog(IDOK);
    });
}

TEST_F(ControlsTest, DroppedWidthNeverNarrowerThanTheBoxAndTextIsMeasuredInItsFont)
{
    WithDialog([](ScriptedDialog& d) {
        auto* box = d.GetDlgItem<CComboBox>(kSorted);
        const int boxWidth = box->GetClientRect().Width();
        // With no dropped width set, the list is exactly as wide as the box's client area.
        EXPECT_EQ(box->GetDroppedWidth(), boxWidth);
        // A narrower request is raised to the box width, and the call returns the width actually
        // used.
        EXPECT_EQ(box->SetDroppedWidth(10), boxWidth);
        EXPECT_EQ(box->SetDroppedWidth(static_cast<UINT>(boxWidth + 50)), boxWidth + 50);

        // GetTextExtent measures in the box's current font, so changing the font below must change
        // the extent.
        const CSize small = box->GetTextExtent(L"Office [ KX-70 ] ");
        EXPECT_GT(small.cx, 0);
        CFont large;
        // Height 22, weight 400, not italic, in the test face.
        large.CreateFontIndirect({kTestFont, 22, 400, false});
        box->SetFont(large);
        const CSize big = box->GetTextExtent(L"Office [ KX-70 ] ");
        // Only the ratio against the smaller font is checked, not exact pixels.
        EXPECT_GT(big.cx, small.cx * 3 / 2);
        EXPECT_GT(big.cy, small.cy);
    });
}

TEST_F(ControlsTest, BlankAddressReadsZeroWithNoFieldsFilled)
{
    WithDialog([](ScriptedDialog& d) {
        auto* address = d.GetDlgItem<CIPAddressCtrl>(kAddressId);
        ASSERT_NE(address, nullptr);
        // Starts nonzero so that a zero read proves GetAddress wrote the value.
        DWORD value = 0xDEADBEEF;
        // GetAddress returns how many fields are filled, which is none here.
        EXPECT_EQ(address->GetAddress(value), 0);
        EXPECT_EQ(value, 0u);
        EXPECT_TRUE(address->IsBlank());
    });
}

// One row: a host-order value and the dotted text the control should show for it.
struct AddressCase {
    DWORD address;
    const wchar_t* text;
};

// Gives googletest a readable parameter in failure output, the value in hexadecimal.
void PrintTo(const AddressCase& row, std::ostream* os)
{
    *os << std::hex << row.address;
}

class AddressRoundTripTest : public ControlsTest, public testing::WithParamInterface<AddressCase> {};

TEST_P(AddressRoundTripTest, SetAndGetInHostOrder)
{
    WithDialog([](ScriptedDialog& d) {
        auto* address = d.GetDlgItem<CIPAddressCtrl>(kAddressId);
        // SetAddress fills all four fields, so GetAddress returns 4 even for the all-zero row, and
        // the control is not blank.
        address->SetAddress(GetParam().address);
        DWORD value = 0;
        EXPECT_EQ(address->GetAddress(value), 4);
        EXPECT_EQ(value, GetParam().address);
        // The most significant byte is the first field of the text.
        EXPECT_EQ(address->GetWindowText(), GetParam().text);
        EXPECT_FALSE(address->IsBlank());
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, AddressRoundTripTest,
                         testing::Values(AddressCase{0xC0A80014, L"192.168.0.20"}, AddressCase{0x0A000001, L"10.0.0.1"},
                                         AddressCase{0xFFFFFFFF, L"255.255.255.255"}, AddressCase{0, L"0.0.0.0"}));

// One row: the keys typed, the value read back and how many fields GetAddress counts as filled.
struct TypedCase {
    const char* name;
    const wchar_t* typed;
    DWORD address;
    int filled;
};

void PrintTo(const TypedCase& row, std::ostream* os)
{
    *os << row.name;
}

class TypedAddressTest : public ControlsTest, public testing::WithParamInterface<TypedCase> {};

TEST_P(TypedAddressTest, ReadsWhatTheUserTyped)
{
    WithDialog([](ScriptedDialog& d) {
        auto* address = d.GetDlgItem<CIPAddressCtrl>(kAddressId);
        // Focus first, so the typed characters go to the address control.
        d.GotoDlgCtrl(address);
        platform::ui::test::TypeText(d, GetParam().typed);
        DWORD value = 0;
        // Fields never typed into read as zero, and only typed fields count as filled.
        EXPECT_EQ(address->GetAddress(value), GetParam().filled);
        EXPECT_EQ(value, GetParam().address);
    });
}

// Rows traced: twelve digits fill four fields of three, each full field moving on. "10.5" fills
// two fields and leaves the low bytes zero. A first field of 300 reads as 255, the top byte 0xFF.
// A dot in the empty first field does not move on, so 10 lands there and one field is filled. The
// letter in "1a0" is dropped, giving 10, then 2 in the second field.
INSTANTIATE_TEST_SUITE_P(Rows, TypedAddressTest,
                         testing::Values(TypedCase{"Dotted", L"10.1.2.3", 0x0A010203, 4},
                                         TypedCase{"ThreeDigitsMoveOn", L"192168001020", 0xC0A80114, 4},
                                         TypedCase{"TwoFieldsFilled", L"10.5", 0x0A050000, 2},
                                         TypedCase{"AboveTwoFiftyFiveIsCapped", L"300.1.1.1", 0xFF010101, 4},
                                         TypedCase{"DotInAnEmptyFieldStaysThere", L".10", 0x0A000000, 1},
                                         TypedCase{"LettersAreRefused", L"1a0.2", 0x0A020000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlsTest, PictureControlsTakeTheirPicturesSizeAndShowItUpright)
{
    CBitmap bitmap;
    // Positive height 2 means bottom-up rows, per kDibBits' own comment; an empty colour table is
    // given for 24 bits.
    ASSERT_TRUE(bitmap.CreateFromDib({3, 2, 24, {}, kDibBits}));
    // Registered before WithDialog opens the dialog, so the template's picture control finds the
    // image under kBitmapResource.
    platform::ui::RegisterBitmap(kBitmapResource, bitmap);
    CIcon icon;
    // Four pixels for a 2 by 2 icon; the checks below expect pixel (1, 0) blue and (1, 1) green.
    const std::array<std::uint32_t, 4> argb = {0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00};
    ASSERT_TRUE(icon.CreateFromArgb(2, 2, argb));
    platform::ui::RegisterIcon(kIconResource, icon);

    WithDialog([](ScriptedDialog& d) {
        auto* picture = d.GetDlgItem<CStatic>(kBitmap);
        ASSERT_NE(picture, nullptr);
        // The 40 by 20 unit template rect is replaced by the bitmap's own 3 by 2 pixels.
        EXPECT_EQ(picture->GetClientRect(), (CRect{0, 0, 3, 2}));
        using platform::ui::test::PixelAt;
        // Row 0 is the top row although its bytes come last in kDibBits, so the bottom-up bits are
        // shown upright.
        EXPECT_EQ(PixelAt(*picture, {0, 0}), kRed);
        EXPECT_EQ(PixelAt(*picture, {2, 0}), kBlue);
        EXPECT_EQ(PixelAt(*picture, {0, 1}), kGreen);
        EXPECT_EQ(PixelAt(*picture, {2, 1}), kWhite);

        auto* iconControl = d.GetDlgItem<CStatic>(kIcon);
        // The icon control shrinks from its 20 by 20 template units to the icon's 2 by 2 pixels.
        EXPECT_EQ(iconControl->GetClientRect(), (CRect{0, 0, 2, 2}));
        EXPECT_EQ(PixelAt(*iconControl, {1, 0}), kBlue);
        EXPECT_EQ(PixelAt(*iconControl, {1, 1}), kGreen);

        // A picture given later replaces the template's and resizes again.
        CIcon large = platform::ui::LoadIconResource(kIconResource, {48, 48});
        iconControl->SetIcon(large);
        EXPECT_EQ(iconControl->GetClientRect(), (CRect{0, 0, 48, 48}));

        // Laid out in a larger font, a picture moves with the units and
        // keeps its picture's size.
        CFont larger;
        // CreatePointFont takes tenths of a point, so 140 is 14 points.
        ASSERT_TRUE(larger.CreatePointFont(140, kTestFont));
        d.SetDialogFont(larger);
        // An empty rect at the picture's template origin, 12 by 70 units; mapped in the new font,
        // it gives the pixel position the picture should move to.
        CRect origin{12, 70, 12, 70};
        d.MapDialogRect(origin);
        CRect placed = picture->GetWindowRect();
        d.ScreenToClient(placed);
        // Only the position follows the new units; the size stays the bitmap's 3 by 2 pixels.
        EXPECT_EQ(placed, (CRect{origin.left, origin.top, origin.left + 3, origin.top + 2}));
    });
}

TEST(BitmapTest, RefusesDescriptionsItCannotReadWithinTheirBytes)
{
    CBitmap bitmap;
    // Three 24-bit pixels take 9 bytes, padded to 12 per row, so two rows need 24 bytes; 18 is too
    // few.
    const std::vector<std::uint8_t> unpadded(kDibBits.begin(), kDibBits.begin() + 18); // rows of 9, not 12
    EXPECT_FALSE(bitmap.CreateFromDib({3, 2, 24, {}, unpadded}));
    // The same bytes described as 16 bits per pixel are refused.
    EXPECT_FALSE(bitmap.CreateFromDib({3, 2, 16, {}, kDibBits}));
    // A zero width is refused.
    EXPECT_FALSE(bitmap.CreateFromDib({0, 2, 24, {}, kDibBits}));
    // 100000 rows could never fit in the 24 bytes given.
    EXPECT_FALSE(bitmap.CreateFromDib({3, 100000, 24, {}, kDibBits}));
    // Each refused call leaves the bitmap without an image.
    EXPECT_TRUE(bitmap.IsNull());

    // 8 bits, top-down: an index beyond the two-entry colour table is black.
    const std::vector<std::uint8_t> colors = {0, 0, 255, 0, 0, 255, 0, 0}; // red, green
    // Three 8-bit indexes fill the row's 4 padded bytes; height -1 is one top-down row.
    const std::vector<std::uint8_t> indexes = {1, 0, 7, 0};
    ASSERT_TRUE(bitmap.CreateFromDib({3, -1, 8, colors, indexes}));
    // Pixel 0 holds index 1, the second table entry, and pixel 1 holds index 0, the first.
    EXPECT_EQ(bitmap.GetPixel(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(bitmap.GetPixel(1, 0), RGB(255, 0, 0));
    EXPECT_EQ(bitmap.GetPixel(2, 0), RGB(0, 0, 0));
}

} // namespace
