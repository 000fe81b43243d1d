// The controller device against scripted USB printers on the manual clock:
// finding the printer among the spooler's queues, the byte order the
// handshake sets, and every exchange's waits, limits and lock.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controller/ControllerDevice.h"
#include "platform/time/Clock.h"
#include "tests/controller/ScriptedUsbPrinter.h"

namespace {

using ctltest::Bytes;
using ctltest::Command;
using ctltest::ScriptedUsbPrinter;
using std::chrono::milliseconds;
namespace wire = controller::wire;

// Every test's device is built to look for this driver. Queues listing another driver are skipped,
// and the match ignores letter case, as the Open test's queues show.
const std::wstring kDriver = L"Corvex KX-70";

// Members are built in declaration order. The manual clock comes first, then the scope that makes
// the device pause on it, so no test really sleeps. Then comes the machine, whose printer list and
// locks the device is constructed from. Placing device above machine would hand it members that
// are not yet built.
class ControllerDeviceTest : public ::testing::Test {
protected:
    // One printer "KX" with the driver, connected.
    ScriptedUsbPrinter& ConnectOne(bool bigEndian = false)
    {
        // Add comes before Install, and the byte order is set before Open, because the device
        // learns that order from the handshake inside Open.
        ScriptedUsbPrinter& printer = machine.Add(L"KX", kDriver, L"USB001", "SN1");
        printer.bigEndian = bigEndian;
        machine.Install();
        EXPECT_TRUE(device.Open());
        // Clearing the request log and noting the clock here leaves the handshake's own traffic
        // and pauses out of what later checks count.
        printer.ioctls.clear();
        m_sleepsBefore = clock.Sleeps().size();
        m_start = clock.Now();
        return printer;
    }
    // The pauses taken since ConnectOne.
    std::vector<milliseconds> Pauses() const
    {
        // Copies only the sleeps recorded after ConnectOne. For example, had Open recorded two
        // pauses, m_sleepsBefore would be 2 and the slice would start at the third entry.
        return {clock.Sleeps().begin() + static_cast<std::ptrdiff_t>(m_sleepsBefore), clock.Sleeps().end()};
    }
    milliseconds Elapsed() const { return clock.Now() - m_start; }
    // The lock is named after the printer, here "KX". A depth of 0 means no exchange still holds
    // it, which several tests check after an exchange.
    int LockDepth() const { return machine.locks.Depth(L"Global\\RemoteController KX"); }

    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};
    ctltest::Machine machine;
    CControllerDevice device{kDriver, machine.printers, machine.locks};

private:
    std::size_t m_sleepsBefore = 0;
    platform::Clock::TimePoint m_start;
};

// ---- Finding the printer ----

