#pragma once
// Dialog units: the template's measure, a quarter of the dialog font's
// average character width across and an eighth of its line height down, so
// a template keeps its proportions in whatever font its texts are drawn in.

#include <string_view>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// The average character width and the height of a line of a font, in
// pixels (BaseUnitsOf in ControlFactory.h measures them).
struct DialogBaseUnits {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const DialogBaseUnits&, const DialogBaseUnits&) = default;
};

// The text whose width, divided by its 52 letters and rounded, is the
// average character width (the way the platform has always measured it, not
// the font's own average-width field).
inline constexpr std::wstring_view kAverageWidthSample = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// From the sample's width and the height of a line: ascent + descent, or
// more where a line as a static draws it is taller.
DialogBaseUnits BaseUnitsFromMetrics(int sampleWidth, int charHeight);

// A template rectangle in pixels: each of x, y, width and height converted
// on its own (x * cx / 4, y * cy / 8, rounded), as templates are laid out.
CRect DialogUnitsToPixels(const DluRect& rect, DialogBaseUnits units);

// MapDialogRect: the edges of a rectangle in dialog units converted one by one.
CRect MapDialogRect(const CRect& rect, DialogBaseUnits units);

} // namespace platform::ui
