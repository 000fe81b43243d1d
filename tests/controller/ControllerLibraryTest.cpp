// The API object in-process, against scripted USB printers on the manual
// clock: the operations the host uses, the table's slots called by number,
// the records and the library's own settings and event-log formats.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "controller/ControllerLibrary.h"
#include "controller/SettingsFile.h"
#include "platform/time/Clock.h"
#include "tests/controller/ApiSlots.h"
#include "tests/controller/ScriptedUsbPrinter.h"
#include "tests/support/ScopedRuntimeDir.h"

namespace {

using ctltest::Bytes;
using ctltest::Command;
using ctltest::ScriptedUsbPrinter;
using std::chrono::milliseconds;
namespace wire = controller::wire;
using controller::Shape;

// Every test gets a private runtime directory, a manual clock made the process clock, a scripted
// machine, and a library built over the machine's printer and lock lists. The declaration order
// matters: `scopedClock` takes `clock`, and `library` takes `machine`'s lists, so each must be
// declared after what it uses. `api` is the same object seen through `CControllerApi`, which is
// how the host calls it.
class ControllerLibraryTest : public ::testing::Test {
protected:
    // Adds one printer, installs the machine and opens the library. It then forgets the ioctls and
    // sleeps that Open caused and marks the start time, so later checks see only what the test
    // itself does. The byte order is set before Install and Open run.
    ScriptedUsbPrinter& Connect(bool bigEndian = false)
    {
        ScriptedUsbPrinter& printer = machine.Add(L"KX", L"Corvex KX-70", L"USB001", "SN1");
        printer.bigEndian = bigEndian;
        machine.Install();
        EXPECT_TRUE(api.Open());
        printer.ioctls.clear();
        m_sleeps = clock.Sleeps().size();
        m_start = clock.Now();
        return printer;
    }
    // Returns the manual clock's sleeps recorded since Connect. For example, if Open slept twice,
    // `m_sleeps` is 2 and the returned list starts at the third sleep.
    std::vector<milliseconds> Pauses() const
    {
        return {clock.Sleeps().begin() + static_cast<std::ptrdiff_t>(m_sleeps), clock.Sleeps().end()};
    }
    // Time the manual clock has moved since Connect; it advances only by the sleeps.
    milliseconds Elapsed() const { return clock.Now() - m_start; }

