/*
 * Turns an MB_ type word into a MessageBoxRequest with its buttons, icon, default result and
 * caption, and hands it to whichever presenter is installed. AfxMessageBox therefore gets its
 * answer the same way from a real window or from a test's presenter.
 */
#include "platform/ui/MessageBox.h"

#include <cerrno>
#include <vector>

#include "platform/resources/Resources.h"
#include "platform/text/Text.h"

namespace platform::ui {
namespace {

MessageButtons ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return MessageButtons::OkCancel;
    case MB_YESNO:
        return MessageButtons::YesNo;
    case MB_YESNOCANCEL:
        return MessageButtons::YesNoCancel;
    default:
        // Any other button type, MB_OK included, becomes a single OK.
        return MessageButtons::Ok;
    }
}

std::vector<int> ResultsOf(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::OkCancel:
        return {IDOK, IDCANCEL};
    case MessageButtons::YesNo:
        return {IDYES, IDNO};
    case MessageButtons::YesNoCancel:
        return {IDYES, IDNO, IDCANCEL};
    case MessageButtons::Ok:
        break;
    }
    // Result ids in button order, so a default-button index selects from this list.
    return {IDOK};
}

MessageIcon IconOf(UINT type, MessageButtons buttons)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return MessageIcon::Stop;
    case MB_ICONQUESTION:
        return MessageIcon::Question;
    case MB_ICONEXCLAMATION:
        return MessageIcon::Exclamation;
    case MB_ICONASTERISK:
        return MessageIcon::Information;
    default:
        break;
    }
    const bool asks = buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel;
    // Only reached when the type names no icon.
    return asks ? MessageIcon::Question : MessageIcon::Exclamation;
}

} // namespace

MessagePresenter& CurrentMessagePresenter()
{
    MessagePresenter* installed = MessagePresenterSeat().Installed();
    // The seat is read on every call, so a presenter installed or removed later takes effect from
    // the next box.
    return installed ? *installed : WindowedMessagePresenter();
}

OverrideSeat<MessagePresenter>& MessagePresenterSeat()
{
    // A function-local static is built on first use, so its construction does not depend on the
    // order other units' statics are built in.
    static OverrideSeat<MessagePresenter> seat;
    return seat;
}

std::wstring ApplicationTitle()
{
    if (auto title = LoadString(AFX_IDS_APP_TITLE))
        return *title;
    // glibc's program name without its directory, used when the resources have no title string.
    return AnsiToWide(program_invocation_short_name);
}

MessageBoxRequest MakeMessageBoxRequest(std::wstring_view text, UINT type)
{
    MessageBoxRequest request;
    request.text = std::wstring(text);
    request.caption = ApplicationTitle();
    request.buttons = ButtonsOf(type);
    request.icon = IconOf(type, request.buttons);
    const std::vector<int> results = ResultsOf(request.buttons);
    // MB_DEFBUTTON2 gives index 1, so with MB_YESNO the default is IDNO. MB_DEFBUTTON3 on an
    // OK/Cancel box is out of range and falls back to IDOK.
    const std::size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    request.defaultButton = defaultIndex < results.size() ? results[defaultIndex] : results.front();
    return request;
}

} // namespace platform::ui

int AfxMessageBox(std::wstring_view text, UINT type)
{
    return platform::ui::CurrentMessagePresenter().Present(platform::ui::MakeMessageBoxRequest(text, type));
}

int AfxMessageBox(UINT idPrompt, UINT type)
{
    return AfxMessageBox(platform::LoadString(idPrompt).value_or(std::wstring{}), type);
}
