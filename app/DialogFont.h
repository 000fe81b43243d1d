#pragma once
// The font every dialog of the program is drawn in: the desktop's UI font
// (what the icon-title font is on Windows) instead of the template's face.

#include "platform/ui/Graphics.h"

class CDialog;

// The process-wide dialog font, created on the first call and kept until the
// process ends. Empty (no handle) when the desktop's font could not be read;
// every dialog then keeps its template font.
CFont& GetDialogFont();

// Gives `dialog` and its direct children `font`, and lays the dialog out
// again in that font's dialog units (CDialog::SetDialogFont), so that the
// texts have the room the template meant for them in the font they are
// drawn in. Grandchildren (the fields inside the address control) keep
// theirs. Does nothing for a null dialog or an empty font.
void ApplyDialogFont(CDialog* dialog, const CFont& font);