    // The per-user objects of this test alone: a printer simulator that
    // the user runs meanwhile must not answer OpenSimulator here.
    testsupport::ScopedRuntimeDir runtime;
    platform::ManualClock clock;
    // Installs `clock` as the process clock for the fixture's lifetime.
    platform::ScopedClock scopedClock{clock};
    ctltest::Machine machine;
    // Built from `machine.printers` and `machine.locks`, which must already exist when this
    // initializer runs.
    CControllerLibrary library{machine.printers, machine.locks};
    CControllerApi& api = library;

private:
    // Count of sleeps already recorded when Connect finished; Pauses skips that many.
    std::size_t m_sleeps = 0;
    platform::Clock::TimePoint m_start;
};

// ---- The operations the host uses ----

TEST_F(ControllerLibraryTest, DeviceIdIsCopiedWithItsZeroOrNotAtAll)
{
    // `id` holds nothing when the printer cannot give a device ID at all.
    struct Row {
        const char* name;
        std::optional<std::string> id;
        int result;
    };
    // The offered size counts characters without the zero. A 300-character ID offered 300 fills
    // bytes 0 to 299 and puts its zero at byte 300, so 301 bytes are written. A 301-character ID
    // is refused whole.
    const Row rows[] = {
        {"exactly the size", std::string(300, 'A'), 300},
        {"one longer than the size", std::string(301, 'B'), -1},
        {"empty", std::string(), 0},
        {"unreadable", std::nullopt, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own machine and library, so no printer state carries over between
        // rows.
        ctltest::Machine local;
        ScriptedUsbPrinter& printer = local.Add(L"KX", L"Corvex KX-70", L"USB001", "SN1");
        local.Install();
        CControllerLibrary lib(local.printers, local.locks);
        ASSERT_TRUE(lib.Open());
        printer.deviceId = row.id;

        // 320 bytes of 0x7F, 20 more than offered, so a write past the zero would show.
        std::vector<char> buffer(320, '\x7F');
        EXPECT_EQ(static_cast<CControllerApi&>(lib).GetDeviceId(buffer.data(), 300), row.result);
        // Bytes the call may write. For 300 that is 301 (the text and its zero); for an empty ID
        // it is 1 (the zero alone); for -1 it is none.
        const std::size_t written = row.result < 0 ? 0 : static_cast<std::size_t>(row.result) + 1;
        if (written > 0) {
            EXPECT_EQ(std::string(buffer.data()), *row.id);
            EXPECT_EQ(buffer[written - 1], '\0');
        }
        // Every byte after the written ones must still hold 0x7F.
        for (std::size_t i = written; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '\x7F') << "byte " << i << " written";
    }
}

TEST_F(ControllerLibraryTest, RequestModePollsEveryHundredMillisecondsUntilBit31OrTheTimeout)
{
    struct Row {
        const char* name;
        int timeoutMs;
        int readyAfterReads; // bit 31 from this status read on (counting from 1); 0: never
        bool result;
        std::size_t polls;     // 100 ms pauses
        bool sent;             // the mode request went out
    };
    // There are at most timeout/100 + 1 polls. With 3000 ms that is 31, and a negative timeout
    // counts as 0, giving one poll. The first status read comes before the request: ready there
    // means nothing is sent. Ready at read 4 means three polls, and ready at read 32 means all 31.
    const Row rows[] = {
        {"already in the mode", 3000, 1, true, 0, false},
        {"never reports it", 3000, 0, false, 31, true},
        {"reports it on the third poll", 3000, 4, true, 3, true},
        {"reports it on the last poll", 3000, 32, true, 31, true},
        {"negative timeout counts as 0", -5, 0, false, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ctltest::Machine local;
        ScriptedUsbPrinter& printer = local.Add(L"KX", L"Corvex KX-70", L"USB001", "SN1");
        local.Install();
        CControllerLibrary lib(local.printers, local.locks);
        ASSERT_TRUE(lib.Open());
        int reads = 0;
        // Counts status reads. Word 0 is 0x86000000 (bit 31 set) once ready, otherwise 0x06000000.
        printer.status = [&] {
            ++reads;
            const bool ready = row.readyAfterReads != 0 && reads >= row.readyAfterReads;
            return std::pair<std::uint32_t, std::uint32_t>{ready ? 0x86000000u : 0x06000000u, 0};
        };
        // Snapshot of the sleep count and time, so only this call's pauses are measured.
        const std::size_t before = clock.Sleeps().size();
        const platform::Clock::TimePoint start = clock.Now();

        EXPECT_EQ(static_cast<CControllerApi&>(lib).RequestMode(row.timeoutMs, 1), row.result);

        const std::vector<milliseconds> pauses(clock.Sleeps().begin() + static_cast<std::ptrdiff_t>(before),
                                               clock.Sleeps().end());
        EXPECT_EQ(pauses, std::vector<milliseconds>(row.polls, milliseconds{100}));
        // The manual clock moves only by sleeps, so the elapsed time is exactly polls × 100 ms.
        EXPECT_EQ(clock.Now() - start, milliseconds{100} * static_cast<int>(row.polls));
        // The mode request 0x2602 carries the mode byte 1, and goes out only when the first read
        // lacks bit 31.
        const std::vector<Command> expected = row.sent ? std::vector<Command>{{0x2602, {1}}} : std::vector<Command>{};
        EXPECT_EQ(printer.commands, expected);
    }
}

// No printer and no Connect. The all-ones status has bit 31 set, yet RequestMode must not take it
// as the mode, and it must not sleep.
TEST_F(ControllerLibraryTest, RequestModeWithoutAPrinterAndAnUnreadableWordIsNotTheMode)
{
    // Not connected: the status is all ones (bit 31 included) and the
    // request cannot be sent.
    EXPECT_FALSE(api.RequestMode(3000, 1));
    EXPECT_EQ(api.GetStatus(), 0xFFFFFFFFu);
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(ControllerLibraryTest, LeaveModeSendsA32BitZeroInThePrintersOrder)
{
    // A big-endian printer, so the printer's order differs from the test machine's.
    ScriptedUsbPrinter& printer = Connect(true);
    EXPECT_TRUE(api.LeaveMode());
    EXPECT_EQ(printer.commands, (std::vector<Command>{{0x2604, {0, 0, 0, 0}}}));
    EXPECT_TRUE(Pauses().empty()); // no wait
}

TEST_F(ControllerLibraryTest, GettersOfTheExportsAndWhatTheyGiveWhenThePrinterIsSilent)
{
    ScriptedUsbPrinter& printer = Connect(true);
    // Number16 encodes the value in the printer's byte order.
    printer.reply = printer.Number16(0x1234);
    EXPECT_EQ(api.GetReplotCount(), 0x1234);
    EXPECT_EQ(printer.commands.back().code, 0x6FF7);
    printer.reply = printer.Number16(2);
    EXPECT_EQ(api.GetInkMode(), 2);
    EXPECT_EQ(printer.commands.back().code, 0x6187);

    // No reply count ever comes: the replot count says 1, the ink mode -1,
    // each after the reply limit.
    const platform::Clock::TimePoint start = clock.Now();
    // The reply is empty now, so no reply count comes; this query waits out the reply limit and
    // falls back to 1.
    EXPECT_EQ(api.GetReplotCount(), 1);
    // The reply limit is at least 3000 ms on the manual clock.
    EXPECT_GE(clock.Now() - start, milliseconds{3000});
    EXPECT_EQ(api.GetInkMode(), -1);

    // The sheet size: w4 - x2 and w3 - x1.
    for (std::uint32_t v : {100u, 200u, 3000u, 4000u, 7u, 11u}) {
        const Bytes n = printer.Number32(v);
        printer.reply.insert(printer.reply.end(), n.begin(), n.end());
    }
    // The top byte of word 1 carries the reply's byte count: 16 for the first query's four words
    // while more than 8 bytes remain, then 8 for the second.
    printer.status = [&] {
        // Four words for the first query, two for the second.
        const std::uint32_t count = printer.reply.size() > 8 ? 16 : 8;
        return std::pair<std::uint32_t, std::uint32_t>{0, count << 24};
    };
    int size[2] = {-1, -1};
    EXPECT_TRUE(api.GetSheetSize(size));
    EXPECT_EQ(size[0], 4000 - 11);
    EXPECT_EQ(size[1], 3000 - 7);
    // No status script and no reply, so GetSheetSize fails and must leave both entries at 5.
    printer.status = nullptr;
    printer.reply.clear();
    size[0] = size[1] = 5;
    EXPECT_FALSE(api.GetSheetSize(size));
    EXPECT_EQ(size[0], 5);
    EXPECT_EQ(size[1], 5);
}

TEST_F(ControllerLibraryTest, NothingReachesAPrinterBeforeOpen)
{
    machine.Add(L"KX", L"Corvex KX-70", L"USB001", "SN1");
    machine.Install();
    // The machine is installed but not opened; the status reads as all ones, as when unconnected.
    EXPECT_EQ(api.GetStatus(), 0xFFFFFFFFu);
    char id[8] = "unset";
    // Refused without writing: "unset" survives.
    EXPECT_EQ(api.GetDeviceId(id, 7), -1);
    EXPECT_STREQ(id, "unset");
    EXPECT_EQ(api.ReadInfoBlock(), nullptr);
    EXPECT_FALSE(api.LeaveMode());
    // What does not touch the printer works all the same.
    EXPECT_EQ(api.CountPrinters(), 1);
    EXPECT_STREQ(api.PrinterName(0), "KX");
    EXPECT_EQ(api.PrinterName(1), nullptr);
    EXPECT_EQ(api.Reserved21(), -1);
    EXPECT_FALSE(api.Reserved35());
    // The private runtime directory means no simulator is found.
    EXPECT_FALSE(api.OpenSimulator());
    // Close succeeds even though nothing was opened.
    EXPECT_TRUE(api.Close());
}

// ---- Texts ----

TEST_F(ControllerLibraryTest, TextsFollowTheCopyRuleAndNeverRunPastTheBytesReceived)
{
    ScriptedUsbPrinter& printer = Connect();
    struct Row {
        const char* name;
        Bytes reply;
        int size;             // offered; -1: a null buffer
        int result;
        const char* text;     // copied, when the result says so
    };
    // The copy rule: the result counts the zero. A null buffer returns the room needed (5 for
    // "V1.2"). One byte short gives -1 and writes nothing. A zero inside the reply ends the text,
    // so "V1" gives 3.
    const Row rows[] = {
        {"null buffer asks for the room", {'V', '1', '.', '2'}, -1, 5, nullptr},
        {"exact room", {'V', '1', '.', '2'}, 5, 5, "V1.2"},
        {"one byte short", {'V', '1', '.', '2'}, 4, -1, nullptr},
        {"a zero ends the text", {'V', '1', 0, 'X', 'Y'}, 10, 3, "V1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char buffer[16];
        // Filled with 'Z' so that an untouched buffer shows in `buffer[0]`.
        std::memset(buffer, 'Z', sizeof buffer);
        printer.reply = row.reply;
        EXPECT_EQ(api.GetText101(row.size < 0 ? nullptr : buffer, row.size), row.result);
        EXPECT_EQ(printer.commands.back().code, 0x101);
        if (row.text)
            EXPECT_STREQ(buffer, row.text);
        else
            EXPECT_EQ(buffer[0], 'Z');
    }
    // Slot 118: a length byte the printer overstates is believed only as
    // far as the bytes that came.
    printer.reply = {30, 'A', 'B', 'C'};
    char buffer[32];
    // The length byte says 30 but only 3 bytes follow, so the result is 3 characters plus the
    // zero: 4.
    EXPECT_EQ(api.GetText6005(buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "ABC");
}

// ---- The table's slots, called by number as the host calls them ----

TEST_F(ControllerLibraryTest, EveryTableSlotSendsItsCodeWithItsParametersAndSettlesAsItsRowSays)
{
    ScriptedUsbPrinter& printer = Connect(true);
    // The code passed by the ByCode shapes, which must send it instead of the row's own code.
    constexpr WORD kArgumentCode = 0x7ABC;
    // Walks the library's own slot table; `Own` rows have their own tests.
    for (const controller::SlotRow& row : controller::kSlotTable) {
        if (row.shape == Shape::Own)
            continue;
        SCOPED_TRACE("slot " + std::to_string(row.slot));
        printer.commands.clear();
        printer.reply.clear();
        printer.bulkIn.clear();
        // A printer that never settles: the rows with a settling wait fail,
        // the others do not notice.
        printer.word1 = wire::kStatus1Settling;
        const bool commandOk = !row.settle;
        // The row's code by default; the switch overrides it for the off-switch and ByCode shapes.
        WORD expectedCode = row.code;
        Bytes expectedData;
        std::uint8_t bytes[32] = {};
        char text[64] = {};
        switch (row.shape) {
        case Shape::Command:
            // MemberAtSlot turns a slot number into a member pointer of the given signature, as
            // the host's table lookup would.
            EXPECT_EQ((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)()>(row.slot))(), commandOk);
            break;
        case Shape::CommandSwitch:
            EXPECT_EQ((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)(bool)>(row.slot))(false), commandOk);
            // The off-switch sends the row's code plus one.
            expectedCode = static_cast<WORD>(row.code + 1);
            break;
        case Shape::CommandByte:
            EXPECT_EQ((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)(BYTE)>(row.slot))(0x5A), commandOk);
            expectedData = {0x5A};
            break;
        case Shape::CommandTenths:
            EXPECT_EQ((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)(int)>(row.slot))(2600), commandOk);
            // 2600 is above 2500, so it counts as 2550, and 2550 / 10 gives the byte 255.
            expectedData = {255};
            break;
        case Shape::Command16:
            EXPECT_EQ((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)(WORD)>(row.slot))(0x0102), commandOk);
            // On this big-endian printer, 0x0102 goes out high byte first.
            expectedData = {0x01, 0x02};
            break;
        case Shape::Command16Pair:
            EXPECT_EQ((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)(WORD, WORD)>(row.slot))(0x0102, 0x0304),
                      commandOk);
            expectedData = {0x01, 0x02, 0x03, 0x04};
            break;
        case Shape::Command32:
            EXPECT_EQ((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)(DWORD)>(row.slot))(0x01020304), commandOk);
            expectedData = {0x01, 0x02, 0x03, 0x04};
            break;
        case Shape::CommandBytes: {
            const auto member = ctltest::MemberAtSlot<bool (CControllerApi::*)(const BYTE*, int)>(row.slot);
            // A size of 0 marks variable length; the test then sends 3 bytes.
            const int size = row.size != 0 ? row.size : 3;
            for (int i = 0; i < size; ++i)
                bytes[i] = static_cast<std::uint8_t>(i + 1);
            // One byte short of a fixed size, or a negative length when the size is variable, must
            // be refused before anything is sent.
            EXPECT_FALSE((api.*member)(bytes, row.size != 0 ? row.size - 1 : -1)); // refused, nothing sent
            EXPECT_TRUE(printer.commands.empty());
            EXPECT_EQ((api.*member)(bytes, size), commandOk);
            expectedData.assign(bytes, bytes + size);
            break;
        }
        case Shape::CommandCounted: {
            const auto member = ctltest::MemberAtSlot<bool (CControllerApi::*)(const BYTE*, int)>(row.slot);
            bytes[0] = 9;
            bytes[1] = 8;
            // A length one over the row's limit is refused.
            EXPECT_FALSE((api.*member)(bytes, row.size + 1));
            EXPECT_EQ((api.*member)(bytes, 2), commandOk);
            // The length byte 2, then the two data bytes.
            expectedData = {2, 9, 8};
            break;
        }
        case Shape::CommandText:
            EXPECT_EQ((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)(const char*)>(row.slot))("ab"), commandOk);
            expectedData = {'a', 'b'};
            break;
        case Shape::CommandCountedText: {
            const auto member = ctltest::MemberAtSlot<bool (CControllerApi::*)(const char*)>(row.slot);
            // Exactly `size` characters are accepted; one more is refused. The text goes out as a
            // length byte followed by its characters.
            const std::string exact(static_cast<std::size_t>(row.size), 'q');
            EXPECT_FALSE((api.*member)((exact + "q").c_str()));
            EXPECT_EQ((api.*member)(exact.c_str()), commandOk);
            expectedData = {static_cast<std::uint8_t>(row.size)};
            expectedData.insert(expectedData.end(), exact.begin(), exact.end());
            break;
        }
        case Shape::CommandByCode:
            EXPECT_EQ((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)(WORD)>(row.slot))(kArgumentCode), commandOk);
            expectedCode = kArgumentCode;
            break;
        case Shape::Command16ByCode:
            EXPECT_EQ((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)(WORD, WORD)>(row.slot))(kArgumentCode, 0x0102),
                      commandOk);
            expectedCode = kArgumentCode;
            expectedData = {0x01, 0x02};
            break;
        case Shape::Get16:
            // 12 34 read in big-endian order gives 0x1234.
            printer.reply = {0x12, 0x34};
            EXPECT_EQ((api.*ctltest::MemberAtSlot<int (CControllerApi::*)()>(row.slot))(), 0x1234);
            break;
        case Shape::Get16ByCode:
            printer.reply = {0x12, 0x34};
            EXPECT_EQ((api.*ctltest::MemberAtSlot<int (CControllerApi::*)(WORD)>(row.slot))(kArgumentCode), 0x1234);
            expectedCode = kArgumentCode;
            break;
        case Shape::Get32: {
            printer.reply = {0x01, 0x02, 0x03, 0x04};
            DWORD value = 0;
            EXPECT_TRUE((api.*ctltest::MemberAtSlot<bool (CControllerApi::*)(DWORD*)>(row.slot))(&value));
            EXPECT_EQ(value, 0x01020304u);
            break;
        }
        case Shape::GetBytes: {
            printer.reply = {1, 2, 3, 4, 5};
            // A fixed size takes that many of the five bytes; size 0 takes all five.
            const int expected = row.size != 0 ? row.size : 5;
            EXPECT_EQ((api.*ctltest::MemberAtSlot<int (CControllerApi::*)(BYTE*, int)>(row.slot))(bytes, 32), expected);
            EXPECT_EQ(bytes[0], 1);
            EXPECT_EQ(bytes[expected - 1], expected);
            break;
        }
        case Shape::GetBytesByCode:
            printer.reply = {1, 2, 3};
            // Offered 2 bytes, it takes 2 of the 3 bytes the printer has.
            EXPECT_EQ((api.*ctltest::MemberAtSlot<int (CControllerApi::*)(WORD, BYTE*, int)>(row.slot))(
                          kArgumentCode, bytes, 2),
                      2);
            expectedCode = kArgumentCode;
            break;
        case Shape::GetText:
            printer.reply = {'h', 'i'};
            // "hi" and its zero: 3.
            EXPECT_EQ((api.*ctltest::MemberAtSlot<int (CControllerApi::*)(char*, int)>(row.slot))(text, 64), 3);
            EXPECT_STREQ(text, "hi");
            break;
        case Shape::GetCountedText:
            printer.reply = {2, 'h', 'i', 'x'};
            // The length byte 2 limits the text to "hi"; the trailing 'x' is ignored.
            EXPECT_EQ((api.*ctltest::MemberAtSlot<int (CControllerApi::*)(char*, int)>(row.slot))(text, 64), 3);
            EXPECT_STREQ(text, "hi");
            break;
        case Shape::CommandThenBulkIn:
            // Word 1 cleared so the command is not held up; the two bulk-in chunks join into 7 8
            // 9.
            printer.word1 = 0;
            printer.bulkIn = {Bytes{7, 8}, Bytes{9}};
            EXPECT_EQ((api.*ctltest::MemberAtSlot<int (CControllerApi::*)(BYTE*, int)>(row.slot))(bytes, 32), 3);
            EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{7, 8, 9}));
            break;
        case Shape::CommandThenControlIn:
            printer.word1 = 0;
            printer.reply = {7, 8, 9};
            EXPECT_EQ((api.*ctltest::MemberAtSlot<int (CControllerApi::*)(BYTE*, int)>(row.slot))(bytes, 2), 2);
            EXPECT_EQ(Bytes(bytes, bytes + 2), (Bytes{7, 8}));
            break;
        case Shape::Own:
            break;
        }
        // Only the first command is compared; a slot may send more after it.
        ASSERT_FALSE(printer.commands.empty());
        EXPECT_EQ(printer.commands.front(), (Command{expectedCode, expectedData}));
    }
}

