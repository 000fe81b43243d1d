#pragma once
// How an update attempt ended, in one vocabulary for the window and for
// tallowctl, and the one table that says what each ending means to the
// user and to whoever started the program: the installer's message, the
// icon of its box, and the exit codes of both programs.

#include "update/InstallSession.h"
#include "update/ToolExitCode.h"
#include "update/Updater.h"
#include "update/UpdaterSetup.h"

#include <optional>
#include <string>
#include <string_view>

enum class UpdateOutcome {
    Ok, // the step passed; the attempt goes on
    Installed,
    Cancelled,
    // Stopped once the image was out: the printer may be installing it.
    StoppedWatching,
    PrinterNotFound,
    WrongModel,
    // The installer answers a missing version as it answers an up-to-date
    // printer (message 164 with "---"), but nothing says the printer is up
    // to date, so a script sees a failure to identify the printer.
    VersionUnreadable,
    UpToDate,
    NotReady,
    SendFailed,
    InstallFailed,
    TimedOut,
    ConfigurationMissing,
    ImageUnusable,
    // A command line that cannot be followed: for the installer one that
    // names the other family's printer or no valid address (message 171),
    // for tallowctl any refused command line.
    BadArguments,
    // The installer's network build whose sockets cannot start; tallowctl
    // never ends this way, but every message the window ends on has its row.
    SocketsUnavailable,
};

// What kind of news an outcome is to the user, which the window shows as
// its box's icon (app/OutcomeIcon.h): information, a printer that cannot go
// on (a warning), or a failure (an error).
enum class OutcomeNotice { None, Information, Warning, Error };

struct UpdateOutcomeRow {
    UpdateOutcome outcome;
    std::string_view name; // tallowctl's JSON "outcome"
    OutcomeNotice notice;  // None where no box is shown
    // The installer's exit code (TallowExitCode) when the window ends on
    // this outcome; none when the window stays open for another try.
    std::optional<int> installerExitCode;
    ExitCode toolExitCode;
};

const UpdateOutcomeRow& RowOf(UpdateOutcome outcome);

// The installer's message for the outcome; 0 when there is none. The
// printer-not-found and the timed-out messages are the port type's
// (ports/PortType.h).
unsigned MessageIdOf(UpdateOutcome outcome, int portType);

// That message in the user's language, with the printer's model (message
// 163) or its version in hundredths (message 164, "---" when negative)
// filled in; nullopt when there is no message or its text is missing.
std::optional<std::wstring> OutcomeMessage(UpdateOutcome outcome, int portType, std::wstring_view printerModel,
                                           int printerVersion);

UpdateOutcome OutcomeOfSetUp(UpdaterSetup setup);
// `printerVersion` tells an up-to-date printer (its version) from one whose
// version could not be read (negative), both CHECK_VERSION.
UpdateOutcome OutcomeOfPrinterCheck(CHECK_RESULT result, int printerVersion);
UpdateOutcome OutcomeOfReadyCheck(CHECK_RESULT result);
UpdateOutcome OutcomeOfSession(InstallOutcome outcome);
