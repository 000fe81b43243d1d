// tallowctl: the installer's update engine without its window. main wires
// the pieces: the command line, the build's own port type, Ctrl-C, the
// terminal's progress line and the commands.

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/TerminalProgress.h"
#include "platform/process/Environment.h"
#include "platform/process/Interrupt.h"
#include "platform/resources/Resources.h"
#include "platform/text/Text.h"
#include "ports/PortType.h"
#include "resources/ResourceIds.h"

#include <clocale>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

class ConsoleObserver final : public IInstallObserver {
public:
    ConsoleObserver(platform::InterruptRequests& interrupts, CTerminalProgress* terminal)
        : m_interrupts(interrupts), m_terminal(terminal)
    {
    }

    void OnProgress(const InstallProgress& progress) override
    {
        if (progress.phase == InstallPhase::Sending && progress.bytesSent == 0) {
            m_interrupts.Commit("\ntallowctl: the firmware is on its way to the printer; waiting for it to be "
                                "installed. Ctrl-C again stops waiting (the printer goes on installing).");
        }
        if (m_terminal)
            m_terminal->Show(progress);
    }

    void OnFinished(InstallOutcome) override
    {
        if (m_terminal)
            m_terminal->Finish();
    }

    bool CancelRequested() override { return m_interrupts.Requested(); }
    bool StopWatching() override { return m_interrupts.StopRequested(); }

private:
    platform::InterruptRequests& m_interrupts;
    CTerminalProgress* m_terminal;
};

int Refuse(const ParsedArguments& parsed)
{
    if (parsed.portRefused) {
        if (std::optional<std::wstring> message = platform::LoadString(ids::IDS_ILLEGAL_PARAMETER))
            std::cerr << platform::WideToAnsi(*message) << '\n';
    }
    std::cerr << "tallowctl: " << parsed.error << "\n\n" << kUsage;
    if (parsed.options.json) {
        JsonObject json;
        json.Text("outcome", "bad_arguments");
        json.Number("exit_code", static_cast<int>(ExitCode::BadArguments));
        json.Text("error", parsed.error);
        std::cout << json.Str() << '\n';
    }
    return static_cast<int>(ExitCode::BadArguments);
}

} // namespace

int main(int argc, char** argv)
{
    // The messages and the printer's text go out in the user's encoding. A
    // locale that is named but not installed would leave plain ASCII, and
    // every Japanese message would come out as question marks; UTF-8 is
    // what such a user's terminal almost surely speaks.
    if (!std::setlocale(LC_ALL, ""))
        std::setlocale(LC_CTYPE, "C.UTF-8");

    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedArguments parsed = ParseArguments(args, GetProductPortType());
    if (parsed.kind == ParsedArguments::Kind::Help) {
        std::cout << kUsage;
        return static_cast<int>(ExitCode::Success);
    }
    if (parsed.kind == ParsedArguments::Kind::Error)
        return Refuse(parsed);

    // Ctrl-C, SIGTERM and SIGHUP are requests in every command: each is
    // answered on standard error at once, ends the wait under way, and the
    // run still ends with its outcome (and its one JSON object).
    platform::InterruptRequests interrupts;
    platform::InterruptibleClock clock(interrupts);
    platform::ScopedClock scopedClock(clock);
    std::optional<CTerminalProgress> terminal;
    if (parsed.options.command == Command::Install && platform::StandardErrorIsTerminal())
        terminal.emplace(std::cerr);
    ConsoleObserver observer(interrupts, terminal ? &*terminal : nullptr);
    ToolContext context{std::cout, std::cerr};
    context.observer = &observer;
    try {
        return static_cast<int>(RunCommand(parsed.options, context));
    } catch (const std::exception& e) {
        // What the window shows in an error box (the controller library's
        // file that cannot be deleted): said, and the run failed.
        std::cerr << "tallowctl: " << e.what() << '\n';
        return static_cast<int>(ExitCode::Failed);
    }
}
