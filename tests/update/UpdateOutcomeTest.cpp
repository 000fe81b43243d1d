// The one table from an update's ending to what the user and the caller see.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/resources/Resources.h"
#include "ports/PortType.h"
#include "resources/ResourceIds.h"
#include "update/InstallerExitCode.h"
#include "update/UpdateOutcome.h"

namespace {

using namespace TallowExitCode;

// An empty installer exit code. Comparing optionals treats empty and any value as unequal, so a
// row holding kStays also checks that the actual row carries no installer code at all.
constexpr std::optional<int> kStays = std::nullopt;

// One expected row per ending. A message id of 0 means no message. usbMessage is checked against
// both the DLL_USB and the USB port type, so both USB kinds must show the same text.
struct Expected {
    UpdateOutcome outcome;
    std::string_view name;
    unsigned networkMessage; // Ethernet1
    unsigned usbMessage;     // DLL_USB
    unsigned quillMessage;   // Ethernet4
    OutcomeNotice notice;
    std::optional<int> installer;
    ExitCode tool;
};

// Message ids differ by port only for PrinterNotFound, where USB has its own text and Ethernet4
// shares the network one, and for TimedOut. VersionUnreadable shows the up-to-date text, yet it
// exits Failed rather than NothingToInstall.
constexpr Expected kTable[] = {
    {UpdateOutcome::Ok, "ok", 0, 0, 0, OutcomeNotice::None, kStays, ExitCode::Success},
    {UpdateOutcome::Installed, "installed", ids::IDS_INSTALLED, ids::IDS_INSTALLED, ids::IDS_INSTALLED,
     OutcomeNotice::Information, INSTALLED, ExitCode::Success},
    {UpdateOutcome::Cancelled, "cancelled", 0, 0, 0, OutcomeNotice::None, CANCELLED, ExitCode::Cancelled},
    {UpdateOutcome::StoppedWatching, "stopped_watching", 0, 0, 0, OutcomeNotice::None, CANCELLED, ExitCode::Cancelled},
    {UpdateOutcome::PrinterNotFound, "printer_not_found", ids::IDS_NO_PRINTER_NETWORK, ids::IDS_NO_PRINTER_USB,
     ids::IDS_NO_PRINTER_NETWORK, OutcomeNotice::Warning, kStays, ExitCode::Failed},
    {UpdateOutcome::WrongModel, "wrong_model", ids::IDS_WRONG_MODEL, ids::IDS_WRONG_MODEL, ids::IDS_WRONG_MODEL,
     OutcomeNotice::Warning, kStays, ExitCode::Failed},
    {UpdateOutcome::VersionUnreadable, "version_unreadable", ids::IDS_UP_TO_DATE, ids::IDS_UP_TO_DATE,
     ids::IDS_UP_TO_DATE, OutcomeNotice::Information, kStays, ExitCode::Failed},
    {UpdateOutcome::UpToDate, "up_to_date", ids::IDS_UP_TO_DATE, ids::IDS_UP_TO_DATE, ids::IDS_UP_TO_DATE,
     OutcomeNotice::Information, kStays, ExitCode::NothingToInstall},
    {UpdateOutcome::NotReady, "not_ready", ids::IDS_NOT_READY, ids::IDS_NOT_READY, ids::IDS_NOT_READY,
     OutcomeNotice::Warning, kStays, ExitCode::Failed},
    {UpdateOutcome::SendFailed, "send_failed", ids::IDS_SEND_FAILED, ids::IDS_SEND_FAILED, ids::IDS_SEND_FAILED,
     OutcomeNotice::Error, INSTALL_FAILED, ExitCode::Failed},
    {UpdateOutcome::InstallFailed, "install_failed", ids::IDS_INSTALL_FAILED, ids::IDS_INSTALL_FAILED,
     ids::IDS_INSTALL_FAILED, OutcomeNotice::Error, INSTALL_FAILED, ExitCode::Failed},
    // Only a Quill printer can be left showing SUM ERROR.
    {UpdateOutcome::TimedOut, "timed_out", ids::IDS_INSTALL_FAILED, ids::IDS_INSTALL_FAILED,
     ids::IDS_INSTALL_FAILED_SUM, OutcomeNotice::Error, INSTALL_FAILED, ExitCode::Failed},
    {UpdateOutcome::ConfigurationMissing, "configuration_missing", ids::IDS_FATAL_ERROR, ids::IDS_FATAL_ERROR,
     ids::IDS_FATAL_ERROR, OutcomeNotice::Error, STARTUP_FAILED, ExitCode::ImageUnusable},
    {UpdateOutcome::ImageUnusable, "image_unusable", ids::IDS_CORRUPTED, ids::IDS_CORRUPTED, ids::IDS_CORRUPTED,
     OutcomeNotice::Error, STARTUP_FAILED, ExitCode::ImageUnusable},
    {UpdateOutcome::BadArguments, "bad_arguments", ids::IDS_ILLEGAL_PARAMETER,
     ids::IDS_ILLEGAL_PARAMETER, ids::IDS_ILLEGAL_PARAMETER, OutcomeNotice::Error, ILLEGAL_PARAMETER,
     ExitCode::BadArguments},
    {UpdateOutcome::SocketsUnavailable, "sockets_unavailable", ids::IDS_SOCKETS_INIT_FAILED,
     ids::IDS_SOCKETS_INIT_FAILED, ids::IDS_SOCKETS_INIT_FAILED, OutcomeNotice::Error, STARTUP_FAILED,
     ExitCode::Failed},
};

// Each expected row is matched field by field against RowOf, and its message id against
// MessageIdOf for each port type. The set of names catches a duplicate, because insert returns
// false in second for a name already present.
TEST(UpdateOutcomeTable, EachEndingHasItsMessageIconAndBothExitCodes)
{
    std::set<std::string_view> names;
    for (const Expected& row : kTable) {
        SCOPED_TRACE(row.name);
        // Checking actual.outcome against row.outcome catches RowOf handing back the row of a
        // different ending.
        const UpdateOutcomeRow& actual = RowOf(row.outcome);
        EXPECT_EQ(actual.outcome, row.outcome);
        EXPECT_EQ(actual.name, row.name);
        EXPECT_EQ(actual.notice, row.notice);
        EXPECT_EQ(actual.installerExitCode, row.installer);
        EXPECT_EQ(actual.toolExitCode, row.tool);
        EXPECT_EQ(MessageIdOf(row.outcome, PORT_TYPE_ETHERNET1), row.networkMessage);
        EXPECT_EQ(MessageIdOf(row.outcome, PORT_TYPE_DLL_USB), row.usbMessage);
        EXPECT_EQ(MessageIdOf(row.outcome, PORT_TYPE_USB), row.usbMessage);
        EXPECT_EQ(MessageIdOf(row.outcome, PORT_TYPE_ETHERNET4), row.quillMessage);
        // Names must be unique, or two endings would be reported the same way.
        EXPECT_TRUE(names.insert(actual.name).second) << "two endings share a name";
    }
}

// The same CHECK_RESULT leads to different endings depending on which check produced it. For
// example, CHECK_IPL_MODE is PrinterNotFound while choosing a printer but Ok during the ready
// check. In the ready check, every failure except CHECK_NOT_READY becomes SendFailed.
TEST(UpdateOutcomeTable, CheckResultsBecomeEndings)
{
    struct Row {
        CHECK_RESULT result;
        // printerVersion matters only for CHECK_VERSION. 120 gives UpToDate, while the unreadable
        // -1 gives VersionUnreadable.
        int printerVersion;
        UpdateOutcome printerCheck;
        UpdateOutcome readyCheck;
    };
    const Row rows[] = {
        {CHECK_OK, 110, UpdateOutcome::Ok, UpdateOutcome::Ok},
        {CHECK_UNREADABLE, 0, UpdateOutcome::PrinterNotFound, UpdateOutcome::SendFailed},
        {CHECK_NO_REPLY, 0, UpdateOutcome::PrinterNotFound, UpdateOutcome::SendFailed},
        {CHECK_WRONG_MODEL, 0, UpdateOutcome::WrongModel, UpdateOutcome::SendFailed},
        {CHECK_VERSION, 120, UpdateOutcome::UpToDate, UpdateOutcome::SendFailed},
        {CHECK_VERSION, -1, UpdateOutcome::VersionUnreadable, UpdateOutcome::SendFailed},
        {CHECK_NOT_READY, 0, UpdateOutcome::PrinterNotFound, UpdateOutcome::NotReady},
        {CHECK_IPL_MODE, 0, UpdateOutcome::PrinterNotFound, UpdateOutcome::Ok},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.result));
        EXPECT_EQ(OutcomeOfPrinterCheck(row.result, row.printerVersion), row.printerCheck);
        EXPECT_EQ(OutcomeOfReadyCheck(row.result), row.readyCheck);
    }
    // Session and setup results map to endings of the same name, except ImageMismatch, which
    // becomes ImageUnusable.
    EXPECT_EQ(OutcomeOfSession(InstallOutcome::TimedOut), UpdateOutcome::TimedOut);
    EXPECT_EQ(OutcomeOfSession(InstallOutcome::Cancelled), UpdateOutcome::Cancelled);
    EXPECT_EQ(OutcomeOfSetUp(UpdaterSetup::ConfigurationMissing), UpdateOutcome::ConfigurationMissing);
    EXPECT_EQ(OutcomeOfSetUp(UpdaterSetup::ImageMismatch), UpdateOutcome::ImageUnusable);
}

