#include "cli/Commands.h"

#include "cli/ImageDigest.h"
#include "cli/PortTypeHint.h"
#include "image/PufImage.h"
#include "platform/fs/TempFolder.h"
#include "platform/core/NetNames.h"
#include "platform/fs/DurableFile.h"
#include "platform/net/TcpConnection.h"
#include "platform/text/Text.h"
#include "ports/NetworkPort.h"
#include "ports/PortType.h"
#include "update/StatusReply.h"
#include "update/UpdateOutcome.h"
#include "update/UpdaterSetup.h"

#include <array>
#include <functional>
#include <span>
#include <cerrno>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

using Outcome = UpdateOutcome;

static_assert(Options::kDefaultSnmpTimeout == ScopedSnmpTimeout::kDefault, "tallowctl waits as the installer does");

struct NoObserver final : IInstallObserver {
    void OnProgress(const InstallProgress&) override {}
};

// Thrown from the socket wait hook when the user asked to stop: the port
// operation that waits fails, and the run ends as the request says.
struct StopRequest {};

// What a stalled wait was doing, in the user's words.
std::string_view StepOfPhase(InstallPhase phase)
{
    switch (phase) {
    case InstallPhase::EnteringUpdateMode:
        return "putting the printer into update mode";
    case InstallPhase::Pausing:
        return "pausing before sending";
    case InstallPhase::Sending:
        return "sending the firmware";
    case InstallPhase::Installing:
        return "waiting for the printer to install the firmware";
    }
    return "installing";
}

// What the printer said about itself; a value it did not report is absent.
struct Identity {
    std::optional<std::wstring> model;
    std::optional<int> version; // hundredths; -1 when VER was there but unreadable or missing
};

// What CheckPrinter read, judged by how far it got.
Identity IdentityFromCheck(const CUpdater& updater, CHECK_RESULT result)
{
    Identity identity;
    const bool readModel = result == CHECK_OK || result == CHECK_VERSION ||
                           (result == CHECK_WRONG_MODEL && !updater.PrinterModel().empty());
    if (readModel)
        identity.model = updater.PrinterModel();
    if (result == CHECK_OK || result == CHECK_VERSION)
        identity.version = updater.PrinterVersion();
    return identity;
}

Identity IdentityFromReply(const std::optional<CStatusReply>& reply)
{
    Identity identity;
    if (!reply)
        return identity;
    identity.model = reply->Lookup(L"MDL");
    identity.version = reply->GetVersion();
    return identity;
}

RunIdentity IdentityOf(const Identity& identity)
{
    RunIdentity reported;
    reported.model = identity.model;
    if (identity.version && *identity.version >= 0)
        reported.version = FormatVersion(*identity.version);
    return reported;
}

std::optional<std::string> CheckName(std::optional<CHECK_RESULT> result)
{
    if (!result)
        return std::nullopt;
    return std::string(CheckResultName(*result));
}

void WriteLine(std::ostream& stream, std::wstring_view text)
{
    stream << platform::WideToAnsi(text) << '\n';
}

// Everything one run found out, for the message, the lines and the JSON.
struct Run {
    explicit Run(const Options& given) : options(given) {}

    const Options& options;
    Outcome outcome = Outcome::Ok;
    std::optional<std::wstring> statusText;
    std::optional<CHECK_RESULT> printerCheck;
    std::optional<CHECK_RESULT> readyCheck;
    std::optional<CHECK_RESULT> lastPoll;
    Identity before;
    Identity after;
    DWORD bytesSent = 0;
    DWORD bytesTotal = 0;
    bool entryBegun = false;
    bool sendBegun = false;
    int polls = 0;
    std::chrono::milliseconds elapsed{0};
    // The step under way, for a stall report.
    std::string_view step;
    // The wait that ran out of the stall limit and failed the run.
    std::optional<platform::SocketStall> stall;
    // Why the port's last operation failed, when a system call was the
    // reason: said under the installer's message.
    std::optional<platform::SystemError> systemError;
    // check: the version this build would install (hundredths), from the image's header.
    std::optional<int> firmwareVersion;
    // The printer's reply to the last check (printer or readiness), for a hint.
    std::optional<CStatusReply> lastReply;
};

