#include "cli/Commands.h"

#include "cli/Json.h"
#include "cli/PortTypeHint.h"
#include "cli/StatusTap.h"
#include "image/PufImage.h"
#include "platform/core/System.h"
#include "platform/net/TcpConnection.h"
#include "platform/resources/Resources.h"
#include "platform/text/Crt.h"
#include "platform/text/Format.h"
#include "platform/text/Text.h"
#include "ports/PortType.h"
#include "resources/ResourceIds.h"
#include "update/StatusReply.h"
#include "update/UpdaterSetup.h"

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

// How a run ended, before it is told to the user and to the caller.
enum class Outcome {
    Ok,
    Installed,
    Cancelled,
    StoppedWatching,
    PrinterNotFound,
    WrongModel,
    VersionUnreadable,
    UpToDate,
    NotReady,
    SendFailed,
    InstallFailed,
    TimedOut,
    ConfigurationMissing,
    ImageUnusable,
};

struct OutcomeRow {
    Outcome outcome;
    std::string_view name; // the JSON "outcome"
    ExitCode exitCode;
};

constexpr std::array<OutcomeRow, 14> kOutcomes{{
    {Outcome::Ok, "ok", ExitCode::Success},
    {Outcome::Installed, "installed", ExitCode::Success},
    {Outcome::Cancelled, "cancelled", ExitCode::Cancelled},
    // Stopped by the user once the image was out: the installer's hidden
    // abort ends with 1 too, but the printer may be installing.
    {Outcome::StoppedWatching, "stopped_watching", ExitCode::Cancelled},
    {Outcome::PrinterNotFound, "printer_not_found", ExitCode::Failed},
    {Outcome::WrongModel, "wrong_model", ExitCode::Failed},
    // The installer answers a missing version as it answers an up-to-date
    // printer (message 164 with "---"), but for a script nothing says the
    // printer is up to date, so it is a failure to identify the printer.
    {Outcome::VersionUnreadable, "version_unreadable", ExitCode::Failed},
    {Outcome::UpToDate, "up_to_date", ExitCode::NothingToInstall},
    {Outcome::NotReady, "not_ready", ExitCode::Failed},
    {Outcome::SendFailed, "send_failed", ExitCode::Failed},
    {Outcome::InstallFailed, "install_failed", ExitCode::Failed},
    {Outcome::TimedOut, "timed_out", ExitCode::Failed},
    {Outcome::ConfigurationMissing, "configuration_missing", ExitCode::ImageUnusable},
    {Outcome::ImageUnusable, "image_unusable", ExitCode::ImageUnusable},
}};

const OutcomeRow& RowOf(Outcome outcome)
{
    for (const OutcomeRow& row : kOutcomes) {
        if (row.outcome == outcome)
            return row;
    }
    return kOutcomes.front(); // unreachable: every value has a row
}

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
                           (result == CHECK_WRONG_MODEL && !updater.m_strPrinterModel.empty());
    if (readModel)
        identity.model = updater.m_strPrinterModel;
    if (result == CHECK_OK || result == CHECK_VERSION)
        identity.version = updater.m_nPrinterVersion;
    return identity;
}

Identity IdentityFromReply(const std::optional<std::wstring>& text)
{
    Identity identity;
    CStatusReply reply;
    if (!text || !reply.Parse(*text))
        return identity;
    identity.model = reply.Lookup(L"MDL");
    identity.version = reply.GetVersion();
    return identity;
}

JsonObject IdentityJson(const Identity& identity)
{
    JsonObject json;
    json.OptionalText("model", identity.model);
    if (identity.version && *identity.version >= 0)
        json.Text("version", FormatVersion(*identity.version));
    else
        json.Null("version");
    return json;
}

void OptionalCheck(JsonObject& json, std::string_view key, std::optional<CHECK_RESULT> result)
{
    if (result)
        json.Text(key, CheckResultName(*result));
    else
        json.Null(key);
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
    bool sendBegun = false;
    int polls = 0;
    std::chrono::milliseconds elapsed{0};
    // The step under way, for a stall report.
    std::string_view step;
    // The wait that ran out of the stall limit and failed the run.
    std::optional<platform::SocketStall> stall;
    // check: the version this build would install (hundredths), from the image's header.
    std::optional<int> firmwareVersion;
    // The printer's reply to the last check (printer or readiness), for a hint.
    std::optional<std::wstring> lastReply;
};

