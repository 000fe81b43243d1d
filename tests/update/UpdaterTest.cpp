/*
 * Tests how CUpdater takes a target and firmware image, then accepts a printer and polls it.
 * SetImage takes both only when the image header's model code and version fit the target, and it
 * must succeed before any check asks the port anything. CheckPrinter takes ownership of a port
 * only when it accepts it, and CheckReady and CheckInstalled need that accepted port. Each
 * scripted port answers status queries from its queued replies in order. The port also records its
 * calls in a journal that outlives it, so tests can count queries and see when the port is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/UpdaterTestAccess.h"
#include "image/PufImage.h"
#include "image/PufScrambler.h"
#include "tests/support/ScriptedPort.h"
#include "update/StatusReply.h"
#include "update/Updater.h"
#include "update/UpdaterSetup.h"
#include "platform/resources/Resources.h"
#include "resources/ResourceIds.h"

namespace {

using testsupport::PortJournal;
using testsupport::ScriptedPort;

// In a Script, nullopt makes the port stay silent. An empty string, by contrast, is a reply that
// parses to nothing, which the checks report as CHECK_UNREADABLE rather than CHECK_NO_REPLY.
constexpr std::nullopt_t kNoReply = std::nullopt;
using Script = std::initializer_list<std::optional<std::wstring>>;

// An image whose header carries this model code and version text.
std::unique_ptr<CPufImage> MakeImage(std::string_view modelCode, std::string_view version)
{
    // The header is padded with spaces to 32 bytes. For example, "070168" and "1.20" give
    // "PUF1070168FW 1.20", which is 17 bytes, followed by 15 spaces.
    std::vector<std::uint8_t> raw(96);
    std::string header = "PUF1";
    header += modelCode;
    header += "FW ";
    header += version;
    header.resize(32, ' ');
    std::copy(header.begin(), header.end(), raw.begin());
    // Filler bytes i*7 wrap modulo 256, so the payload varies. Byte 32 is 224, and byte 37 is 259
    // mod 256 = 3.
    for (std::size_t i = header.size(); i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i * 7);
    // The image is packed and then unscrambled again. An EXPECT failure here is recorded, but the
    // image is still returned to the test.
    const std::vector<std::uint8_t> resource = puf::PackFirmware(raw);
    auto image = std::make_unique<CPufImage>();
    EXPECT_TRUE(image->Unscramble(static_cast<DWORD>(resource.size()), resource.data()));
    return image;
}

std::unique_ptr<CTargetModel> MakeTarget()
{
    // Version 120 in hundredths (1.20), model code 70168 and name KX-70. These are the values the
    // replies and headers below are built to match or miss.
    return std::make_unique<CTargetModel>(120, 70168, L"KX-70");
}

// The journal is shared so it outlives the port, which lets a test see destroyed once the driver
// or caller drops the port.
struct Printer {
    std::unique_ptr<CPort> port;
    std::shared_ptr<const PortJournal> journal;
};

// A printer behind a port of a type whose printers write `format`.
Printer MakePrinter(Script replies, STATUS_FORMAT format = STATUS_FORMAT_WORD)
{
    // Replies are queued in order. Each status query takes the next one, as the QueryStatus counts
    // below show.
    auto port = std::make_unique<ScriptedPort>();
    port->ReadsStatusAs(format);
    for (const auto& reply : replies) {
        if (reply)
            port->Reply(*reply);
        else
            port->NoReply();
    }
    // The journal is copied out before the port is moved into the base-class pointer.
    Printer printer{nullptr, port->Journal()};
    printer.port = std::move(port);
    return printer;
}

// Model KX-70 with version 1.10 (110), below the target's 120, which CheckPrinter accepts.
const wchar_t kOlderPrinter[] = L"MDL:KX-70;VER:1.10;MODE:NORMAL;";

TEST(UpdaterSetImage, TakesBothWhenTheHeaderFitsTheTarget)
{
    CUpdater driver;
    auto target = MakeTarget();
    auto image = MakeImage("070168", "1.20");
    const CTargetModel* targetSeen = target.get();
    // On success, SetImage takes both arguments, leaving the moved-from pointers null.
    ASSERT_TRUE(driver.SetImage(std::move(target), std::move(image)));
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(driver.Target(), targetSeen);
    ASSERT_NE(driver.Image(), nullptr);

    // Only once, even with a matching pair; the first pair stays.
    auto secondTarget = MakeTarget();
    auto secondImage = MakeImage("070168", "1.20");
    // A second call is refused even with a matching pair, and its arguments are not taken.
    EXPECT_FALSE(driver.SetImage(std::move(secondTarget), std::move(secondImage)));
    EXPECT_NE(secondTarget, nullptr);
    EXPECT_NE(secondImage, nullptr);
    EXPECT_EQ(driver.Target(), targetSeen);
}

TEST(UpdaterSetImage, RefusesAndLeavesBothWithTheCaller)
{
    struct Row {
        const char* name;
        bool withTarget;
        const char* modelCode; // nullptr: an empty image
        const char* version;
        // Rows that leave these out keep the target's defaults of 120 and 70168.
        int targetVersion = 120;
        int targetModelCode = 70168;
    };
    const Row rows[] = {
        {"newer image", true, "070168", "1.21"},
        {"older image", true, "070168", "1.19"},
        {"other model code", true, "070169", "1.20"},
        {"unreadable version", true, "070168", "12345678.901"},
        // -1 is "unreadable", not a value both sides can agree on: string
        // 201 or 204 unreadable as well must not let such an image in.
        {"unreadable version on both sides", true, "070168", "12345678.901", -1},
        {"model code -1 on both sides", true, "-1    ", "1.20", 120, -1},
        {"empty image", true, nullptr, nullptr},
        {"no target", false, "070168", "1.20"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CUpdater driver;
        auto target = row.withTarget ? std::make_unique<CTargetModel>(row.targetVersion, row.targetModelCode, L"KX-70")
                                     : nullptr;
        // A default-constructed CPufImage holds no data, so it has no header to compare.
        auto image = row.modelCode ? MakeImage(row.modelCode, row.version) : std::make_unique<CPufImage>();
        EXPECT_FALSE(driver.SetImage(std::move(target), std::move(image)));
        // On refusal nothing moves. Target stays non-null exactly when one was passed, the image
        // stays with the caller, and the driver keeps neither.
        EXPECT_EQ(target != nullptr, row.withTarget);
        EXPECT_NE(image, nullptr);
        EXPECT_EQ(driver.Target(), nullptr);
        EXPECT_EQ(driver.Image(), nullptr);
    }

    CUpdater driver;
    auto target = MakeTarget();
    std::unique_ptr<CPufImage> noImage;
    // A null image is refused and leaves the target with the caller.
    EXPECT_FALSE(driver.SetImage(std::move(target), std::move(noImage)));
    EXPECT_NE(target, nullptr);
}

// A missing string, an empty one, or one longer than 10 characters gives -1. Otherwise atoi rules
// apply: leading white space is skipped, reading stops at the first non-digit, no digits give 0,
// and a sign is honoured.
TEST(UpdaterSetup, ModelCodeIsString204ByTheAtoiRules)
{
    struct Row {
        std::optional<std::wstring> text; // nullopt: the string is missing
        int modelCode;
    };
    const Row rows[] = {
        {L"70168", 70168},
        {std::nullopt, -1},
        {L"", -1}, // an empty string is a missing one
        {L"12345678901", -1}, // more than 10 characters
        {L"1234567890", 1234567890},
        {L" 70168", 70168}, // leading white space is skipped
        {L"70168x", 70168}, // the digits up to the first other character
        {L"x70168", 0},
        {L"-7", -7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.text.value_or(L"<missing>")));
        // A fresh overlay per row, so each row starts from the executable's own strings.
        platform::ResourceOverlay overlay(platform::ExecutableResources());
        if (row.text)
            overlay.SetString(ids::IDS_MODEL_CODE, *row.text);
        else
            overlay.RemoveString(ids::IDS_MODEL_CODE);
        platform::ScopedResources scope(overlay);
        EXPECT_EQ(ModelCodeFromResource(), row.modelCode);
    }
}

// A driver set up for the KX-70 with firmware 1.20.
class Updater : public ::testing::Test {
protected:
    // Every fixture test starts with the image set, so CheckPrinter can ask at once. An ASSERT
    // failure here stops the test before its body runs.
    void SetUp() override
    {
        auto target = MakeTarget();
        auto image = MakeImage("070168", "1.20");
        ASSERT_TRUE(driver.SetImage(std::move(target), std::move(image)));
    }

    // A printer that passes CheckPrinter with its first reply, then answers
    // with `later`.
    std::shared_ptr<const PortJournal> Accept(Script later, STATUS_FORMAT format = STATUS_FORMAT_WORD)
    {
        auto port = std::make_unique<ScriptedPort>();
        // The first reply, kOlderPrinter, is used up by the CheckPrinter call below. The later
        // replies feed the checks the test makes afterwards.
        port->ReadsStatusAs(format).Reply(kOlderPrinter);
        for (const auto& reply : later) {
            if (reply)
                port->Reply(*reply);
            else
                port->NoReply();
        }
        // The journal is copied before the port is moved into the driver.
        auto journal = port->Journal();
        std::unique_ptr<CPort> owned = std::move(port);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(driver.CheckPrinter(std::move(owned)), CHECK_OK);
        return journal;
    }

    CUpdater driver;
};

// Outside IPL mode, only an older version is accepted; in IPL mode, the same version also is. The
// model must match exactly, including case and spaces. When the model is refused, the version is
// reported as 0. A version of -1 gives CHECK_VERSION.
TEST_F(Updater, CheckPrinterAcceptsOnlyAnOlderTargetPrinter)
{
    struct Row {
        const char* name;
        std::optional<std::wstring> reply;
        CHECK_RESULT result;
        std::wstring model;
        int version;
    };
    const Row rows[] = {
        {"older", L"MDL:KX-70;VER:1.10;", CHECK_OK, L"KX-70", 110},
        {"same", L"MDL:KX-70;VER:1.20;", CHECK_VERSION, L"KX-70", 120},
        {"same in IPL", L"MDL:KX-70;VER:1.20;MODE:IPL;", CHECK_OK, L"KX-70", 120},
        {"newer in IPL", L"MDL:KX-70;VER:1.30;MODE:IPL;", CHECK_VERSION, L"KX-70", 130},
        {"older in IPL", L"MODE:IPL;VER:0.05;MDL:KX-70", CHECK_OK, L"KX-70", 5},
        {"no version", L"MDL:KX-70;MODE:IPL", CHECK_VERSION, L"KX-70", -1},
        {"unreadable version", L"MDL:KX-70;VER:12345678901", CHECK_VERSION, L"KX-70", -1},
        {"other model", L"MDL:QR-500;VER:1.10;", CHECK_WRONG_MODEL, L"QR-500", 0},
        {"model in other case", L"MDL:kx-70;VER:1.10;", CHECK_WRONG_MODEL, L"kx-70", 0},
        {"model with a trailing space", L"MDL:KX-70 ;VER:1.10;", CHECK_WRONG_MODEL, L"KX-70 ", 0},
        {"no model", L"VER:1.10;mdl:KX-70", CHECK_WRONG_MODEL, L"", 0},
        {"empty reply", L"", CHECK_UNREADABLE, L"", 0},
        {"no reply", kNoReply, CHECK_NO_REPLY, L"", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh driver per row, because acceptance takes the port and changes the driver's
        // state.
        CUpdater fresh;
        auto target = MakeTarget();
        auto image = MakeImage("070168", "1.20");
        ASSERT_TRUE(fresh.SetImage(std::move(target), std::move(image)));
        // The records format makes it visible that an accepted port's format is copied to the
        // driver.
        Printer printer = MakePrinter({row.reply}, STATUS_FORMAT_RECORDS);

        EXPECT_EQ(fresh.CheckPrinter(std::move(printer.port)), row.result);
        EXPECT_EQ(fresh.PrinterModel(), row.model);
        EXPECT_EQ(fresh.PrinterVersion(), row.version);
        // Each check asks exactly one status query, whatever the outcome.
        EXPECT_EQ(printer.journal->Count(PortJournal::Op::QueryStatus), 1u);
        const bool accepted = row.result == CHECK_OK;
        EXPECT_EQ(printer.port == nullptr, accepted) << "the port goes to the driver only on acceptance";
        EXPECT_EQ(fresh.Port() != nullptr, accepted);
        // The format stays NONE unless the port is accepted.
        EXPECT_EQ(fresh.StatusFormat(), accepted ? STATUS_FORMAT_RECORDS : STATUS_FORMAT_NONE);
        EXPECT_FALSE(printer.journal->destroyed);
    }
}

TEST_F(Updater, CheckPrinterKeepsTheLastModelItRead)
{
    // The second reply has no MDL, so the model read from the first reply stays. Neither reply got
    // past the model test, so the version stays 0.
    Printer other = MakePrinter({L"MDL:QR-500;VER:1.10;"});
    EXPECT_EQ(driver.CheckPrinter(std::move(other.port)), CHECK_WRONG_MODEL);
    Printer silent = MakePrinter({L"VER:1.10"});
    EXPECT_EQ(driver.CheckPrinter(std::move(silent.port)), CHECK_WRONG_MODEL);
    EXPECT_EQ(driver.PrinterModel(), L"QR-500");
    EXPECT_EQ(driver.PrinterVersion(), 0);
}

// Without SetImage, every check returns CHECK_UNREADABLE without touching the port. A refused or
// null port stays with the caller.
TEST(UpdaterNotSetUp, ChecksAskNothing)
{
    CUpdater driver;
    Printer printer = MakePrinter({kOlderPrinter});
    EXPECT_EQ(driver.CheckPrinter(std::move(printer.port)), CHECK_UNREADABLE);
    EXPECT_NE(printer.port, nullptr);
    EXPECT_EQ(driver.CheckReady(), CHECK_UNREADABLE);
    EXPECT_EQ(driver.CheckInstalled(), CHECK_UNREADABLE);
    EXPECT_TRUE(printer.journal->calls.empty());

    std::unique_ptr<CPort> none;
    EXPECT_EQ(driver.CheckPrinter(std::move(none)), CHECK_UNREADABLE);
}

TEST_F(Updater, PortOwnershipAcrossAcceptRefuseAndReaccept)
{
    Printer first = MakePrinter({kOlderPrinter});
    ASSERT_EQ(driver.CheckPrinter(std::move(first.port)), CHECK_OK);

    // A refused printer stays with the caller and the accepted one stays put.
    Printer refused = MakePrinter({L"MDL:KX-70;VER:1.20;"}, STATUS_FORMAT_RECORDS);
    // The refused port's records format is not taken; StatusFormat keeps WORD from the first port.
    EXPECT_EQ(driver.CheckPrinter(std::move(refused.port)), CHECK_VERSION);
    ASSERT_NE(refused.port, nullptr);
    EXPECT_FALSE(first.journal->destroyed);
    EXPECT_EQ(driver.StatusFormat(), STATUS_FORMAT_WORD);
    refused.port.reset();
    EXPECT_TRUE(refused.journal->destroyed);

    // A new acceptance releases the earlier port.
    Printer second = MakePrinter({kOlderPrinter}, STATUS_FORMAT_RECORDS);
    ASSERT_EQ(driver.CheckPrinter(std::move(second.port)), CHECK_OK);
    EXPECT_TRUE(first.journal->destroyed);
    EXPECT_FALSE(second.journal->destroyed);
    EXPECT_EQ(driver.StatusFormat(), STATUS_FORMAT_RECORDS);

    // Back to choosing a printer: the port goes, the format stays.
    driver.ReleasePrinter();
    EXPECT_TRUE(second.journal->destroyed);
    EXPECT_EQ(driver.Port(), nullptr);
    EXPECT_EQ(driver.PrinterModel(), L"");
    EXPECT_EQ(driver.PrinterVersion(), 0);
    EXPECT_EQ(driver.StatusFormat(), STATUS_FORMAT_RECORDS);
    EXPECT_EQ(driver.CheckReady(), CHECK_UNREADABLE);
    EXPECT_EQ(driver.CheckInstalled(), CHECK_UNREADABLE);

    Printer third = MakePrinter({kOlderPrinter});
    auto thirdJournal = third.journal;
    {
        CUpdater owner;
        auto target = MakeTarget();
        auto image = MakeImage("070168", "1.20");
        ASSERT_TRUE(owner.SetImage(std::move(target), std::move(image)));
        ASSERT_EQ(owner.CheckPrinter(std::move(third.port)), CHECK_OK);
        // Once a port is held, no image can be set any more.
        auto laterTarget = MakeTarget();
        auto laterImage = MakeImage("070168", "1.20");
        // The image is cleared so that only the held port can be the reason SetImage refuses,
        // separate from the only-once rule.
        CUpdaterTestAccess::ForgetImage(owner);
        EXPECT_FALSE(owner.SetImage(std::move(laterTarget), std::move(laterImage)));
    }
    EXPECT_TRUE(thirdJournal->destroyed) << "the driver releases its port when it goes";
}

// The code counts as ready when its first hex digit is 8 to F, in either case. Examples:
// "123456789" reads as "12345678", and "XYZ12345" reads as 0, so both are not ready. IPL mode
// outranks the status code, even one that says not ready.
TEST_F(Updater, CheckReadyReadsBit31OfTheStatusCode)
{
    struct Row {
        const char* name;
        STATUS_FORMAT format;
        std::optional<std::wstring> reply;
        CHECK_RESULT result;
    };
    const Row rows[] = {
        {"word 8", STATUS_FORMAT_WORD, L"STATUS:80000000", CHECK_OK},
        {"word 9", STATUS_FORMAT_WORD, L"MDL:KX-70;STATUS:9FFFFFFF;", CHECK_OK},
        {"word a", STATUS_FORMAT_WORD, L"STATUS:a0000000", CHECK_OK},
        {"word F", STATUS_FORMAT_WORD, L"STATUS:F0000000", CHECK_OK},
        {"word 7", STATUS_FORMAT_WORD, L"STATUS:7FFFFFFF", CHECK_NOT_READY},
        {"word 0", STATUS_FORMAT_WORD, L"STATUS:00000000", CHECK_NOT_READY},
        {"word first eight only", STATUS_FORMAT_WORD, L"STATUS:123456789", CHECK_NOT_READY},
        {"word not hex", STATUS_FORMAT_WORD, L"STATUS:XYZ12345", CHECK_NOT_READY},
        // wcstoul negates a signed text modulo 2^32.
        {"word negative", STATUS_FORMAT_WORD, L"STATUS:-0000001", CHECK_OK},
        {"word short", STATUS_FORMAT_WORD, L"STATUS:8000000", CHECK_UNREADABLE},
        {"records ready", STATUS_FORMAT_RECORDS, L"STATUS:0204ABCD0108F0000000", CHECK_OK},
        {"records busy", STATUS_FORMAT_RECORDS, L"STATUS:010870000000", CHECK_NOT_READY},
        {"records no code", STATUS_FORMAT_RECORDS, L"STATUS:0204ABCD", CHECK_UNREADABLE},
        {"records negative length", STATUS_FORMAT_RECORDS, L"STATUS:02-40108F0000000", CHECK_UNREADABLE},
        {"no status", STATUS_FORMAT_WORD, L"MDL:KX-70;VER:1.10", CHECK_UNREADABLE},
        {"IPL without status", STATUS_FORMAT_WORD, L"MODE:IPL", CHECK_IPL_MODE},
        {"IPL and not ready", STATUS_FORMAT_RECORDS, L"MODE:IPL;STATUS:010800000000", CHECK_IPL_MODE},
        {"empty reply", STATUS_FORMAT_WORD, L"", CHECK_UNREADABLE},
        {"no reply", STATUS_FORMAT_WORD, kNoReply, CHECK_NO_REPLY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CUpdater fresh;
        auto target = MakeTarget();
        auto image = MakeImage("070168", "1.20");
        ASSERT_TRUE(fresh.SetImage(std::move(target), std::move(image)));
        // The first reply is for CheckPrinter and the row's reply for CheckReady, hence two
        // queries.
        Printer printer = MakePrinter({kOlderPrinter, row.reply}, row.format);
        ASSERT_EQ(fresh.CheckPrinter(std::move(printer.port)), CHECK_OK);

        EXPECT_EQ(fresh.CheckReady(), row.result);
        EXPECT_EQ(printer.journal->Count(PortJournal::Op::QueryStatus), 2u);
    }
}

TEST_F(Updater, CheckReadyNeedsAStatusFormat)
{
    // A port of format NONE makes CheckReady return CHECK_UNREADABLE without asking, so the count
    // stays at the one query CheckPrinter made.
    auto journal = Accept({L"STATUS:80000000"}, STATUS_FORMAT_NONE);
    EXPECT_EQ(driver.CheckReady(), CHECK_UNREADABLE);
    EXPECT_EQ(journal->Count(PortJournal::Op::QueryStatus), 1u);
}

// The result is OK only for the target model at exactly the target version, so both older and
// newer give CHECK_VERSION. IPL mode outranks the model test. A missing model or version gives
// CHECK_UNREADABLE here, not CHECK_WRONG_MODEL.
TEST_F(Updater, CheckInstalledWaitsForTheTargetVersion)
{
    struct Row {
        const char* name;
        std::optional<std::wstring> reply;
        CHECK_RESULT result;
    };
    const Row rows[] = {
        {"installed", L"MDL:KX-70;VER:1.20;", CHECK_OK},
        {"still old", L"MDL:KX-70;VER:1.10;", CHECK_VERSION},
        {"newer", L"MDL:KX-70;VER:1.30;", CHECK_VERSION},
        {"other model", L"MDL:QR-500;VER:1.20;", CHECK_WRONG_MODEL},
        {"IPL", L"MDL:KX-70;VER:1.20;MODE:IPL", CHECK_IPL_MODE},
        {"IPL with other model", L"MODE:IPL;MDL:QR-500", CHECK_IPL_MODE},
        {"no model", L"VER:1.20", CHECK_UNREADABLE},
        {"no version", L"MDL:KX-70", CHECK_UNREADABLE},
        {"unreadable version", L"MDL:KX-70;VER:12345678901", CHECK_UNREADABLE},
        {"empty reply", L"", CHECK_UNREADABLE},
        {"no reply", kNoReply, CHECK_NO_REPLY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CUpdater fresh;
        auto target = MakeTarget();
        auto image = MakeImage("070168", "1.20");
        ASSERT_TRUE(fresh.SetImage(std::move(target), std::move(image)));
        Printer printer = MakePrinter({kOlderPrinter, row.reply});
        ASSERT_EQ(fresh.CheckPrinter(std::move(printer.port)), CHECK_OK);

        EXPECT_EQ(fresh.CheckInstalled(), row.result);
        // The poll reads; it leaves what CheckPrinter found for the messages.
        EXPECT_EQ(fresh.PrinterModel(), L"KX-70");
        EXPECT_EQ(fresh.PrinterVersion(), 110);
    }
}

// Six queries in all: one from CheckPrinter, two from CheckReady and three from CheckInstalled.
TEST_F(Updater, OneUpdateFromCheckToInstalled)
{
    auto journal = Accept({
        L"MDL:KX-70;VER:1.10;STATUS:00000000;",  // not ready: SUB power still on
        L"MDL:KX-70;VER:1.10;STATUS:80000000;",  // ready
        kNoReply,                                // installing: silent
        L"MODE:IPL;STATUS:80000000;",            // installing: boot mode
        L"MDL:KX-70;VER:1.20;MODE:NORMAL;",      // installed
    });
    // What the printer last said, for a caller that reports it without
    // asking again: each check's reply in turn, none after a silent one.
    auto lastStatus = [this] { return driver.LastReply() ? driver.LastReply()->Lookup(L"STATUS") : std::nullopt; };
    // -2 tells "no reply kept" apart from GetVersion's -1 for a kept reply without a readable
    // version.
    auto lastVersion = [this] { return driver.LastReply() ? driver.LastReply()->GetVersion() : -2; };
    EXPECT_EQ(lastVersion(), 110) << "CheckPrinter's reply";
    EXPECT_EQ(driver.CheckReady(), CHECK_NOT_READY);
    EXPECT_EQ(lastStatus(), L"00000000");
    EXPECT_EQ(driver.CheckReady(), CHECK_OK);
    EXPECT_EQ(lastStatus(), L"80000000");
    EXPECT_EQ(driver.CheckInstalled(), CHECK_NO_REPLY);
    // A silent poll leaves no reply, so LastReply is empty until the next answer.
    EXPECT_FALSE(driver.LastReply());
    EXPECT_EQ(driver.CheckInstalled(), CHECK_IPL_MODE);
    ASSERT_TRUE(driver.LastReply());
    EXPECT_TRUE(driver.LastReply()->IsIplMode());
    EXPECT_EQ(driver.CheckInstalled(), CHECK_OK);
    EXPECT_EQ(lastVersion(), 120);
    EXPECT_EQ(journal->Count(PortJournal::Op::QueryStatus), 6u);
    // Only the six status queries reach the port.
    EXPECT_EQ(journal->calls.size(), 6u) << "the driver itself never enters update mode or sends";
}

} // namespace