// check: whether the printer would take the image now, read from the reply
// CheckPrinter got by the rule CUpdater::CheckReady applies, so check asks
// the printer once, as before.
CHECK_RESULT ReadinessOfLastReply(const CUpdater& updater)
{
    if (!updater.LastReply())
        return CHECK_UNREADABLE;
    CStatusReply reply = *updater.LastReply();
    return JudgeReadiness(reply, updater.StatusFormat());
}

// Passes the session's reports on and keeps the step they are in; calls
// `sendBegins` once, as the image starts to go out.
class StepObserver final : public IInstallObserver {
public:
    StepObserver(IInstallObserver& next, Run& run, std::function<void()> sendBegins)
        : m_next(next), m_run(run), m_sendBegins(std::move(sendBegins))
    {
    }

    void OnProgress(const InstallProgress& progress) override
    {
        m_run.step = StepOfPhase(progress.phase);
        if (progress.phase == InstallPhase::Sending && m_sendBegins) {
            m_sendBegins();
            m_sendBegins = nullptr;
        }
        m_next.OnProgress(progress);
    }
    void OnFinished(InstallOutcome outcome) override { m_next.OnFinished(outcome); }
    bool CancelRequested() override { return m_next.CancelRequested(); }
    bool StopWatching() override { return m_next.StopWatching(); }

private:
    IInstallObserver& m_next;
    Run& m_run;
    std::function<void()> m_sendBegins;
};

// Stopped after the update-mode entry went out (or was on its way) but
// before any of the image: the printer now waits for firmware, and every
// later run fails against it (at once, or over USB only after minutes)
// until it is switched off and on.
bool StoppedAfterEntry(const Run& run)
{
    return run.outcome == Outcome::Cancelled && run.entryBegun && !run.sendBegun;
}

// The installer's own message for the outcome, in the user's language.
std::optional<std::wstring> MessageFor(const Run& run)
{
    if (run.outcome == Outcome::StoppedWatching)
        return L"tallowctl: stopped waiting for the printer. It may be installing the firmware: wait until its "
               L"panel shows that it has finished, and do not switch it off.";
    // The installer shows nothing for an abort, but its window's user sees
    // the printer's panel; a script's user is told what is left to do.
    if (StoppedAfterEntry(run))
        return L"tallowctl: stopped after the printer was put into update mode; none of the firmware was sent. "
               L"Switch the printer off and on before running tallowctl again: until then it waits for firmware "
               L"and every new run fails.";
    return OutcomeMessage(run.outcome, run.options.portType, run.before.model.value_or(L""),
                          run.before.version.value_or(-1));
}

std::optional<std::string> AddressText(const Options& options)
{
    if (IsUsbFamily(options.portType))
        return std::nullopt;
    return platform::sys::FormatIpv4(HostToNetworkAddress(options.hostAddress));
}

