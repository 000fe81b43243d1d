#pragma once
// The window system connection for the program's main and for test programs.
//
// Without a display that can be opened (none named by DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM, or one named that does not answer),
// nothing is opened: dialogs then cannot be created (DoModal returns -1) and
// message boxes answer 0, instead of the toolkit ending the process.

#include <memory>
#include <string>

#include "platform/core/ErrorBox.h"

class QApplication;

namespace platform::ui {

class Application {
public:
    // argc and argv must outlive the object (main's own do). A platform the
    // toolkit itself cannot start (no plugin by the name QT_QPA_PLATFORM
    // gives, say) ends the process with 255 and one line on standard error,
    // "<programName>: no window can be created: ...", as main reports a
    // display that cannot be opened, rather than with the toolkit's abort.
    Application(int& argc, char** argv, std::string programName = "tallow");
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Whether windows can be created.
    bool IsReady() const;
    // When not ready because of the display: why, in one line.
    const std::string& Problem() const;

private:
    // Error boxes raised below the user interface (a file exception's
    // ReportError) are message boxes of this program while it runs.
    class ErrorBoxes final : public platform::ErrorBoxPresenter {
    public:
        void Show(std::wstring_view text) override;
    };

    std::unique_ptr<QApplication> m_app;
    std::string m_problem;
    ErrorBoxes m_errorBoxes;
    platform::ScopedErrorBoxPresenter m_errorBoxScope{m_errorBoxes};
};

// Whether the environment names a window system that can be opened.
bool HasDisplay();

} // namespace platform::ui
