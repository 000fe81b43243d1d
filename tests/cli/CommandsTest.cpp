// tallowctl's commands in-process, with the build's own image and
// configuration, a scripted printer and the manual clock: the exit code, the
// installer's message and the JSON object for each way a run can end.
// Runs with LANGUAGE=en, so the messages are the English texts.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Version.h"
#include "image/PufImage.h"
#include "platform/resources/Resources.h"
#include "platform/time/Clock.h"
#include "ports/NetworkPort.h"
#include "ports/PortType.h"
#include "resources/ResourceIds.h"
#include "tests/support/Json.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPort.h"

namespace {

using testsupport::Json;
using testsupport::PortJournal;
using testsupport::ScriptedPort;
using Op = PortJournal::Op;

// Records format (Ethernet2 to 4): a type-1 record with the status code.
const wchar_t kReady[] = L"MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:010880000000;";
// Differs from kReady only in the status code, and is the reply the readiness check turns into
// CHECK_NOT_READY.
const wchar_t kNotReady[] = L"MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:010800000000;";
// Carries version 1.20, the version this build's firmware carries (see the version test), so a
// poll that reads it ends an install as installed.
const wchar_t kInstalled[] = L"MDL:KX-70;VER:1.20;MODE:NORMAL;STATUS:010800000000;";

// Both texts are compared byte for byte with standard error, so their line breaks are part of the
// expectation.
const char kSendFailed[] =
    "Failed to send firmware.\nTurn off main power switch and turn it on,\nthen try installation again.\n";
const char kInstallFailed[] =
    "Failed to install firmware.\nTurn off main power switch and turn it on,\nthen try installation again.\n";

// Loads the firmware resource the build carries and returns its size, or 0 when it does not load.
// The tests expect bytes_total, and bytes_sent once the image went out, to equal it.
DWORD PayloadSize()
{
    CPufImage image;
    return image.Load(ids::IDR_FIRMWARE, ids::RT_FIRMWARE) ? image.m_nSize : 0;
}

// An observer whose CancelRequested counts its calls and answers true from call fromAsk on. With
// fromAsk 3, calls 1 and 2 answer false and every later call true. With fromAsk 0 it never
// cancels, and asked is not counted, because the && stops first.
struct Cancel final : IInstallObserver {
    void OnProgress(const InstallProgress&) override {}
    bool CancelRequested() override { return fromAsk != 0 && ++asked >= fromAsk; }
    int fromAsk = 0;
    int asked = 0;
};

// One run of a command against one scripted printer.
struct Outcome {
    ExitCode exitCode;
    std::string out;
    std::string err;
    // Shared with the scripted port, so the journal can still be read after RunCommand has
    // destroyed the port.
    std::shared_ptr<const PortJournal> journal;
    // How often the command asked for a port; 0 means the run stopped before touching any printer.
    int portsMade = 0;
};

// Runs one command with a manual clock installed for its duration, so the install's pauses and
// polls pass without real waiting and elapsed times are exact. Standard output and error are
// captured into the outcome.
Outcome RunAgainst(std::unique_ptr<ScriptedPort> port, Options options, IInstallObserver* observer = nullptr,
                   InstallHistory* history = nullptr)
{
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    std::ostringstream out;
    std::ostringstream err;
    // The journal is taken here, before the port is moved into the factory below, which leaves
    // `port` empty.
    Outcome outcome{ExitCode::Success, "", "", port->Journal()};
    ToolContext context{out, err};
    context.observer = observer;
    context.history = history;
    // Hands out the one scripted port and ignores the address.
    context.createPort = [&](int portType, DWORD) -> std::unique_ptr<CPort> {
        ++outcome.portsMade;
        // As the port type's own port would.
        port->ReadsStatusAs(PortTypeOf(portType).statusFormat);
        return std::move(port);
    };
    outcome.exitCode = RunCommand(options, context);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// Options for a JSON install. A network type gets octets 10, 0, 0, 1 as 0x0A000001, which the JSON
// and the history report back in dotted form; a USB family type gets 0.
Options Install(int portType = PORT_TYPE_ETHERNET2)
{
    Options options;
    options.command = Command::Install;
    options.portType = portType;
    options.hostAddress = IsUsbFamily(portType) ? 0 : 0x0A000001;
    options.json = true;
    return options;
}

// Each row scripts the printer's replies in order. The first answers the printer check, the second
// the readiness check, and the rest the polls after the image is sent; std::nullopt is a query
// with no answer. In "installed", two kReady and one kInstalled give one poll. In "timed out", the
// old version repeats and the run gives up after 36 polls.
TEST(TallowctlInstall, EachEndHasItsExitCodeMessageAndJson)
{
    struct Row {
        const char* name;
        std::vector<std::optional<std::wstring>> replies;
        // Makes the last scripted reply answer every further query, so the polls never run out of
        // replies.
        bool repeatLast;
        // What the scripted EnterUpdateMode returns. 0 makes the run end as send_failed after a
        // passing readiness check.
        BOOL entry;
        int portType;
        ExitCode exitCode;
        const char* outcome;
        std::string message; // on standard error, exactly
        // nullopt for runs that end before the readiness check: no printer, another model, or a
        // version that needs no install.
        std::optional<const char*> readyCheck;
        // Polls made after sending; 0 in every row that never sent the image.
        int polls;
    };
    // The old version with no status code, repeated as the poll reply that never shows the new
    // version.
    const std::wstring old = L"MDL:KX-70;VER:1.10;MODE:NORMAL;";
    const Row rows[] = {
        {"installed", {kReady, kReady, kInstalled}, false, 1, PORT_TYPE_ETHERNET2, ExitCode::Success, "installed",
         "The installation of firmware was successful.\n", "CHECK_OK", 1},
        {"boot mode at the same version is reinstalled",
         {L"MDL:KX-70;VER:1.20;MODE:IPL;", L"MDL:KX-70;VER:1.20;MODE:IPL;", kInstalled}, false, 1,
         PORT_TYPE_ETHERNET3, ExitCode::Success, "installed", "The installation of firmware was successful.\n",
         "CHECK_IPL_MODE", 1},
        {"silent network printer", {}, false, 1, PORT_TYPE_ETHERNET2, ExitCode::Failed, "printer_not_found",
         "Cannot find a printer.\nFill in IP address again or turn on main power switch.\n", std::nullopt, 0},
        {"silent USB printer", {}, false, 1, PORT_TYPE_USB, ExitCode::Failed, "printer_not_found",
         "Cannot find a printer.\nConnect USB cable with PC and printer or turn on main power switch.\n",
         std::nullopt, 0},
        {"another model", {L"MDL:QR-500;VER:1.10;"}, false, 1, PORT_TYPE_ETHERNET2, ExitCode::Failed, "wrong_model",
         "This installer doesn't support QR-500.\nDownload a proper installer for your printer.\n", std::nullopt, 0},
        {"already this version", {L"MDL:KX-70;VER:1.20;"}, false, 1, PORT_TYPE_ETHERNET2,
         ExitCode::NothingToInstall, "up_to_date", "Current version is 1.20. \nInstallation is not necessary.\n",
         std::nullopt, 0},
        {"a newer version", {L"MDL:KX-70;VER:1.30;"}, false, 1, PORT_TYPE_ETHERNET2, ExitCode::NothingToInstall,
         "up_to_date", "Current version is 1.30. \nInstallation is not necessary.\n", std::nullopt, 0},
        {"no version", {L"MDL:KX-70;MODE:NORMAL;"}, false, 1, PORT_TYPE_ETHERNET2, ExitCode::Failed,
         "version_unreadable", "Current version is ---. \nInstallation is not necessary.\n", std::nullopt, 0},
        {"not ready", {kNotReady, kNotReady}, false, 1, PORT_TYPE_ETHERNET2, ExitCode::Failed, "not_ready",
         "Turn off SUB power switch.\n", "CHECK_NOT_READY", 0},
        {"no answer to the readiness check", {kReady, std::nullopt}, false, 1, PORT_TYPE_ETHERNET2, ExitCode::Failed,
         "send_failed", kSendFailed, "CHECK_NO_REPLY", 0},
        {"update mode refused", {kReady, kReady}, false, 0, PORT_TYPE_ETHERNET2, ExitCode::Failed, "send_failed",
         kSendFailed, "CHECK_OK", 0},
        {"another model after installing", {kReady, kReady, L"MDL:QR-500;VER:1.20;"}, false, 1, PORT_TYPE_ETHERNET2,
         ExitCode::Failed, "install_failed", kInstallFailed, "CHECK_OK", 1},
        {"timed out", {kReady, kReady, old}, true, 1, PORT_TYPE_ETHERNET2, ExitCode::Failed, "timed_out",
         kInstallFailed, "CHECK_OK", 36},
        {"timed out on Ethernet4 points to the panel", {kReady, kReady, old}, true, 1, PORT_TYPE_ETHERNET4,
         ExitCode::Failed, "timed_out",
         "Failed to install firmware.\n\nIf the \"SUM ERROR\" appears on the LCD,  push \"ENTER\" button on the "
         "panel and then try installation again.\n",
         "CHECK_OK", 36},
    };
    // The image's size is the expected bytes_total for every row; the assertion stops the test if
    // the build carries no usable image.
    const DWORD total = PayloadSize();
    ASSERT_GT(total, 0u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto port = std::make_unique<ScriptedPort>();
        for (const auto& reply : row.replies)
            reply ? port->Reply(*reply) : port->NoReply();
        if (row.repeatLast)
            port->RepeatLast();
        port->EnterUpdateModeResult(row.entry);

        // A fresh scratch folder per row, so each row's history holds only its own run.
        testsupport::ScratchFolder state("history");
        const std::string historyFile = HistoryFile(state.Path().string());
        std::ostringstream historyErrors;
        InstallHistory history(historyFile, historyErrors);
        const Outcome run = RunAgainst(std::move(port), Install(row.portType), nullptr, &history);

        // Standard error must equal the row's message exactly, so these ends print nothing else
        // there.
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.err, row.message);
        const std::optional<Json> json = testsupport::ParseJson(run.out);
        ASSERT_TRUE(json) << "not one JSON object: " << run.out;
        EXPECT_EQ(json->at("outcome").get<std::string>(), row.outcome);
        // JSON numbers are read as doubles; exit_code must equal the enum's integer value.
        EXPECT_EQ(json->at("exit_code").get<double>(), static_cast<int>(row.exitCode));
        EXPECT_EQ(json->at("port_type").get<std::string>(), PortTypeText(row.portType));
        const Json& ready = json->at("checks").at("ready");
        EXPECT_EQ(ready.is_null() ? std::optional<std::string>() : ready.get<std::string>(),
                  row.readyCheck ? std::optional<std::string>(*row.readyCheck) : std::nullopt);
        EXPECT_EQ(json->at("polls").get<double>(), row.polls);
        // Whether the image went out is read from the journal as exactly one SendData; bytes_sent
        // must then be all of the image or none of it.
        const bool sent = run.journal->Count(Op::SendData) == 1;
        EXPECT_EQ(json->at("bytes_sent").get<double>(), sent ? total : 0);
        EXPECT_EQ(json->at("bytes_total").get<double>(), total);
        EXPECT_TRUE(run.journal->destroyed) << "the port is released by the end of the run";

        // An install is in the history once the image went out, with how it ended.
        EXPECT_EQ(historyErrors.str(), "");
        // A missing file reads as an empty history; the predicate passed answers false for every
        // int.
        const HistoryRead recorded = ReadHistory(
            std::filesystem::exists(historyFile) ? testsupport::ReadFile(historyFile) : std::string(),
            [](int) { return false; });
        EXPECT_TRUE(recorded.warnings.empty());
        // Only runs that sent the image leave an entry; a row that ended at a check leaves no
        // entry.
        ASSERT_EQ(recorded.entries.size(), sent ? 1u : 0u);
        if (sent) {
            const HistoryEntry& entry = recorded.entries[0];
            EXPECT_EQ(entry.outcome, row.outcome);
            EXPECT_EQ(entry.exitCode, static_cast<int>(row.exitCode));
            EXPECT_EQ(entry.portType, PortTypeText(row.portType));
            // Network rows record the address in dotted form; USB rows record none.
            EXPECT_EQ(entry.address, IsUsbFamily(row.portType) ? std::nullopt : std::optional<std::string>("10.0.0.1"));
            EXPECT_EQ(entry.model, "KX-70");
            const auto nullable = [](const Json& value) {
                return value.is_null() ? std::optional<std::string>() : value.get<std::string>();
            };
            // The history must agree with the JSON's before and after versions, null included when
            // the printer reported none.
            EXPECT_EQ(entry.versionBefore, nullable(json->at("before").at("version")));
            EXPECT_EQ(entry.versionAfter, nullable(json->at("after").at("version")));
            // A SHA-256 digest written as hex is 64 characters.
            EXPECT_EQ(entry.imageSha256.size(), 64u);
        }
    }
}

// Two kReady answer the checks; then the polls get no answer, then boot mode with no version, then
// kInstalled. The run keeps polling through the silent and the versionless replies and ends on the
// third poll, five queries in all.
TEST(TallowctlInstall, JsonTellsThePrinterBeforeAndAfter)
{
    auto port = std::make_unique<ScriptedPort>();
    port->Reply(kReady).Reply(kReady).NoReply().Reply(L"MDL:KX-70;MODE:IPL;").Reply(kInstalled);
    const Outcome run = RunAgainst(std::move(port), Install());

    ASSERT_EQ(run.exitCode, ExitCode::Success);
    const std::optional<Json> json = testsupport::ParseJson(run.out);
    ASSERT_TRUE(json) << run.out;
    EXPECT_EQ(json->at("address").get<std::string>(), "10.0.0.1");
    EXPECT_EQ(json->at("checks").at("printer").get<std::string>(), "CHECK_OK");
    EXPECT_EQ(json->at("checks").at("last_poll").get<std::string>(), "CHECK_OK");
    EXPECT_EQ(json->at("before").at("model").get<std::string>(), "KX-70");
    EXPECT_EQ(json->at("before").at("version").get<std::string>(), "1.10");
    EXPECT_EQ(json->at("after").at("model").get<std::string>(), "KX-70");
    EXPECT_EQ(json->at("after").at("version").get<std::string>(), "1.20");
    EXPECT_EQ(json->at("polls").get<double>(), 3);
    // cancelled is null when nothing stopped the run.
    EXPECT_TRUE(json->at("cancelled").is_null());
    // On the manual clock the elapsed time is exact: 4000 ms plus 5000 ms for each of the 3 polls,
    // 19000 ms.
    EXPECT_EQ(json->at("elapsed_ms").get<double>(), 4000 + 3 * 5000) << "pause and polls, on the manual clock";
    EXPECT_EQ(run.journal->Count(Op::QueryStatus), 5u) << "no query beyond the checks and the polls";
}

// Ctrl-C before any of the image went out: exit 1, nothing sent. Once the
// update-mode entry has gone out, the printer waits for firmware until it
// is switched off and on, and the run says so: a script and its user must
// not simply run again.
TEST(TallowctlInstall, CtrlCBeforeSendingCancelsWithNothingSent)
{
    // cancelFromAsk is the first CancelRequested call that answers true. queries and entries are
    // the expected QueryStatus and EnterUpdateMode counts, and entryTaken is what EnterUpdateMode
    // returns.
    struct Row {
        const char* name;
        int cancelFromAsk;
        std::size_t queries;
        std::size_t entries;
        const char* cancelled;
        BOOL entryTaken = 1;
    };
    // The rows show the run asks once before each step. A cancel at call 1 stops before any query,
    // at 2 after one query, at 3 after both checks, and at 4 after the update-mode entry, whether
    // or not the entry succeeded.
    const Row rows[] = {
        {"before the printer is asked", 1, 0, 0, "before_sending"},
        {"after the printer check", 2, 1, 0, "before_sending"},
        {"after the readiness check", 3, 2, 0, "before_sending"},
        {"during the pause after the update-mode entry", 4, 2, 1, "after_entry"},
        // The stop cut the entry short (a socket wait threw): part of it,
        // or all of it, may have reached the printer.
        {"during the update-mode entry", 4, 2, 1, "after_entry", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto port = std::make_unique<ScriptedPort>();
        // Every query answers kReady, so only the cancel can end the run early.
        port->Reply(kReady).RepeatLast().EnterUpdateModeResult(row.entryTaken);
        Cancel cancel;
        cancel.fromAsk = row.cancelFromAsk;

        const Outcome run = RunAgainst(std::move(port), Install(), &cancel);

        EXPECT_EQ(run.exitCode, ExitCode::Cancelled);
        // The warning appears only once the entry has gone out; a cancel before it prints nothing
        // on standard error.
        if (row.entries == 0) {
            EXPECT_EQ(run.err, "") << "the installer shows nothing for an abort";
        } else {
            EXPECT_EQ(run.err, "tallowctl: stopped after the printer was put into update mode; none of the "
                               "firmware was sent. Switch the printer off and on before running tallowctl again: "
                               "until then it waits for firmware and every new run fails.\n");
        }
        const std::optional<Json> json = testsupport::ParseJson(run.out);
        ASSERT_TRUE(json) << run.out;
        EXPECT_EQ(json->at("outcome").get<std::string>(), "cancelled");
        EXPECT_EQ(json->at("cancelled").get<std::string>(), row.cancelled);
        EXPECT_EQ(json->at("bytes_sent").get<double>(), 0) << "the printer never saw the image";
        EXPECT_EQ(run.journal->Count(Op::QueryStatus), row.queries);
        EXPECT_EQ(run.journal->Count(Op::EnterUpdateMode), row.entries);
        EXPECT_EQ(run.journal->Count(Op::SendData), 0u);
    }
}

// Stopped once the image is out: not "cancelled" (the printer took the
// image and may be installing it), with the exit code of an abort and a
// message that says not to switch the printer off.
TEST(TallowctlInstall, StoppingAfterSendingSaysThePrinterMayBeInstalling)
{
    // An observer that answers true the first time StopWatching is asked; the expectations below
    // place that question after the image was sent and before any poll.
    struct Stop final : IInstallObserver {
        void OnProgress(const InstallProgress&) override {}
        bool StopWatching() override { return true; }
    } stop;
    auto port = std::make_unique<ScriptedPort>();
    port->Reply(kReady).RepeatLast();

    const Outcome run = RunAgainst(std::move(port), Install(), &stop);

    EXPECT_EQ(run.exitCode, ExitCode::Cancelled);
    EXPECT_NE(run.err.find("do not switch it off"), std::string::npos) << run.err;
    const std::optional<Json> json = testsupport::ParseJson(run.out);
    ASSERT_TRUE(json) << run.out;
    EXPECT_EQ(json->at("outcome").get<std::string>(), "stopped_watching");
    EXPECT_EQ(json->at("cancelled").get<std::string>(), "after_sending");
    // The whole image counts as sent, though the run ends with the exit code of an abort.
    EXPECT_EQ(json->at("bytes_sent").get<double>(), PayloadSize());
    EXPECT_EQ(json->at("polls").get<double>(), 0);
    EXPECT_EQ(run.journal->Count(Op::SendData), 1u);
}

TEST(TallowctlCheckAndStatus, PrintWhatThePrinterSaid)
{
    // Rows for the plain-text forms of check and status, with the exact standard output and error
    // of each.
    struct Row {
        const char* name;
        Command command;
        std::optional<std::wstring> reply;
        ExitCode exitCode;
        std::string out;
        std::string err;
    };
    // check prints the result, then model, version and readiness only when they were read, and
    // always ends with the firmware version this build carries; status prints the reply as it
    // came.
    const Row rows[] = {
        {"check passes", Command::Check, kReady, ExitCode::Success,
         "result: CHECK_OK\nmodel: KX-70\nversion: 1.10\nready: CHECK_OK\nfirmware: 1.20\n", ""},
        {"check finds the same version", Command::Check, L"MDL:KX-70;VER:1.20;", ExitCode::NothingToInstall,
         "result: CHECK_VERSION\nmodel: KX-70\nversion: 1.20\nfirmware: 1.20\n",
         "Current version is 1.20. \nInstallation is not necessary.\n"},
        {"check finds no model", Command::Check, L"VER:1.10;", ExitCode::Failed,
         "result: CHECK_WRONG_MODEL\nfirmware: 1.20\n",
         "This installer doesn't support .\nDownload a proper installer for your printer.\n"},
        {"check finds nobody", Command::Check, std::nullopt, ExitCode::Failed,
         "result: CHECK_NO_REPLY\nfirmware: 1.20\n",
         "Cannot find a printer.\nFill in IP address again or turn on main power switch.\n"},
        {"check finds the printer not ready", Command::Check, kNotReady, ExitCode::Failed,
         "result: CHECK_OK\nmodel: KX-70\nversion: 1.10\nready: CHECK_NOT_READY\nfirmware: 1.20\n",
         "Turn off SUB power switch.\n"},
        // Any text yields a pair (under the empty key when it has no ':'),
        // so only an empty reply is unreadable; text without pairs lacks MDL.
        {"check gets an empty reply", Command::Check, L"", ExitCode::Failed,
         "result: CHECK_UNREADABLE\nfirmware: 1.20\n",
         "Cannot find a printer.\nFill in IP address again or turn on main power switch.\n"},
        {"check gets a reply without a key", Command::Check, L"READY", ExitCode::Failed,
         "result: CHECK_WRONG_MODEL\nfirmware: 1.20\n",
         "This installer doesn't support .\nDownload a proper installer for your printer.\n"},
        {"status prints the raw text", Command::Status, L"MFG:Corvex;MDL:KX-70;", ExitCode::Success,
         "MFG:Corvex;MDL:KX-70;\n", ""},
        {"status finds nobody", Command::Status, std::nullopt, ExitCode::Failed, "",
         "Cannot find a printer.\nFill in IP address again or turn on main power switch.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto port = std::make_unique<ScriptedPort>();
        row.reply ? port->Reply(*row.reply) : port->NoReply();
        // Reuses the install options for their network address, then switches the command and
        // turns JSON off to test the plain text.
        Options options = Install();
        options.command = row.command;
        options.json = false;

        const Outcome run = RunAgainst(std::move(port), options);

        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        // Each command queries the printer exactly once, whatever the reply.
        EXPECT_EQ(run.journal->Count(Op::QueryStatus), 1u);
        EXPECT_EQ(run.journal->Count(Op::EnterUpdateMode), 0u) << "only install changes the printer";
    }
}

// check says, from the one reply it reads, whether the printer would take
// the image now, and which version this build would install. It passes
// (exit 0) only when install would go on to send the image: otherwise it
// ends as install would end at its readiness check.
TEST(TallowctlCheckAndStatus, CheckReportsReadinessAndTheVersionItWouldInstall)
{
    struct Row {
        const char* name;
        std::wstring reply;
        const char* printerCheck;
        std::optional<const char*> ready;
        ExitCode exitCode;
        const char* outcome;
        std::string message;
    };
    // A printer in boot mode passes check just as a ready one does. A reply without a status code
    // fails readiness as CHECK_UNREADABLE and ends as send_failed.
    const Row rows[] = {
        {"ready", kReady, "CHECK_OK", "CHECK_OK", ExitCode::Success, "ok", ""},
        {"not ready", kNotReady, "CHECK_OK", "CHECK_NOT_READY", ExitCode::Failed, "not_ready",
         "Turn off SUB power switch.\n"},
        {"in boot mode", L"MDL:KX-70;VER:1.10;MODE:IPL;STATUS:010800000000;", "CHECK_OK", "CHECK_IPL_MODE",
         ExitCode::Success, "ok", ""},
        {"no status code", L"MDL:KX-70;VER:1.10;MODE:NORMAL;", "CHECK_OK", "CHECK_UNREADABLE", ExitCode::Failed,
         "send_failed", kSendFailed},
        {"up to date: readiness is beside the point", L"MDL:KX-70;VER:1.20;STATUS:010880000000;", "CHECK_VERSION",
         std::nullopt, ExitCode::NothingToInstall, "up_to_date",
         "Current version is 1.20. \nInstallation is not necessary.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto port = std::make_unique<ScriptedPort>();
        port->Reply(row.reply);
        Options options = Install();
        options.command = Command::Check;

        const Outcome run = RunAgainst(std::move(port), options);

        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.err, row.message);
        const std::optional<Json> json = testsupport::ParseJson(run.out);
        ASSERT_TRUE(json) << run.out;
        EXPECT_EQ(json->at("outcome").get<std::string>(), row.outcome);
        EXPECT_EQ(json->at("exit_code").get<double>(), static_cast<int>(row.exitCode));
        EXPECT_EQ(json->at("checks").at("printer").get<std::string>(), row.printerCheck);
        // When the version check already ended the run, readiness is not judged and ready is null.
        if (row.ready)
            EXPECT_EQ(json->at("checks").at("ready").get<std::string>(), *row.ready);
        else
            EXPECT_TRUE(json->at("checks").at("ready").is_null());
        EXPECT_EQ(json->at("firmware").at("version").get<std::string>(), "1.20");
        EXPECT_EQ(run.journal->Count(Op::QueryStatus), 1u) << "check asks the printer once";
    }
}

// Each row changes one resource of the build before the run. Every row must end with ImageUnusable
// and with no port made, so the image and configuration are judged before any printer is
// contacted.
TEST(TallowctlInstall, UnusableBuildTouchesNoPrinter)
{
    struct Row {
        const char* name;
        void (*change)(platform::ResourceOverlay&);
        const char* outcome;
        std::string message;
    };
    const Row rows[] = {
        {"no firmware", [](platform::ResourceOverlay& o) { o.RemoveBinary(ids::RT_FIRMWARE, ids::IDR_FIRMWARE); },
         "image_unusable", "This installer is corrupted.\nDownload another installer.\n"},
        {"damaged firmware",
         [](platform::ResourceOverlay& o) { o.SetBinary(ids::RT_FIRMWARE, ids::IDR_FIRMWARE, {1, 2, 3, 4, 5}); },
         "image_unusable", "This installer is corrupted.\nDownload another installer.\n"},
        {"firmware of another version", [](platform::ResourceOverlay& o) { o.SetString(ids::IDS_FIRMWARE_VERSION, L"1.21"); },
         "image_unusable", "This installer is corrupted.\nDownload another installer.\n"},
        {"firmware of another model code", [](platform::ResourceOverlay& o) { o.SetString(ids::IDS_MODEL_CODE, L"70169"); },
         "image_unusable", "This installer is corrupted.\nDownload another installer.\n"},
        {"no model names", [](platform::ResourceOverlay& o) { o.RemoveString(ids::IDS_MODEL_NAMES); },
         "configuration_missing", "Fatal error.\n"},
        {"empty model names", [](platform::ResourceOverlay& o) { o.SetString(ids::IDS_MODEL_NAMES, L""); },
         "configuration_missing", "Fatal error.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The overlay starts as the executable's own resources, so each row differs from the real
        // build in one resource only.
        platform::ResourceOverlay overlay(platform::ExecutableResources());
        row.change(overlay);
        // Installed after the change, so the run reads the changed resources.
        platform::ScopedResources scoped(overlay);
        auto port = std::make_unique<ScriptedPort>();
        port->Reply(kReady).RepeatLast();

        const Outcome run = RunAgainst(std::move(port), Install());

        EXPECT_EQ(run.exitCode, ExitCode::ImageUnusable);
        EXPECT_EQ(run.err, row.message);
        const std::optional<Json> json = testsupport::ParseJson(run.out);
        ASSERT_TRUE(json) << run.out;
        EXPECT_EQ(json->at("outcome").get<std::string>(), row.outcome);
        EXPECT_EQ(run.portsMade, 0);
    }
}

// A network printer whose status query fails as the network ports fail it
// (`error`), noting how long the query was allowed to wait for the agent.
class FailingQueryPort final : public CPort {
public:
    FailingQueryPort(platform::SystemError error, std::vector<std::chrono::milliseconds>& waits)
        : m_error(std::move(error)), m_waits(waits)
    {
    }
    // Records the SNMP wait in force at the moment of the query, then notes the error and reports
    // failure, as a failing network port would.
    BOOL QueryStatus(std::wstring&) override
    {
        m_waits.push_back(CurrentSnmpTimeout());
        NoteSystemError(m_error);
        return 0;
    }
    BOOL EnterUpdateMode() override { return 0; }
    BOOL SendData(const std::uint8_t*, DWORD, DWORD) override { return 0; }
    const char* GetAccessCode() const override { return nullptr; }

private:
    platform::SystemError m_error;
    // Refers to the test's vector, which must outlive the port.
    std::vector<std::chrono::milliseconds>& m_waits;
};

// A printer whose SNMP agent is slower than the installer's 200 ms is not
// missing: the query waits as long as the user allows, and one that got no
// answer in time says how to allow more.
TEST(TallowctlSnmpTimeout, TheQueryWaitsAsAllowedAndATimeOutSuggestsALongerWait)
{
    using namespace std::chrono_literals;
    // A timed-out SNMP get and a refused connection, each with the host and port as context; only
    // the first is the slow-agent case.
    const platform::SystemError timedOut =
        platform::SystemError(kSnmpGetCall, ETIMEDOUT).WithContext("10.0.0.1:161");
    const platform::SystemError refused = platform::SystemError("connect", ECONNREFUSED).WithContext("10.0.0.1:515");
    struct Row {
        const char* name;
        Command command;
        std::chrono::milliseconds timeout;
        platform::SystemError error;
        // The text that must follow the not-found message on standard error: the context, the
        // call, the errno name and its description, then any hint.
        std::string reason;
    };
    const std::string kNotFound = "Cannot find a printer.\nFill in IP address again or turn on main power switch.\n";
    // The hint names the wait that was in force, 200 or 1500 ms. A refused connection gets no
    // hint, and a failed mkdir of the private folder gets a hint about XDG_RUNTIME_DIR instead.
    const Row rows[] = {
        {"the installer's wait", Command::Status, 200ms, timedOut,
         "tallowctl: 10.0.0.1:161: snmp get: ETIMEDOUT (Connection timed out)\n"
         "tallowctl: hint: the printer's SNMP agent did not answer within 200 ms; one that answers slowly needs a "
         "longer --snmp-timeout MS\n"},
        {"a longer wait", Command::Check, 1500ms, timedOut,
         "tallowctl: 10.0.0.1:161: snmp get: ETIMEDOUT (Connection timed out)\n"
         "tallowctl: hint: the printer's SNMP agent did not answer within 1500 ms; one that answers slowly needs a "
         "longer --snmp-timeout MS\n"},
        {"a refused connection is no slow agent", Command::Check, 200ms, refused,
         "tallowctl: 10.0.0.1:515: connect: ECONNREFUSED (Connection refused)\n"},
        {"a private folder that cannot be made says how to choose another", Command::Check, 200ms,
         platform::SystemError("mkdir", EROFS).WithContext("temporary folder /tmp/tallow-0"),
         "tallowctl: temporary folder /tmp/tallow-0: mkdir: EROFS (Read-only file system)\n"
         "tallowctl: hint: the controller library is copied to a private folder first; set XDG_RUNTIME_DIR to a "
         "folder of your own that can be written (mode 0700)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::chrono::milliseconds> waits;
        Options options = Install(PORT_TYPE_ETHERNET1);
        options.command = row.command;
        options.snmpTimeout = row.timeout;
        std::ostringstream out;
        std::ostringstream err;
        ToolContext context{out, err};
        // Ignores type and address; each call makes a new failing port that records into `waits`.
        context.createPort = [&](int, DWORD) -> std::unique_ptr<CPort> {
            return std::make_unique<FailingQueryPort>(row.error, waits);
        };
        platform::ManualClock clock;
        platform::ScopedClock scoped(clock);

        EXPECT_EQ(RunCommand(options, context), ExitCode::Failed);
        // Exactly one query, made with the row's timeout in force.
        EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{row.timeout});
        EXPECT_EQ(err.str(), kNotFound + row.reason);
        EXPECT_EQ(CurrentSnmpTimeout(), 200ms) << "the window's wait is back after the run";
    }
}

TEST(TallowctlVersion, NamesTheProgramAndTheFirmwareItCarries)
{
    // The version text starts with the program name and carries a line naming the firmware
    // version, the series, the model and the build's port type.
    const std::string text = VersionText();
    EXPECT_TRUE(text.starts_with("tallowctl ")) << text;
    EXPECT_NE(text.find("\nfirmware 1.20 for the Lumetra Series (KX-70), port type DLL_USB\n"), std::string::npos)
        << text;

    // With the series name removed from the resources, the text shows --- in its place and still
    // names the firmware and the model.
    platform::ResourceOverlay overlay(platform::ExecutableResources());
    overlay.RemoveString(ids::IDS_SERIES_NAME);
    platform::ScopedResources scoped(overlay);
    EXPECT_NE(VersionText().find("firmware 1.20 for the --- (KX-70)"), std::string::npos) << VersionText();
}

} // namespace