RunReport ReportOf(const Run& run)
{
    const UpdateOutcomeRow& row = RowOf(run.outcome);
    RunReport report;
    report.target = RunTarget{run.options.command, std::string(PortTypeText(run.options.portType)),
                              AddressText(run.options)};
    report.outcome = row.name;
    report.exitCode = static_cast<int>(row.toolExitCode);

    switch (run.options.command) {
    case Command::Status:
        report.facts = StatusFacts{run.statusText};
        break;
    case Command::Check: {
        CheckFacts facts;
        facts.printerCheck = CheckName(run.printerCheck);
        facts.readyCheck = CheckName(run.readyCheck);
        facts.printer = IdentityOf(run.before);
        if (run.firmwareVersion)
            facts.firmwareVersion = FormatVersion(*run.firmwareVersion);
        report.facts = std::move(facts);
        break;
    }
    case Command::Install: {
        InstallFacts facts;
        facts.printerCheck = CheckName(run.printerCheck);
        facts.readyCheck = CheckName(run.readyCheck);
        facts.lastPoll = CheckName(run.lastPoll);
        facts.before = IdentityOf(run.before);
        facts.after = IdentityOf(run.after);
        // Exit code 1 covers three different printers: one left alone, one
        // left waiting in update mode that must be switched off and on
        // before the next run, and one that got the image, may be
        // installing it and must not be switched off. A script reads which
        // one here.
        if (run.outcome == Outcome::StoppedWatching || (run.outcome == Outcome::Cancelled && run.sendBegun))
            facts.cancelled = "after_sending";
        else if (StoppedAfterEntry(run))
            facts.cancelled = "after_entry";
        else if (run.outcome == Outcome::Cancelled)
            facts.cancelled = "before_sending";
        facts.bytesSent = run.bytesSent;
        facts.bytesTotal = run.bytesTotal;
        facts.polls = run.polls;
        facts.maxPolls = CInstallSession::kMaxPolls;
        facts.elapsedMs = run.elapsed.count();
        report.facts = std::move(facts);
        break;
    }
    case Command::History:
    case Command::Discover:
        break;
    }
    if (run.systemError && row.toolExitCode == ExitCode::Failed)
        report.systemError = run.systemError->Message();
    if (run.stall) {
        report.stall = RunStall{
            std::string(run.step), std::string(run.stall->step),
            platform::sys::FormatIpv4(run.stall->address) + ":" + std::to_string(run.stall->port),
            std::chrono::duration_cast<std::chrono::seconds>(run.stall->limit).count()};
    }
    return report;
}

// The lines a person reads on standard output without --json.
void WriteLines(const Run& run, std::ostream& out)
{
    switch (run.options.command) {
    case Command::Status:
        if (run.statusText)
            WriteLine(out, *run.statusText);
        break;
    case Command::Check:
        if (run.printerCheck)
            out << "result: " << CheckResultName(*run.printerCheck) << '\n';
        if (run.before.model)
            WriteLine(out, L"model: " + *run.before.model);
        if (run.before.version)
            WriteLine(out, L"version: " + FormatVersion(*run.before.version));
        // Whether it would take the image now, and which version it would get.
        if (run.readyCheck)
            out << "ready: " << CheckResultName(*run.readyCheck) << '\n';
        if (run.firmwareVersion)
            WriteLine(out, L"firmware: " + FormatVersion(*run.firmwareVersion));
        break;
    case Command::Install:
    case Command::History:
    case Command::Discover:
        // The installer's message on standard error says it all.
        break;
    }
}

void RunStatus(Run& run, ToolContext& context)
{
    run.step = "reading the printer's status";
    std::unique_ptr<CPort> port = context.createPort(run.options.portType, run.options.hostAddress);
    std::wstring text;
    if (!port || !port->QueryStatus(text)) {
        run.outcome = Outcome::PrinterNotFound;
        if (port)
            run.systemError = port->LastSystemError();
        return;
    }
    run.statusText = std::move(text);
}

// Creates the port and runs CheckPrinter on a set-up driver; false when the
// run has its outcome already.
bool CheckPrinter(Run& run, ToolContext& context, CUpdater& updater)
{
    run.step = "checking the printer";
    std::unique_ptr<CPort> port = context.createPort(run.options.portType, run.options.hostAddress);
    const CHECK_RESULT result = updater.CheckPrinter(std::move(port));
    run.printerCheck = result;
    run.before = IdentityFromCheck(updater, result);
    run.outcome = OutcomeOfPrinterCheck(result, run.before.version.value_or(-1));
    if (port)
        run.systemError = port->LastSystemError();
    return run.outcome == Outcome::Ok;
}