TEST_F(ControllerDeviceTest, OpenConnectsTheFirstQueueWithTheDriverThatAnswers)
{
    // One row per way the first matching printer can behave. The second matching printer keeps its
    // default script, so it takes over whenever the first is passed over.
    struct Row {
        const char* name;
        std::function<void(ScriptedUsbPrinter&)> first; // what the first printer with the driver does
        const wchar_t* connected;                        // nullptr: none
        // The value is 1 both when the device keeps the first printer and when another process's
        // handle stays on it. A 0 shows the device closed the handle it took.
        int firstOpenAfter; // handles on the first printer afterwards (one held elsewhere counts)
    };
    // A nonzero start, a three-byte answer and a failed control read each make the first printer
    // count as not answering, so the device opens the second.
    const Row rows[] = {
        {"first answers", [](ScriptedUsbPrinter&) {}, L"First", 1},
        {"first answers nonzero", [](ScriptedUsbPrinter& p) { p.handshake = Bytes{1, 0, 0x34, 0x12}; }, L"Second", 0},
        {"first answers short", [](ScriptedUsbPrinter& p) { p.handshake = Bytes{0, 0, 0x34}; }, L"Second", 0},
        {"first does not answer", [](ScriptedUsbPrinter& p) { p.vendorInFails = true; }, L"Second", 0},
        {"first is held by another process", [](ScriptedUsbPrinter& p) { p.openNow = 1; }, L"Second", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh machine per row keeps each row's printers and handles apart from the fixture's
        // and from the other rows'.
        ctltest::Machine local;
        // A queue of another driver comes first and is never tried; the
        // driver's name matches without regard to case.
        ScriptedUsbPrinter& other = local.Add(L"Other", L"Corvex KX-80", L"USB003", "SN3");
        ScriptedUsbPrinter& first = local.Add(L"First", L"CORVEX kx-70", L"USB001", "SN1");
        ScriptedUsbPrinter& second = local.Add(L"Second", kDriver, L"USB002", "SN2");
        local.Install();
        row.first(first);
        CControllerDevice local_device(kDriver, local.printers, local.locks);

        EXPECT_EQ(local_device.Open(), row.connected != nullptr);
        // The other driver's queue is left out of the count and the names. An index below 0 or at
        // the count gives nullptr instead of a name.
        EXPECT_EQ(local_device.CountPrinters(), 2);
        EXPECT_STREQ(local_device.PrinterName(0), L"First");
        EXPECT_STREQ(local_device.PrinterName(1), L"Second");
        EXPECT_EQ(local_device.PrinterName(2), nullptr);
        EXPECT_EQ(local_device.PrinterName(-1), nullptr);
        EXPECT_EQ(local_device.Channel().GetName(), row.connected);
        EXPECT_TRUE(other.opens.empty());
        const bool secondUsed = std::wstring(row.connected) == L"Second";
        EXPECT_EQ(second.openNow, secondUsed ? 1 : 0);
        // A first printer that did not answer is let go again.
        EXPECT_EQ(first.openNow, row.firstOpenAfter);
    }
}

TEST_F(ControllerDeviceTest, OpenFailsWithoutAPrinterThatAnswers)
{
    ScriptedUsbPrinter& printer = machine.Add(L"KX", kDriver, L"USB001", "SN1");
    machine.Install();
    // A handshake whose first two bytes are not zero is refused. Open fails, no channel name is
    // kept and the one handle taken is closed again.
    printer.handshake = Bytes{0xFF, 0xFF, 0x34, 0x12};
    EXPECT_FALSE(device.Open());
    EXPECT_TRUE(device.Channel().GetName().empty());
    EXPECT_EQ(printer.openNow, 0);

    // With the spooler's listing itself failing, the count is -1, which tells a failed listing
    // apart from an empty one.
    machine.printers.SetFailing(true);
    EXPECT_FALSE(device.Open());
    EXPECT_EQ(device.CountPrinters(), -1);
    EXPECT_EQ(device.PrinterName(0), nullptr);

    // Without a connection every exchange fails by its result.
    EXPECT_EQ(device.GetStatusBlock().word0, wire::kUnreadable);
    EXPECT_FALSE(device.SendCommand(0x2603));
    // Query signals failure with -1 rather than a byte count.
    Bytes reply(4);
    EXPECT_EQ(device.Query(0x6FF7, reply), -1);
    std::string id;
    EXPECT_FALSE(device.GetDeviceIdText(id));
}

// ---- Byte order ----

TEST_F(ControllerDeviceTest, TheHandshakeMarkerSetsTheByteOrderOfEveryLaterNumber)
{
    struct Row {
        bool bigEndian;
        Bytes command16, command32; // parameters 0x0102 and 0x01020304 as sent
    };
    // Little-endian sends the low byte first, so 0x0102 goes out as 02 01. Big-endian keeps the
    // order as written.
    const Row rows[] = {
        {false, {0x02, 0x01}, {0x04, 0x03, 0x02, 0x01}},
        {true, {0x01, 0x02}, {0x01, 0x02, 0x03, 0x04}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bigEndian ? "big-endian" : "little-endian");
        ctltest::Machine local;
        ScriptedUsbPrinter& printer = local.Add(L"KX", kDriver, L"USB001", "SN1");
        printer.bigEndian = row.bigEndian;
        local.Install();
        CControllerDevice d(kDriver, local.printers, local.locks);
        ASSERT_TRUE(d.Open());
        // ByteSwap reports whether numbers must be turned around, which is the case for the
        // big-endian printer.
        EXPECT_EQ(d.ByteSwap(), row.bigEndian);

        // The status words read back the same in both byte orders, so GetStatusBlock applies the
        // swap when decoding. Word 1 was never set and reads 0.
        printer.word0 = 0x80000001;
        const CControllerDevice::StatusBlock block = d.GetStatusBlock();
        EXPECT_EQ(block.word0, 0x80000001u);
        EXPECT_EQ(block.word1, 0u);

        const std::uint16_t values16[] = {0x0102};
        const std::uint32_t values32[] = {0x01020304};
        EXPECT_TRUE(d.SendCommand16(0x619D, values16));
        EXPECT_TRUE(d.PostCommand32(0x2604, values32));
        ASSERT_EQ(printer.commands.size(), 2u);
        EXPECT_EQ(printer.commands[0], (Command{0x619D, row.command16}));
        EXPECT_EQ(printer.commands[1], (Command{0x2604, row.command32}));

        // Number16 and Number32 write values in the printer's own order, so the exact queries get
        // the original values back only if the device swaps as the handshake said.
        printer.reply = printer.Number16(0xBEEF);
        std::uint16_t got16[1] = {};
        EXPECT_TRUE(d.QueryExact16(0x6FF7, got16));
        EXPECT_EQ(got16[0], 0xBEEF);
        // Two 32-bit numbers placed back to back fill the two-element array in order.
        printer.reply = printer.Number32(0xDEADBEEF);
        const Bytes second = printer.Number32(7);
        printer.reply.insert(printer.reply.end(), second.begin(), second.end());
        std::uint32_t got32[2] = {};
        EXPECT_TRUE(d.QueryExact32(0x302, got32));
        EXPECT_EQ(got32[0], 0xDEADBEEFu);
        EXPECT_EQ(got32[1], 7u);

        printer.bulkIn = {printer.Frame(0x6DED, {1, 2, 3})};
        const std::uint16_t ids[] = {0x6DED};
        auto parameters = d.ReadParameters(ids);
        ASSERT_TRUE(parameters.has_value());
        EXPECT_EQ(*parameters, (std::vector<controller::Parameter>{{0x6DED, {1, 2, 3}}}));
        // The read request sends its count and then each identifier as 16-bit words in the
        // printer's order, so for one identifier the command carries four bytes.
        const Bytes count = printer.Number16(1), id = printer.Number16(0x6DED);
        Bytes words = count;
        words.insert(words.end(), id.begin(), id.end());
        EXPECT_EQ(printer.commands.back(), (Command{wire::kCmdReadParameters, words}));
    }
}

TEST_F(ControllerDeviceTest, AnyMarkerButTheLittleEndianOneMeansSwap)
{
    // Only the bytes 34 12 leave numbers as they are. The reversed pair, all zeros and all ones
    // all mean swap.
    const Bytes markers[] = {{0x34, 0x12}, {0x12, 0x34}, {0, 0}, {0xFF, 0xFF}};
    for (const Bytes& marker : markers) {
        auto handshake = controller::ParseHandshake(Bytes{0, 0, marker[0], marker[1]});
        ASSERT_TRUE(handshake.has_value());
        EXPECT_EQ(handshake->swap, marker != Bytes({0x34, 0x12}));
    }
    // The answer must be exactly four bytes: both three and five are refused.
    EXPECT_FALSE(controller::ParseHandshake(Bytes{0, 0, 0x34}).has_value());
    EXPECT_FALSE(controller::ParseHandshake(Bytes{0, 0, 0x34, 0x12, 0}).has_value());
}

// ---- Waits ----

struct Exchange {
    const char* name;
    std::function<bool(CControllerDevice&)> run;
};

// The order matters, because the limits test takes SendCommand from index 0 and WaitSettled from
// index 1. Each run returns false when its exchange failed, with Query failing through a negative
// count.
const Exchange kWaitingExchanges[] = {
    {"SendCommand", [](CControllerDevice& d) { return d.SendCommand(0x2603); }},
    {"WaitSettled", [](CControllerDevice& d) { return d.WaitSettled(); }},
    {"Query",
     [](CControllerDevice& d) {
         Bytes buffer(4);
         return d.Query(0x6FF7, buffer) >= 0;
     }},
    {"ReadParameters",
     [](CControllerDevice& d) {
         const std::uint16_t ids[] = {0x101};
         return d.ReadParameters(ids).has_value();
     }},
};

TEST_F(ControllerDeviceTest, FailureBitEndsEveryWaitAtOnce)
{
    ScriptedUsbPrinter& printer = ConnectOne();
    // Busy, settling, no reply: only the failure bit can end the wait early.
    printer.word1 = wire::kStatus1Failure | wire::kStatus1Busy | wire::kStatus1Settling;
    // With the busy, settling and failure bits all set, every exchange ends after exactly one 5 ms
    // pause and one status read. None reads a reply, and each gives the lock back.
    for (const Exchange& exchange : kWaitingExchanges) {
        SCOPED_TRACE(exchange.name);
        // Pauses are counted from this exchange's start, since the earlier exchanges' pauses stay
        // in the clock's record.
        const std::size_t before = clock.Sleeps().size();
        printer.ioctls.clear();
        EXPECT_FALSE(exchange.run(device));
        EXPECT_EQ(std::vector<milliseconds>(clock.Sleeps().begin() + static_cast<std::ptrdiff_t>(before),
                                            clock.Sleeps().end()),
                  std::vector<milliseconds>{milliseconds{5}});
        EXPECT_EQ(printer.VendorInCount(wire::ControlValue::StatusBlock), 1u);
        EXPECT_EQ(printer.VendorInCount(wire::ControlValue::Reply), 0u);
        EXPECT_EQ(LockDepth(), 0);
    }
}

TEST_F(ControllerDeviceTest, AnUnreadableStatusEndsEveryWaitAtOnce)
{
    ScriptedUsbPrinter& printer = ConnectOne();
    printer.word1 = wire::kStatus1Busy | wire::kStatus1Settling;
    for (const Exchange& exchange : kWaitingExchanges) {
        SCOPED_TRACE(exchange.name);
        // The failing read is scripted again before each exchange, and each exchange then costs
        // only the first 5 ms pause.
        printer.vendorInFails = true;
        const auto before = clock.Now();
        EXPECT_FALSE(exchange.run(device));
        EXPECT_EQ(clock.Now() - before, milliseconds{5});
    }
}

// Word 0 all ones with a readable word 1: the command waits give up, the
// reply wait looks at word 1 only and reads what came.
TEST_F(ControllerDeviceTest, AnAllOnesStatusWordEndsTheCommandWaitsButNotTheReplyWait)
{
    ScriptedUsbPrinter& printer = ConnectOne();
    printer.word0 = wire::kUnreadable;
    printer.word1 = wire::kStatus1Busy | wire::kStatus1Settling;
    EXPECT_FALSE(device.SendCommand(0x2603));
    EXPECT_FALSE(device.WaitSettled());

    // Word 1 now has no busy bits and three reply bytes wait. Query returns 3 into the four-byte
    // buffer even though word 0 still reads as all ones.
    printer.word1 = 0;
    printer.reply = {0x11, 0x22, 0x33};
    Bytes buffer(4);
    EXPECT_EQ(device.Query(0x6FF7, buffer), 3);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{0x11, 0x22, 0x33}));
}