// check: whether the printer would take the image now, read from the reply
// CheckPrinter got by the rule CUpdater::CheckReady applies, so check asks
// the printer once, as before.
CHECK_RESULT ReadinessOfReply(const std::optional<std::wstring>& text, int statusFormat)
{
    constexpr unsigned long kReadyBit = 0x80000000ul;
    CStatusReply reply;
    if (!text || !reply.Parse(*text) || !reply.GetStatusCode(statusFormat))
        return CHECK_UNREADABLE;
    if (reply.IsIplMode())
        return CHECK_IPL_MODE;
    const std::wstring& code = reply.GetStatusCodeText();
    if (!code.empty() && (platform::Wcstoul(code.c_str(), 16) & kReadyBit) != 0)
        return CHECK_OK;
    return CHECK_NOT_READY;
}

// Passes the session's reports on and keeps the step they are in.
class StepObserver final : public IInstallObserver {
public:
    StepObserver(IInstallObserver& next, Run& run) : m_next(next), m_run(run) {}

    void OnProgress(const InstallProgress& progress) override
    {
        m_run.step = StepOfPhase(progress.phase);
        m_next.OnProgress(progress);
    }
    void OnFinished(InstallOutcome outcome) override { m_next.OnFinished(outcome); }
    bool CancelRequested() override { return m_next.CancelRequested(); }
    bool StopWatching() override { return m_next.StopWatching(); }

private:
    IInstallObserver& m_next;
    Run& m_run;
};

Outcome OutcomeOfSetUp(UpdaterSetup setup)
{
    switch (setup) {
    case UpdaterSetup::Ready:
        return Outcome::Ok;
    case UpdaterSetup::ConfigurationMissing:
        return Outcome::ConfigurationMissing;
    case UpdaterSetup::ImageNotLoaded:
    case UpdaterSetup::ImageMismatch:
        break;
    }
    return Outcome::ImageUnusable;
}

Outcome OutcomeOfPrinterCheck(CHECK_RESULT result, const Identity& identity)
{
    switch (result) {
    case CHECK_OK:
        return Outcome::Ok;
    case CHECK_UNREADABLE:
    case CHECK_NO_REPLY:
        return Outcome::PrinterNotFound;
    case CHECK_WRONG_MODEL:
        return Outcome::WrongModel;
    case CHECK_VERSION:
        return identity.version.value_or(-1) < 0 ? Outcome::VersionUnreadable : Outcome::UpToDate;
    default:
        return Outcome::PrinterNotFound;
    }
}

Outcome OutcomeOfSession(InstallOutcome outcome)
{
    switch (outcome) {
    case InstallOutcome::Installed:
        return Outcome::Installed;
    case InstallOutcome::SendFailed:
        return Outcome::SendFailed;
    case InstallOutcome::InstallFailed:
        return Outcome::InstallFailed;
    case InstallOutcome::TimedOut:
        return Outcome::TimedOut;
    case InstallOutcome::Cancelled:
        return Outcome::Cancelled;
    }
    return Outcome::InstallFailed;
}