void RunCheck(Run& run, ToolContext& context)
{
    CUpdater updater;
    run.outcome = OutcomeOfSetUp(SetUpUpdater(updater));
    if (run.outcome != Outcome::Ok)
        return;
    // The driver took the image only because its header names the target's
    // version: the header is read once, there.
    run.firmwareVersion = updater.Target()->m_nVersion;
    if (CheckPrinter(run, context, updater)) {
        run.readyCheck = ReadinessOfLastReply(updater);
        // check answers whether install would go on now: a printer that
        // would refuse the image ends the check as install would end at
        // its readiness check, so `check && install` never starts an
        // install that is bound to fail.
        run.outcome = OutcomeOfReadyCheck(*run.readyCheck);
    }
    run.lastReply = updater.LastReply();
}

void RunInstall(Run& run, ToolContext& context, IInstallObserver& observer)
{
    CUpdater updater;
    run.outcome = OutcomeOfSetUp(SetUpUpdater(updater));
    if (run.outcome != Outcome::Ok)
        return;
    run.bytesTotal = updater.Image()->m_nSize;
    if (observer.CancelRequested()) {
        run.outcome = Outcome::Cancelled;
        return;
    }
    if (!CheckPrinter(run, context, updater))
        return;
    if (observer.CancelRequested()) {
        run.outcome = Outcome::Cancelled;
        return;
    }

    run.step = "checking that the printer is ready";
    const CHECK_RESULT ready = updater.CheckReady();
    run.readyCheck = ready;
    run.lastReply = updater.LastReply();
    run.outcome = OutcomeOfReadyCheck(ready);
    run.systemError = updater.Port()->LastSystemError();
    if (run.outcome != Outcome::Ok)
        return;

    std::function<void()> record;
    if (context.history) {
        record = [&run, &updater, history = context.history] {
            HistoryStart start;
            start.portType = std::string(PortTypeText(run.options.portType));
            start.address = AddressText(run.options);
            start.model = run.before.model;
            if (run.before.version && *run.before.version >= 0)
                start.versionBefore = FormatVersion(*run.before.version);
            const CPufImage& image = *updater.Image();
            start.imageSha256 = ImageSha256Hex(std::span<const std::uint8_t>(image.m_pData.get(), image.m_nSize));
            history->Started(std::move(start));
        };
    }
    StepObserver steps(observer, run, std::move(record));
    CInstallSession session(updater, steps);
    run.outcome = OutcomeOfSession(session.Run());
    run.systemError = updater.Port()->LastSystemError();
    run.bytesSent = session.BytesSent();
    run.entryBegun = session.EntryBegun();
    run.sendBegun = session.SendBegun();
    run.polls = session.Polls();
    run.lastPoll = session.LastPollResult();
    if (run.polls > 0)
        run.after = IdentityFromReply(updater.LastReply());
}

} // namespace

void DeliverReport(const Options& options, const RunReport& report, ToolContext& context)
{
    const std::string json = WriteRunReport(report);
    // The file and the fleet's parent before standard output, whose reader
    // may be gone (a fleet's parent killed outright).
    if (options.resultFile) {
        if (platform::SystemResult<void> written = platform::WriteFileDurably(*options.resultFile, json + '\n');
            !written) {
            context.err << "tallowctl: " << written.Error().Message() << "; the result is not kept there\n";
        } else {
            context.resultFileWritten = true;
        }
    }
    if (context.channel)
        context.channel->Report(report);
    if (options.json)
        context.out << json << '\n';
}

std::string_view CheckResultName(CHECK_RESULT result)
{
    static constexpr std::array<std::string_view, 7> kNames{
        "CHECK_OK",      "CHECK_UNREADABLE", "CHECK_NO_REPLY", "CHECK_WRONG_MODEL",
        "CHECK_VERSION", "CHECK_NOT_READY",  "CHECK_IPL_MODE",
    };
    const int index = static_cast<int>(result);
    if (index < 0 || index >= static_cast<int>(kNames.size()))
        return "CHECK_?";
    return kNames[static_cast<std::size_t>(index)];
}

