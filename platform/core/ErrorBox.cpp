#include "platform/core/ErrorBox.h"

#include <cstdio>

#include "platform/text/Text.h"

namespace platform {
namespace {

ErrorBoxPresenter* g_presenter = nullptr;

} // namespace

void ShowErrorBox(std::wstring_view text) noexcept
{
    try {
        if (g_presenter != nullptr) {
            g_presenter->Show(text);
            return;
        }
        const std::string line = WideToAnsi(text) + "\n";
        std::fputs(line.c_str(), stderr);
    } catch (...) {
        // Out of memory while reporting: nothing more can be said safely.
    }
}

ScopedErrorBoxPresenter::ScopedErrorBoxPresenter(ErrorBoxPresenter& presenter) : m_previous(g_presenter)
{
    g_presenter = &presenter;
}

ScopedErrorBoxPresenter::~ScopedErrorBoxPresenter()
{
    g_presenter = m_previous;
}

} // namespace platform
