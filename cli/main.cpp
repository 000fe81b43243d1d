// tallowctl: the installer's update engine without its window. main wires
// the pieces: the command line, the build's own port type, Ctrl-C, the
// terminal's progress line and the commands.

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/DiscoverCommand.h"
#include "cli/FleetReport.h"
#include "cli/FleetRunner.h"
#include "cli/History.h"
#include "cli/HistoryCommand.h"
#include "cli/Interrupt.h"
#include "cli/ReportChannel.h"
#include "cli/RunReport.h"
#include "cli/TerminalProgress.h"
#include "cli/Version.h"
#include "platform/core/NetNames.h"
#include "platform/fs/DurableFile.h"
#include "platform/fs/StandardOutput.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/BrokenPipes.h"
#include "platform/process/Terminal.h"
#include "platform/resources/Resources.h"
#include "platform/text/Text.h"
#include "ports/PortFactory.h"
#include "ports/PortType.h"
#include "resources/ResourceIds.h"
#include "update/PrinterLock.h"
#include "update/UpdateOutcome.h"
#include "update/UpdaterSetup.h"

#include <charconv>
#include <clocale>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef TALLOW_TEST_SEAMS
#include "platform/process/Environment.h"
#include "platform/sync/ObjectNames.h"
#endif

namespace {

#ifdef TALLOW_TEST_SEAMS
// TALLOW_TEST_CLOCK_RATE=N (2 to 1000): the install's fixed waits pass N
// times as fast. The fault matrix runs the printers that never end their
// installation through the 36 polls this way; socket and device waits, and
// the stall limit, stay real.
std::optional<int> TestClockRate()
{
    const std::optional<std::string> text = platform::GetEnvironmentVariable("TALLOW_TEST_CLOCK_RATE");
    int rate = 0;
    if (!text || std::from_chars(text->data(), text->data() + text->size(), rate).ec != std::errc() || rate < 2 ||
        rate > 1000)
        return std::nullopt;
    return rate;
}
#endif

class ConsoleObserver final : public IInstallObserver {
public:
    ConsoleObserver(InterruptRequests& interrupts, CTerminalProgress* terminal, bool progressLines,
                    ReportChannel* channel)
        : m_interrupts(interrupts), m_terminal(terminal), m_progressLines(progressLines), m_channel(channel)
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
        if (m_progressLines)
            std::cerr << "progress: " << DescribeStep(progress) << std::endl;
        if (m_channel)
            m_channel->Progress(DescribeStep(progress));
    }

    void OnFinished(InstallOutcome) override
    {
        if (m_terminal)
            m_terminal->Finish();
    }

    bool CancelRequested() override { return m_interrupts.Requested(); }
    bool StopWatching() override { return m_interrupts.StopRequested(); }

private:
    InterruptRequests& m_interrupts;
    CTerminalProgress* m_terminal;
    bool m_progressLines;
    ReportChannel* m_channel;
};

int Refuse(const ParsedArguments& parsed, std::ostream& out, bool usage = true)
{
    if (parsed.portRefused) {
        if (std::optional<std::wstring> message = platform::LoadString(ids::IDS_ILLEGAL_PARAMETER))
            std::cerr << platform::WideToAnsi(*message) << '\n';
    }
    std::cerr << "tallowctl: " << parsed.error << '\n';
    // The reason is what the user needs; the whole help page would bury it.
    if (usage)
        std::cerr << kUsageHint;
    RunReport report;
    report.outcome = RowOf(UpdateOutcome::BadArguments).name;
    report.exitCode = static_cast<int>(RowOf(UpdateOutcome::BadArguments).toolExitCode);
    report.error = parsed.error;
    if (parsed.options.reportFd)
        ReportChannel(*parsed.options.reportFd).Report(report);
    if (parsed.options.json)
        out << WriteRunReport(report) << '\n';
    return static_cast<int>(ExitCode::BadArguments);
}

int RunFleetOf(const ParsedArguments& parsed, std::ostream& out)
{
    const Inventory fleet = FleetPrinters(parsed.options);
    if (fleet.error) {
        // A wrong line is the user's to fix before any printer is touched.
        ParsedArguments refused = parsed;
        refused.error = *fleet.error;
        return Refuse(refused, out, false);
    }
    const platform::SystemResult<std::string> self = platform::SelfExecutable();
    if (!self) {
        std::cerr << "tallowctl: " << self.Error().Message() << '\n';
        return static_cast<int>(ExitCode::Failed);
    }
    FleetContext context{out, std::cerr, *self, platform::StandardErrorIsTerminal()};
    return static_cast<int>(RunFleet(parsed.options, fleet.printers, context));
}

// Another run is updating the printer: said, and the run failed, with its
// one JSON object.
int Busy(const Options& options, ToolContext& context)
{
    std::cerr << "tallowctl: another update is running on "
              << PrinterDescription(options.portType, options.hostAddress) << '\n';
    RunReport report;
    report.target = RunTarget{options.command, std::string(PortTypeText(options.portType)), std::nullopt};
    if (!IsUsbFamily(options.portType))
        report.target->address = platform::sys::FormatIpv4(HostToNetworkAddress(options.hostAddress));
    report.outcome = "printer_busy";
    report.exitCode = static_cast<int>(ExitCode::Failed);
    DeliverReport(options, report, context);
    return static_cast<int>(ExitCode::Failed);
}

// The sweep ends at Ctrl-C and lists what it found.
int Discover(const Options& options, std::ostream& out)
{
    const std::unique_ptr<CTargetModel> target = LoadTargetModel();
    if (!target) {
        std::cerr << "tallowctl: this build's configuration (model names, firmware version) is missing\n";
        return static_cast<int>(ExitCode::ImageUnusable);
    }
    InterruptRequests interrupts(kDiscoverStoppingNote);
    DiscoverContext context{out, std::cerr, *target, GetProductPortType(),
                            [&interrupts] { return interrupts.Requested(); }};
    return static_cast<int>(RunDiscover(options, context));
}

