/*
 * Tests the simulated printer's core directly, with no port or wire. Each test builds a Printer
 * from a PrinterConfig, whose faults and reply styles choose its behaviour, and drives it in the
 * installer's order: EnterUpdateMode, then ReceiveImage, then repeated QueryStatus polls. Replies
 * are checked by reading them back through the installer's own CStatusReply parser. The tests
 * cover the image header and the verdict on each image, when update-mode entry is allowed, the
 * install phase counted in polls, and the event log.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/text/Crt.h"
#include "platform/text/Text.h"
#include "sim/core/ImageHeader.h"
#include "sim/core/Printer.h"
#include "sim/core/StatusText.h"
#include "tests/sim/TestImages.h"
#include "update/StatusReply.h"

namespace {

using sim::EntryKind;
using sim::ImageVerdict;
using sim::Printer;
using sim::PrinterConfig;
using simtest::Bytes;
using simtest::MakeRawImage;

// A reply as the installer reads it.
struct Parsed {
    // Parsed once, in the constructor; Get then only looks keys up in this reply.
    CStatusReply reply;
    // The result of Parse, so a test can tell a reply that failed to parse from one that merely
    // lacks a key.
    bool any = false;

    // The reply is widened with AnsiToWide, just as SimPort does before the installer sees it.
    explicit Parsed(const std::string& text) { any = reply.Parse(platform::AnsiToWide(text)); }

    std::optional<std::string> Get(const char* key) const
    {
        auto value = reply.Lookup(platform::AnsiToWide(key));
        // nullopt for an absent key, so comparing with an optional checks presence and value
        // together. For example, Get("MODE") on a reply without MODE equals std::nullopt.
        return value ? std::optional(platform::WideToAnsi(*value)) : std::nullopt;
    }
};

int ToStatusFormat(sim::StatusFormat format)
{
    // Any format other than Word maps to the records format.
    return format == sim::StatusFormat::Word ? STATUS_FORMAT_WORD : STATUS_FORMAT_RECORDS;
}

// The printer after an accepted image, not yet polled.
Printer& Install(Printer& printer, const Bytes& image = MakeRawImage())
{
    // EXPECT rather than ASSERT, because ASSERT needs a void function; a failed step is reported
    // and the calling test runs on.
    EXPECT_TRUE(printer.EnterUpdateMode(EntryKind::BootFrame));
    EXPECT_EQ(printer.ReceiveImage(image), ImageVerdict::Accepted);
    return printer;
}

TEST(PrinterReply, IdleReplyCarriesIdentityAndStatusInEitherFormat)
{
    PrinterConfig config;
    EXPECT_EQ(*Printer(config).QueryStatus(),
              "MFG:Corvex;CLS:PRINTER;MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:02040000010880000000;");
    // Clearing otherItems drops MFG and CLS, and resetting mode drops MODE. Only MDL, VER and the
    // eight-digit word status remain.
    config.statusFormat = sim::StatusFormat::Word;
    config.otherItems.clear();
    config.mode.reset();
    EXPECT_EQ(*Printer(config).QueryStatus(), "MDL:KX-70;VER:1.10;STATUS:80000000;");
}

// The code must come back out through the installer's own reader, bit 31
// included, whichever format the port type uses.
TEST(PrinterReply, StatusCodeReadsBackThroughTheInstallersParser)
{
    for (auto format : {sim::StatusFormat::Word, sim::StatusFormat::Records}) {
        // The codes cover bit 31 set and clear, all zeros, all ones and a mixed value, so sign or
        // width errors show in either format.
        for (std::uint32_t code : {0x80000000u, 0x7FFFFFFFu, 0u, 0xFFFFFFFFu, 0x8000ABCDu}) {
            SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format) << " code " << code);
            PrinterConfig config;
            config.statusFormat = format;
            config.statusCode = code;
            Parsed parsed(*Printer(config).QueryStatus());
            ASSERT_TRUE(parsed.reply.GetStatusCode(ToStatusFormat(format)));
            // The text is read back as hexadecimal, so the numeric code is compared rather than
            // its zero padding.
            EXPECT_EQ(platform::Wcstoul(parsed.reply.GetStatusCodeText().c_str(), 16), code);
            // VER:1.10 reads back as 110, the version in hundredths.
            EXPECT_EQ(parsed.reply.GetVersion(), 110);
            EXPECT_EQ(parsed.Get("MDL"), "KX-70");
            EXPECT_FALSE(parsed.reply.IsIplMode());
        }
    }
}

TEST(PrinterReply, NotReadyClearsTheReadyBitAndLeavesBootMode)
{
    PrinterConfig config;
    config.mode = "IPL";
    // Both the configured IPL mode and the configured ready bit should be overridden by notReady.
    config.statusCode = 0x8000ABCDu;
    config.faults.notReady = true;
    Printer printer(config);
    Parsed parsed(*printer.QueryStatus());
    EXPECT_EQ(parsed.Get("MODE"), "NORMAL");
    ASSERT_TRUE(parsed.reply.GetStatusCode(STATUS_FORMAT_RECORDS));
    // Bit 31 is cleared: 0x8000ABCD comes back as 0000ABCD, both in the reply and from StatusCode.
    EXPECT_EQ(parsed.reply.GetStatusCodeText(), L"0000ABCD");
    EXPECT_EQ(printer.StatusCode(), 0x0000ABCDu);
}

TEST(PrinterReply, SilentAndRawRepliesHoldInEveryPhase)
{
    PrinterConfig silent;
    silent.faults.silent = true;
    PrinterConfig raw;
    raw.faults.rawReply = "no pairs here";
    // silent leaves rawReply unset, so for that config each comparison below expects no reply at
    // all.
    for (const PrinterConfig& config : {silent, raw}) {
        Printer printer(config);
        EXPECT_EQ(printer.QueryStatus(), config.faults.rawReply);
        Install(printer);
        // installPolls + 2 polls run past the end of the install, which shows the fault outlasts
        // the phase change.
        for (int poll = 0; poll < config.installPolls + 2; ++poll)
            EXPECT_EQ(printer.QueryStatus(), config.faults.rawReply);
        EXPECT_EQ(printer.PeekStatus(), config.faults.rawReply);
    }
}

TEST(PrinterImage, HeaderIsReadAsTheFormatGivesIt)
{
    // A header from its three fields, as bytes; the firmware after it.
    auto header = [](std::string text) {
        // Pads the text to 48 bytes with 'x', so a header can be written out whole, without
        // MakeRawImage's field layout.
        text.resize(48, 'x');
        return Bytes(text.begin(), text.end());
    };
    struct Row {
        const char* name;
        Bytes image;
        std::optional<sim::ImageHeader> read;
    };
    // The explicit length keeps the embedded zero bytes, where the C-string constructor would stop
    // at the first one.
    const std::string zeroInModelCode("PUF10701\0\0FW 1.20", 18);
    Bytes short31 = MakeRawImage();
    // MakeRawImage's header is 4 + 6 + 22 = 32 bytes, so 31 bytes is one short and no header is
    // read.
    short31.resize(31);
    // Versions are read in hundredths, and digits past the second decimal are dropped: "12" gives
    // 1200 and "1.206" gives 120. A version of -1 means the model code was read but the version
    // run was not, either because it was too long or too large for an int. With the zero byte,
    // "0701" is read as model 701 and no version digits follow, so the version is 0.
    const Row rows[] = {
        {"the demo's", MakeRawImage("070168", "1.20"), sim::ImageHeader{70168, 120}},
        {"exact hundredths, no rounding error", MakeRawImage("070168", "1.15"), sim::ImageHeader{70168, 115}},
        {"further digits dropped", MakeRawImage("070168", "1.206"), sim::ImageHeader{70168, 120}},
        {"a second dot ends the number", MakeRawImage("070168", "1.2.3"), sim::ImageHeader{70168, 120}},
        {"a whole number", MakeRawImage("000123", "12"), sim::ImageHeader{123, 1200}},
        {"the last run of the field counts", header("PUF1070168 2.05 then 1.30"), sim::ImageHeader{70168, 130}},
        {"a zero byte ends the header", header(zeroInModelCode), sim::ImageHeader{701, 0}},
        {"version text of 11 characters", MakeRawImage("070168", "1.2.3.4.5.6"), sim::ImageHeader{70168, -1}},
        {"beyond an int", header("PUF10701689999999999"), sim::ImageHeader{70168, -1}},
        {"one byte short of a header", short31, std::nullopt},
        {"another magic", header("PUF2070168FW 1.20"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<sim::ImageHeader> read = sim::ReadImageHeader(row.image);
        ASSERT_EQ(read.has_value(), row.read.has_value());
        if (read) {
            EXPECT_EQ(read->modelCode, row.read->modelCode);
            EXPECT_EQ(read->version, row.read->version);
        }
    }
}

TEST(PrinterImage, VerdictDependsOnEntryHeaderModelAndExpectedBytes)
{
    const Bytes good = MakeRawImage();
    Bytes altered = good;
    // Byte 100 lies past the 32-byte header, so only the check against the expected digest can
    // notice the change.
    altered[100] ^= 0x01; // in the firmware, past the header
    Bytes lowerCaseMagic = good;
    lowerCaseMagic[0] = 'p';

    struct Row {
        const char* name;
        bool enter;
        Bytes image;
        bool expectGood; // the printer was told to expect `good`
        ImageVerdict verdict;
    };
    // A model code field that is not a number gives WrongModel, not BadHeader. An 11-character
    // version run gives UnreadableVersion, matching the -1 version in the header test.
    const Row rows[] = {
        {"accepted", true, good, false, ImageVerdict::Accepted},
        {"accepted as expected", true, good, true, ImageVerdict::Accepted},
        {"without entry", false, good, false, ImageVerdict::NoEntry},
        {"altered in transit", true, altered, true, ImageVerdict::NotExpected},
        {"empty", true, {}, false, ImageVerdict::BadHeader},
        {"shorter than the magic", true, {'P', 'U', 'F'}, false, ImageVerdict::BadHeader},
        {"lower-case magic", true, lowerCaseMagic, false, ImageVerdict::BadHeader},
        {"another model code", true, MakeRawImage("070169"), false, ImageVerdict::WrongModel},
        {"model code not a number", true, MakeRawImage("KX70"), false, ImageVerdict::WrongModel},
        {"version run too long", true, MakeRawImage("070168", "1.2.3.4.5.6"), false,
         ImageVerdict::UnreadableVersion},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrinterConfig config;
        // Set only for rows that expect good; without expectedImage, any image that passes the
        // header checks is accepted.
        if (row.expectGood)
            config.expectedImage = sim::ComputeSha256(good);
        Printer printer(config);
        if (row.enter) {
            ASSERT_TRUE(printer.EnterUpdateMode(EntryKind::AccessCodeSequence));
        }
        EXPECT_EQ(printer.ReceiveImage(row.image), row.verdict);

        bool accepted = row.verdict == ImageVerdict::Accepted;
        // Only Accepted moves the printer to Installing; every refusal, NoEntry included, leaves
        // it Idle.
        EXPECT_EQ(printer.GetPhase(), accepted ? Printer::Phase::Installing : Printer::Phase::Idle);
        auto images = printer.Log().OfType<sim::ImageReceived>();
        // Every image is logged exactly once, with its size and SHA-256, whatever the verdict and
        // even without entry.
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].check.size, row.image.size());
        EXPECT_EQ(images[0].check.digest, sim::ComputeSha256(row.image));
        // A refused image is not installed: the printer keeps reporting 1.10.
        if (!accepted) {
            EXPECT_EQ(Parsed(*printer.QueryStatus()).Get("VER"), "1.10");
        }
    }
}

// A refused image uses up the entry, so the next image needs a fresh EnterUpdateMode. Once the
// printer is installing, further images are NoEntry.
TEST(PrinterImage, EachEntryAdmitsOneImage)
{
    Printer printer{PrinterConfig{}};
    ASSERT_TRUE(printer.EnterUpdateMode(EntryKind::ModeRequest));
    EXPECT_EQ(printer.ReceiveImage(MakeRawImage("070169")), ImageVerdict::WrongModel);
    EXPECT_EQ(printer.ReceiveImage(MakeRawImage()), ImageVerdict::NoEntry);
    ASSERT_TRUE(printer.EnterUpdateMode(EntryKind::ModeRequest));
    EXPECT_EQ(printer.ReceiveImage(MakeRawImage()), ImageVerdict::Accepted);
    // A second image while installing changes nothing.
    EXPECT_EQ(printer.ReceiveImage(MakeRawImage("070168", "1.30")), ImageVerdict::NoEntry);
    EXPECT_EQ(printer.GetPhase(), Printer::Phase::Installing);
}

TEST(PrinterEntry, RefusedWhenNotReadyRefusingOrBusy)
{
    PrinterConfig notReady;
    notReady.faults.notReady = true;
    PrinterConfig refusing;
    refusing.faults.refuseEntry = true;
    for (const PrinterConfig& config : {notReady, refusing}) {
        Printer printer(config);
        EXPECT_FALSE(printer.EnterUpdateMode(EntryKind::ModeRequest));
        // Bit 31 is clear only for notReady; refuseEntry leaves the default code's ready bit in
        // place.
        EXPECT_EQ(printer.StatusCode() & 0x80000000u, config.faults.notReady ? 0u : 0x80000000u);
        EXPECT_EQ(printer.ReceiveImage(MakeRawImage()), ImageVerdict::NoEntry);
    }

    PrinterConfig config;
    // With installPolls 1, the first poll still answers as installing and the second reports
    // version 1.20. This shows the refused entry did not cut the install short.
    config.installPolls = 1;
    Printer busy(config);
    Install(busy);
    EXPECT_FALSE(busy.EnterUpdateMode(EntryKind::ModeRequest));
    busy.QueryStatus();
    EXPECT_EQ(Parsed(*busy.QueryStatus()).Get("VER"), "1.20"); // the installation went on
}

// The controller library's mode request waits for bit 31; it must appear on
// entry even on a printer whose idle code lacks it, and go while installing.
TEST(PrinterEntry, ReadyBitFollowsThePhase)
{
    PrinterConfig config;
    config.statusCode = 0x00001234u;
    config.installPolls = 1;
    Printer printer(config);
    EXPECT_EQ(printer.StatusCode(), 0x00001234u);
    ASSERT_TRUE(printer.EnterUpdateMode(EntryKind::ModeRequest));
    // Entry sets bit 31 on top of the idle code, turning 0x00001234 into 0x80001234. Accepting the
    // image drops it again.
    EXPECT_EQ(printer.StatusCode(), 0x80001234u);
    ASSERT_EQ(printer.ReceiveImage(MakeRawImage()), ImageVerdict::Accepted);
    EXPECT_EQ(printer.StatusCode(), 0x00001234u);
    printer.QueryStatus();
    // With installPolls 1, two polls take the printer through its one installing poll and then the
    // end of the install.
    printer.QueryStatus();
    EXPECT_EQ(printer.GetPhase(), Printer::Phase::Idle);
    EXPECT_EQ(printer.StatusCode(), 0x00001234u);
}

// Every style of "still installing" for N polls, then the new identity from
// poll N + 1 on, for ever.
TEST(PrinterInstall, AnswersAsInstallingForTheConfiguredPollsThenReportsTheImageVersion)
{
    for (auto style : {sim::InstallReply::Silent, sim::InstallReply::WithoutModelAndVersion,
                       sim::InstallReply::IplMode}) {
        // Zero polls means the very first poll already reports the new identity.
        for (int polls : {0, 1, 4}) {
            SCOPED_TRACE(testing::Message() << "style " << static_cast<int>(style) << ", " << polls << " polls");
            PrinterConfig config;
            config.mode = "IPL";
            config.installReply = style;
            config.installPolls = polls;
            Printer printer(config);
            // Version "12" is 1200 hundredths, reported afterwards as "12.00", which cannot be
            // confused with 1.10 or 1.20.
            Install(printer, MakeRawImage("070168", "12"));

            for (int poll = 1; poll <= polls; ++poll) {
                std::optional<std::string> reply = printer.QueryStatus();
                // The Silent style gives no reply on each installing poll; the other styles give a
                // reply that parses.
                ASSERT_EQ(reply.has_value(), style != sim::InstallReply::Silent);
                if (!reply)
                    continue;
                Parsed parsed(*reply);
                ASSERT_TRUE(parsed.any);
                if (style == sim::InstallReply::WithoutModelAndVersion) {
                    EXPECT_FALSE(parsed.Get("MDL") || parsed.Get("VER") || parsed.Get("MODE"));
                } else {
                    EXPECT_TRUE(parsed.reply.IsIplMode());
                    EXPECT_EQ(parsed.Get("VER"), "1.10");
                }
            }
            // Two polls after the end show that the new identity persists.
            for (int after = 0; after < 2; ++after) {
                Parsed parsed(*printer.QueryStatus());
                EXPECT_EQ(parsed.Get("MODE"), "NORMAL");
                EXPECT_EQ(parsed.Get("MDL"), "KX-70");
                EXPECT_EQ(parsed.Get("VER"), "12.00");
            }
            auto ended = printer.Log().OfType<sim::InstallEnded>();
            ASSERT_EQ(ended.size(), 1u);
            // The install ends on poll polls + 1, the first one answered with the new identity.
            EXPECT_EQ(ended[0].installPoll, polls + 1);
        }
    }
}

TEST(PrinterInstall, FaultsDecideWhatTheEndLooksLike)
{
    struct Row {
        const char* name;
        sim::Completion completion;
        std::optional<std::string> modelAfter;
        std::optional<std::string> mode, model, version; // after 10 polls
    };
    // NewVersion with modelAfterInstall reports the image's version under another model.
    // OldVersion returns to NORMAL mode with the old model and version. NeverEnds keeps answering
    // IPL with the old identity.
    const Row rows[] = {
        {"another model", sim::Completion::NewVersion, "KX-71", "NORMAL", "KX-71", "1.20"},
        {"old version kept", sim::Completion::OldVersion, std::nullopt, "NORMAL", "KX-70", "1.10"},
        {"never ends", sim::Completion::NeverEnds, std::nullopt, "IPL", "KX-70", "1.10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrinterConfig config;
        // With installPolls 2, ten polls in all put every row well past the point where the
        // install would end.
        config.installPolls = 2;
        config.faults.completion = row.completion;
        config.faults.modelAfterInstall = row.modelAfter;
        Printer printer(config);
        Install(printer);
        for (int poll = 0; poll < 9; ++poll)
            printer.QueryStatus();
        Parsed parsed(*printer.QueryStatus());
        EXPECT_EQ(parsed.Get("MODE"), row.mode);
        EXPECT_EQ(parsed.Get("MDL"), row.model);
        EXPECT_EQ(parsed.Get("VER"), row.version);
    }
}

// Transports must pass on the queries they leave unanswered: those count too.
TEST(PrinterInstall, UnansweredPollsCount)
{
    PrinterConfig config;
    config.installReply = sim::InstallReply::Silent;
    config.installPolls = 2;
    Printer printer(config);
    Install(printer);
    // PeekStatus answers like a poll but does not advance the count. The two silent QueryStatus
    // calls use up installPolls 2, so the third poll reports 1.20 despite the peeks.
    EXPECT_FALSE(printer.PeekStatus());
    EXPECT_FALSE(printer.QueryStatus());
    EXPECT_FALSE(printer.QueryStatus());
    EXPECT_FALSE(printer.PeekStatus()); // peeking counts nothing
    EXPECT_EQ(Parsed(*printer.QueryStatus()).Get("VER"), "1.20");
}

TEST(PrinterLog, RecordsEntriesImagesAndNumberedPolls)
{
    PrinterConfig config;
    config.installPolls = 1;
    Printer printer(config);
    const Bytes image = MakeRawImage();
    printer.QueryStatus();
    // The second argument is stored as the entry's detail text.
    printer.EnterUpdateMode(EntryKind::BootFrame, "TCP 9500");
    printer.ReceiveImage(image);
    printer.QueryStatus();
    printer.QueryStatus();

    const sim::EventLog log = printer.Log();
    // The expected order is poll 0, ModeEntered, ImageReceived, poll 1, InstallEnded, poll 2. The
    // size is asserted first so the index used below stays in range, and Describe is printed if
    // the assertion fails.
    ASSERT_EQ(log.All().size(), 6u) << log.Describe();
    auto entries = log.OfType<sim::ModeEntered>();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, EntryKind::BootFrame);
    EXPECT_EQ(entries[0].detail, "TCP 9500");
    EXPECT_TRUE(entries[0].accepted);

    auto images = log.OfType<sim::ImageReceived>();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].check.verdict, ImageVerdict::Accepted);
    EXPECT_EQ(images[0].check.size, image.size());
    // The header's "070168" and "1.20", as read: 70168, and 120 in hundredths.
    EXPECT_EQ(images[0].check.modelCode, 70168);
    EXPECT_EQ(images[0].check.version, 120);

    std::vector<int> pollNumbers;
    for (const auto& query : log.OfType<sim::StatusQueried>())
        pollNumbers.push_back(query.installPoll);
    // installPoll is 0 for the poll made before entry and counts from 1 within the install.
    EXPECT_EQ(pollNumbers, (std::vector<int>{0, 1, 2}));
    // InstallEnded at index 4 is logged before poll 2, the poll that first answers with the new
    // version.
    EXPECT_TRUE(std::holds_alternative<sim::InstallEnded>(log.All()[4]));

    // The log's text names the image by the hex form of its SHA-256.
    EXPECT_NE(log.Describe().find(sim::ToHex(sim::ComputeSha256(image))), std::string::npos);
}

TEST(StatusText, FormatsVersionsInHundredths)
{
    EXPECT_EQ(sim::FormatVersion(0), "0.00");
    EXPECT_EQ(sim::FormatVersion(5), "0.05");
    // Versions are in hundredths and shown with two decimals: 5 gives "0.05" and 1200 gives
    // "12.00".
    EXPECT_EQ(sim::FormatVersion(120), "1.20");
    EXPECT_EQ(sim::FormatVersion(1200), "12.00");
}

} // namespace