// The installer's own message for the outcome, in the user's language.
std::optional<std::wstring> MessageFor(const Run& run)
{
    auto load = [](unsigned id) { return platform::LoadString(id); };
    auto format = [](unsigned id, std::wstring_view argument) -> std::optional<std::wstring> {
        std::optional<std::wstring> text = platform::LoadString(id);
        if (!text)
            return std::nullopt;
        return platform::Format(*text, {argument});
    };
    switch (run.outcome) {
    case Outcome::Ok:
    case Outcome::Cancelled:
        return std::nullopt;
    case Outcome::StoppedWatching:
        return L"tallowctl: stopped waiting for the printer. It may be installing the firmware: wait until its "
               L"panel shows that it has finished, and do not switch it off.";
    case Outcome::Installed:
        return load(ids::IDS_INSTALLED);
    case Outcome::PrinterNotFound:
        return load(IsUsbFamily(run.options.portType) ? ids::IDS_NO_PRINTER_USB : ids::IDS_NO_PRINTER_NETWORK);
    case Outcome::WrongModel:
        return format(ids::IDS_WRONG_MODEL, run.before.model.value_or(L""));
    case Outcome::VersionUnreadable:
    case Outcome::UpToDate:
        return format(ids::IDS_UP_TO_DATE, FormatVersion(run.before.version.value_or(-1)));
    case Outcome::NotReady:
        return load(ids::IDS_NOT_READY);
    case Outcome::SendFailed:
        return load(ids::IDS_SEND_FAILED);
    case Outcome::InstallFailed:
        return load(ids::IDS_INSTALL_FAILED);
    case Outcome::TimedOut:
        // A printer reached through Quill may show "SUM ERROR" on its panel
        // after a failed flash; only it gets the message that says what then.
        return load(run.options.portType == PORT_TYPE_ETHERNET4 ? ids::IDS_INSTALL_FAILED_SUM
                                                                : ids::IDS_INSTALL_FAILED);
    case Outcome::ConfigurationMissing:
        return load(ids::IDS_FATAL_ERROR);
    case Outcome::ImageUnusable:
        return load(ids::IDS_CORRUPTED);
    }
    return std::nullopt;
}

std::optional<std::string> AddressText(const Options& options)
{
    if (IsUsbFamily(options.portType))
        return std::nullopt;
    return platform::sys::FormatIpv4(HostToNetworkAddress(options.hostAddress));
}

JsonObject ResultJson(const Run& run)
{
    const OutcomeRow& row = RowOf(run.outcome);
    JsonObject json;
    json.Text("command", CommandName(run.options.command));
    json.Text("outcome", row.name);
    json.Number("exit_code", static_cast<int>(row.exitCode));
    json.Text("port_type", PortTypeText(run.options.portType));
    if (const std::optional<std::string> address = AddressText(run.options))
        json.Text("address", *address);
    else
        json.Null("address");

    switch (run.options.command) {
    case Command::Status:
        json.OptionalText("status", run.statusText);
        break;
    case Command::Check: {
        JsonObject checks;
        OptionalCheck(checks, "printer", run.printerCheck);
        OptionalCheck(checks, "ready", run.readyCheck);
        json.Object("checks", checks);
        json.Object("printer", IdentityJson(run.before));
        JsonObject firmware;
        if (run.firmwareVersion)
            firmware.Text("version", FormatVersion(*run.firmwareVersion));
        else
            firmware.Null("version");
        json.Object("firmware", firmware);
        break;
    }
    case Command::Install: {
        JsonObject checks;
        OptionalCheck(checks, "printer", run.printerCheck);
        OptionalCheck(checks, "ready", run.readyCheck);
        OptionalCheck(checks, "last_poll", run.lastPoll);
        json.Object("checks", checks);
        json.Object("before", IdentityJson(run.before));
        json.Object("after", IdentityJson(run.after));
        // Exit code 1 covers two different printers: one that never saw the
        // image keeps its firmware, one that got it may be installing it and
        // must not be switched off. A script reads which one here.
        if (run.outcome == Outcome::StoppedWatching)
            json.Text("cancelled", "after_sending");
        else if (run.outcome == Outcome::Cancelled)
            json.Text("cancelled", run.sendBegun ? "after_sending" : "before_sending");
        else
            json.Null("cancelled");
        json.Number("bytes_sent", run.bytesSent);
        json.Number("bytes_total", run.bytesTotal);
        json.Number("polls", run.polls);
        json.Number("max_polls", CInstallSession::kMaxPolls);
        json.Number("elapsed_ms", run.elapsed.count());
        break;
    }
    }
    if (run.stall) {
        JsonObject stall;
        stall.Text("step", run.step);
        stall.Text("wait", run.stall->step);
        stall.Text("peer", platform::sys::FormatIpv4(run.stall->address) + ":" + std::to_string(run.stall->port));
        stall.Number("seconds", std::chrono::duration_cast<std::chrono::seconds>(run.stall->limit).count());
        json.Object("stall", stall);
    }
    return json;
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
        break;
    case Command::Install:
        // The installer's message on standard error says it all.
        break;
    }
}

void RunStatus(Run& run, ToolContext& context)
{
    run.step = "reading the printer's status";
    InstallPort made = context.createPort(run.options.portType, run.options.hostAddress);
    std::wstring text;
    if (!made.port || !made.port->QueryStatus(text)) {
        run.outcome = Outcome::PrinterNotFound;
        return;
    }
    run.statusText = std::move(text);
}

