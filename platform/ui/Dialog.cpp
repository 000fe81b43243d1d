/*
 * Runs a dialog template as a modal window. DoModal looks up the template, builds a DialogWindow
 * and its controls, pushes the dialog on the modal stack and calls OnInitDialog. It then shows the
 * window and runs a nested event loop until EndDialog exits it, after which the window is
 * destroyed. Control commands, system commands, tool tips and timer ticks reach the virtual
 * handlers through DialogAccess and TimerTick. Each of these is dropped once m_ended is set, and
 * each runs under RunGuarded. Timers are recorded per id with the source that started them, so
 * that Teardown can stop every one before the window is deleted.
 */
#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "platform/ui/ControlFactory.h"
#include "platform/ui/DialogAccess.h"
#include "platform/ui/DialogWindow.h"
#include "platform/ui/GraphicsAccess.h"
#include "platform/ui/HandlerGuard.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WndAccess.h"

using platform::ui::DialogAccess;
using platform::ui::RunGuarded;
using platform::ui::WndAccess;

namespace {

// The shortest interval a window timer has on the platform.
constexpr std::chrono::milliseconds kMinimumTimerInterval{10};

// The dialogs running now, innermost last: a new dialog without a parent
// belongs to the innermost one, so it opens over it.
std::vector<CDialog*>& ModalStack()
{
    // Pushed in DoModal before OnInitDialog and erased only after the window is torn down. Create
    // reads its back to choose the parent.
    static std::vector<CDialog*> stack;
    return stack;
}

platform::ui::ModalObserver& Observer()
{
    // Empty unless a ScopedModalObserver is alive; DoModal checks it before scheduling the call.
    static platform::ui::ModalObserver observer;
    return observer;
}

// Set by EndProcessAfterFirstPaint: the measurement builds' end at the first
// page.
bool& EndAfterFirstPaint()
{
    static bool requested = false;
    return requested;
}

// _Exit: the teardown is not start-up, and the statics must not be destroyed
// under a live QApplication.
class ExitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Zero-delay: the paint reaches the window system (the backing store
        // is flushed) before the timer runs.
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, [] { std::_Exit(0); });
        // The event is passed on, so the paint still happens; only the timer is added.
        return QObject::eventFilter(watched, event);
    }
};

// Only the buttons asked for: a dialog's size is fixed, so the window
// system is never asked for a minimize or maximize button.
Qt::WindowFlags WindowFlagsOf(DWORD style)
{
    // CustomizeWindowHint limits the frame to the hints added below. The caption test needs every
    // bit of WS_CAPTION, not just one of them.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    else
        flags |= Qt::FramelessWindowHint;
    if ((style & WS_SYSMENU) != 0)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

FontDescription DialogFontOf(const platform::ui::DialogTemplate& dialogTemplate)
{
    // The template font is used only with DS_SETFONT, a face and a positive size. Otherwise the
    // desktop's icon title font is used, and failing that an unnamed face at 9 points.
    if ((dialogTemplate.style & DS_SETFONT) != 0 && !dialogTemplate.fontFace.empty() && dialogTemplate.pointSize > 0)
        return platform::ui::TemplateFontDescription(dialogTemplate.fontFace, dialogTemplate.pointSize);
    FontDescription desktop;
    if (GetIconTitleFont(desktop))
        return desktop;
    return platform::ui::TemplateFontDescription(L"", 9);
}

} // namespace

namespace platform::ui {

void DialogAccess::RouteCommand(CDialog& dialog, int id, UINT notifyCode)
{
    // After EndDialog, commands that are still queued for the hidden window are dropped rather
    // than handled.
    if (!dialog.m_ended)
        RunGuarded([&] { dialog.OnCommand(id, notifyCode); });
}

void DialogAccess::RouteSysCommand(CDialog& dialog, UINT id)
{
    if (!dialog.m_ended)
        RunGuarded([&] { dialog.OnSysCommand(id, 0); });
}

void DialogAccess::RouteRButtonDblClk(CDialog& dialog, UINT flags, CPoint point)
{
    if (!dialog.m_ended)
        RunGuarded([&] { dialog.OnRButtonDblClk(flags, point); });
}

std::optional<std::wstring> DialogAccess::RouteToolTip(CDialog& dialog, CWnd& tool)
{
    if (dialog.m_ended)
        return std::nullopt;
    TOOLTIPTEXT info;
    info.pTool = &tool;
    // A handler that supplies nothing, or that throws, leaves the control without a tip.
    const BOOL supplied = RunGuarded([&] { return dialog.OnToolTipNeedText(info); }, FALSE);
    if (!supplied)
        return std::nullopt;
    // The terminator is forced so that wcslen stays inside szText even when the handler fills the
    // whole buffer.
    info.szText[std::size(info.szText) - 1] = L'\0';
    return std::wstring(info.szText, std::wcslen(info.szText));
}

DialogWindow* DialogAccess::Window(const CDialog& dialog)
{
    return static_cast<DialogWindow*>(WndAccess::Widget(dialog));
}

void EndProcessAfterFirstPaint()
{
    EndAfterFirstPaint() = true;
}

// The observer that was installed is saved and restored by the destructor, so scopes nest and the
// innermost one wins.
ScopedModalObserver::ScopedModalObserver(ModalObserver observer) : m_previous(std::move(Observer()))
{
    Observer() = std::move(observer);
}

ScopedModalObserver::~ScopedModalObserver()
{
    Observer() = std::move(m_previous);
}

} // namespace platform::ui

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog()
{
    Teardown();
}

