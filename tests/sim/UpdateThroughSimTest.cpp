// Whole updates: the installer's update driver against the simulated
// printer, through a port with no wire. Each row is one printer and what the
// installer must make of it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "sim/core/Printer.h"
#include "tests/sim/SimPort.h"
#include "tests/sim/TestImages.h"
#include "update/TargetModel.h"
#include "update/Updater.h"

namespace {

using sim::EntryKind;
using sim::ImageVerdict;
using sim::PrinterConfig;

// The progress dialog's limit.
constexpr int kMaxPolls = 36;

// Where RunUpdate stopped. Refused means after CheckPrinter, and NotReady after CheckReady.
// SendFailed covers a failed ready check, entry or send. Installed, InstallFailed and TimedOut
// come from polling.
enum class Outcome { Refused, NotReady, SendFailed, Installed, InstallFailed, TimedOut };

std::ostream& operator<<(std::ostream& out, Outcome outcome)
{
    static const char* const names[] = {"Refused", "NotReady", "SendFailed", "Installed", "InstallFailed", "TimedOut"};
    // Indexed by the enumerator's value, so this array must stay in the enum's order.
    return out << names[static_cast<int>(outcome)];
}

// Consecutive polls that gave the same result.
struct Run {
    // Polls are kept as runs so a scenario can state, for example, 35 IPL polls and then one OK as
    // two entries. The defaulted == lets EXPECT_EQ compare whole vectors of runs.
    CHECK_RESULT result;
    int count;
    bool operator==(const Run&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Run& run)
{
    // The result is printed as its integer value.
    return out << run.count << " x " << static_cast<int>(run.result);
}

struct Update {
    CHECK_RESULT printer = CHECK_UNREADABLE;
    // Set only after CheckPrinter returned CHECK_OK, so nullopt means CheckReady never ran.
    std::optional<CHECK_RESULT> ready;
    std::vector<Run> polls;
    // The defaults describe a run that stopped at CheckPrinter.
    Outcome outcome = Outcome::Refused;
};

void CountPoll(std::vector<Run>& runs, CHECK_RESULT result)
{
    // Extends the last run when the result repeats and starts a new one otherwise. For example,
    // IPL, IPL, OK gives {IPL, 2} and {OK, 1}.
    if (!runs.empty() && runs.back().result == result)
        ++runs.back().count;
    else
        runs.push_back({result, 1});
}

// The install flow and the progress dialog, without their windows and waits.
Update RunUpdate(CUpdater& updater, std::unique_ptr<CPort> port)
{
    Update run;
    // CheckPrinter takes ownership of the port; the later steps reach it only through
    // updater.Port().
    run.printer = updater.CheckPrinter(std::move(port));
    if (run.printer != CHECK_OK)
        return run;
    run.ready = updater.CheckReady();
    // Not ready is told apart from the other ready results before any entry is tried.
    if (*run.ready == CHECK_NOT_READY) {
        run.outcome = Outcome::NotReady;
        return run;
    }
    CPort& accepted = *updater.Port();
    // Any ready result other than OK or IPL mode counts as a send failure. The || chain tries
    // entry only after the ready check passes, and sends only after entry succeeds. With SimPort,
    // only a ModeRequest entry can fail; other kinds report success whatever the printer did. So
    // with refuseEntry, a BootFrame entry still sends an image, which the printer refuses as
    // NoEntry.
    if ((*run.ready != CHECK_OK && *run.ready != CHECK_IPL_MODE) || !accepted.EnterUpdateMode() ||
        !accepted.SendData(updater.Image()->m_pData.get(), updater.Image()->m_nSize, 0)) {
        run.outcome = Outcome::SendFailed;
        return run;
    }
    // At most kMaxPolls polls. Only OK and WRONG_MODEL end the loop early; IPL, no-reply,
    // unreadable and version results go on polling until the limit.
    for (int poll = 0; poll < kMaxPolls; ++poll) {
        CHECK_RESULT result = updater.CheckInstalled();
        CountPoll(run.polls, result);
        if (result == CHECK_OK) {
            run.outcome = Outcome::Installed;
            return run;
        }
        if (result == CHECK_WRONG_MODEL) {
            run.outcome = Outcome::InstallFailed;
            return run;
        }
    }
    // Reached after kMaxPolls polls without a final result, for example 36 CHECK_VERSION polls
    // once the printer refused the image and kept version 1.10.
    run.outcome = Outcome::TimedOut;
    return run;
}

struct Scenario {
    const char* name;
    std::function<void(PrinterConfig&)> printer; // changes to the default printer: KX-70 at 1.10, ready
    EntryKind entry;
    // checkReady is nullopt when CheckReady should not run, polls is empty when no polling should
    // happen, and image is nullopt when no image should reach the printer.
    CHECK_RESULT checkPrinter;
    std::optional<CHECK_RESULT> checkReady;
    std::vector<Run> polls;
    Outcome outcome;
    std::optional<ImageVerdict> image; // what the printer made of the image, if one came
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

// Rows that leave the install settings alone show the default: three IPL polls, then OK on the
// fourth. Model names are compared case-sensitively, so "kx-70" is refused. When the printer's own
// modelCode differs from the image's 70168, the image is sent and refused as WrongModel, and the
// printer keeps reporting 1.10.
const Scenario kScenarios[] = {
    // Success, whatever the printer says while it installs.
    {"InstalledAfterIplPolls", [](PrinterConfig&) {}, EntryKind::ModeRequest, CHECK_OK, CHECK_OK,
     {{CHECK_IPL_MODE, 3}, {CHECK_OK, 1}}, Outcome::Installed, ImageVerdict::Accepted},
    {"InstalledThroughSilence",
     [](PrinterConfig& c) {
         c.statusFormat = sim::StatusFormat::Word;
         // Silent install replies appear as CHECK_NO_REPLY, because SimPort fails a query that the
         // printer leaves unanswered.
         c.installReply = sim::InstallReply::Silent;
         c.installPolls = 5;
     },
     EntryKind::AccessCodeSequence, CHECK_OK, CHECK_OK, {{CHECK_NO_REPLY, 5}, {CHECK_OK, 1}}, Outcome::Installed,
     ImageVerdict::Accepted},
    {"InstalledThroughRepliesWithoutIdentity",
     [](PrinterConfig& c) {
         // Install replies without MDL, VER and MODE read as CHECK_UNREADABLE.
         c.installReply = sim::InstallReply::WithoutModelAndVersion;
         c.installPolls = 2;
     },
     EntryKind::BootFrame, CHECK_OK, CHECK_OK, {{CHECK_UNREADABLE, 2}, {CHECK_OK, 1}}, Outcome::Installed,
     ImageVerdict::Accepted},
    {"InstalledAtFirstPoll", [](PrinterConfig& c) { c.installPolls = 0; }, EntryKind::BootFrame, CHECK_OK, CHECK_OK,
     {{CHECK_OK, 1}}, Outcome::Installed, ImageVerdict::Accepted},
    {"InstalledJustInTime", [](PrinterConfig& c) { c.installPolls = kMaxPolls - 1; }, EntryKind::BootFrame, CHECK_OK,
     CHECK_OK, {{CHECK_IPL_MODE, kMaxPolls - 1}, {CHECK_OK, 1}}, Outcome::Installed, ImageVerdict::Accepted},
    {"SameVersionInIplModeReinstalled",
     [](PrinterConfig& c) {
         c.version = "1.20";
         // The same version is refused in normal mode (UpToDateRefused) but passes CheckPrinter in
         // IPL mode. There CheckReady answers CHECK_IPL_MODE and the flow goes on.
         c.mode = "IPL";
     },
     EntryKind::ModeRequest, CHECK_OK, CHECK_IPL_MODE, {{CHECK_IPL_MODE, 3}, {CHECK_OK, 1}}, Outcome::Installed,
     ImageVerdict::Accepted},

    // Refused before anything is sent.
    {"OtherModelRefused", [](PrinterConfig& c) { c.model = "KX-71"; }, EntryKind::BootFrame, CHECK_WRONG_MODEL,
     std::nullopt, {}, Outcome::Refused, std::nullopt},
    {"ModelInOtherCaseRefused", [](PrinterConfig& c) { c.model = "kx-70"; }, EntryKind::BootFrame,
     CHECK_WRONG_MODEL, std::nullopt, {}, Outcome::Refused, std::nullopt},
    {"UpToDateRefused", [](PrinterConfig& c) { c.version = "1.20"; }, EntryKind::BootFrame, CHECK_VERSION,
     std::nullopt, {}, Outcome::Refused, std::nullopt},
    {"NewerRefusedEvenInIplMode",
     [](PrinterConfig& c) {
         c.version = "1.30";
         // A newer version is refused whether or not the printer is in IPL mode.
         c.mode = "IPL";
     },
     EntryKind::BootFrame, CHECK_VERSION, std::nullopt, {}, Outcome::Refused, std::nullopt},
    {"MissingVersionRefused", [](PrinterConfig& c) { c.version.reset(); }, EntryKind::BootFrame, CHECK_VERSION,
     std::nullopt, {}, Outcome::Refused, std::nullopt},
    {"SilentPrinterNotFound", [](PrinterConfig& c) { c.faults.silent = true; }, EntryKind::BootFrame,
     CHECK_NO_REPLY, std::nullopt, {}, Outcome::Refused, std::nullopt},
    {"EmptyReplyUnreadable", [](PrinterConfig& c) { c.faults.rawReply = ""; }, EntryKind::BootFrame,
     CHECK_UNREADABLE, std::nullopt, {}, Outcome::Refused, std::nullopt},

    // Not ready, in both status formats.
    {"NotReadyInRecords", [](PrinterConfig& c) { c.faults.notReady = true; }, EntryKind::ModeRequest, CHECK_OK,
     CHECK_NOT_READY, {}, Outcome::NotReady, std::nullopt},
    {"NotReadyInWord",
     [](PrinterConfig& c) {
         c.statusFormat = sim::StatusFormat::Word;
         // Not ready is detected from the word format too. CheckReady gives CHECK_NOT_READY, and
         // nothing is entered or sent.
         c.faults.notReady = true;
     },
     EntryKind::AccessCodeSequence, CHECK_OK, CHECK_NOT_READY, {}, Outcome::NotReady, std::nullopt},

    // The image does not get installed.
    {"EntryRefusedByModeRequest", [](PrinterConfig& c) { c.faults.refuseEntry = true; }, EntryKind::ModeRequest,
     CHECK_OK, CHECK_OK, {}, Outcome::SendFailed, std::nullopt},
    {"EntryIgnoredImageRefused", [](PrinterConfig& c) { c.faults.refuseEntry = true; }, EntryKind::BootFrame,
     CHECK_OK, CHECK_OK, {{CHECK_VERSION, kMaxPolls}}, Outcome::TimedOut, ImageVerdict::NoEntry},
    {"ImageOfAnotherModelRefused", [](PrinterConfig& c) { c.modelCode = 70169; }, EntryKind::BootFrame, CHECK_OK,
     CHECK_OK, {{CHECK_VERSION, kMaxPolls}}, Outcome::TimedOut, ImageVerdict::WrongModel},

    // The installation goes wrong.
    {"OtherModelAfterInstall", [](PrinterConfig& c) { c.faults.modelAfterInstall = "KX-71"; },
     EntryKind::BootFrame, CHECK_OK, CHECK_OK, {{CHECK_IPL_MODE, 3}, {CHECK_WRONG_MODEL, 1}},
     Outcome::InstallFailed, ImageVerdict::Accepted},
    {"NeverEndsInIplMode", [](PrinterConfig& c) { c.faults.completion = sim::Completion::NeverEnds; },
     EntryKind::BootFrame, CHECK_OK, CHECK_OK, {{CHECK_IPL_MODE, kMaxPolls}}, Outcome::TimedOut,
     ImageVerdict::Accepted},
    {"NeverEndsSilent",
     [](PrinterConfig& c) {
         c.faults.completion = sim::Completion::NeverEnds;
         // NeverEnds with each install style keeps the same result for all 36 polls, which ends in
         // TimedOut.
         c.installReply = sim::InstallReply::Silent;
     },
     EntryKind::BootFrame, CHECK_OK, CHECK_OK, {{CHECK_NO_REPLY, kMaxPolls}}, Outcome::TimedOut,
     ImageVerdict::Accepted},
    {"NeverEndsWithoutIdentity",
     [](PrinterConfig& c) {
         c.faults.completion = sim::Completion::NeverEnds;
         c.installReply = sim::InstallReply::WithoutModelAndVersion;
     },
     EntryKind::BootFrame, CHECK_OK, CHECK_OK, {{CHECK_UNREADABLE, kMaxPolls}}, Outcome::TimedOut,
     ImageVerdict::Accepted},
    {"EndsWithOldVersion", [](PrinterConfig& c) { c.faults.completion = sim::Completion::OldVersion; },
     EntryKind::BootFrame, CHECK_OK, CHECK_OK, {{CHECK_IPL_MODE, 3}, {CHECK_VERSION, kMaxPolls - 3}},
     Outcome::TimedOut, ImageVerdict::Accepted},
};

class UpdateThroughSim : public testing::TestWithParam<Scenario> {};

TEST_P(UpdateThroughSim, EndsAsTheInstallerMust)
{
    const Scenario& scenario = GetParam();
    // The same raw image serves every row: model code 070168 and version 1.20, matching the target
    // below.
    const simtest::Bytes raw = simtest::MakeRawImage("070168", "1.20");

    CUpdater updater;
    // Version 120 and model code 70168 match the image header, and L"KX-70" is the model name the
    // printer's replies must carry.
    auto target = std::make_unique<CTargetModel>(120, 70168, L"KX-70");
    // MakePufImage packs and unscrambles the raw image as the installer would, and returns null if
    // unscrambling fails.
    auto image = simtest::MakePufImage(raw);
    ASSERT_TRUE(image);
    ASSERT_TRUE(updater.SetImage(std::move(target), std::move(image)));

    PrinterConfig config;
    // The printer checks that it got the installer's payload byte for byte.
    config.expectedImage = sim::ComputeSha256(raw);
    // The row's changes are applied after expectedImage is set, so a row could still override it.
    scenario.printer(config);
    // Shared with the port, so the test can still read the log after the port has been handed to
    // the updater.
    auto printer = std::make_shared<sim::Printer>(config);
    // The port is told the format the printer answers in, mapped the same way as ToStatusFormat in
    // the printer tests.
    const STATUS_FORMAT statusFormat =
        config.statusFormat == sim::StatusFormat::Word ? STATUS_FORMAT_WORD : STATUS_FORMAT_RECORDS;

    Update run = RunUpdate(updater, std::make_unique<simtest::SimPort>(printer, scenario.entry, statusFormat));
    const sim::EventLog log = printer->Log();
    // Attaches the printer's log to any failure reported below.
    SCOPED_TRACE(log.Describe());

    EXPECT_EQ(run.printer, scenario.checkPrinter);
    EXPECT_EQ(run.ready, scenario.checkReady);
    EXPECT_EQ(run.polls, scenario.polls);
    EXPECT_EQ(run.outcome, scenario.outcome);

    auto images = log.OfType<sim::ImageReceived>();
    // Whether an image reached the printer at all is checked before its verdict is read.
    ASSERT_EQ(images.size(), scenario.image ? 1u : 0u);
    if (scenario.image) {
        EXPECT_EQ(images[0].check.verdict, *scenario.image);
    }
    // Every entry attempt the printer logged used the row's entry kind.
    for (const auto& entry : log.OfType<sim::ModeEntered>())
        EXPECT_EQ(entry.kind, scenario.entry);
}

// Each instance is named after its row, so row names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Printers, UpdateThroughSim, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