ExitCode RunCommand(const Options& options, ToolContext& context)
{
    NoObserver silent;
    IInstallObserver& observer = context.observer ? *context.observer : silent;
    Run run(options);
    const platform::Clock::TimePoint start = platform::CurrentClock().Now();
    {
        platform::ScopedSocketStallLimit stallLimit(options.stallTimeout);
        ScopedSnmpTimeout snmpTimeout(options.snmpTimeout);
        // A request to stop ends the socket wait under way at its next
        // slice instead of after the printer's answer, which may never come.
        platform::ScopedSocketWaitHook stopHook([&observer] {
            if (observer.CancelRequested() || observer.StopWatching())
                throw StopRequest{};
        });
        switch (options.command) {
        case Command::Status:
            RunStatus(run, context);
            break;
        case Command::Check:
            RunCheck(run, context);
            break;
        case Command::Install:
            RunInstall(run, context, observer);
            break;
        case Command::History:
        case Command::Discover:
            // Not a printer's run: main runs these itself.
            break;
        }
        // A request or a stall may be what failed the run; a run that got
        // its answer keeps it.
        const bool failed = RowOf(run.outcome).toolExitCode == ExitCode::Failed;
        if ((failed || run.outcome == Outcome::Cancelled) && observer.StopWatching())
            run.outcome = Outcome::StoppedWatching;
        else if (failed && observer.CancelRequested())
            run.outcome = Outcome::Cancelled;
        else if (failed)
            run.stall = stallLimit.Stall();
    }
    run.elapsed = platform::CurrentClock().Now() - start;

    if (std::optional<std::wstring> message = MessageFor(run))
        WriteLine(context.err, *message);
    if (run.systemError && RowOf(run.outcome).toolExitCode == ExitCode::Failed) {
        context.err << "tallowctl: " << run.systemError->Message() << '\n';
        // An agent slower than the installer's 200 ms is not a missing
        // printer; unattended, the user can afford to wait for it.
        if (run.systemError->Call() == kSnmpGetCall && run.systemError->Code() == ETIMEDOUT) {
            context.err << "tallowctl: hint: the printer's SNMP agent did not answer within "
                        << options.snmpTimeout.count()
                        << " ms; one that answers slowly needs a longer --snmp-timeout MS\n";
        }
        // The folder comes from the environment, so the user can name one
        // that works (a read-only /tmp, a name another user took).
        if (run.systemError->Message().starts_with(platform::kTempFolderContext)) {
            context.err << "tallowctl: hint: the controller library is copied to a private folder first; set "
                           "XDG_RUNTIME_DIR to a folder of your own that can be written (mode 0700)\n";
        }
    }
    // A failed run (a printer not ready included) may have read a printer
    // of another port type.
    if (RowOf(run.outcome).toolExitCode == ExitCode::Failed) {
        if (std::optional<std::string_view> fits = PortTypeTheReplyFits(options.portType, run.lastReply))
            context.err << "tallowctl: hint: the printer answers like port type " << *fits << '\n';
    }
    if (run.stall) {
        context.err << "tallowctl: no progress for "
                    << std::chrono::duration_cast<std::chrono::seconds>(run.stall->limit).count() << " s while "
                    << run.step << " (" << run.stall->step << ", "
                    << platform::sys::FormatIpv4(run.stall->address) << ":" << run.stall->port << ")\n";
    }
    const RunReport report = ReportOf(run);
    if (context.history) {
        const auto* facts = std::get_if<InstallFacts>(&report.facts);
        context.history->Ended(facts ? facts->after.version : std::nullopt, report.outcome, report.exitCode);
    }
    DeliverReport(options, report, context);
    if (!options.json)
        WriteLines(run, context.out);
    context.out.flush();
    return RowOf(run.outcome).toolExitCode;
}
