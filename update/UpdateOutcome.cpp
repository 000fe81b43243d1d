/*
 * Turns each stage's result (set-up, printer check, ready check, install session) into one
 * UpdateOutcome, and keeps the table that gives every outcome its JSON name, notice kind,
 * installer exit code and tool exit code. Callers translate a stage result with an OutcomeOf
 * function, then read RowOf for the codes and OutcomeMessage for the text. MessageIdOf picks the
 * string resource, taking the not-found and timed-out texts from the port type's entry. The table
 * and the message switch are kept apart, so an outcome needs both a row and a case.
 */
#include "update/UpdateOutcome.h"

#include "platform/resources/Resources.h"
#include "platform/text/Format.h"
#include "ports/PortType.h"
#include "resources/ResourceIds.h"
#include "update/InstallerExitCode.h"
#include "update/StatusReply.h"

#include <array>

namespace {

using namespace TallowExitCode;

// An empty installer exit code marks the outcomes after which the window stays open for another
// try.
constexpr std::optional<int> kStaysOpen = std::nullopt;

// RowOf scans for the outcome, so row order does not matter. Example: VersionUnreadable shows an
// information notice, keeps the window open and ends tallowctl with Failed (4), while UpToDate
// ends it with NothingToInstall (6).
constexpr std::array<UpdateOutcomeRow, 16> kOutcomes{{
    {UpdateOutcome::Ok, "ok", OutcomeNotice::None, kStaysOpen, ExitCode::Success},
    {UpdateOutcome::Installed, "installed", OutcomeNotice::Information, INSTALLED, ExitCode::Success},
    {UpdateOutcome::Cancelled, "cancelled", OutcomeNotice::None, CANCELLED, ExitCode::Cancelled},
    {UpdateOutcome::StoppedWatching, "stopped_watching", OutcomeNotice::None, CANCELLED, ExitCode::Cancelled},
    {UpdateOutcome::PrinterNotFound, "printer_not_found", OutcomeNotice::Warning, kStaysOpen, ExitCode::Failed},
    {UpdateOutcome::WrongModel, "wrong_model", OutcomeNotice::Warning, kStaysOpen, ExitCode::Failed},
    {UpdateOutcome::VersionUnreadable, "version_unreadable", OutcomeNotice::Information, kStaysOpen, ExitCode::Failed},
    {UpdateOutcome::UpToDate, "up_to_date", OutcomeNotice::Information, kStaysOpen, ExitCode::NothingToInstall},
    {UpdateOutcome::NotReady, "not_ready", OutcomeNotice::Warning, kStaysOpen, ExitCode::Failed},
    {UpdateOutcome::SendFailed, "send_failed", OutcomeNotice::Error, INSTALL_FAILED, ExitCode::Failed},
    {UpdateOutcome::InstallFailed, "install_failed", OutcomeNotice::Error, INSTALL_FAILED, ExitCode::Failed},
    {UpdateOutcome::TimedOut, "timed_out", OutcomeNotice::Error, INSTALL_FAILED, ExitCode::Failed},
    {UpdateOutcome::ConfigurationMissing, "configuration_missing", OutcomeNotice::Error, STARTUP_FAILED,
     ExitCode::ImageUnusable},
    {UpdateOutcome::ImageUnusable, "image_unusable", OutcomeNotice::Error, STARTUP_FAILED, ExitCode::ImageUnusable},
    {UpdateOutcome::BadArguments, "bad_arguments", OutcomeNotice::Error, ILLEGAL_PARAMETER,
     ExitCode::BadArguments},
    {UpdateOutcome::SocketsUnavailable, "sockets_unavailable", OutcomeNotice::Error, STARTUP_FAILED, ExitCode::Failed},
}};

} // namespace

// A linear scan; the first row whose outcome matches is returned.
const UpdateOutcomeRow& RowOf(UpdateOutcome outcome)
{
    for (const UpdateOutcomeRow& row : kOutcomes) {
        if (row.outcome == outcome)
            return row;
    }
    return kOutcomes.front(); // unreachable: every value has a row
}