// ---- Records ----

// A field as the record lays it out.
Bytes FieldBytes(const std::string& label, const Bytes& value)
{
    // A label, one length byte, the value, then ';'. For example, "CUT:" with two bytes gives 4 +
    // 1 + 2 + 1 = 8 bytes.
    Bytes bytes(label.begin(), label.end());
    bytes.push_back(static_cast<std::uint8_t>(value.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
    bytes.push_back(';');
    return bytes;
}

TEST_F(ControllerLibraryTest, RecordAByteForByte)
{
    ScriptedUsbPrinter& printer = Connect(true);
    // A parameter whose 32-bit number at offset 8 is `value`.
    const auto number = [&](std::uint32_t value) {
        Bytes data(8, 0xEE);
        const Bytes n = printer.Number32(value);
        data.insert(data.end(), n.begin(), n.end());
        return data;
    };
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // One framed reply per parameter ID, queued on bulk-in in this order.
    const std::vector<std::pair<std::uint16_t, Bytes>> replies = {
        {0x6DFF, text("KX-70 name")},
        {0x101, text("1.20.34.56")},
        {0x2030, text("KX70LUM-extra")},
        {0x6DED, number(0x00010203)},
        {0x6DEC, number(0xA1B2)},
        {0x6D61, {0x11, 0x22, 0x33}},
        {0x6CE7, {1, 2, 3}},
        {0x6CE6, Bytes(20, 6)},
        {0x6CE5, {5, 5, 5, 5, 5}},
        {0x6CE4, {4, 4, 4, 4}},
        {0x6CE3, {3, 3}},
        {0x6CE2, {2}}, // shorter than the field's two bytes: the second keeps the buffer's
        {0x6DD9, number(0xD9)},
        {0x6DC8, number(0xC8)},
        {0x6D4F, {0, 1, 2, 3, 0x4F, 0x50, 6}},
        {0x6D4E, {0, 1, 0x4E, 0x4F}},
        {0x6D4B, number(0x4B)},
        {0x6D4A, number(0x4A)},
        {0x6D49, number(0x49)},
        {0x6D45, number(0x45)},
        {0x6D44, number(0x44)},
        {0x6D1C, number(0x1C)},
        {0x6D1D, number(0x1D)},
        {0x6D1E, Bytes{1, 2}}, // too short for a number: keeps the buffer's
        {0x6CFA, number(0xFA)}, // unasked, and taken
        {0x6D20, number(0x20)},
    };
    for (const auto& [id, data] : replies)
        printer.bulkIn.push_back(printer.Frame(id, data));

    // 170 bytes of 0x99, two past the 168-byte record, so an overrun shows.
    Bytes buffer(170, 0x99);
    EXPECT_EQ(api.GetRecordA(buffer.data(), 170), 168);

    // The buffer's own bytes, for a value the printer leaves unfilled.
    const Bytes keep2 = {0x99, 0x99};
    Bytes expected;
    const auto add = [&](const std::string& label, const std::vector<Bytes>& parts) {
        Bytes value;
        for (const Bytes& part : parts)
            value.insert(value.end(), part.begin(), part.end());
        const Bytes field = FieldBytes(label, value);
        expected.insert(expected.end(), field.begin(), field.end());
    };
    // 24 bytes. Each text is cut and ended with a zero: "KX-70" + 0 (6), "1.20" + 0 and "34.5" + 0
    // (10), and "KX70LUM" + 0 (8).
    add("SYS:", {text("KX-70"), {0}, text("1.20"), {0}, text("34.5"), {0}, text("KX70LUM"), {0}});
    // The low 16 bits of 0x00010203, high byte first.
    add("FEED:", {{0x02, 0x03}});
    add("SCAN:", {{0xA1, 0xB2}});
    add("HEAD:", {{0x11, 0x22}});
    // 30 bytes: 2 of 3, 16 of 20, 4 of 5, 4, 2, and 0x6CE2's single byte followed by the buffer's
    // 0x99.
    add("ERR:", {{1, 2}, Bytes(16, 6), {5, 5, 5, 5}, {4, 4, 4, 4}, {3, 3}, {2, 0x99}});
    add("PUMP:", {{0, 0xD9}, {0, 0xC8}});
    // Bytes 4 and 5 of the 0x6D4F reply and bytes 2 and 3 of 0x6D4E.
    add("WIPE:", {{0x4F, 0x50}, {0x4E, 0x4F}});
    add("PRINT:", {{0, 0x4B}, {0, 0x4A}, {0, 0x49}});
    add("CUT:", {{0, 0x45}, {0, 0x44}});
    // Ten 2-byte slots. 0x6D1E's short reply and the ones never filled keep 0x99; 0x6CFA, never
    // asked for, lands in the sixth slot.
    add("INKSYS:", {{0, 0x1C}, {0, 0x1D}, keep2, keep2, {0, 0x20}, {0, 0xFA}, keep2, keep2, keep2, keep2});
    ASSERT_EQ(expected.size(), 168u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 168), expected);
    // The byte right after the record stays untouched.
    EXPECT_EQ(buffer[168], 0x99);

    // Asked for: the count, then the 26 identifiers, in the printer's order.
    const std::uint16_t ids[] = {0x6DFF, 0x101,  0x2030, 0x6DED, 0x6DEC, 0x6D61, 0x6CE7, 0x6CE6, 0x6CE5,
                                 0x6CE4, 0x6CE3, 0x6CE2, 0x6DD9, 0x6DC8, 0x6D4F, 0x6D4E, 0x6D4B, 0x6D4A,
                                 0x6D49, 0x6D45, 0x6D44, 0x6D1C, 0x6D1D, 0x6D1E, 0x6D1F, 0x6D20};
    // The one 0x313 request: the 16-bit count 26, then each 16-bit ID, all in the printer's order.
    Bytes words = printer.Number16(26);
    for (std::uint16_t id : ids) {
        const Bytes w = printer.Number16(id);
        words.insert(words.end(), w.begin(), w.end());
    }
    EXPECT_EQ(printer.commands, (std::vector<Command>{{0x313, words}}));
}

TEST_F(ControllerLibraryTest, RecordsRefuseASmallBufferAndAnEmptyReplyEndsTheWalk)
{
    ScriptedUsbPrinter& printer = Connect();
    struct Row {
        const char* name;
        int (CControllerApi::*record)(BYTE*, int);
        int length;
    };
    // Each record getter with its exact length.
    const Row rows[] = {
        {"A", &CControllerApi::GetRecordA, 168}, {"B", &CControllerApi::GetRecordB, 549},
        {"C", &CControllerApi::GetRecordC, 29},  {"D", &CControllerApi::GetRecordD, 57},
        {"E", &CControllerApi::GetRecordE, 88},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes buffer(600, 0x99);
        printer.commands.clear();
        // One byte short is refused with -1, before any command, and leaves the buffer untouched.
        EXPECT_EQ((api.*row.record)(buffer.data(), row.length - 1), -1);
        EXPECT_TRUE(printer.commands.empty());
        EXPECT_EQ(buffer, Bytes(600, 0x99));

        // Every parameter replies empty: labels, lengths and separators
        // only; every value keeps the buffer's bytes.
        printer.bulkIn.clear();
        // Answers each request with one empty frame per ID asked for. The count is the low byte of
        // the 16-bit count in the printer's order, which is enough while the count stays under
        // 256.
        printer.onCommand = [&](const Command& command) {
            const std::size_t count = printer.bigEndian ? command.data[1] : command.data[0];
            for (std::size_t i = 0; i < count; ++i)
                printer.bulkIn.push_back(printer.Frame(0x6E00, {}));
        };
        EXPECT_EQ((api.*row.record)(buffer.data(), 600), row.length);
        printer.onCommand = nullptr;
        // The record ends on its last ';'; the byte after it stays untouched.
        EXPECT_EQ(buffer[static_cast<std::size_t>(row.length) - 1], ';');
        EXPECT_EQ(buffer[static_cast<std::size_t>(row.length)], 0x99);
    }
    // Record C's heater: the number divided by ten; the walk stops at the
    // first empty reply.
    Bytes heater(8, 0);
    const Bytes n = printer.Number32(1234);
    heater.insert(heater.end(), n.begin(), n.end());
    // The heater frame comes first and is taken: 1234 / 10 = 123. The empty 0x6E10 reply then ends
    // the walk, so the 0x42 frame is never used and TIME and HEAD keep the buffer's bytes.
    printer.bulkIn = {printer.Frame(0x6E12, heater), printer.Frame(0x6E10, {}), printer.Frame(0x6E11, {0x42})};
    Bytes buffer(29, 0x99);
    EXPECT_EQ(api.GetRecordC(buffer.data(), 29), 29);
    Bytes expected = FieldBytes("TIME:", Bytes(4, 0x99));
    for (const Bytes& field : {FieldBytes("HEAD:", {0x99}), FieldBytes("HEATER:", {123})})
        expected.insert(expected.end(), field.begin(), field.end());
    EXPECT_EQ(buffer, expected);
}

// ---- Settings and the event log ----

TEST(SettingsFile, RoundTripsAndRefusesWhatWasChanged)
{
    // A 10-byte block packs into 6 magic characters, the 10 scrambled bytes and 1 checksum byte:
    // 17 in all.
    const Bytes block = {0, 1, 2, 3, 250, 251, 0, 0, 0, 7};
    const Bytes file = controller::settings::Pack(block);
    ASSERT_EQ(file.size(), 6 + block.size() + 1);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "070168");
    EXPECT_NE(Bytes(file.begin() + 6, file.end() - 1), block); // scrambled
    EXPECT_EQ(controller::settings::Unpack(file), block);
    // An empty block round-trips to an empty block.
    EXPECT_EQ(controller::settings::Unpack(controller::settings::Pack({})), Bytes{});

    struct Row {
        const char* name;
        std::function<void(Bytes&)> change;
    };
    // Each change must make Unpack give nothing. The magic change raises one byte by 1 and lowers
    // the next by 1, so their byte sum stays the same.
    const Row rows[] = {
        {"a body byte", [](Bytes& f) { f[8] ^= 0x10; }},
        {"the checksum", [](Bytes& f) { f.back() ^= 1; }},
        {"the magic", [](Bytes& f) { f[0] = '1'; f[1] = static_cast<std::uint8_t>(f[1] - 1); }},
        {"cut short", [](Bytes& f) { f.pop_back(); }},
        {"nothing left", [](Bytes& f) { f.resize(6); }},
    };
    for (const Row& row : rows) {
        Bytes changed = file;
        row.change(changed);
        EXPECT_FALSE(controller::settings::Unpack(changed).has_value()) << row.name;
    }
}