TEST_F(ControllerDeviceTest, WaitsEndAtTheirLimitsOnTheManualClock)
{
    struct Row {
        const char* name;
        std::function<bool(CControllerDevice&)> run;
        std::uint32_t holdBit;      // set in word 1 until `clearsAt`
        std::optional<milliseconds> clearsAt; // nothing: never
        bool result;
        milliseconds elapsed;
    };
    // Counts as success only when all four bytes came back, so a wait that ends with no reply
    // fails.
    const auto query = [](CControllerDevice& d) {
        Bytes buffer(4);
        return d.Query(0x6FF7, buffer) == 4;
    };
    // The first pause is 5 ms and each later one 10 ms. The command wait's looks therefore fall at
    // 5, 15, … 10005 ms, and the settle and reply waits end at 3005 ms. A row's bit clears from
    // clearsAt + 5 ms on: 9995 clears exactly at the last look at 10005, and 0 clears at the first
    // look at 5.
    const Row rows[] = {
        {"command never done", kWaitingExchanges[0].run, wire::kStatus1Busy, std::nullopt, false, milliseconds{10005}},
        {"command done at the last look", kWaitingExchanges[0].run, wire::kStatus1Busy, milliseconds{9995}, true,
         milliseconds{10005}},
        {"command done at once", kWaitingExchanges[0].run, wire::kStatus1Busy, milliseconds{0}, true, milliseconds{5}},
        {"never settles", kWaitingExchanges[1].run, wire::kStatus1Settling, std::nullopt, false, milliseconds{3005}},
        {"settles at the last look", kWaitingExchanges[1].run, wire::kStatus1Settling, milliseconds{2995}, true,
         milliseconds{3005}},
        // The reply's count stands in for the bit: none until `clearsAt`.
        {"no reply", query, 0, std::nullopt, false, milliseconds{3005}},
        {"reply at the last look", query, 0, milliseconds{2995}, true, milliseconds{3005}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ctltest::Machine local;
        ScriptedUsbPrinter& printer = local.Add(L"KX", kDriver, L"USB001", "SN1");
        local.Install();
        CControllerDevice d(kDriver, local.printers, local.locks);
        ASSERT_TRUE(d.Open());

        // Taken per row because the shared clock keeps running across rows.
        const platform::Clock::TimePoint start = clock.Now();
        const std::size_t sleepsBefore = clock.Sleeps().size();
        int deepestLock = 0;
        // Starts above any real depth so the minimum reflects only depths seen at looks.
        int shallowestLock = 100;
        // Called at every status read. It records the lock depth seen at that moment and reports
        // the row's bit until it clears.
        printer.status = [&]() -> std::pair<std::uint32_t, std::uint32_t> {
            const int depth = local.locks.Depth(L"Global\\RemoteController KX");
            deepestLock = std::max(deepestLock, depth);
            shallowestLock = std::min(shallowestLock, depth);
            const bool cleared = row.clearsAt && clock.Now() - start >= *row.clearsAt + milliseconds{5};
            if (row.holdBit == 0)
                return {0, cleared ? 4u << 24 : 0u};
            return {0, cleared ? 0u : row.holdBit};
        };
        // Four bytes are ready, matching the query's buffer, so only the count in word 1 decides
        // when the reply is there.
        printer.reply = {1, 2, 3, 4};

        EXPECT_EQ(row.run(d), row.result);
        EXPECT_EQ(clock.Now() - start, row.elapsed);
        const std::vector<milliseconds> pauses(clock.Sleeps().begin() + static_cast<std::ptrdiff_t>(sleepsBefore),
                                               clock.Sleeps().end());
        ASSERT_FALSE(pauses.empty());
        EXPECT_EQ(pauses.front(), milliseconds{5});
        EXPECT_TRUE(std::all_of(pauses.begin() + 1, pauses.end(), [](milliseconds m) { return m == milliseconds{10}; }));
        // The lock is held at every look at the printer, and given back.
        EXPECT_EQ(shallowestLock, 1);
        EXPECT_EQ(deepestLock, 1);
        EXPECT_EQ(local.locks.Depth(L"Global\\RemoteController KX"), 0);
    }
}

// ---- Replies ----

TEST_F(ControllerDeviceTest, QueryReadsNoMoreThanTheCallerCanTake)
{
    ScriptedUsbPrinter& printer = ConnectOne();
    struct Row {
        std::size_t waiting;
        std::size_t maximum;
        int result;
        bool exact;
    };
    // Rows read as waiting, room, result, exact. For example, 200 waiting with room for 16 reads
    // 16. Three waiting with room for 4 reads 3 and is not exact, since QueryExact needs the
    // buffer filled.
    const Row rows[] = {{200, 16, 16, true}, {16, 16, 16, true}, {3, 4, 3, false}, {255, 255, 255, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.waiting << " waiting, room for " << row.maximum);
        printer.reply.assign(row.waiting, 0);
        for (std::size_t i = 0; i < row.waiting; ++i)
            printer.reply[i] = static_cast<std::uint8_t>(i);
        printer.ioctls.clear();
        // Eight spare bytes of 0xEE past the span show that nothing is written beyond the room
        // given or beyond what was read.
        Bytes buffer(row.maximum + 8, 0xEE);
        EXPECT_EQ(device.Query(0x6FF7, std::span(buffer).first(row.maximum)), row.result);
        const ctltest::IoRequest& read = printer.ioctls.back();
        EXPECT_EQ(read.input, (Bytes{1, 0, 3}));
        // The read asks for the smaller of what waits and what fits: 200 waiting with room for 16
        // asks for 16.
        EXPECT_EQ(read.capacity, std::min(row.waiting, row.maximum));
        for (std::size_t i = 0; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], i < static_cast<std::size_t>(row.result) ? i : 0xEE) << "byte " << i;
        // The query goes out with no parameters.
        EXPECT_EQ(printer.commands.back(), (Command{0x6FF7, {}}));

        // The reply is put back before QueryExact so it sees the same waiting count as Query did.
        printer.reply.assign(row.waiting, 0);
        EXPECT_EQ(device.QueryExact(0x6FF7, std::span(buffer).first(row.maximum)), row.exact);
    }
}

