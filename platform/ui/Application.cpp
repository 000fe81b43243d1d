#include "platform/ui/Application.h"

#include <QApplication>
#include <cstdlib>

#include "platform/ui/DisplayProbe.h"
#include "platform/ui/MessageBox.h"

namespace platform::ui {

bool HasDisplay()
{
    return ChooseDisplay().usable;
}

Application::Application(int& argc, char** argv)
{
    if (QCoreApplication::instance() != nullptr)
        return;
    const DisplayChoice display = ChooseDisplay();
    if (!display.usable) {
        m_problem = display.problem;
        return;
    }
    // Only this process's own choice is changed: the toolkit reads it from
    // the environment, and the installer starts no other program.
    if (display.platform)
        ::setenv("QT_QPA_PLATFORM", display.platform->c_str(), 1);
    m_app = std::make_unique<QApplication>(argc, argv);
    // The program's dialogs run their own modal loops; closing the last
    // window must not end a loop that nobody started.
    QApplication::setQuitOnLastWindowClosed(false);
}

Application::~Application() = default;

void Application::ErrorBoxes::Show(std::wstring_view text)
{
    // The framework's ReportError: MB_OK alone, which gives the exclamation
    // icon.
    AfxMessageBox(text, MB_OK);
}

bool Application::IsReady() const
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

const std::string& Application::Problem() const
{
    return m_problem;
}

} // namespace platform::ui
