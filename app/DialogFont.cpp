#include "app/DialogFont.h"

#include "platform/ui/Dialog.h"

namespace {

CFont CreateDialogFont()
{
    CFont font;
    FontDescription description;
    if (GetIconTitleFont(description))
        font.CreateFontIndirect(description);
    return font;
}

} // namespace

CFont& GetDialogFont()
{
    // A creation that throws leaves the static uninitialised, so the next
    // call tries again.
    static CFont font = CreateDialogFont();
    return font;
}

void ApplyDialogFont(CDialog* dialog, const CFont& font)
{
    if (dialog == nullptr || font.IsNull())
        return;
    dialog->SetDialogFont(font);
}