TEST_F(ControllerLibraryTest, SettingsGoOutAsTheLibrarysFileAndComeBackAsTheBlock)
{
    ScriptedUsbPrinter& printer = Connect(true);
    const Bytes block = {10, 20, 30, 40, 50};
    // The settings length 5 as a 32-bit number; the block arrives on bulk-in in two pieces.
    printer.reply = printer.Number32(5);
    printer.bulkIn = {Bytes{10, 20}, Bytes{30, 40, 50}};
    // A null buffer gives the file size 6 + 5 + 1 = 12. The block request 0x2201 is the last
    // command.
    EXPECT_EQ(api.ExportSettings(nullptr, 0), 12);
    EXPECT_EQ(printer.commands.back().code, 0x2201);
    printer.reply = printer.Number32(5);
    printer.bulkIn = {block};
    Bytes file(12);
    // 11 is one byte short of the file, so -1.
    EXPECT_EQ(api.ExportSettings(file.data(), 11), -1);
    printer.reply = printer.Number32(5);
    printer.bulkIn = {block};
    EXPECT_EQ(api.ExportSettings(file.data(), 12), 12);
    EXPECT_EQ(file, controller::settings::Pack(block));

    printer.commands.clear();
    // Import sends 0x2202 with the 32-bit length, then the unpacked block on bulk-out.
    EXPECT_TRUE(api.ImportSettings(file.data(), 12));
    EXPECT_EQ(printer.commands, (std::vector<Command>{{0x2202, printer.Number32(5)}}));
    EXPECT_EQ(printer.bulkOut, block);
    // A flipped body byte is refused before anything is sent: the command count stays 1.
    file[7] ^= 1;
    EXPECT_FALSE(api.ImportSettings(file.data(), 12));
    EXPECT_EQ(printer.commands.size(), 1u);
}

