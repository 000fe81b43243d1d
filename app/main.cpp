// The installer program. main stands in for the framework's start-up: it
// opens the window system, keeps the windows painted while sockets block,
// and runs the one application object.
//
// Built twice: as the programs users run, and with TALLOW_TEST_SEAMS for
// the tests and the start-up benchmark only (bin/test-seams/). Only that
// second build reads the variables below; a stray variable in a user's
// environment changes nothing the installer does or reports.

#include <clocale>
#include <iostream>
#include <optional>

#include "app/CommandLine.h"
#include "app/TallowApp.h"
#include "platform/process/Environment.h"
#include "platform/ui/Application.h"
#include "platform/ui/SocketRepaintHook.h"

#ifdef TALLOW_TEST_SEAMS
#include <cstdlib>

#include "app/MessageBoxLog.h"
#include "platform/sync/ObjectNames.h"
#include "platform/ui/Dialog.h"
#endif

namespace {

CTallowApp theApp;

// DoModal's result when the window cannot be created, passed on as the
// exit code (255).
constexpr int kWindowNotCreated = -1;

#ifdef TALLOW_TEST_SEAMS
bool Set(const char* name)
{
    return platform::EnvironmentFlagSet(name);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    // The command line and the messages are in the user's terms.
    if (!std::setlocale(LC_ALL, ""))
        std::setlocale(LC_CTYPE, "C.UTF-8");
    // Taken before the toolkit sees argv: it removes the options it knows
    // (-reverse, -style ...), which the installer's grammar must still see.
    theApp.SetArguments(WideArguments(argc, argv));

    platform::ui::Application application(argc, argv);
    auto repaintHook = platform::ui::InstallSocketRepaintHook();

#ifdef TALLOW_TEST_SEAMS
    // TALLOW_MESSAGEBOX_LOG: every message box is written to standard error
    // and answered with its default button. TALLOW_EXIT_AFTER_FIRST_PAGE:
    // the process ends with 0 once its first page is painted.
    std::optional<CMessageBoxLog> boxLog;
    std::optional<platform::ui::ScopedMessagePresenter> boxLogScope;
    if (CMessageBoxLog::Requested()) {
        boxLog.emplace(std::cerr);
        boxLogScope.emplace(*boxLog);
    }
    if (Set("TALLOW_EXIT_AFTER_FIRST_PAGE"))
        platform::ui::EndProcessAfterFirstPaint();
    // TALLOW_TEST_RUN_TAG: the test run's own machine-wide object names, so
    // that the printer locks and the controller library's mutex are not
    // another run's.
    if (const std::optional<std::string> tag = platform::GetEnvironmentVariable(platform::kRunTagVariable))
        (void)platform::SetMachineWideRunTag(*tag);
#endif

    theApp.InitInstance();
    const int exitCode = theApp.ExitInstance();
    // The window could not be created: the one case the exit code alone
    // leaves a technician without a clue.
    if (exitCode == kWindowNotCreated && !application.IsReady())
        std::cerr << "tallow: no window can be created: " << application.Problem() << std::endl;
    return exitCode;
}
