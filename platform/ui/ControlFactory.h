#pragma once
// Builds a template's controls (private to the UI layer).

#include <QFont>
#include <QWidget>
#include <memory>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Wnd.h"

class CDialog;

namespace platform::ui {

class DialogWindow;

// The control's widget inside `window`, placed from dialog units, in the
// template's font, wired to send its commands to `dialog`; and its handle.
std::unique_ptr<CWnd> CreateControl(CDialog& dialog, DialogWindow& window, const ControlTemplate& control,
                                    const QFont& font, DialogBaseUnits units);

// Places a control's widget from its template rectangle: a combo box is as
// high as Qt draws it in its font, a picture control keeps its picture's
// size once it has one.
void PlaceControl(QWidget& widget, const ControlTemplate& control, DialogBaseUnits units);

// The dialog units of a font as the controls draw in it (see DialogUnits.h).
DialogBaseUnits BaseUnitsOf(const QFont& font);

} // namespace platform::ui
