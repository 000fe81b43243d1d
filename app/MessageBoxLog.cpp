/*
 * Answers a message-box request without showing a window. It writes one line naming the icon,
 * buttons, default and the quoted caption and text to the stream, then returns the default button.
 * Requested says whether the environment asks for this.
 */
#include "app/MessageBoxLog.h"

#include <cstdlib>
#include <string>

#include "platform/process/Environment.h"
#include "platform/text/JsonWriter.h"
#include "platform/text/Unicode.h"

namespace {

using platform::ui::MessageButtons;
using platform::ui::MessageIcon;

// Any value outside the listed icons logs as "none".
const char* IconName(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Stop:
        return "stop";
    case MessageIcon::Question:
        return "question";
    case MessageIcon::Exclamation:
        return "exclamation";
    case MessageIcon::Information:
        return "information";
    case MessageIcon::None:
        break;
    }
    return "none";
}

// Ok and any unlisted value log as "ok".
const char* ButtonsName(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::OkCancel:
        return "okcancel";
    case MessageButtons::YesNo:
        return "yesno";
    case MessageButtons::YesNoCancel:
        return "yesnocancel";
    case MessageButtons::Ok:
        break;
    }
    return "ok";
}

// Any id other than these four, 0 included, logs as "none".
const char* ResultName(int result)
{
    switch (result) {
    case IDOK:
        return "ok";
    case IDCANCEL:
        return "cancel";
    case IDYES:
        return "yes";
    case IDNO:
        return "no";
    default:
        return "none";
    }
}

// Read by people and by tests: the text stays readable in its own script.
std::string Quoted(std::wstring_view text)
{
    return platform::JsonQuoteUtf8(platform::WideToUtf8(text));
}

} // namespace

int CMessageBoxLog::Present(const platform::ui::MessageBoxRequest& request)
{
    m_out << "tallow: message box: icon=" << IconName(request.icon) << " buttons=" << ButtonsName(request.buttons)
          << " default=" << ResultName(request.defaultButton) << " caption=" << Quoted(request.caption)
          << " text=" << Quoted(request.text) << std::endl;
    // The caller proceeds as if the user had pressed the default button, whatever its value.
    return request.defaultButton;
}

bool CMessageBoxLog::Requested()
{
    // Read on every call, so the variable's current state decides.
    return platform::EnvironmentFlagSet(kMessageBoxLogVariable);
}
