/*
 * An in-process test driver for modal dialogs. A Harness installs, for its lifetime, a manual
 * clock, clock-driven timers, a recording message presenter and a modal observer. Each DoModal
 * then calls Drive, which hands the shown dialog to the script queued for it and ends the dialog
 * if the script leaves it open. The free functions act on a running dialog the way a user would,
 * through Qt's test events: clicks, keys, typed text, combo steps, system menu choices and
 * tooltips. Others inspect it: pixels, images, paint counts and texts that do not fit their
 * controls.
 */
#include "platform/ui/testing/UiTestKit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QToolTip>
#include <QWindow>
#include <cstdlib>
#include <exception>

#include "platform/ui/Application.h"
#include "platform/ui/DialogAccess.h"
#include "platform/ui/DialogWindow.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WndAccess.h"

namespace platform::ui::test {
namespace {

// The test program's window system, opened once and left open until the
// process ends: destroyed at exit it would outlive statics of Qt's own
// (its input devices) that its destructor still needs.
void EnsureApplication()
{
    // An existing application, from an earlier call or from the test itself, is reused.
    if (QCoreApplication::instance() != nullptr)
        return;
    // Overwrite flag 0 keeps a platform the environment already names.
    if (!HasDisplay())
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static because Qt keeps referring to argc and argv for the application's whole life.
    static int argc = 1;
    static char name[] = "tallow-ui-test";
    static char* argv[] = {name, nullptr};
    static Application* application = new Application(argc, argv);
    (void)application;
}

// Null for a missing, hidden or disabled control, so the actions report false rather than acting
// on something a user could not reach.
QWidget* UsableWidget(const CDialog& dialog, int id)
{
    const CWnd* control = dialog.GetDlgItem(id);
    QWidget* widget = control ? WndAccess::Widget(*control) : nullptr;
    if (widget == nullptr || !widget->isVisible() || !widget->isEnabled())
        return nullptr;
    return widget;
}

QWidget* FocusTarget(const CDialog& dialog)
{
    QWidget* window = WndAccess::Widget(dialog);
    if (window == nullptr)
        return nullptr;
    QWidget* focus = window->focusWidget();
    // With nothing focused, keys go to the window itself, so dialog-level keys such as Escape
    // still arrive.
    return focus ? focus : window;
}

Qt::KeyboardModifiers ModifiersOf(UINT flags)
{
    Qt::KeyboardModifiers modifiers;
    if (flags & MK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (flags & MK_CONTROL)
        modifiers |= Qt::ControlModifier;
    return modifiers;
}

Qt::Key QtKey(UINT virtualKey)
{
    // Only the keys listed here, letters and digits are mapped; anything else is Key_unknown,
    // which PressKey refuses.
    switch (virtualKey) {
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_SPACE:
        return Qt::Key_Space;
    case VK_UP:
        return Qt::Key_Up;
    case VK_DOWN:
        return Qt::Key_Down;
    default:
        break;
    }
    // Letters and digits share their codes with Qt's keys.
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
        return static_cast<Qt::Key>(virtualKey);
    return Qt::Key_unknown;
}

QMenu* OpenSystemMenu(CDialog& dialog)
{
    DialogWindow* window = DialogAccess::Window(dialog);
    if (window == nullptr)
        return nullptr;
    // A context-menu event at the window's centre opens the system menu popup. The popup is
    // returned for the caller to read or trigger, and the caller hides it.
    const QPoint center = window->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, center, window->mapToGlobal(center));
    QApplication::sendEvent(window, &event);
    return window->SystemMenuPopup();
}

class PaintFilter final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Counts the paint and lets the event through, so painting itself is not affected.
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The size `text` takes laid out in `room` with `flags`, in `font`.
QSize TextSize(const QFont& font, const QRect& room, int flags, const QString& text)
{
    return QFontMetrics(font).boundingRect(room, flags, text).size();
}

void Check(std::vector<TextOverflow>& overflows, int id, const QString& text, QSize needed, QSize room)
{
    // An overflow in either direction is recorded, with both sizes kept for the message.
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return;
    overflows.push_back({id, ToWide(text), {needed.width(), needed.height()}, {room.width(), room.height()}});
}

// As QLabel draws plain text (QStyle::drawItemText in its contents).
void CheckLabel(std::vector<TextOverflow>& overflows, int id, const QLabel& label)
{
    if (label.text().isEmpty())
        return;
    // The label's own alignment and wrapping decide how the text is laid out, so a wrapped label
    // overflows only in height.
    int flags = static_cast<int>(label.alignment());
    if (label.wordWrap())
        flags |= Qt::TextWordWrap;
    const QRect room = label.contentsRect();
    Check(overflows, id, label.text(), TextSize(label.font(), room, flags, label.text()), room.size());
}

// As the style draws a push button's label: centred in its contents, the
// mnemonic underlined, on one line.
void CheckButton(std::vector<TextOverflow>& overflows, int id, const QPushButton& button)
{
    if (button.text().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    if (button.isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    // The room is the style's contents rectangle, inside the button's frame and margins, and it is
    // asked for with the default-button feature the button really has.
    const QRect room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    Check(overflows, id, button.text(), TextSize(button.font(), room, flags, button.text()), room.size());
}

void CheckComboBox(std::vector<TextOverflow>& overflows, int id, const QComboBox& box)
{
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    option.frame = box.hasFrame();
    const QRect room = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    // Every entry must fit the edit field, not only the one shown, since any of them may be
    // selected.
    for (int i = 0; i < box.count(); ++i) {
        const QString entry = box.itemText(i);
        Check(overflows, id, entry, TextSize(box.font(), room, Qt::AlignLeft | Qt::AlignVCenter, entry), room.size());
    }
}

void CheckCaption(std::vector<TextOverflow>& overflows, const QWidget& window)
{
    const Qt::WindowFlags flags = window.windowFlags();
    if ((flags & Qt::FramelessWindowHint) || !(flags & Qt::WindowTitleHint) || window.windowTitle().isEmpty())
        return;
    QFont font = window.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // A title bar is the bold font's height plus 8, with one square of that size per frame button.
    // For example, height 13 gives a bar of 21; with a system menu and a close button a 300-pixel
    // window leaves 258x21 for the title.
    const int bar = metrics.height() + 8;
    int squares = 0;
    for (const Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                      Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint}) {
        if (flags & hint)
            ++squares;
    }
    const QSize room(window.width() - squares * bar, bar);
    const QSize needed(metrics.horizontalAdvance(window.windowTitle()), metrics.height());
    Check(overflows, kCaptionId, window.windowTitle(), needed, room);
}

} // namespace

int MessageBoxRecorder::Present(const MessageBoxRequest& request)
{
    // Each box is recorded before it is answered. Queued answers are used front first, and once
    // they run out each box gets its own default button.
    m_boxes.push_back(request);
    if (onPresent)
        onPresent(request);
    if (m_answers.empty())
        return request.defaultButton;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

Harness::Harness()
    : m_clockScope(clock), m_timerScope(timers), m_presenterScope(boxes),
      m_observerScope([this](CDialog& dialog) { Drive(dialog); })
{
    // The overrides are already in place when the application is created.
    EnsureApplication();
}

Harness::~Harness() = default;

int Harness::RunModal(CDialog& dialog, Script whileOpen)
{
    // Keyed to this dialog, so a dialog opened by one of its handlers cannot take this script.
    m_scripts.push_back({&dialog, std::move(whileOpen)});
    const int result = dialog.DoModal();
    // A dialog that ended in OnInitDialog never opened: its script goes.
    std::erase_if(m_scripts, [&](const Pending& pending) { return pending.dialog == &dialog; });
    return result;
}

void Harness::WhenDialogOpens(Script script)
{
    // A null dialog marks a script for whichever dialog next opens without one of its own, such as
    // a box a handler shows; several are taken in the order queued.
    m_scripts.push_back({nullptr, std::move(script)});
}

Script Harness::TakeScript(const CDialog& dialog)
{
    // A script queued for this very dialog wins over a wildcard.
    auto found = std::find_if(m_scripts.begin(), m_scripts.end(), [&](const Pending& p) { return p.dialog == &dialog; });
    if (found == m_scripts.end())
        found = std::find_if(m_scripts.begin(), m_scripts.end(), [](const Pending& p) { return p.dialog == nullptr; });
    if (found == m_scripts.end())
        return {};
    Script script = std::move(found->script);
    m_scripts.erase(found);
    return script;
}

void Harness::Drive(CDialog& dialog)
{
    // The window system tells of the new window (exposed, activated) through
    // events that come after the observer's call; let them arrive first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Those events may already have ended the dialog, and then it gets no script.
    if (DialogAccess::IsEnded(dialog))
        return;
    const std::string name = "dialog " + std::to_string(dialog.GetTemplateId());
    Script script = TakeScript(dialog);
    if (!script) {
        m_problems.push_back(name + " opened with no script");
        // Ended with a marker result, so an unscripted dialog shows in its result and in the
        // problems list instead of waiting for input that never comes.
        dialog.EndDialog(kUnscripted);
        return;
    }
    // A throwing script is recorded, not propagated, so the exception cannot unwind through the
    // modal run; the check below then ends the dialog.
    try {
        script(dialog);
    } catch (const std::exception& e) {
        m_problems.push_back(name + ": script threw: " + e.what());
    } catch (...) {
        m_problems.push_back(name + ": script threw");
    }
    // A script that returns without ending the dialog is a problem too, and the dialog gets the
    // left-open marker as its result.
    if (!DialogAccess::IsEnded(dialog)) {
        m_problems.push_back(name + " left open by its script");
        dialog.EndDialog(kLeftOpen);
    }
}

bool Click(CDialog& dialog, int id)
{
    QWidget* widget = UsableWidget(dialog, id);
    if (widget == nullptr)
        return false;
    // Clicks at the control's centre at once, so its handlers have run when Click returns.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    return true;
}

bool PressKey(CDialog& dialog, UINT virtualKey, UINT modifiers)
{
    QWidget* target = FocusTarget(dialog);
    const Qt::Key key = QtKey(virtualKey);
    if (target == nullptr || key == Qt::Key_unknown)
        return false;
    QTest::keyClick(target, key, ModifiersOf(modifiers));
    return true;
}

void TypeText(CDialog& dialog, std::wstring_view text)
{
    for (wchar_t c : text) {
        // Looked up for each character, since typing can move the focus; an address field advances
        // after its third digit.
        QWidget* target = FocusTarget(dialog);
        if (target == nullptr)
            return;
        const QString character = ToQString(std::wstring_view(&c, 1));
        // Lower-case letters use the capital's key code, as Qt's letter keys are the capitals,
        // while the event's text keeps the actual character; any other character is its own key
        // code.
        const Qt::Key key = c >= L'a' && c <= L'z' ? static_cast<Qt::Key>(c - L'a' + L'A') : static_cast<Qt::Key>(c);
        QTest::sendKeyEvent(QTest::Press, target, key, character, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, target, key, character, Qt::NoModifier);
    }
}

bool ChooseComboItem(CDialog& dialog, int id, int index)
{
    auto* box = qobject_cast<QComboBox*>(UsableWidget(dialog, id));
    if (box == nullptr || index < 0 || index >= box->count())
        return false;
    // Steps one entry at a time with the arrow keys, as the keyboard would. It stops after count +
    // 1 steps, so a box that cannot reach the index ends the loop and returns false.
    for (int step = 0; step <= box->count() && box->currentIndex() != index; ++step)
        QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    return box->currentIndex() == index;
}

void CloseWindow(CDialog& dialog)
{
    if (QWidget* window = WndAccess::Widget(dialog))
        window->close();
}

void RightDoubleClick(CDialog& dialog, UINT flags, CPoint point)
{
    QWidget* window = WndAccess::Widget(dialog);
    if (window == nullptr)
        return;
    const QPoint position(point.x, point.y);
    const Qt::KeyboardModifiers modifiers = ModifiersOf(flags);
    // A held left button is pressed before the double-click and released after it, so the
    // double-click happens with the left button down.
    if (flags & MK_LBUTTON)
        QTest::mousePress(window, Qt::LeftButton, modifiers, position);
    QTest::mouseDClick(window, Qt::RightButton, modifiers, position);
    if (flags & MK_LBUTTON)
        QTest::mouseRelease(window, Qt::LeftButton, modifiers, position);
}

void PostClick(CDialog& dialog, int id)
{
    QWidget* widget = UsableWidget(dialog, id);
    if (widget == nullptr)
        return;
    const QPointF center = widget->rect().center();
    const QPointF global = widget->mapToGlobal(center);
    // Posted rather than sent, so the click takes effect only when an event loop next runs:
    // ProcessEvents, or the modal loop once the script returns.
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, center, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    // The release lists no button as still held, because the left one has just been let go.
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, center, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

void ProcessEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::optional<std::wstring> HoverToolTip(CDialog& dialog, int id)
{
    const CWnd* control = dialog.GetDlgItem(id);
    QWidget* widget = control ? WndAccess::Widget(*control) : nullptr;
    DialogWindow* window = DialogAccess::Window(dialog);
    if (widget == nullptr || window == nullptr || !widget->isVisible())
        return std::nullopt;
    const QPoint center = widget->rect().center();
    // A ToolTip help event at the control's centre is what the pointer resting there would
    // produce.
    QHelpEvent event(QEvent::ToolTip, center, widget->mapToGlobal(center));
    QApplication::sendEvent(widget, &event);
    const QString shown = window->ShownToolTip();
    // The dialog window's record of its tooltip and Qt's visible tooltip must agree; a handler
    // that declined, or empty text, gives nullopt.
    if (shown.isEmpty() || !QToolTip::isVisible() || QToolTip::text() != shown)
        return std::nullopt;
    return ToWide(shown);
}

std::vector<CMenu::Item> SystemMenuItems(CDialog& dialog)
{
    QMenu* menu = OpenSystemMenu(dialog);
    if (menu == nullptr)
        return {};
    std::vector<CMenu::Item> items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            items.push_back({MF_SEPARATOR, 0, {}});
        else
            items.push_back({action->isEnabled() ? MF_STRING : MF_GRAYED, action->data().value<UINT>(), ToWide(action->text())});
    }
    // Hidden again so the popup does not stay open for the rest of the test.
    menu->hide();
    return items;
}

bool ChooseSystemMenuItem(CDialog& dialog, UINT id)
{
    QMenu* menu = OpenSystemMenu(dialog);
    if (menu == nullptr)
        return false;
    for (QAction* action : menu->actions()) {
        // A disabled item cannot be chosen, and that returns false as when no item has the id.
        if (action->isSeparator() || action->data().value<UINT>() != id || !action->isEnabled())
            continue;
        action->trigger();
        menu->hide();
        // The command was queued to run after the menu; run it now.
        QCoreApplication::sendPostedEvents(DialogAccess::Window(dialog), QEvent::MetaCall);
        return true;
    }
    menu->hide();
    return false;
}

COLORREF PixelAt(const CWnd& wnd, CPoint point)
{
    QWidget* widget = WndAccess::Widget(wnd);
    if (widget == nullptr)
        return 0;
    // Grabs just the one pixel; 0, which is also black, comes back when there is no widget or the
    // grab is empty.
    const QImage image = widget->grab(QRect(point.x, point.y, 1, 1)).toImage();
    if (image.isNull())
        return 0;
    const QRgb pixel = image.pixel(0, 0);
    return RGB(static_cast<unsigned>(qRed(pixel)), static_cast<unsigned>(qGreen(pixel)), static_cast<unsigned>(qBlue(pixel)));
}

bool SaveWindowImage(const CWnd& wnd, const std::string& path)
{
    QWidget* widget = WndAccess::Widget(wnd);
    return widget != nullptr && widget->grab().save(QString::fromStdString(path));
}

PaintCounter::PaintCounter(const CWnd& wnd) : m_filter(std::make_unique<PaintFilter>())
{
    // With no widget there is nothing to watch, and Count stays 0.
    if (QWidget* widget = WndAccess::Widget(wnd))
        widget->installEventFilter(m_filter.get());
}

PaintCounter::~PaintCounter() = default;

int PaintCounter::Count() const
{
    return static_cast<const PaintFilter*>(m_filter.get())->count;
}

std::vector<TextOverflow> TextsThatDoNotFit(const CDialog& dialog)
{
    std::vector<TextOverflow> overflows;
    const QWidget* window = WndAccess::Widget(dialog);
    if (window == nullptr)
        return overflows;
    CheckCaption(overflows, *window);
    // Children are checked in window order, only those visible to the window. Kinds other than
    // label, push button and combo box are skipped.
    for (CWnd* control = dialog.GetWindow(GW_CHILD); control != nullptr; control = control->GetNextWindow()) {
        const QWidget* widget = WndAccess::Widget(*control);
        if (widget == nullptr || !widget->isVisibleTo(window))
            continue;
        const int id = control->GetDlgCtrlID();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            CheckLabel(overflows, id, *label);
        else if (const auto* button = qobject_cast<const QPushButton*>(widget))
            CheckButton(overflows, id, *button);
        else if (const auto* box = qobject_cast<const QComboBox*>(widget))
            CheckComboBox(overflows, id, *box);
    }
    return overflows;
}

std::string DescribeOverflows(const std::vector<TextOverflow>& overflows)
{
    std::string lines;
    for (const TextOverflow& overflow : overflows) {
        // Each overflow is one line, for example: control 12 needs 120x16 pixels, has 100x16:
        // "Text".
        lines += overflow.id == kCaptionId ? std::string("caption") : "control " + std::to_string(overflow.id);
        lines += " needs " + std::to_string(overflow.needed.cx) + "x" + std::to_string(overflow.needed.cy) +
                 " pixels, has " + std::to_string(overflow.room.cx) + "x" + std::to_string(overflow.room.cy) + ": \"" +
                 ToQString(overflow.text).toStdString() + "\"\n";
    }
    return lines;
}

bool HasMaximizeButton(const CDialog& dialog)
{
    const QWidget* window = WndAccess::Widget(dialog);
    if (window == nullptr)
        return false;
    // The widget's flags, and those its native window was made with.
    const QWindow* native = window->windowHandle();
    // Either set of flags having the maximize hint counts as a maximize button.
    return window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint) ||
           (native != nullptr && native->flags().testFlag(Qt::WindowMaximizeButtonHint));
}

} // namespace platform::ui::test