// Creates the port and runs CheckPrinter on a set-up driver; false when the
// run has its outcome already.
bool CheckPrinter(Run& run, ToolContext& context, CUpdater& updater, const LastStatus& last)
{
    run.step = "checking the printer";
    InstallPort made = context.createPort(run.options.portType, run.options.hostAddress);
    std::unique_ptr<CPort> port;
    if (made.port)
        port = std::make_unique<CStatusTapPort>(std::move(made.port), last);
    const CHECK_RESULT result = updater.CheckPrinter(port, made.statusFormat);
    run.printerCheck = result;
    run.before = IdentityFromCheck(updater, result);
    run.outcome = OutcomeOfPrinterCheck(result, run.before);
    return run.outcome == Outcome::Ok;
}

void RunCheck(Run& run, ToolContext& context)
{
    CUpdater updater;
    run.outcome = OutcomeOfSetUp(SetUpUpdater(updater));
    if (run.outcome != Outcome::Ok)
        return;
    if (int info[2]; updater.m_pImage && updater.m_pImage->GetHeaderInfo(info))
        run.firmwareVersion = info[1];
    LastStatus last = std::make_shared<std::optional<std::wstring>>();
    if (CheckPrinter(run, context, updater, last))
        run.readyCheck = ReadinessOfReply(*last, updater.m_nStatusFormat);
    run.lastReply = *last;
}

void RunInstall(Run& run, ToolContext& context, IInstallObserver& observer)
{
    CUpdater updater;
    run.outcome = OutcomeOfSetUp(SetUpUpdater(updater));
    if (run.outcome != Outcome::Ok)
        return;
    run.bytesTotal = updater.m_pImage->m_nSize;
    if (observer.CancelRequested()) {
        run.outcome = Outcome::Cancelled;
        return;
    }
    LastStatus last = std::make_shared<std::optional<std::wstring>>();
    if (!CheckPrinter(run, context, updater, last))
        return;
    if (observer.CancelRequested()) {
        run.outcome = Outcome::Cancelled;
        return;
    }

    run.step = "checking that the printer is ready";
    const CHECK_RESULT ready = updater.CheckReady();
    run.readyCheck = ready;
    run.lastReply = *last;
    if (ready == CHECK_NOT_READY) {
        run.outcome = Outcome::NotReady;
        return;
    }
    if (ready != CHECK_OK && ready != CHECK_IPL_MODE) {
        run.outcome = Outcome::SendFailed;
        return;
    }

    StepObserver steps(observer, run);
    CInstallSession session(updater, steps);
    run.outcome = OutcomeOfSession(session.Run());
    run.bytesSent = session.BytesSent();
    run.sendBegun = session.SendBegun();
    run.polls = session.Polls();
    run.lastPoll = session.LastPollResult();
    if (run.polls > 0)
        run.after = IdentityFromReply(*last);
}

} // namespace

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
        }
        // A request or a stall may be what failed the run; a run that got
        // its answer keeps it.
        const bool failed = RowOf(run.outcome).exitCode == ExitCode::Failed;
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
    // A failed run, or a check whose printer is not ready, may have read a
    // printer of another port type.
    const bool doubtful = RowOf(run.outcome).exitCode == ExitCode::Failed ||
                          (options.command == Command::Check && run.readyCheck && *run.readyCheck != CHECK_OK);
    if (doubtful) {
        if (std::optional<std::string_view> fits = PortTypeTheReplyFits(options.portType, run.lastReply))
            context.err << "tallowctl: hint: the printer answers like port type " << *fits << '\n';
    }
    if (run.stall) {
        context.err << "tallowctl: no progress for "
                    << std::chrono::duration_cast<std::chrono::seconds>(run.stall->limit).count() << " s while "
                    << run.step << " (" << run.stall->step << ", "
                    << platform::sys::FormatIpv4(run.stall->address) << ":" << run.stall->port << ")\n";
    }
    if (options.json)
        context.out << ResultJson(run).Str() << '\n';
    else
        WriteLines(run, context.out);
    context.out.flush();
    return RowOf(run.outcome).exitCode;
}