TEST_F(ControllerLibraryTest, EventLogAsksForAtMostAThousandAndTakesNoMoreThanAsked)
{
    ScriptedUsbPrinter& printer = Connect(true);
    std::vector<DWORD> entries(1200, 0);
    struct Row {
        const char* name;
        int first, count;
        std::uint16_t asked;
        std::uint16_t sent; // the printer's count
        int result;
    };
    // `asked` is the count capped at 1000. A printer count above what was asked refuses the read
    // with -1.
    const Row rows[] = {
        {"all it has", 0, 3, 3, 3, 3},
        {"fewer than asked", 5, 10, 10, 2, 2},
        {"capped at a thousand", 0, 1200, 1000, 1000, 1000},
        {"more than asked", 0, 2, 2, 3, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        printer.commands.clear();
        // The printer sends every entry it counts, more than asked included:
        // only the count may refuse them, not a short read.
        Bytes data = printer.Number16(row.sent);
        for (std::uint32_t i = 0; i < row.sent; ++i) {
            const Bytes n = printer.Number32(0xE0000000u + i);
            data.insert(data.end(), n.begin(), n.end());
        }
        printer.bulkIn = {data};
        EXPECT_EQ(api.ReadEvents(row.first, entries.data(), row.count), row.result);
        // The request carries the first index and the asked count, 16 bits each in the printer's
        // order.
        Bytes request = printer.Number16(static_cast<std::uint16_t>(row.first));
        const Bytes asked = printer.Number16(row.asked);
        request.insert(request.end(), asked.begin(), asked.end());
        EXPECT_EQ(printer.commands, (std::vector<Command>{{0x6FB9, request}}));
        if (row.result > 0) {
            // The last entry taken is the printer's last: 0xE0000000 + sent - 1.
            EXPECT_EQ(entries[static_cast<std::size_t>(row.result) - 1], 0xE0000000u + row.sent - 1);
        }
    }
    // A negative first index or a zero count is refused.
    EXPECT_EQ(api.ReadEvents(-1, entries.data(), 1), -1);
    EXPECT_EQ(api.ReadEvents(0, entries.data(), 0), -1);
}

} // namespace
