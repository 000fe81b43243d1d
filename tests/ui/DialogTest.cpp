/*
 * Checks modal dialog behaviour through scripted dialogs on a test harness. The areas covered are
 * layout in dialog units, the routing of Enter, Escape and close, DoModal results, timers under a
 * manual clock, and right double clicks. They also include exceptions from handlers shown in an
 * error box, tooltips, the system menu, control lookup, repainting while waiting on a socket, and
 * texts that do not fit. DialogTest registers the main, about and status templates for its
 * lifetime, and tests may add their own. Each test drives input with the test kit's helpers inside
 * the RunModal callback. It then compares recorded handler calls, harness message boxes and
 * DoModal's result. RunAndClose ends a dialog left open with kStillOpen, so a row can tell that no
 * handler closed it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/ComboBox.h"
#include "platform/ui/IPAddressCtrl.h"
#include "platform/ui/SocketRepaintHook.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/testing/UiTestKit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace ui_test;
using platform::Language;
using platform::ui::MessageBoxRequest;
using platform::ui::MessageButtons;
using platform::ui::MessageIcon;
using platform::ui::ScopedDialogTemplate;
using platform::ui::test::Harness;

constexpr unsigned kMain = 9001;
constexpr unsigned kAbout = 9002;
constexpr unsigned kStatus = 9003;
constexpr int kCombo = 1000;
constexpr int kAddress = 1005;
constexpr int kModel = 1002;
constexpr int kBack = 3;
// Differs from IDOK, IDCANCEL and the 42, 5 and 7 handlers return, so a result of kStillOpen shows
// no handler ended the dialog.
constexpr int kStillOpen = 99;

// The main dialog's controls, in its tab order.
DialogTemplate MainTemplate()
{
    // Built afresh on each call; ExpectLaidOutIn calls it again to get each control's template
    // rect.
    return Template({
        Control(IDOK, ControlClass::Button, BS_DEFPUSHBUTTON | WS_TABSTOP, {124, 107, 46, 16}, L"&Next"),
        Control(kModel, ControlClass::Static, WS_GROUP, {45, 30, 120, 10}, L"Lumetra Series"),
        Control(kCombo, ControlClass::ComboBox, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, {12, 67, 156, 108}),
        Control(kAddress, ControlClass::IpAddress, WS_TABSTOP, {12, 84, 96, 12}),
        Control(IDCANCEL, ControlClass::Button, WS_TABSTOP, {24, 107, 46, 16}, L"Cancel"),
        Control(kBack, ControlClass::Button, WS_TABSTOP, {74, 107, 46, 16}, L"&Back"),
    });
}

// Caption only, no system menu, no buttons: the send-status dialog's shape,
// plus one button to show where the dialog's own area ends.
DialogTemplate StatusTemplate()
{
    // The style leaves out WS_SYSMENU, which the system-menu test relies on; the button has no
    // WS_TABSTOP.
    return Template({Control(1007, ControlClass::Static, SS_LEFT, {42, 8, 180, 30}, L"Sending firmware..."),
                     Control(kBack, ControlClass::Button, 0, {5, 32, 30, 14}, L"x")},
                    WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, {0, 0, 227, 49});
}

// Maps its handler the way the program's dialogs do, by member function.
class MemberMappedDialog : public ScriptedDialog {
public:
    explicit MemberMappedDialog(UINT templateId) : ScriptedDialog(templateId)
    {
        // Maps through a member function pointer; OnBack's 42 is the result the mapped-handler
        // test expects from DoModal.
        MapCommand(BN_CLICKED, kBack, &MemberMappedDialog::OnBack);
    }

private:
    void OnBack() { EndDialog(42); }
};

class DialogTest : public testing::Test {
protected:
    DialogTest()
    {
        Register(kMain, MainTemplate());
        // The about box holds only an OK button and is opened nested from the main dialog's system
        // menu.
        Register(kAbout, Template({Control(IDOK, ControlClass::Button, BS_DEFPUSHBUTTON | WS_TABSTOP, {192, 6, 42, 16}, L"OK")},
                                  kModalFrame, {0, 0, 239, 63}));
        Register(kStatus, StatusTemplate());
    }
    ~DialogTest() override
    {
        for (const std::string& problem : h.Problems())
            ADD_FAILURE() << problem;
    }

    // Held by pointer, so the vector growing never moves a registered template; each stays
    // registered until the fixture is destroyed, including those a test adds itself.
    void Register(unsigned id, DialogTemplate dialogTemplate)
    {
        m_templates.push_back(std::make_unique<ScopedDialogTemplate>(id, Language::Neutral, std::move(dialogTemplate)));
    }

    // Runs `act`, then ends the dialog with kStillOpen if `act` did not.
    int RunAndClose(CDialog& dialog, const std::function<void(CDialog&)>& act)
    {
        return h.RunModal(dialog, [&](CDialog& d) {
            act(d);
            // A dialog a handler already ended is no longer visible, so its own result is kept
            // instead of kStillOpen.
            if (d.IsWindowVisible())
                d.EndDialog(kStillOpen);
        });
    }

    // The manual clock's ticks since its epoch; the timer tests read them as milliseconds, for
    // example 100 after a 100 ms timer's first tick.
    long long Now() const { return h.clock.Now().time_since_epoch().count(); }

    Harness h;

private:
    std::vector<std::unique_ptr<ScopedDialogTemplate>> m_templates;
};

// The dialog's units, checked against the font `control` draws in: the
// average width of its letters across, and down at least its height (a
// line as a static draws it can be a pixel taller, see StaticLinesTest).
platform::ui::DialogBaseUnits UnitsOfFontOf(const CDialog& d, const CWnd& control)
{
    // A 4 by 8 unit rect maps to exactly one horizontal and one vertical base unit, so right and
    // bottom read off the pixel size of each.
    CRect base{0, 0, 4, 8};
    d.MapDialogRect(base);
    const CSize sample = control.GetTextExtent(platform::ui::kAverageWidthSample);
    // Integer division then halving rounds the sample's width over 52 to the nearest pixel; a
    // 260-pixel sample gives (10 + 1) / 2 = 5.
    EXPECT_EQ(base.right, (sample.cx / 26 + 1) / 2);
    EXPECT_GE(base.bottom, sample.cy);
    EXPECT_LE(base.bottom, sample.cy + 1);
    return {base.right, base.bottom};
}

// The window and each control of MainTemplate() where `units` put them.
void ExpectLaidOutIn(const CDialog& d, platform::ui::DialogBaseUnits units)
{
    // The main dialog is 179 by 129 units, scaled as x * cx / 4 and y * cy / 8; for example with
    // cx = 8, 179 units become 358 pixels.
    EXPECT_EQ(d.GetClientRect(), (CRect{0, 0, MulDiv(179, units.cx, 4), MulDiv(129, units.cy, 8)}));
    for (const ControlTemplate& control : MainTemplate().controls) {
        CRect rect = d.GetDlgItem(control.id)->GetWindowRect();
        d.ScreenToClient(rect);
        const CRect expected = platform::ui::DialogUnitsToPixels(control.rect, units);
        EXPECT_EQ(rect.left, expected.left) << control.id;
        EXPECT_EQ(rect.top, expected.top) << control.id;
        EXPECT_EQ(rect.Width(), expected.Width()) << control.id;
        // A combo box's template height is that of its dropped list.
        if (control.cls == ControlClass::ComboBox)
            EXPECT_LT(rect.Height(), expected.Height()) << control.id;
        else
            EXPECT_EQ(rect.Height(), expected.Height()) << control.id;
    }
}

TEST_F(DialogTest, ControlsArePlacedInPixelsFromTheTemplateFontsCharacterSize)
{
    ScriptedDialog dialog(kMain);
    const int result = h.RunModal(dialog, [&](CDialog& d) {
        const CWnd* model = d.GetDlgItem(kModel);
        ASSERT_NE(model, nullptr);
        // The static's own font stands in for the template font, since the static is created with
        // it.
        const FontDescription font = model->GetFont().Describe();
        EXPECT_EQ(font.faceName, kTestFont);
        EXPECT_EQ(font.height, 11); // 8 points at 96 pixels per inch
        ExpectLaidOutIn(d, UnitsOfFontOf(d, *model));
        d.EndDialog(IDOK);
    });
    // DoModal returns the value passed to EndDialog inside the callback.
    EXPECT_EQ(result, IDOK);
}

TEST_F(DialogTest, DialogGivenItsFontIsLaidOutAgainInThatFontsUnits)
{
    ScriptedDialog dialog(kMain);
    h.RunModal(dialog, [&](CDialog& d) {
        const platform::ui::DialogBaseUnits templateUnits = UnitsOfFontOf(d, *d.GetDlgItem(kModel));
        CFont larger;
        // 14 points, a different face and size from the template's, so the base units must change.
        ASSERT_TRUE(larger.CreatePointFont(140, L"DejaVu Serif"));
        d.SetDialogFont(larger);

        const platform::ui::DialogBaseUnits units = UnitsOfFontOf(d, *d.GetDlgItem(kModel));
        // If the units stayed the same, the re-layout check below would prove nothing.
        ASSERT_NE(units, templateUnits);
        // Every child, not only the static used for measuring, must now draw in the new font.
        for (CWnd* control = d.GetWindow(GW_CHILD); control != nullptr; control = control->GetNextWindow())
            EXPECT_EQ(control->GetFont().Describe().height, larger.Describe().height) << control->GetDlgCtrlID();
        ExpectLaidOutIn(d, units);
        d.EndDialog(IDOK);
    });
}

TEST_F(DialogTest, MappedHandlerRunsForItsControlAndDoModalReturnsEndDialogsValue)
{
    MemberMappedDialog dialog(kMain);
    int nextClicks = 0;
    // Mapped, IDOK reaches the dialog's handler, from the button and from Enter.
    dialog.Map(BN_CLICKED, IDOK, [&] { ++nextClicks; });
    const int result = h.RunModal(dialog, [&](CDialog& d) {
        // First call of the mapped handler.
        EXPECT_TRUE(platform::ui::test::Click(d, IDOK));
        d.GotoDlgCtrl(d.GetDlgItem(kCombo));
        // Enter in the combo box goes to the default button, so it is the second call.
        platform::ui::test::PressKey(d, VK_RETURN);
        EXPECT_EQ(nextClicks, 2);
        // kBack is mapped by MemberMappedDialog, whose OnBack ends the dialog with 42.
        EXPECT_TRUE(platform::ui::test::Click(d, kBack));
    });
    EXPECT_EQ(result, 42);
    // calls records the overridable handlers such as OnOK, which the mapped IDOK handler replaced.
    EXPECT_TRUE(dialog.calls.empty()); // OnOK never ran
    EXPECT_FALSE(dialog.IsWindow());
    // After DoModal returns, the window is destroyed and lookups find nothing.
    EXPECT_EQ(dialog.GetDlgItem(kCombo), nullptr); // the controls went with the window
}

TEST_F(DialogTest, DoModalReturnsMinusOneWhenTheTemplateDoesNotExist)
{
    // 4711 is not a registered template id, so DoModal fails before creating a window or calling
    // onInit.
    ScriptedDialog dialog(4711);
    bool initialised = false;
    dialog.onInit = [&] { return initialised = true; };
    EXPECT_EQ(h.RunModal(dialog, [](CDialog&) { ADD_FAILURE() << "no window should open"; }), -1);
    EXPECT_FALSE(initialised);
}

TEST_F(DialogTest, EndDialogInOnInitDialogReturnsItsValueWithoutShowingTheWindow)
{
    ScriptedDialog dialog(kMain);
    dialog.onInit = [&] {
        // EndDialog before the window is shown makes DoModal return 5 without ever reaching the
        // callback.
        dialog.EndDialog(5);
        return FALSE;
    };
    EXPECT_EQ(h.RunModal(dialog, [](CDialog&) { ADD_FAILURE() << "the window must not open"; }), 5);
}

TEST_F(DialogTest, InitialFocusIsTheFirstTabStopUnlessOnInitDialogPlacedIt)
{
    ScriptedDialog byDefault(kMain);
    // IDOK is the template's first tab stop, so it takes focus when onInit returns TRUE.
    RunAndClose(byDefault, [](CDialog& d) { EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(IDOK)); });

    ScriptedDialog placed(kMain);
    placed.onInit = [&] {
        placed.GotoDlgCtrl(placed.GetDlgItem(kAddress));
        // FALSE tells the dialog that onInit set the focus itself, so kAddress keeps it.
        return FALSE;
    };
    RunAndClose(placed, [](CDialog& d) { EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(kAddress)); });
}

// One routing row: the input to give, the handlers expected in order, and the expected DoModal
// result.
struct RouteCase {
    const char* name;
    std::function<void(CDialog&)> act;
    std::vector<std::string> calls;
    int result;
};

void PrintTo(const RouteCase& row, std::ostream* os)
{
    *os << row.name;
}

class KeyAndCloseRoutingTest : public DialogTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(KeyAndCloseRoutingTest, ReachesTheHandlerThePlatformWouldCall)
{
    ScriptedDialog dialog(kMain);
    EXPECT_EQ(RunAndClose(dialog, GetParam().act), GetParam().result);
    EXPECT_EQ(dialog.calls, GetParam().calls);
}

void Focus(CDialog& d, int id)
{
    d.GotoDlgCtrl(d.GetDlgItem(id));
}

// How the dialog records OnSysCommand for SC_CLOSE, with the id appended in decimal.
const std::string kClose = "OnSysCommand " + std::to_string(SC_CLOSE);

// Enter in a non-button control goes to the default button's OnOK, and a focused button takes
// Enter as its own command. A close request first runs OnSysCommand, then OnCancel. A disabled
// IDOK or IDCANCEL stops its path, and RunAndClose then ends the dialog with kStillOpen.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyAndCloseRoutingTest,
    testing::Values(
        RouteCase{"EnterInTheComboBoxRunsOnOK",
                  [](CDialog& d) {
                      Focus(d, kCombo);
                      platform::ui::test::PressKey(d, VK_RETURN);
                  }, {"OnOK"}, IDOK},
        RouteCase{"EnterInTheAddressFieldRunsOnOK",
                  [](CDialog& d) {
                      Focus(d, kAddress);
                      platform::ui::test::PressKey(d, VK_RETURN);
                  }, {"OnOK"}, IDOK},
        RouteCase{"EnterOnAFocusedButtonIsThatButtonsCommand",
                  [](CDialog& d) {
                      Focus(d, IDCANCEL);
                      platform::ui::test::PressKey(d, VK_RETURN);
                  }, {"OnCancel"}, IDCANCEL},
        RouteCase{"EnterDoesNothingWhileTheDefaultButtonIsDisabled",
                  [](CDialog& d) {
                      d.GetDlgItem(IDOK)->EnableWindow(FALSE);
                      Focus(d, kCombo);
                      platform::ui::test::PressKey(d, VK_RETURN);
                  },
                  {}, kStillOpen},
        RouteCase{"EscapeRunsOnCancel", [](CDialog& d) { platform::ui::test::PressKey(d, VK_ESCAPE); }, {"OnCancel"}, IDCANCEL},
        RouteCase{"CloseButtonGoesThroughTheCloseCommandToOnCancel",
                  [](CDialog& d) { platform::ui::test::CloseWindow(d); }, {kClose, "OnCancel"}, IDCANCEL},
        RouteCase{"CloseDoesNothingWhileCancelIsDisabled",
                  [](CDialog& d) {
                      d.GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
                      platform::ui::test::CloseWindow(d);
                  },
                  {kClose}, kStillOpen}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, TimersFireThroughTheManualClockInTheOrderTheyFallDue)
{
    ScriptedDialog dialog(kMain);
    using Ticks = std::vector<std::pair<UINT_PTR, long long>>;
    Ticks ticks;
    dialog.onTimer = [&](UINT_PTR id) { ticks.emplace_back(id, Now()); };
    RunAndClose(dialog, [&](CDialog& d) {
        // SetTimer returns the id it was given on success.
        EXPECT_EQ(d.SetTimer(1, 250ms), 1u);
        EXPECT_EQ(d.SetTimer(2, 100ms), 2u);
        // Timer 2 fires at 100, 200, 300, 400 and 500, and timer 1 at 250 and 500; all ticks come
        // in time order.
        h.Advance(500ms);
        // At 500 both are due: the one started first comes first.
        EXPECT_EQ(ticks, (Ticks{{2, 100}, {2, 200}, {1, 250}, {2, 300}, {2, 400}, {1, 500}, {2, 500}}));

        ticks.clear();
        EXPECT_TRUE(d.KillTimer(2));
        // Killing an id that is already gone fails.
        EXPECT_FALSE(d.KillTimer(2));
        // Set at 500 with a 1000 ms period, so its next tick is 1500, not the 750 of the old
        // period.
        EXPECT_EQ(d.SetTimer(1, 1000ms), 1u); // restarts from now
        h.Advance(1000ms);
        EXPECT_EQ(ticks, (Ticks{{1, 1500}}));

        // Pumped after the clock moved on by three periods: one tick, and
        // the next one period after it.
        ticks.clear();
        h.clock.Advance(3000ms);
        // The clock moved from 1500 to 4500 without pumping, so ticks due at 2500 and 3500 fold
        // into one at 4500; the next comes at 5500.
        h.timers.FireDue();
        h.Advance(1000ms);
        EXPECT_EQ(ticks, (Ticks{{1, 4500}, {1, 5500}}));
    });
    // Ending the dialog removed its timer.
    EXPECT_EQ(h.timers.ActiveCount(), 0u); // gone with the window
}

TEST_F(DialogTest, TicksMissedDuringASleepComeOnceAndNoneAfterEndDialog)
{
    ScriptedDialog dialog(kMain);
    std::vector<long long> ticks;
    dialog.onTimer = [&](UINT_PTR) {
        ticks.push_back(Now());
        if (ticks.size() == 1)
            h.clock.Sleep(1000ms); // a handler blocking on the printer
        if (ticks.size() == 4)
            dialog.EndDialog(7);
    };
    const int result = h.RunModal(dialog, [&](CDialog& d) {
        d.SetTimer(1, 250ms);
        h.Advance(250ms);
        h.Advance(1000ms);
    });
    EXPECT_EQ(ticks, (std::vector<long long>{250, 1250, 1500, 1750}));
    EXPECT_EQ(result, 7);
}

TEST_F(DialogTest, SetTimerReturnsZeroWhenNoTimerCanBeCreated)
{
    ScriptedDialog dialog(kMain);
    // No window exists before DoModal, so no timer can be made.
    EXPECT_EQ(dialog.SetTimer(1, 50ms), 0u); // no window yet
    int ticks = 0;
    dialog.onTimer = [&](UINT_PTR) { ++ticks; };
    RunAndClose(dialog, [&](CDialog& d) {
        // The harness refuses new timers, so SetTimer returns 0 and the handler never runs while
        // the clock moves on 1000 ms.
        h.timers.RefuseNewTimers(true);
        EXPECT_EQ(d.SetTimer(1, 50ms), 0u);
        h.Advance(1000ms);
    });
    EXPECT_EQ(ticks, 0);
}

enum class Spot { DialogArea, StaticText, Button };

// held is the buttons and keys down besides the right button; flags is nullopt when the dialog's
// handler must not run.
struct DoubleClickCase {
    const char* name;
    UINT held;
    Spot spot;
    std::optional<UINT> flags; // what OnRButtonDblClk receives; nullopt: not called
};

void PrintTo(const DoubleClickCase& row, std::ostream* os)
{
    *os << row.name;
}

class RightDoubleClickTest : public DialogTest, public testing::WithParamInterface<DoubleClickCase> {};

TEST_P(RightDoubleClickTest, ReportsTheButtonsAndKeysHeld)
{
    // The status template, which has a static text and a button to click over.
    ScriptedDialog dialog(kStatus);
    std::optional<UINT> received;
    CPoint receivedAt;
    dialog.onRButtonDblClk = [&](UINT flags, CPoint point) {
        received = flags;
        receivedAt = point;
    };
    CPoint clickedAt;
    RunAndClose(dialog, [&](CDialog& d) {
        auto centreOf = [&](int id) {
            CRect rect = d.GetDlgItem(id)->GetWindowRect();
            d.ScreenToClient(rect);
            return CPoint{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        };
        // (2, 2) pixels lies left of and above both controls, which start at 42 by 8 and 5 by 32
        // units, so it hits the dialog's own area.
        clickedAt = GetParam().spot == Spot::DialogArea ? CPoint{2, 2}
                    : GetParam().spot == Spot::StaticText ? centreOf(1007)
                                                          : centreOf(kBack);
        platform::ui::test::RightDoubleClick(d, GetParam().held, clickedAt);
    });
    EXPECT_EQ(received, GetParam().flags);
    // The position is only checked when the handler ran.
    if (received) {
        EXPECT_EQ(receivedAt, clickedAt);
    }
}

// The reported flags always add MK_RBUTTON to whatever was held. A static does not take the click,
// so it reaches the dialog; a button keeps it.
INSTANTIATE_TEST_SUITE_P(
    Rows, RightDoubleClickTest,
    testing::Values(
        DoubleClickCase{"LeftCtrlShift", MK_LBUTTON | MK_CONTROL | MK_SHIFT, Spot::DialogArea,
                        MK_LBUTTON | MK_RBUTTON | MK_CONTROL | MK_SHIFT},
        DoubleClickCase{"NothingHeld", 0, Spot::DialogArea, MK_RBUTTON},
        DoubleClickCase{"CtrlShiftWithoutLeft", MK_CONTROL | MK_SHIFT, Spot::DialogArea, MK_RBUTTON | MK_CONTROL | MK_SHIFT},
        DoubleClickCase{"OverStaticTextReachesTheDialog", MK_LBUTTON, Spot::StaticText, MK_LBUTTON | MK_RBUTTON},
        DoubleClickCase{"OverAButtonStaysWithTheButton", MK_LBUTTON | MK_CONTROL | MK_SHIFT, Spot::Button, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One exception row: arrange maps a throwing handler, trigger makes it run, and text is the
// expected error box message.
struct ThrowCase {
    const char* name;
    std::function<void(ScriptedDialog&)> arrange;
    std::function<void(CDialog&, Harness&)> trigger;
    const wchar_t* text;
};

void PrintTo(const ThrowCase& row, std::ostream* os)
{
    *os << row.name;
}

class HandlerExceptionTest : public DialogTest, public testing::WithParamInterface<ThrowCase> {};

TEST_P(HandlerExceptionTest, IsShownInAnErrorBoxAndTheDialogCarriesOn)
{
    ScriptedDialog dialog(kMain);
    GetParam().arrange(dialog);
    bool waitCursorOverBox = true;
    // Records, at the moment the box is presented, whether the wait cursor is showing.
    h.boxes.onPresent = [&](const MessageBoxRequest&) { waitCursorOverBox = platform::ui::IsWaitCursorShown(); };
    const int result = h.RunModal(dialog, [&](CDialog& d) {
        GetParam().trigger(d, h);
        EXPECT_TRUE(d.IsWindowVisible());
        // The dialog still handles a click after the exception, and that click ends it with IDOK.
        EXPECT_TRUE(platform::ui::test::Click(d, IDOK)); // still working
    });
    EXPECT_EQ(result, IDOK);
    const MessageBoxRequest expected{GetParam().text, L"Corvex Firmware Installer", MessageIcon::Stop, MessageButtons::Ok, IDOK};
    // Exactly one box per thrown exception, with the stop icon, one OK button and IDOK as its
    // answer.
    EXPECT_EQ(h.boxes.Boxes(), std::vector<MessageBoxRequest>{expected});
    // The wait cursor was not shown over the box, even when the throw happened under a
    // CWaitCursor.
    EXPECT_FALSE(waitCursorOverBox);
}

// A std::exception shows its what() text, bad_alloc a fixed out-of-memory text, and anything else
// a generic text. A throw from onInit still lets the dialog open.
INSTANTIATE_TEST_SUITE_P(
    Rows, HandlerExceptionTest,
    testing::Values(
        ThrowCase{"FromAButtonHandlerUnderTheWaitCursor",
                  [](ScriptedDialog& d) {
                      d.Map(BN_CLICKED, kBack, [] {
                          CWaitCursor wait;
                          throw std::runtime_error("printer on fire");
                      });
                  },
                  [](CDialog& d, Harness&) { platform::ui::test::Click(d, kBack); }, L"printer on fire"},
        ThrowCase{"OutOfMemoryInATimer",
                  [](ScriptedDialog& d) { d.onTimer = [](UINT_PTR) { throw std::bad_alloc(); }; },
                  [](CDialog& d, Harness& h) {
                      d.SetTimer(1, 50ms);
                      h.Advance(50ms);
                      d.KillTimer(1);
                  },
                  L"Out of memory."},
        ThrowCase{"AnythingFromTheToolTipHandler",
                  [](ScriptedDialog& d) { d.onToolTip = [](TOOLTIPTEXT&) -> BOOL { throw 42; }; },
                  [](CDialog& d, Harness&) {
                      d.EnableToolTips(TRUE);
                      platform::ui::test::HoverToolTip(d, kCombo);
                  },
                  L"An unexpected error occurred."},
        ThrowCase{"FromOnInitDialog",
                  [](ScriptedDialog& d) { d.onInit = []() -> BOOL { throw std::runtime_error("no image"); }; },
                  [](CDialog&, Harness&) {}, L"no image"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, ToolTipShowsTheTextTheDialogSuppliesForTheControlUnderThePointer)
{
    ScriptedDialog dialog(kMain);
    std::wstring supplied = L"Office [ KX-70 ] ";
    dialog.onInit = [&] {
        dialog.EnableToolTips(TRUE);
        // One entry: the combo box is disabled, and still has its tip.
        dialog.GetDlgItem(kCombo)->EnableWindow(FALSE);
        return TRUE;
    };
    dialog.onToolTip = [&](TOOLTIPTEXT& info) -> BOOL {
        // Tools are identified by window, so pTool is compared with the control itself.
        EXPECT_EQ(info.uFlags & TTF_IDISHWND, TTF_IDISHWND);
        // FALSE supplies no tip, which is why hovering over IDOK gives nullopt.
        if (info.pTool != dialog.GetDlgItem(kCombo))
            return FALSE;
        // Copies at most the buffer's length and writes no terminator of its own.
        std::wmemcpy(info.szText, supplied.data(), std::min(supplied.size(), std::size(info.szText)));
        return TRUE;
    };
    RunAndClose(dialog, [&](CDialog& d) {
        EXPECT_EQ(platform::ui::test::HoverToolTip(d, kCombo), supplied);
        EXPECT_EQ(platform::ui::test::HoverToolTip(d, IDOK), std::nullopt);
        // A buffer filled to its end shows what fits before the terminator.
        supplied = std::wstring(80, L'x');
        EXPECT_EQ(platform::ui::test::HoverToolTip(d, kCombo), std::wstring(79, L'x'));
        d.EnableToolTips(FALSE);
        // With tooltips turned off, no tip is shown even for the control that has one.
        EXPECT_EQ(platform::ui::test::HoverToolTip(d, kCombo), std::nullopt);
    });
}

TEST_F(DialogTest, AboutItemOfTheSystemMenuIsOfferedInTheContextMenuAndOpensANestedDialog)
{
    // System command id for the added menu item.
    constexpr UINT IDM_ABOUTBOX = 0x10;
    ScriptedDialog dialog(kMain);
    dialog.onInit = [&] {
        CMenu* menu = dialog.GetSystemMenu(FALSE);
        EXPECT_NE(menu, nullptr);
        if (menu) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, L"&About Firmware Installer...");
        }
        return TRUE;
    };
    int aboutResult = 0;
    dialog.onSysCommand = [&](UINT id) {
        // The low four bits of a system command id are masked off before comparing.
        if ((id & 0xFFF0) == IDM_ABOUTBOX) {
            ScriptedDialog about(kAbout);
            // DoModal nests inside the main dialog's handler; the WhenDialogOpens callback below
            // clicks OK in the about box, so this returns IDOK.
            aboutResult = about.DoModal();
        }
    };
    h.WhenDialogOpens([](CDialog& about) {
        EXPECT_EQ(about.GetTemplateId(), kAbout);
        EXPECT_TRUE(platform::ui::test::Click(about, IDOK));
    });
    RunAndClose(dialog, [&](CDialog& d) {
        const auto items = platform::ui::test::SystemMenuItems(d);
        ASSERT_EQ(items.size(), 2u);
        // Only the two appended items are listed.
        EXPECT_EQ(items[0].flags, MF_SEPARATOR);
        EXPECT_EQ(items[1].id, IDM_ABOUTBOX);
        EXPECT_EQ(items[1].text, L"&About Firmware Installer...");
        EXPECT_TRUE(platform::ui::test::ChooseSystemMenuItem(d, IDM_ABOUTBOX));
        EXPECT_EQ(aboutResult, IDOK);
    });
    // 0x10 is recorded in decimal as 16.
    EXPECT_EQ(dialog.calls, std::vector<std::string>{"OnSysCommand 16"});
}

TEST_F(DialogTest, DialogWithoutSystemMenuOffersNone)
{
    ScriptedDialog dialog(kStatus);
    RunAndClose(dialog, [&](CDialog& d) {
        // The status template has no WS_SYSMENU, so there is no system menu to get.
        EXPECT_EQ(d.GetSystemMenu(FALSE), nullptr);
        EXPECT_TRUE(platform::ui::test::SystemMenuItems(d).empty());
    });
}

TEST_F(DialogTest, MissingControlOrControlOfAnotherKindIsNull)
{
    ScriptedDialog dialog(kMain);
    RunAndClose(dialog, [&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItem(4711), nullptr);
        EXPECT_EQ(d.GetDlgItem<CComboBox>(4711), nullptr);
        // The typed lookup returns null for a control of another kind, even though the id exists.
        EXPECT_EQ(d.GetDlgItem<CComboBox>(kAddress), nullptr);
        EXPECT_NE(d.GetDlgItem<CIPAddressCtrl>(kAddress), nullptr);
        d.SetDlgItemText(4711, L"nowhere");
        // Setting text on a missing id changes nothing, and reading it gives an empty string.
        EXPECT_EQ(d.GetDlgItemText(4711), L"");
    });
}

TEST_F(DialogTest, SocketWaitPaintsPendingChangesAndHandlesNoInput)
{
    ScriptedDialog dialog(kMain);
    const int result = h.RunModal(dialog, [&](CDialog& d) {
        CWnd* model = d.GetDlgItem(kModel);
        // Counts the static's paints from here on.
        platform::ui::test::PaintCounter paints(*model);
        model->SetWindowText(L"Sending firmware...");
        // PostClick only queues the click, as a user clicking during a blocking call would.
        platform::ui::test::PostClick(d, IDOK); // the user clicks while the handler blocks
        // Paints the pending text change without delivering the queued click, so no handler has
        // run yet.
        platform::ui::RepaintWhileWaiting();
        EXPECT_GT(paints.Count(), 0);
        EXPECT_TRUE(dialog.calls.empty());
        // Delivers the queued click, which runs OnOK and ends the dialog with IDOK.
        platform::ui::test::ProcessEvents(); // the handler has returned
        EXPECT_EQ(dialog.calls, std::vector<std::string>{"OnOK"});
    });
    EXPECT_EQ(result, IDOK);
}

// --- room for texts -------------------------------------------------------------

TEST_F(DialogTest, TextsThatDoNotFitNamesEachShownControlTooSmallForItsText)
{
    constexpr unsigned kCramped = 9004;
    ControlTemplate hidden = Control(6, ControlClass::Static, SS_LEFT, {4, 50, 10, 8}, L"Hidden, so never seen");
    // Made invisible, so it is not reported although its text cannot fit.
    hidden.style &= ~WS_VISIBLE;
    DialogTemplate cramped = Template(
        {
            Control(1, ControlClass::Static, SS_LEFT, {4, 4, 90, 8}, L"Fits"),
            Control(2, ControlClass::Static, SS_LEFT, {4, 14, 20, 8}, L"Installation"), // one word, wider
            Control(3, ControlClass::Static, SS_LEFT, {4, 24, 90, 8}, L"First line\nSecond line"),
            Control(IDOK, ControlClass::Button, BS_DEFPUSHBUTTON, {4, 36, 20, 14}, L"&Installation"),
            Control(5, ControlClass::ComboBox, CBS_DROPDOWNLIST, {30, 36, 60, 50}),
            hidden,
        },
        kModalFrame, {0, 0, 100, 60});
    // Checked as the dialog's caption, reported under kCaptionId.
    cramped.caption = L"A caption far too long for so narrow a window";
    Register(kCramped, cramped);

    ScriptedDialog dialog(kCramped);
    RunAndClose(dialog, [&](CDialog& d) {
        auto* box = d.GetDlgItem<CComboBox>(5);
        box->AddString(L"Short");
        box->AddString(L"An entry longer than its box");
        std::vector<int> ids;
        std::vector<std::wstring> texts;
        for (const platform::ui::test::TextOverflow& overflow : platform::ui::test::TextsThatDoNotFit(d)) {
            ids.push_back(overflow.id);
            texts.push_back(overflow.text);
            // Each report needs more than its room across, down or both.
            EXPECT_TRUE(overflow.needed.cx > overflow.room.cx || overflow.needed.cy > overflow.room.cy) << overflow.id;
        }
        // The caption comes first, then controls in template order. 1 fits, and the hidden 6 is
        // left out. 3 needs two lines where one fits. The combo box is reported for its longest
        // entry.
        EXPECT_EQ(ids, (std::vector<int>{platform::ui::test::kCaptionId, 2, 3, IDOK, 5}));
        EXPECT_EQ(texts, (std::vector<std::wstring>{cramped.caption, L"Installation", L"First line\nSecond line",
                                                    L"&Installation", L"An entry longer than its box"}));
    });
}

// n lines fit a static 8n units high, whichever face draws them: Qt rounds a
// line's height up to whole pixels, and Japanese characters that the dialog
// font lacks come from a taller face.
struct LinesCase {
    // name labels the row, and language is set as LANGUAGE for the test's duration.
    const char* name;
    const char* language;
    const wchar_t* face;
    const wchar_t* text;
};

void PrintTo(const LinesCase& row, std::ostream* os)
{
    *os << row.name;
}

class StaticLinesTest : public DialogTest, public testing::WithParamInterface<LinesCase> {};

TEST_P(StaticLinesTest, ThreeLinesFitAStaticTwentyFourUnitsHigh)
{
    constexpr unsigned kLines = 9005;
    testsupport::ScopedEnv language("LANGUAGE", GetParam().language);
    // 24 units high, 8 for each of the three lines.
    DialogTemplate lines = Template({Control(1, ControlClass::Static, SS_LEFT, {10, 10, 150, 24}, GetParam().text)});
    lines.fontFace = GetParam().face;
    lines.pointSize = 9;
    Register(kLines, lines);
    ScriptedDialog dialog(kLines);
    RunAndClose(dialog, [&](CDialog& d) {
        const auto overflows = platform::ui::test::TextsThatDoNotFit(d);
        // On failure, the message lists each overflow.
        EXPECT_TRUE(overflows.empty()) << platform::ui::test::DescribeOverflows(overflows);
    });
}

// One row puts Latin text in a CJK face; the other puts Japanese text in the test font, which
// lacks it, so the characters come from a fallback face.
INSTANTIATE_TEST_SUITE_P(
    Faces, StaticLinesTest,
    testing::Values(LinesCase{"LatinInACjkFace", "en", L"Noto Sans CJK JP", L"Model:\nVersion:\nPort:"},
                    LinesCase{"JapaneseFromAFallbackFace", "ja", kTestFont,
                              L"\u30D5\u30A1\u30FC\u30E0\n\u9001\u4FE1\n\u78BA\u8A8D"}), // ファーム / 送信 / 確認
    [](const auto& info) { return std::string(info.param.name); });

// The window system gets no maximize button for a window whose size is
// fixed, with or without the window menu.
TEST_F(DialogTest, FixedSizeWindowsAskForNoMaximizeButton)
{
    // The main template has a system menu and the status template does not; neither may ask for a
    // maximize button.
    for (const unsigned id : {kMain, kStatus}) {
        ScriptedDialog dialog(id);
        RunAndClose(dialog, [&](CDialog& d) { EXPECT_FALSE(platform::ui::test::HasMaximizeButton(d)) << id; });
    }
}

} // namespace