TEST_F(ControllerDeviceTest, DeviceIdTextEndsAtItsZeroAndNeverRunsPastTheBytesReturned)
{
    ScriptedUsbPrinter& printer = ConnectOne();
    struct Row {
        const char* name;
        std::string returned;
        Bytes leftover; // left in the buffer by the driver, not returned
        std::string text;
    };
    // The buffer offered always has room for 4093 bytes, so 5000 bytes returned leave 4093 of
    // them. Bytes left in the buffer past what the driver returned never join the text.
    const Row rows[] = {
        {"no zero, garbage after", "MFG:Corvex;MDL:KX-70;", Bytes(16, 'X'), "MFG:Corvex;MDL:KX-70;"},
        {"zero inside", std::string("MFG:Corvex;\0junk", 16), {}, "MFG:Corvex;"},
        {"nothing returned", "", Bytes(16, 'X'), ""},
        {"fills what is offered", std::string(5000, 'A'), {}, std::string(4093, 'A')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        printer.deviceId = row.returned;
        printer.deviceIdLeftover = row.leftover;
        // Starting from "before" shows that a successful call replaces the text, even with an
        // empty one.
        std::string text = "before";
        EXPECT_TRUE(device.GetDeviceIdText(text));
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(printer.ioctls.back().code, wire::kIoctlQueryDeviceId);
        EXPECT_EQ(printer.ioctls.back().capacity, 4093u);
    }

    // A failed request closes the device; the next EnsureOpen opens it again.
    printer.deviceId.reset();
    std::string text = "before";
    EXPECT_FALSE(device.GetDeviceIdText(text));
    // A failed request leaves the caller's text as it was and releases the device's handle.
    EXPECT_EQ(text, "before");
    EXPECT_EQ(printer.openNow, 0);
    printer.deviceId = "MFG:Corvex;";
    // EnsureOpen reopens the channel the failure closed, and the next request works again.
    EXPECT_TRUE(device.Channel().EnsureOpen());
    EXPECT_EQ(printer.openNow, 1);
    EXPECT_TRUE(device.GetDeviceIdText(text));
    EXPECT_EQ(text, "MFG:Corvex;");
}

TEST_F(ControllerDeviceTest, ReadParametersAssemblesFramesFromWhateverBulkInBrings)
{
    ScriptedUsbPrinter& printer = ConnectOne();
    const std::uint16_t ids[] = {0x6DFF, 0x101, 0x2030};
    // Three frames: a five-byte payload, an empty one and a 300-byte one. The last is the largest
    // part any read should ask for.
    const Bytes a = printer.Frame(0x6DFF, {'V', '1', '.', '2', '0'});
    const Bytes b = printer.Frame(0x101, {});
    const Bytes c = printer.Frame(0x2030, Bytes(300, 0x5A));
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    const std::vector<controller::Parameter> expected = {
        {0x6DFF, {'V', '1', '.', '2', '0'}}, {0x101, {}}, {0x2030, Bytes(300, 0x5A)}};

    using Pieces = std::deque<std::optional<Bytes>>;
    struct Row {
        const char* name;
        Pieces pieces;
        bool ok;
        // Counts the 10 ms pauses, one for each read that brought nothing.
        std::size_t emptyPauses;
    };
    Pieces oneByOne;
    for (std::uint8_t byte : all)
        oneByOne.push_back(Bytes{byte});
    // Three empty reads, two between the halves of the first frame and one after it, give three 10
    // ms pauses.
    Pieces withGaps = {Bytes(a.begin(), a.begin() + 3), Bytes{}, Bytes{}, Bytes(a.begin() + 3, a.end()), Bytes{}, b, c};
    Pieces withStray = {all, Bytes{9, 9, 9}};
    // A nullopt piece is a failing read, which ends the exchange with no result.
    Pieces failing = {Bytes(a.begin(), a.begin() + 5), std::nullopt, Bytes(a.begin() + 5, a.end())};
    // Once the first 100 bytes of the last frame are taken nothing more comes, so every later read
    // is empty. The count of 300 pauses shows where the device gives up.
    Pieces stopping = {a, b, Bytes(c.begin(), c.begin() + 100)};
    const Row rows[] = {
        {"all at once", {all}, true, 0},
        {"one byte a read", oneByOne, true, 0},
        {"with empty reads between", withGaps, true, 3},
        {"with stray bytes after", withStray, true, 0},
        {"a read fails", failing, false, 0},
        {"the printer stops mid-frame", stopping, false, 300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        printer.bulkIn = row.pieces;
        printer.reads.clear();
        printer.commands.clear();
        const std::size_t sleepsBefore = clock.Sleeps().size();

        auto parameters = device.ReadParameters(ids);
        EXPECT_EQ(parameters.has_value(), row.ok);
        if (row.ok) {
            EXPECT_EQ(*parameters, expected);
        }
        // The count goes first, then the identifiers, as 16-bit words.
        ASSERT_FALSE(printer.commands.empty());
        EXPECT_EQ(printer.commands.front(),
                  (Command{0x313, {3, 0, 0xFF, 0x6D, 0x01, 0x01, 0x30, 0x20}}));
        // The frames' reads never ask past the part they are reading, so
        // only what the printer sends beyond the frames is left: read byte
        // by byte and dropped.
        EXPECT_TRUE(printer.bulkIn.empty() || !row.ok);
        for (std::size_t capacity : printer.reads)
            EXPECT_LE(capacity, 300u);
        // The three stray bytes cost four one-byte reads in all.
        if (row.name == std::string("with stray bytes after")) {
            EXPECT_EQ(std::count(printer.reads.begin(), printer.reads.end(), 1u), 4);
        }
        const std::size_t tenMs = static_cast<std::size_t>(
            std::count(clock.Sleeps().begin() + static_cast<std::ptrdiff_t>(sleepsBefore), clock.Sleeps().end(),
                       milliseconds{10}));
        EXPECT_EQ(tenMs, row.emptyPauses);
        // The lock is returned even when the read failed.
        EXPECT_EQ(LockDepth(), 0);
    }
}

TEST_F(ControllerDeviceTest, ExchangesWaitForTheLockAndGoOnAfterAHolderThatEnded)
{
    ScriptedUsbPrinter& printer = ConnectOne();
    printer.word0 = 0x1234;

    // While another holder has the lock, each exchange waits 10000 ms for it and then fails
    // without any request reaching the printer. The status block reads as unreadable and the post
    // fails.
    machine.locks.HoldElsewhere(L"Global\\RemoteController KX");
    EXPECT_EQ(device.GetStatusBlock().word0, wire::kUnreadable);
    EXPECT_FALSE(device.PostCommand(0x2602));
    EXPECT_TRUE(printer.ioctls.empty());
    EXPECT_EQ(Pauses(), (std::vector<milliseconds>{milliseconds{10000}, milliseconds{10000}}));

    // Once that holder is gone without releasing, the next exchange still takes the lock, reads
    // the status and gives it back, so a second call can take it again.
    machine.locks.AbandonElsewhere(L"Global\\RemoteController KX");
    EXPECT_EQ(device.GetStatusBlock().word0, 0x1234u);
    EXPECT_EQ(LockDepth(), 0);
    EXPECT_EQ(device.GetStatusBlock().word0, 0x1234u);
}

} // namespace
