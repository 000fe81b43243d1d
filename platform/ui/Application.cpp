#include "platform/ui/Application.h"

#include <QApplication>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/ui/DisplayProbe.h"
#include "platform/ui/MessageBox.h"

namespace platform::ui {
namespace {

// Read by the message handler, which the toolkit calls without a context
// of ours; set only while the toolkit starts.
std::string g_programName;
QtMessageHandler g_previousHandler = nullptr;

// The toolkit ends the process (qFatal, then abort) when no platform it was
// asked for starts; its warnings before that name the plugin it looked
// for. Both are one line of ours instead, ending as no display does.
void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        // The plugin warnings say what the fatal message then repeats at
        // length; the line below says it once.
        if (std::string_view(context.category != nullptr ? context.category : "") != "qt.qpa.plugin" &&
            g_previousHandler != nullptr)
            g_previousHandler(type, context, message);
        return;
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::fprintf(stderr, "%s: no window can be created: the toolkit cannot start the platform '%s'\n",
                 g_programName.c_str(), platform != nullptr ? platform : "");
    std::fflush(stderr);
    std::_Exit(255);
}

} // namespace

bool HasDisplay()
{
    return ChooseDisplay().usable;
}

Application::Application(int& argc, char** argv, std::string programName)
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
    g_programName = std::move(programName);
    g_previousHandler = qInstallMessageHandler(StartupMessages);
    m_app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previousHandler);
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
