#pragma once
// The framework's standard error box, for code below the user interface.
//
// A file error met while the port writes its library is shown to the user
// at once, as the framework's exceptions report themselves. The port knows
// nothing of windows, so the box goes through a presenter that the program
// with windows installs (platform/ui's Application); a program without
// windows (tallowctl) gets the text on standard error instead.

#include <string_view>

#include "platform/core/ScopedOverride.h"

namespace platform {

class ErrorBoxPresenter {
public:
    virtual ~ErrorBoxPresenter() = default;
    // One box with the text and an OK button; returns once it is answered.
    virtual void Show(std::wstring_view text) = 0;
};

// Through the presenter in force; never throws.
void ShowErrorBox(std::wstring_view text) noexcept;

// The presenter a program with windows installs for its life.
OverrideSeat<ErrorBoxPresenter>& ErrorBoxSeat();
using ScopedErrorBoxPresenter = ScopedOverride<&ErrorBoxSeat>;

} // namespace platform
