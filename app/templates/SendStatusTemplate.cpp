#include "app/templates/SendStatusTemplate.h"

#include "platform/ui/WinUser.h"
#include "resources/ResourceIds.h"

using platform::ui::ControlClass;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;

platform::ui::DialogTemplate SendStatusDialogTemplate()
{
    DialogTemplate dialog;
    // Wider than described (227 and a text 180 across): the longest line,
    // "Don't turn off main power switch until finishing installation.",
    // takes up to 204 units in the faces a Linux desktop draws it in
    // (DejaVu Sans at 12 pixels), and wrapped it needs a sixth line the
    // text's five do not have. The text keeps its place and height, and
    // the right margin its 5 units.
    dialog.rect = {0, 0, 257, 49};
    // No WS_SYSMENU: the window has no Close button, so only the dialog
    // itself decides when it ends.
    dialog.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    dialog.caption = L"Tallow";
    dialog.fontFace = L"MS UI Gothic";
    dialog.pointSize = 9;

    ControlTemplate text;
    text.id = IDC_SENDSTATUS_TEXT;
    text.cls = ControlClass::Static;
    text.style = WS_CHILD | WS_VISIBLE | SS_LEFT;
    text.rect = {42, 8, 210, 40};

    ControlTemplate icon;
    icon.id = IDC_SENDSTATUS_ICON;
    icon.cls = ControlClass::Static;
    icon.style = WS_CHILD | WS_VISIBLE | SS_ICON;
    icon.rect = {5, 6, 20, 20};
    icon.imageId = ids::IDI_BUSY_FIRST;

    dialog.controls = {text, icon};
    return dialog;
}

void RegisterSendStatusTemplate()
{
    platform::ui::RegisterDialogTemplate(IDD_SENDSTATUS_DIALOG, platform::Language::Neutral, SendStatusDialogTemplate());
}