// The result is a resource id, and 0 means no message, which OutcomeMessage turns into nullopt.
// PrinterNotFound and TimedOut take their ids from the port type's table entry, so they may differ
// between port types.
unsigned MessageIdOf(UpdateOutcome outcome, int portType)
{
    switch (outcome) {
    case UpdateOutcome::Ok:
    // These endings have no message resource, so no box text is built for them.
    case UpdateOutcome::Cancelled:
    case UpdateOutcome::StoppedWatching:
        return 0;
    case UpdateOutcome::Installed:
        return ids::IDS_INSTALLED;
    case UpdateOutcome::PrinterNotFound:
        return PortTypeOf(portType).printerNotFoundMessage;
    case UpdateOutcome::WrongModel:
        return ids::IDS_WRONG_MODEL;
    // VersionUnreadable shares the up-to-date text; OutcomeMessage fills in "---" for its negative
    // version.
    case UpdateOutcome::VersionUnreadable:
    case UpdateOutcome::UpToDate:
        return ids::IDS_UP_TO_DATE;
    case UpdateOutcome::NotReady:
        return ids::IDS_NOT_READY;
    case UpdateOutcome::SendFailed:
        return ids::IDS_SEND_FAILED;
    case UpdateOutcome::InstallFailed:
        return ids::IDS_INSTALL_FAILED;
    case UpdateOutcome::TimedOut:
        return PortTypeOf(portType).timedOutMessage;
    case UpdateOutcome::ConfigurationMissing:
        return ids::IDS_FATAL_ERROR;
    case UpdateOutcome::ImageUnusable:
        return ids::IDS_CORRUPTED;
    case UpdateOutcome::BadArguments:
        return ids::IDS_ILLEGAL_PARAMETER;
    case UpdateOutcome::SocketsUnavailable:
        return ids::IDS_SOCKETS_INIT_FAILED;
    }
    // Reached only for a value outside the enum, which then has no message.
    return 0;
}

std::optional<std::wstring> OutcomeMessage(UpdateOutcome outcome, int portType, std::wstring_view printerModel,
                                           int printerVersion)
{
    // Both a missing id and a missing string resource give nullopt, so callers need only one test.
    const unsigned id = MessageIdOf(outcome, portType);
    if (id == 0)
        return std::nullopt;
    std::optional<std::wstring> text = platform::LoadString(id);
    if (!text)
        return std::nullopt;
    // Switching on the id rather than the outcome gives VersionUnreadable and UpToDate, which
    // share IDS_UP_TO_DATE, the same filling. Example: version 120 appears as "1.20" and -1 as
    // "---".
    switch (id) {
    case ids::IDS_WRONG_MODEL:
        return platform::Format(*text, {printerModel});
    case ids::IDS_UP_TO_DATE:
        return platform::Format(*text, {FormatVersion(printerVersion)});
    default:
        return text;
    }
}

// Both image failures collapse into ImageUnusable, so a script sees the same exit code whether the
// resource is damaged or does not match.
UpdateOutcome OutcomeOfSetUp(UpdaterSetup setup)
{
    switch (setup) {
    case UpdaterSetup::Ready:
        return UpdateOutcome::Ok;
    case UpdaterSetup::ConfigurationMissing:
        return UpdateOutcome::ConfigurationMissing;
    case UpdaterSetup::ImageNotLoaded:
    case UpdaterSetup::ImageMismatch:
        break;
    }
    return UpdateOutcome::ImageUnusable;
}

// CHECK_VERSION covers two cases, told apart by the version CheckPrinter stored. Example: 120
// gives UpToDate, while -1 gives VersionUnreadable.
UpdateOutcome OutcomeOfPrinterCheck(CHECK_RESULT result, int printerVersion)
{
    switch (result) {
    case CHECK_OK:
        return UpdateOutcome::Ok;
    case CHECK_WRONG_MODEL:
        return UpdateOutcome::WrongModel;
    case CHECK_VERSION:
        return printerVersion < 0 ? UpdateOutcome::VersionUnreadable : UpdateOutcome::UpToDate;
    default:
        // No reply, an unreadable one, or a result CheckPrinter never gives:
        // no printer of ours answered.
        return UpdateOutcome::PrinterNotFound;
    }
}

// IPL mode counts as a pass, as it does in JudgeReadiness, where the transfer may start in boot
// mode. Every result other than these three ends as SendFailed.
UpdateOutcome OutcomeOfReadyCheck(CHECK_RESULT result)
{
    switch (result) {
    case CHECK_OK:
    case CHECK_IPL_MODE:
        return UpdateOutcome::Ok;
    case CHECK_NOT_READY:
        // The user switches the printer over and tries again.
        return UpdateOutcome::NotReady;
    default:
        return UpdateOutcome::SendFailed;
    }
}

// Covers every session ending; the trailing return is reached only by a value outside the enum.
UpdateOutcome OutcomeOfSession(InstallOutcome outcome)
{
    switch (outcome) {
    case InstallOutcome::Installed:
        return UpdateOutcome::Installed;
    case InstallOutcome::SendFailed:
        return UpdateOutcome::SendFailed;
    case InstallOutcome::InstallFailed:
        return UpdateOutcome::InstallFailed;
    case InstallOutcome::TimedOut:
        return UpdateOutcome::TimedOut;
    case InstallOutcome::Cancelled:
        return UpdateOutcome::Cancelled;
    }
    return UpdateOutcome::InstallFailed;
}