int CDialog::DoModal()
{
    // A DoModal call from inside its own run is refused rather than nesting on the same object.
    if (m_running)
        return -1;
    const auto dialogTemplate = platform::ui::FindDialogTemplate(m_templateId);
    // Also -1 when there is no QApplication, which is the case when no display could be opened.
    if (!dialogTemplate || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return -1;

    // Reset at each run, so one object can be shown modally more than once.
    m_running = true;
    m_ended = false;
    m_result = -1;
    m_toolTips = false;
    // If building fails, whatever was attached is torn down and the stack is left untouched.
    try {
        Create(*dialogTemplate);
    } catch (...) {
        // Out of memory while building the window: it cannot be created.
        Teardown();
        m_running = false;
        return -1;
    }

    // Pushed before OnInitDialog, so a dialog opened from there without a parent gets this one as
    // its owner.
    ModalStack().push_back(this);
    // A TRUE result, which is also used when the handler throws, lets the first tab stop take the
    // focus.
    const BOOL focusFirst = RunGuarded([this] { return OnInitDialog(); }, TRUE);
    // An EndDialog called inside OnInitDialog skips showing the window and the loop; the result is
    // already set.
    if (!m_ended) {
        QWidget* window = WndAccess::Widget(*this);
        if (focusFirst)
            FocusFirstTabStop();
        // Only the outermost dialog ends the process this way.
        if (ModalStack().size() == 1 && EndAfterFirstPaint())
            window->installEventFilter(new ExitAfterFirstPaint(window));
        window->show();
        window->activateWindow();
        if (Observer()) {
            // The observer runs once the loop is running. The timer belongs to the window, so it
            // is dropped if the window is deleted first, and the observer is read again when the
            // timer fires.
            QTimer::singleShot(0, window, [this] {
                platform::ui::ModalObserver observer = Observer();
                if (observer && !m_ended)
                    RunGuarded([&] { observer(*this); });
            });
        }
        QEventLoop loop;
        m_loop = &loop;
        // Checked again here: an EndDialog called before m_loop was set could not exit the loop,
        // so exec would never return.
        if (!m_ended)
            loop.exec(QEventLoop::DialogExec);
        m_loop = nullptr;
    }
    // DestroyWindow gives an override its hook. Teardown then ensures the timers and the window
    // are gone however the override behaves.
    RunGuarded([this] { return DestroyWindow(); }, FALSE);
    Teardown();
    std::erase(ModalStack(), this);
    m_running = false;
    // -1 unless EndDialog set a result during this run.
    return m_result;
}

void CDialog::Create(const platform::ui::DialogTemplate& dialogTemplate)
{
    // The owner is the given parent, or else the innermost running dialog; in either case its
    // top-level window is used.
    QWidget* parent = m_pParentWnd ? WndAccess::Widget(*m_pParentWnd) : nullptr;
    if (parent == nullptr && !ModalStack().empty())
        parent = WndAccess::Widget(*ModalStack().back());
    if (parent != nullptr)
        parent = parent->window();

    auto* window = new platform::ui::DialogWindow(*this, parent, WindowFlagsOf(dialogTemplate.style));
    WndAccess::Attach(*this, window, m_pParentWnd, 0, dialogTemplate.style);
    // Application-modal: the dialog blocks input to every other window while it runs.
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowTitle(platform::ui::ToQString(dialogTemplate.caption));

    const QFont font = platform::ui::MakeQFont(DialogFontOf(dialogTemplate));
    window->setFont(font);
    m_template = dialogTemplate;
    m_baseUnits = platform::ui::BaseUnitsOf(font);
    // The fixed client size is the template's size in dialog units, converted with this font's
    // base units.
    const CRect client = platform::ui::DialogUnitsToPixels({0, 0, dialogTemplate.rect.cx, dialogTemplate.rect.cy}, m_baseUnits);
    window->setFixedSize(client.Width(), client.Height());

    // A system menu object exists only with WS_SYSMENU, so GetSystemMenu returns null without it.
    m_systemMenu = (dialogTemplate.style & WS_SYSMENU) != 0 ? std::make_unique<CMenu>() : nullptr;
    // IDOK stays the default unless a BS_DEFPUSHBUTTON is found; the first such button in template
    // order wins.
    m_defaultId = IDOK;
    bool defaultFound = false;
    for (const platform::ui::ControlTemplate& control : dialogTemplate.controls) {
        WndAccess::AddChild(*this, platform::ui::CreateControl(*this, *window, control, font, m_baseUnits));
        const bool isDefault =
            control.cls == platform::ui::ControlClass::Button && (control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        if (isDefault && !defaultFound) {
            m_defaultId = control.id;
            defaultFound = true;
        }
    }
}

void CDialog::SetDialogFont(const CFont& font)
{
    // Does nothing unless the font has a Qt font and the dialog has a window and a template, which
    // means only while it runs.
    const QFont* qfont = platform::ui::GraphicsAccess::Font(font);
    if (qfont == nullptr || WndAccess::Widget(*this) == nullptr || !m_template)
        return;
    SetFont(font, TRUE);
    // Each control gets the font explicitly, because a dialog's font does not reach its controls
    // by itself.
    for (CWnd* control = GetWindow(GW_CHILD); control != nullptr; control = control->GetNextWindow())
        control->SetFont(font, TRUE);
    LayOut(*qfont);
}

void CDialog::LayOut(const QFont& font)
{
    // Base units are recomputed for the new font, so the window size and each control's place
    // scale with it.
    m_baseUnits = platform::ui::BaseUnitsOf(font);
    const platform::ui::DialogTemplate& dialogTemplate = *m_template;
    const CRect client = platform::ui::DialogUnitsToPixels({0, 0, dialogTemplate.rect.cx, dialogTemplate.rect.cy}, m_baseUnits);
    WndAccess::Widget(*this)->setFixedSize(client.Width(), client.Height());
    // The children are the template's controls, in its order.
    const auto& children = WndAccess::Children(*this);
    for (std::size_t i = 0; i < children.size() && i < dialogTemplate.controls.size(); ++i) {
        if (QWidget* widget = WndAccess::Widget(*children[i]))
            platform::ui::PlaceControl(*widget, dialogTemplate.controls[i], m_baseUnits);
    }
}

void CDialog::FocusFirstTabStop()
{
    for (CWnd* control = GetWindow(GW_CHILD); control != nullptr; control = control->GetNextWindow()) {
        const DWORD style = control->GetStyle();
        // Only a visible, enabled tab stop qualifies; if none does, the focus is left where it is.
        if ((style & WS_TABSTOP) != 0 && (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0) {
            control->SetFocus();
            return;
        }
    }
}

void CDialog::Teardown()
{
    // Timers are stopped first, so no tick arrives for a dialog whose window is gone.
    for (const auto& [id, source] : m_timers)
        source->Stop(this, id);
    m_timers.clear();
    QWidget* window = WndAccess::Widget(*this);
    // Detached before the delete, so the handle no longer points at a widget that is being
    // destroyed.
    WndAccess::Detach(*this);
    m_systemMenu.reset();
    m_template.reset();
    delete window;
}

void CDialog::EndDialog(int result)
{
    // Ignored outside a modal run, so neither the result nor m_ended changes.
    if (!m_running)
        return;
    m_result = result;
    m_ended = true;
    // The window is hidden at once; the loop exits with the result as its return code, and DoModal
    // returns m_result.
    if (QWidget* window = WndAccess::Widget(*this))
        window->hide();
    if (m_loop)
        m_loop->exit(result);
}

BOOL CDialog::DestroyWindow()
{
    // FALSE when there is no window, for example after an earlier teardown.
    if (!IsWindow())
        return FALSE;
    Teardown();
    return TRUE;
}

CWnd* CDialog::GetDlgItem(int id) const
{
    for (CWnd* control = GetWindow(GW_CHILD); control != nullptr; control = control->GetNextWindow()) {
        if (control->GetDlgCtrlID() == id)
            return control;
    }
    return nullptr;
}

void CDialog::SetDlgItemText(int id, std::wstring_view text)
{
    if (CWnd* control = GetDlgItem(id))
        control->SetWindowText(text);
}

std::wstring CDialog::GetDlgItemText(int id) const
{
    const CWnd* control = GetDlgItem(id);
    return control ? control->GetWindowText() : std::wstring{};
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (control == nullptr)
        return;
    if (QWidget* widget = WndAccess::Widget(*control))
        widget->setFocus(Qt::TabFocusReason);
}

void CDialog::MapDialogRect(CRect& rect) const
{
    rect = platform::ui::MapDialogRect(rect, m_baseUnits);
}

UINT_PTR CDialog::SetTimer(UINT_PTR id, std::chrono::milliseconds elapse)
{
    // Returns 0 without a window, or for id 0.
    if (!IsWindow() || id == 0)
        return 0;
    // Starting an id that is already running first stops it at the source where it was started.
    if (auto running = m_timers.find(id); running != m_timers.end()) {
        running->second->Stop(this, id);
        m_timers.erase(running);
    }
    platform::ui::TimerSource& source = platform::ui::CurrentTimerSource();
    // Intervals below 10 ms are raised to it, so 0 ms ticks every 10 ms. The callback holds this,
    // which is only valid because Teardown stops every recorded timer.
    if (!source.Start(this, id, std::max(elapse, kMinimumTimerInterval), [this, id] { TimerTick(id); }))
        return 0;
    // The source is recorded, so KillTimer and Teardown stop the timer where it runs even if the
    // current source changes later.
    m_timers.emplace(id, &source);
    return id;
}

BOOL CDialog::KillTimer(UINT_PTR id)
{
    auto running = m_timers.find(id);
    if (running == m_timers.end())
        return FALSE;
    running->second->Stop(this, id);
    m_timers.erase(running);
    return TRUE;
}

void CDialog::TimerTick(UINT_PTR id)
{
    // Ticks that come after EndDialog, before the window is gone, are not
    // delivered: the modal run is over.
    if (!m_ended)
        RunGuarded([&] { OnTimer(id); });
}

BOOL CDialog::EnableToolTips(BOOL enable)
{
    // Only records the flag; the call always reports success.
    m_toolTips = enable != FALSE;
    return TRUE;
}

CMenu* CDialog::GetSystemMenu(BOOL revert)
{
    if (!m_systemMenu)
        return nullptr;
    // Reverting replaces the menu with an empty one and returns null, as a revert does on the
    // platform.
    if (revert) {
        *m_systemMenu = CMenu{};
        return nullptr;
    }
    return m_systemMenu.get();
}

BOOL CDialog::OnInitDialog()
{
    return TRUE;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(int id, UINT notifyCode)
{
    // A mapped handler takes precedence over the default handling, so a mapping for IDOK or
    // IDCANCEL replaces OnOK or OnCancel. A copy is called because the handler may remap its own
    // key.
    if (auto mapped = m_commands.find({notifyCode, id}); mapped != m_commands.end()) {
        const std::function<void()> handler = mapped->second; // the map may change meanwhile
        handler();
        return TRUE;
    }
    if (notifyCode == BN_CLICKED && id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (notifyCode == BN_CLICKED && id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CDialog::OnTimer(UINT_PTR) {}

void CDialog::OnRButtonDblClk(UINT, CPoint) {}

BOOL CDialog::OnToolTipNeedText(TOOLTIPTEXT&)
{
    return FALSE;
}

void CDialog::OnSysCommand(UINT id, LPARAM)
{
    // The low four bits are ignored when the id is compared with SC_CLOSE.
    if ((id & 0xFFF0) != SC_CLOSE)
        return;
    // With a disabled Cancel button, closing from the frame does nothing. Otherwise it goes
    // through OnCommand, so a mapped IDCANCEL handler runs.
    if (const CWnd* cancel = GetDlgItem(IDCANCEL); cancel && !cancel->IsWindowEnabled())
        return;
    OnCommand(IDCANCEL, BN_CLICKED);
}

void CDialog::MapCommand(UINT notifyCode, int id, std::function<void()> handler)
{
    // A second mapping for the same notification and id replaces the first.
    m_commands.insert_or_assign({notifyCode, id}, std::move(handler));
}