// Everything but the check that the result reached standard output;
// `resultKept` says whether it reached the result file.
int Run(const std::vector<std::string>& args, std::ostream& out, bool& resultKept)
{
    const ParsedArguments parsed = ParseArguments(args, GetProductPortType());
    if (parsed.kind == ParsedArguments::Kind::Help) {
        out << UsageText();
        return static_cast<int>(ExitCode::Success);
    }
    if (parsed.kind == ParsedArguments::Kind::Version) {
        out << VersionText();
        return static_cast<int>(ExitCode::Success);
    }
    if (parsed.kind == ParsedArguments::Kind::Error)
        return Refuse(parsed, out);
    if (parsed.options.command == Command::History)
        return static_cast<int>(RunHistory(parsed.options, HistoryFile(platform::UserStateFolder()), out, std::cerr));
    if (parsed.options.command == Command::Discover)
        return Discover(parsed.options, out);
    if (parsed.options.Fleet())
        return RunFleetOf(parsed, out);

    // A fleet's printer run: its parent listens here.
    std::optional<ReportChannel> channel;
    if (parsed.options.reportFd)
        channel.emplace(*parsed.options.reportFd);

    // Held until the run ends: no second run updates this printer meanwhile.
    std::optional<platform::NamedMutex> printerLock;
    if (parsed.options.command == Command::Install) {
        platform::SystemResult<platform::NamedMutex> lock =
            LockPrinter(parsed.options.portType, parsed.options.hostAddress);
        if (!lock) {
            std::cerr << "tallowctl: " << lock.Error().Message() << '\n';
            return static_cast<int>(ExitCode::Failed);
        }
        if (lock->AlreadyExists()) {
            ToolContext context{out, std::cerr};
            context.channel = channel ? &*channel : nullptr;
            const int busy = Busy(parsed.options, context);
            resultKept = context.resultFileWritten;
            return busy;
        }
        printerLock.emplace(std::move(*lock));
    }

    // Ctrl-C, SIGTERM and SIGHUP are requests in every command: each is
    // answered on standard error at once, ends the wait under way, and the
    // run still ends with its outcome (and its one JSON object).
    InterruptRequests interrupts;
    InterruptibleClock clock(interrupts);
#ifdef TALLOW_TEST_SEAMS
    std::optional<platform::FastClock> fastClock;
    if (const std::optional<int> rate = TestClockRate())
        fastClock.emplace(clock, *rate);
    platform::ScopedClock scopedClock(fastClock ? static_cast<platform::Clock&>(*fastClock) : clock);
#else
    platform::ScopedClock scopedClock(clock);
#endif
    std::optional<CTerminalProgress> terminal;
    if (parsed.options.command == Command::Install && !parsed.options.progressLines &&
        platform::StandardErrorIsTerminal())
        terminal.emplace(std::cerr, PortTypeOf(parsed.options.portType).entryHoldsConnection);
    // The clock on the line goes on while the install waits in one call.
    std::jthread ticker;
    if (terminal) {
        ticker = std::jthread([&terminal](std::stop_token stop) {
            constexpr std::chrono::milliseconds kTick{250};
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(kTick);
                terminal->Tick();
            }
        });
    }
    ConsoleObserver observer(interrupts, terminal ? &*terminal : nullptr, parsed.options.progressLines,
                             channel ? &*channel : nullptr);
    ToolContext context{out, std::cerr};
    context.observer = &observer;
    InstallHistory history(HistoryFile(platform::UserStateFolder()), std::cerr);
    context.history = &history;
    context.channel = channel ? &*channel : nullptr;
    int exitCode = static_cast<int>(ExitCode::Failed);
    try {
        exitCode = static_cast<int>(RunCommand(parsed.options, context));
        resultKept = context.resultFileWritten;
    } catch (const std::exception& e) {
        // What the window shows in an error box (the controller library's
        // file that cannot be deleted): said, and the run failed.
        if (terminal)
            terminal->Finish();
        std::cerr << "tallowctl: " << e.what() << '\n';
    }
    if (ticker.joinable()) {
        ticker.request_stop();
        ticker.join();
    }
    return exitCode;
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
    // A fleet's printer run outlives a parent that was killed, and its
    // pipes with it; the printer it holds in update mode must still be
    // finished.
    platform::IgnoreBrokenPipes();
#ifdef TALLOW_TEST_SEAMS
    // TALLOW_TEST_RUN_TAG: the test run's own machine-wide object names, so
    // that the printer locks and the controller library's mutex are not
    // another run's.
    if (const std::optional<std::string> tag = platform::GetEnvironmentVariable(platform::kRunTagVariable))
        (void)platform::SetMachineWideRunTag(*tag);
#endif

    // The result is what standard output is for: with nowhere to write it,
    // no printer is touched.
    if (platform::SystemResult<void> open = platform::StandardOutput::CheckOpen(); !open) {
        std::cerr << "tallowctl: standard output: " << open.Error().Message()
                  << "; nothing was done, since the result could not be written\n";
        return static_cast<int>(ExitCode::ResultNotWritten);
    }
    platform::StandardOutput output;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    bool resultKept = false;
    const int exitCode = Run(args, output.Stream(), resultKept);
    if (const std::optional<platform::SystemError>& lost = output.Flush()) {
        std::cerr << "tallowctl: standard output: " << lost->Message()
                  << (resultKept ? "; the result is only in the result file" : "; the result is lost")
                  << " (exit code " << exitCode << ")\n";
        return static_cast<int>(ExitCode::ResultNotWritten);
    }
    return exitCode;
}
