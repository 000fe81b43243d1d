#include "platform/core/ErrorBox.h"

#include <cstdio>

#include "platform/text/Text.h"

namespace platform {

void ShowErrorBox(std::wstring_view text) noexcept
{
    try {
        if (ErrorBoxPresenter* presenter = ErrorBoxSeat().Installed()) {
            presenter->Show(text);
            return;
        }
        const std::string line = WideToAnsi(text) + "\n";
        std::fputs(line.c_str(), stderr);
    } catch (...) {
        // Out of memory while reporting: nothing more can be said safely.
    }
}

OverrideSeat<ErrorBoxPresenter>& ErrorBoxSeat()
{
    static OverrideSeat<ErrorBoxPresenter> seat;
    return seat;
}

} // namespace platform