TEST(UpdateOutcomeTable, MessagesCarryThePrintersModelOrVersionAndNothingWhenTheTextIsMissing)
{
    // The printer's model text is placed into the message. The version goes in through
    // FormatVersion, so 120 shows as 1.20 and -1 as ---.
    EXPECT_EQ(OutcomeMessage(UpdateOutcome::WrongModel, PORT_TYPE_ETHERNET1, L"QR-500", 0),
              L"This installer doesn't support QR-500.\nDownload a proper installer for your printer.");
    EXPECT_EQ(OutcomeMessage(UpdateOutcome::UpToDate, PORT_TYPE_ETHERNET1, L"KX-70", 120),
              L"Current version is 1.20. \nInstallation is not necessary.");
    EXPECT_EQ(OutcomeMessage(UpdateOutcome::VersionUnreadable, PORT_TYPE_ETHERNET1, L"KX-70", -1),
              L"Current version is ---. \nInstallation is not necessary.");
    // Cancelled has message id 0, so no text is produced at all.
    EXPECT_EQ(OutcomeMessage(UpdateOutcome::Cancelled, PORT_TYPE_ETHERNET1, L"", 0), std::nullopt);

    // The overlay starts from the executable's strings and drops IDS_NOT_READY. While scope is
    // alive, OutcomeMessage finds no text and returns nullopt instead of an empty message.
    platform::ResourceOverlay overlay(platform::ExecutableResources());
    overlay.RemoveString(ids::IDS_NOT_READY);
    platform::ScopedResources scope(overlay);
    EXPECT_EQ(OutcomeMessage(UpdateOutcome::NotReady, PORT_TYPE_USB, L"", 0), std::nullopt);
}

} // namespace
