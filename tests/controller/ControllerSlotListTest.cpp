// Every slot of the API object, reached by its number through the loaded
// library's object as the host reaches it, against a scripted printer that
// records the wire: what each slot sends (its command code, its parameter
// bytes in the printer's order), whether it waits for the printer to
// settle, and what it gives back when the printer answers and when it
// fails. Run once against a little-endian and once against a big-endian
// printer.
//
// The slot list below is written here from the description, row by row,
// and not read from the library's own table: a code, a size or a settle
// mark mistyped there shows here as a difference on the wire.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iomanip>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "controller/ControllerApi.h"
#include "tests/controller/ApiSlots.h"
#include "tests/controller/LoadedLibrary.h"
#include "tests/controller/ScriptedUsbPrinter.h"
#include "tests/support/ScopedRuntimeDir.h"

namespace {

using ctltest::Bytes;
using ctltest::Command;
using ctltest::ScriptedUsbPrinter;

// Bits of the status block as the description numbers them.
constexpr std::uint32_t kModeBit = 1u << 31;     // word 0: the requested mode is in force
constexpr std::uint32_t kFailureBit = 1u << 4;   // word 1: ends every wait with failure
constexpr std::uint32_t kSettlingBit = 1u << 5;  // word 1: WaitSettled waits while it is set

// What a slot does, in the description's words.
enum class Kind {
    // c CODE, the parameters in brackets
    Command,              // none
    CommandOnOff,         // CODE when the argument is true, `other` when false
    CommandByte,          // (one byte)
    CommandTenths,        // (one byte: the argument divided by 10, above 2500 counting as 2550)
    Command16,            // (16-bit)
    Command16Pair,        // (two 16-bit values)
    Command32,            // (32-bit)
    CommandBytes,         // (`size` bytes); 0: (variable length)
    CommandText,          // (text)
    CommandCountedText,   // (a text of exactly `size` characters, sent as a length byte and the characters)
    CommandCounted,       // (a length byte and the data)
    CommandByArgument,    // (code given by the argument)
    Command16ByArgument,  // of a 16-bit value whose code is given by the argument
    CommandThenBulkIn,    // followed by data read from the bulk-in side
    CommandThenControlIn, // followed by a ControlIn read
    // g CODE
    Get16,                // (16-bit): the value, or -1
    Get16ByArgument,      // (16-bit, code given by the argument)
    Get32,                // (32-bit): written through the pointer and true; false, untouched, on failure
    GetBytes,             // at most `size` bytes; 0: what the printer has
    GetBytesByArgument,   // (code given by the argument)
    GetText,              // (text): the copy rule
    GetCountedText,       // (a reply of one length byte and up to `size` characters, returned as text)
    // fixed results
    ReturnsMinusOne,
    ReturnsFalse,
    // bodies of their own
    Text101,              // 8
    LeaveMode,            // 25
    SettingsExport,       // 45: the size (CODE), then the block (`other`) on bulk-in
    SettingsImport,       // 46: the length (CODE, 32-bit), then the block on bulk-out
    EventLog,             // 57
    Record,               // 58-62: ReadParameters, a record of `size` bytes
    ReplotCount,          // 63
    SheetSize,            // 82: CODE four 32-bit values, `other` two
    Block,                // 123: CODE (32-bit length), then `other` and the data on bulk-in
    // connection, identity and mode: their own test below
    Connection,
    Identity,
    InfoBlock,
    RequestMode,
};

constexpr bool S = true; // "settle": a WaitSettled follows the command
constexpr bool N = false;

struct Slot {
    int slot;
    Kind kind;
    std::uint16_t code = 0; // 0: none, or given by the argument
    bool settle = N;
    int size = 0;
    std::uint16_t other = 0; // a second code
};

// The description's slot list.
constexpr Slot kSlotList[] = {
    {0, Kind::Connection},
    {1, Kind::Connection},
    {2, Kind::Connection},
    {3, Kind::Connection},
    {4, Kind::Connection},
    {5, Kind::Connection},
    {6, Kind::Connection},
    {7, Kind::Connection},
    {8, Kind::Text101, 0x101},
    {9, Kind::Identity},
    {10, Kind::Identity},
    {11, Kind::InfoBlock, 0x100, N, 56},

    {12, Kind::GetText, 0x2030},
    {13, Kind::CommandText, 0x2031, S},
    {14, Kind::GetText, 0x2020},
    {15, Kind::CommandText, 0x2021, S},
    {16, Kind::CommandThenBulkIn, 0x2000},
    {17, Kind::Get16, 0x2102},
    {18, Kind::Command, 0x2103},
    {19, Kind::CommandThenControlIn, 0x2100},
    {20, Kind::Get16, 0x2104},
    {21, Kind::ReturnsMinusOne},
    {22, Kind::Get32, 0x301},
    {23, Kind::Get32, 0x302},

    {24, Kind::RequestMode, 0x2602},
    {25, Kind::LeaveMode, 0x2604},
    {26, Kind::CommandOnOff, 0x3F0, N, 0, 0x3F1},
    {27, Kind::Command, 0x3F2},
    {28, Kind::Command, 0x3F3},
    {29, Kind::CommandBytes, 0x4F6, N, 12},
    {30, Kind::CommandByte, 0x1109, S},
    {31, Kind::GetBytes, 0x2001},
    {32, Kind::GetBytes, 0x1100},
    {33, Kind::CommandByte, 0x1101, S},
    {34, Kind::CommandByte, 0x1101, S},
    {35, Kind::ReturnsFalse},
    {36, Kind::CommandTenths, 0x1102},
    {37, Kind::CommandTenths, 0x1102},
    {38, Kind::Command32, 0x310, S},
    {39, Kind::Get32, 0x30F},
    {40, Kind::Command, 0x6FC3, S},
    {41, Kind::Command, 0x2605},
    {42, Kind::Command16, 0x619D},
    {43, Kind::GetBytes, 0x2002},
    {44, Kind::CommandByte, 0x2600},

    {45, Kind::SettingsExport, 0x2200, N, 0, 0x2201},
    {46, Kind::SettingsImport, 0x2202},
    {47, Kind::Command, 0x2203, S},
    {48, Kind::Command, 0x61B1, S},
    {49, Kind::Command, 0x61B2, S},
    {50, Kind::Command, 0x61B6, S},
    {51, Kind::Command, 0x61B7, S},
    {52, Kind::Command, 0x61B8, S},
    {53, Kind::GetBytes, 0x1000},
    {54, Kind::CommandByte, 0x1001, S},
    {55, Kind::Identity},
    // The event log's two codes; what each carries is the library's own.
    {56, Kind::Get16, 0x6FF3},
    {57, Kind::EventLog, 0x6FB9},

    {58, Kind::Record, 0x313, N, 168},
    {59, Kind::Record, 0x313, N, 549},
    {60, Kind::Record, 0x313, N, 29},
    {61, Kind::Record, 0x313, N, 57},
    {62, Kind::Record, 0x313, N, 88},

    {63, Kind::ReplotCount, 0x6FF7},
    {64, Kind::Command16, 0x6FF6, S},
    {65, Kind::Get16ByArgument},
    {66, Kind::Command16ByArgument},
    {67, Kind::Get32, 0x5F5},
    {68, Kind::Command32, 0x5F6, S},
    {69, Kind::Get16, 0x6FFC},
    {70, Kind::Command16, 0x6FFB, S},
    {71, Kind::CommandByte, 0x6FF8, S},
    {72, Kind::CommandByte, 0x6FF8, S},
    {73, Kind::Command16, 0x6FFA, S},
    {74, Kind::Command, 0x6FF9, S},
    {75, Kind::CommandByte, 0x2609},
    {76, Kind::Get32, 0x2082},
    {77, Kind::Command32, 0x2083, S},
    {78, Kind::Command, 0x6D43, S},
    {79, Kind::Command, 0x6D42, S},
    {80, Kind::Get16, 0x6187},
    {81, Kind::Command16, 0x6188, S},

    {82, Kind::SheetSize, 0x302, N, 0, 0x30B},
    {83, Kind::Get32, 0x6002},
    {84, Kind::Command32, 0x6003, S},
    {85, Kind::Get32, 0x5F3},
    {86, Kind::Command32, 0x5F4, S},
    {87, Kind::CommandByte, 0x619C, S},
    {88, Kind::CommandByte, 0x619C, S},
    {89, Kind::Command32, 0x6004},
    {90, Kind::GetBytes, 0x60C5},
    {91, Kind::CommandBytes, 0x60D5, S},
    {92, Kind::Command16Pair, 0x2608, S},
    {93, Kind::Command, 0x619A, S},
    {94, Kind::GetBytes, 0x6FF5},
    {95, Kind::CommandByte, 0x619E, S},
    {96, Kind::GetBytesByArgument},
    {97, Kind::Command16, 0x6FCC},
    {98, Kind::CommandByte, 0x6199, S},
    {99, Kind::GetBytesByArgument},
    {100, Kind::Command16, 0x6FC1, S},
    {101, Kind::Command16, 0x6FC1, S},
    {102, Kind::Get16, 0x6FC2},

    {103, Kind::Command, 0x6FC8, S},
    {104, Kind::Command, 0x6FC7, S},
    {105, Kind::Command, 0x6FBF, S},
    {106, Kind::Command, 0x6FBE, S},
    {107, Kind::Command, 0x6FBD, S},
    {108, Kind::Command, 0x6FBC, S},
    {109, Kind::Command, 0x6FBB, S},
    {110, Kind::Command, 0x6FC6, S},
    {111, Kind::CommandByte, 0x6FC9, S},
    {112, Kind::CommandByte, 0x6FCA, S},
    {113, Kind::Command32, 0x6FBA, S},
    {114, Kind::Get32, 0x6000},
    {115, Kind::Command32, 0x6001, S},
    {116, Kind::Get32, 0x2080},
    {117, Kind::Command32, 0x2081, S},
    {118, Kind::GetCountedText, 0x6005, N, 24},
    {119, Kind::CommandCountedText, 0x6015, S, 24},
    {120, Kind::GetBytes, 0x6025, N, 2},
    {121, Kind::CommandCounted, 0x6075, S},

    {122, Kind::Command, 0x6FE6},
    {123, Kind::Block, 0x6FE4, N, 0, 0x6FE5},
    {124, Kind::Command, 0x6FE7},
    {125, Kind::GetBytes, 0x6FC0},
    {126, Kind::Command, 0x6FEB},
    {127, Kind::GetBytes, 0x6FEA},
    {128, Kind::Command, 0x6FE9},
    {129, Kind::GetBytes, 0x6FE8},
    {130, Kind::Command32, 0x619F},
    {131, Kind::Command, 0x61A0, S},
    {132, Kind::CommandByte, 0x6FCB, S},
    {133, Kind::CommandByte, 0x6FEF, S},
    {134, Kind::Get16, 0x6D94},
    {135, Kind::Get16ByArgument},
    {136, Kind::GetBytes, 0x6FE1},
    {137, Kind::GetBytes, 0x6FE0},
    {138, Kind::GetBytes, 0x6FDF},
    {139, Kind::GetBytes, 0x6FDE},
    {140, Kind::GetBytesByArgument},
    {141, Kind::CommandByArgument, 0, S},
    {142, Kind::Command, 0x6DEB, S},
    {143, Kind::Command, 0x6DEA, S},
    {144, Kind::CommandByArgument, 0, S},
    {145, Kind::CommandByArgument, 0, S},
    {146, Kind::CommandByArgument, 0, S},
    {147, Kind::Command, 0x6D48, S},
    {148, Kind::Command, 0x6D47, S},
    {149, Kind::Command, 0x6D46, S},
    {150, Kind::CommandByArgument, 0, S},
    {151, Kind::CommandByArgument, 0, S},
};

constexpr bool EverySlotOnceInOrder()
{
    int next = 0;
    for (const Slot& slot : kSlotList) {
        if (slot.slot != next++)
            return false;
    }
    return next == kControllerApiSlots;
}
static_assert(EverySlotOnceInOrder());

// The labelled records: each field's label and value length, in order.
struct Field {
    const char* label;
    int length;
};
const std::vector<Field>& RecordFields(int slot)
{
    static const std::vector<Field> records[] = {
        {{"SYS:", 24}, {"FEED:", 2}, {"SCAN:", 2}, {"HEAD:", 2}, {"ERR:", 30}, {"PUMP:", 4}, {"WIPE:", 4},
         {"PRINT:", 6}, {"CUT:", 4}, {"INKSYS:", 20}},
        {{"FEED:", 8}, {"SCAN:", 8}, {"PUMP:", 16}, {"HEAD:", 84}, {"MAINTE:", 10}, {"WIPE:", 4}, {"PRINT:", 24},
         {"CUT:", 16}, {"INKSYS:", 100}, {"SYS:", 28}, {"HEATER:", 4}, {"CTRG1:", 25}, {"CTRG2:", 25},
         {"CTRG3:", 25}, {"CTRG4:", 25}, {"CTRG5:", 25}},
        {{"TIME:", 4}, {"HEAD:", 1}, {"HEATER:", 1}},
        {{"CUT:", 21}, {"INKSYS:", 2}, {"SHEET:", 2}, {"PRINT:", 1}},
        {{"SYS:", 5}, {"CUT:", 20}, {"HEAD:", 25}, {"SHEET:", 2}, {"PRINT:", 1}},
    };
    return records[slot - 58];
}
// Record A's identifiers, in the order sent.
constexpr std::uint16_t kRecordAIds[] = {0x6DFF, 0x101,  0x2030, 0x6DED, 0x6DEC, 0x6D61, 0x6CE7, 0x6CE6, 0x6CE5,
                                         0x6CE4, 0x6CE3, 0x6CE2, 0x6DD9, 0x6DC8, 0x6D4F, 0x6D4E, 0x6D4B, 0x6D4A,
                                         0x6D49, 0x6D45, 0x6D44, 0x6D1C, 0x6D1D, 0x6D1E, 0x6D1F, 0x6D20};

// ---- Calling a slot by its number ----

template <typename Signature>
struct MemberOf;
template <typename R, typename... A>
struct MemberOf<R(A...)> {
    using type = R (CControllerApi::*)(A...);
};

template <typename Signature, typename... A>
auto CallSlot(CControllerApi& api, int slot, A&&... arguments)
{
    return (api.*ctltest::MemberAtSlot<typename MemberOf<Signature>::type>(slot))(std::forward<A>(arguments)...);
}

// ---- What a call gives back ----

constexpr std::uint8_t kUnwritten = 0xEE;
constexpr std::size_t kRoom = 32;
constexpr std::uint16_t kArgumentCode = 0x7ABC;

// A call's result, and the bytes of the caller's room after it (kUnwritten
// where nothing was written).
struct Outcome {
    std::int64_t result = 0;
    Bytes room;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << "result " << outcome.result << ", room";
    for (std::uint8_t byte : outcome.room)
        *out << ' ' << std::hex << std::setw(2) << std::setfill('0') << int{byte} << std::dec;
}

// `written` at the start of a room of `size` bytes; the rest unwritten.
Bytes Room(Bytes written = {}, std::size_t size = kRoom)
{
    written.resize(size, kUnwritten);
    return written;
}
// A text and its zero at the start of a room.
Bytes TextRoom(const std::string& text)
{
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return Room(bytes);
}

template <typename T>
Bytes MachineBytes(std::span<const T> values)
{
    Bytes bytes(values.size_bytes());
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Numbers in the printer's order.
Bytes Printer16(std::uint16_t value, bool bigEndian)
{
    return bigEndian ? Bytes{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}
                     : Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}
Bytes Printer32(std::uint32_t value, bool bigEndian)
{
    Bytes bytes = Printer16(static_cast<std::uint16_t>(value), bigEndian);
    const Bytes high = Printer16(static_cast<std::uint16_t>(value >> 16), bigEndian);
    bytes.insert(bigEndian ? bytes.begin() : bytes.end(), high.begin(), high.end());
    return bytes;
}
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// One slot exercised: what the printer is given to answer with, the call as
// the host makes it, and what must be seen.
struct Case {
    std::function<void(ScriptedUsbPrinter&)> give = [](ScriptedUsbPrinter&) {};
    std::function<Outcome(CControllerApi&, ScriptedUsbPrinter&)> call;
    std::vector<Command> sent;  // when the printer answers
    bool codesOnly = false;     // `sent` names the codes; the parameters are the library's own
    Outcome answered;           // when the printer answers
    Outcome refused;            // when every wait ends in failure
    // Status reads after the last command when the printer answers and
    // shows "settling" in the first two: a command's wait takes one, a
    // settling wait after it two more. Nothing: not the description's to say.
    std::optional<int> reads;
};

Case Make(const Slot& s, bool bigEndian)
{
    // Copied into the printer's scripts, which run after this returns.
    const auto p16 = [bigEndian](std::uint16_t v) { return Printer16(v, bigEndian); };
    const auto p32 = [bigEndian](std::uint32_t v) { return Printer32(v, bigEndian); };
    const int commandReads = s.settle ? 3 : 1;
    const Outcome ok{1, {}};
    const Outcome failed{0, {}};
    Case c;
    switch (s.kind) {
    case Kind::Command:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) { return Outcome{CallSlot<bool()>(api, s.slot), {}}; };
        c.sent = {{s.code, {}}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::CommandOnOff:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            const bool on = CallSlot<bool(bool)>(api, s.slot, true);
            const bool off = CallSlot<bool(bool)>(api, s.slot, false);
            return Outcome{on && off, {}};
        };
        c.sent = {{s.code, {}}, {s.other, {}}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::CommandByte:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            return Outcome{CallSlot<bool(BYTE)>(api, s.slot, BYTE{0x5A}), {}};
        };
        c.sent = {{s.code, {0x5A}}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::CommandTenths:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            const bool tenths = CallSlot<bool(int)>(api, s.slot, 1234);
            const bool above = CallSlot<bool(int)>(api, s.slot, 2501);
            return Outcome{tenths && above, {}};
        };
        c.sent = {{s.code, {123}}, {s.code, {255}}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::Command16:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            return Outcome{CallSlot<bool(WORD)>(api, s.slot, WORD{0x0102}), {}};
        };
        c.sent = {{s.code, p16(0x0102)}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::Command16Pair:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            return Outcome{CallSlot<bool(WORD, WORD)>(api, s.slot, WORD{0x0102}, WORD{0x0304}), {}};
        };
        c.sent = {{s.code, Join({p16(0x0102), p16(0x0304)})}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::Command32:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            return Outcome{CallSlot<bool(DWORD)>(api, s.slot, DWORD{0x01020304}), {}};
        };
        c.sent = {{s.code, p32(0x01020304)}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::CommandBytes: {
        const Bytes data = s.size != 0 ? Bytes(static_cast<std::size_t>(s.size), 0x3C) : Bytes{1, 2, 3};
        c.call = [s, data](CControllerApi& api, ScriptedUsbPrinter&) {
            using Signature = bool(const BYTE*, int);
            // A fixed size is exact: one byte short is refused, and sends nothing.
            const bool shortRefused = s.size == 0 || !CallSlot<Signature>(api, s.slot, data.data(), s.size - 1);
            const bool sent = CallSlot<Signature>(api, s.slot, data.data(), static_cast<int>(data.size()));
            return Outcome{shortRefused && sent, {}};
        };
        c.sent = {{s.code, data}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    }
    case Kind::CommandText:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            return Outcome{CallSlot<bool(const char*)>(api, s.slot, "ab"), {}};
        };
        c.sent = {{s.code, {'a', 'b'}}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::CommandCountedText: {
        const std::string text(static_cast<std::size_t>(s.size), 'q');
        c.call = [s, text](CControllerApi& api, ScriptedUsbPrinter&) {
            // Exactly `size` characters: one fewer is refused, and sends nothing.
            const bool shortRefused = !CallSlot<bool(const char*)>(api, s.slot, text.substr(1).c_str());
            const bool sent = CallSlot<bool(const char*)>(api, s.slot, text.c_str());
            return Outcome{shortRefused && sent, {}};
        };
        Bytes data{static_cast<std::uint8_t>(s.size)};
        data.insert(data.end(), text.begin(), text.end());
        c.sent = {{s.code, data}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    }
    case Kind::CommandCounted:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            const BYTE data[] = {9, 8};
            return Outcome{CallSlot<bool(const BYTE*, int)>(api, s.slot, data, 2), {}};
        };
        c.sent = {{s.code, {2, 9, 8}}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::CommandByArgument:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            return Outcome{CallSlot<bool(WORD)>(api, s.slot, kArgumentCode), {}};
        };
        c.sent = {{kArgumentCode, {}}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::Command16ByArgument:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            return Outcome{CallSlot<bool(WORD, WORD)>(api, s.slot, kArgumentCode, WORD{0x0102}), {}};
        };
        c.sent = {{kArgumentCode, p16(0x0102)}};
        c.answered = ok, c.refused = failed, c.reads = commandReads;
        break;
    case Kind::CommandThenBulkIn:
    case Kind::CommandThenControlIn:
        c.give = [s](ScriptedUsbPrinter& p) {
            if (s.kind == Kind::CommandThenBulkIn)
                p.bulkIn = {Bytes{7, 8}, Bytes{9}};
            else
                p.reply = {7, 8, 9};
        };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            Bytes room = Room();
            const int result = CallSlot<int(BYTE*, int)>(api, s.slot, room.data(), static_cast<int>(room.size()));
            return Outcome{result, room};
        };
        c.sent = {{s.code, {}}};
        c.answered = {3, Room({7, 8, 9})}, c.refused = {-1, Room()}, c.reads = commandReads;
        break;
    case Kind::Get16:
    case Kind::Get16ByArgument:
        c.give = [p16](ScriptedUsbPrinter& p) { p.reply = p16(0x1234); };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            if (s.kind == Kind::Get16ByArgument)
                return Outcome{CallSlot<int(WORD)>(api, s.slot, kArgumentCode), {}};
            return Outcome{CallSlot<int()>(api, s.slot), {}};
        };
        c.sent = {{s.kind == Kind::Get16ByArgument ? kArgumentCode : s.code, {}}};
        c.answered = {0x1234, {}}, c.refused = {-1, {}}, c.reads = 1;
        break;
    case Kind::Get32: {
        c.give = [p32](ScriptedUsbPrinter& p) { p.reply = p32(0x89ABCDEF); };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            DWORD value = 0xEEEEEEEE;
            const bool result = CallSlot<bool(DWORD*)>(api, s.slot, &value);
            return Outcome{result, MachineBytes(std::span<const DWORD>(&value, 1))};
        };
        const DWORD answered = 0x89ABCDEF;
        const DWORD untouched = 0xEEEEEEEE;
        c.sent = {{s.code, {}}};
        c.answered = {1, MachineBytes(std::span(&answered, 1))};
        c.refused = {0, MachineBytes(std::span(&untouched, 1))};
        c.reads = 1;
        break;
    }
    case Kind::GetBytes:
    case Kind::GetBytesByArgument: {
        static const Bytes kFive = {1, 2, 3, 4, 5};
        c.give = [](ScriptedUsbPrinter& p) { p.reply = kFive; };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            Bytes room = Room();
            const int size = static_cast<int>(room.size());
            const int result = s.kind == Kind::GetBytesByArgument
                                   ? CallSlot<int(WORD, BYTE*, int)>(api, s.slot, kArgumentCode, room.data(), size)
                                   : CallSlot<int(BYTE*, int)>(api, s.slot, room.data(), size);
            return Outcome{result, room};
        };
        const int taken = s.size != 0 ? s.size : 5;
        c.sent = {{s.kind == Kind::GetBytesByArgument ? kArgumentCode : s.code, {}}};
        c.answered = {taken, Room(Bytes(kFive.begin(), kFive.begin() + taken))};
        c.refused = {-1, Room()}, c.reads = 1;
        break;
    }
    case Kind::GetText:
        c.give = [](ScriptedUsbPrinter& p) { p.reply = {'h', 'i'}; };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            Bytes room = Room();
            const int result = CallSlot<int(char*, int)>(api, s.slot, reinterpret_cast<char*>(room.data()),
                                                         static_cast<int>(room.size()));
            return Outcome{result, room};
        };
        c.sent = {{s.code, {}}};
        c.answered = {3, TextRoom("hi")}, c.refused = {-1, Room()}, c.reads = 1;
        break;
    case Kind::GetCountedText: {
        // A full reply and one byte more waiting: the length byte and the
        // most characters the reply holds.
        const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWX";
        c.give = [s, text](ScriptedUsbPrinter& p) {
            p.reply = {static_cast<std::uint8_t>(s.size)};
            p.reply.insert(p.reply.end(), text.begin(), text.end());
            p.reply.push_back('Z');
        };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            Bytes room = Room();
            const int result = CallSlot<int(char*, int)>(api, s.slot, reinterpret_cast<char*>(room.data()),
                                                         static_cast<int>(room.size()));
            return Outcome{result, room};
        };
        c.sent = {{s.code, {}}};
        c.answered = {s.size + 1, TextRoom(text.substr(0, static_cast<std::size_t>(s.size)))};
        c.refused = {-1, Room()}, c.reads = 1;
        break;
    }
    case Kind::ReturnsMinusOne:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) { return Outcome{CallSlot<int()>(api, s.slot), {}}; };
        c.answered = c.refused = {-1, {}};
        break;
    case Kind::ReturnsFalse:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) { return Outcome{CallSlot<bool()>(api, s.slot), {}}; };
        c.answered = c.refused = failed;
        break;
    case Kind::Text101:
        c.give = [](ScriptedUsbPrinter& p) { p.reply = {'V', '1', '.', '2'}; };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            Bytes room = Room();
            const int result = CallSlot<int(char*, int)>(api, s.slot, reinterpret_cast<char*>(room.data()),
                                                         static_cast<int>(room.size()));
            return Outcome{result, room};
        };
        c.sent = {{s.code, {}}};
        // The command's wait, then the wait for the reply.
        c.answered = {5, TextRoom("V1.2")}, c.refused = {-1, Room()}, c.reads = 2;
        break;
    case Kind::LeaveMode:
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) { return Outcome{CallSlot<bool()>(api, s.slot), {}}; };
        c.sent = {{s.code, p32(0)}};
        // No wait: the result is whether the request was sent.
        c.answered = c.refused = ok, c.reads = 0;
        break;
    case Kind::SettingsExport:
    case Kind::SettingsImport: {
        // The block travels in a file of the library's own making, which
        // starts with its six-character magic.
        const Bytes block = {10, 20, 30, 40, 50};
        c.give = [p32, block](ScriptedUsbPrinter& p) {
            p.reply = p32(static_cast<std::uint32_t>(block.size()));
            p.bulkIn = {Bytes{10, 20}, Bytes{30, 40, 50}};
        };
        if (s.kind == Kind::SettingsExport) {
            c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
                Bytes room = Room();
                const int result = CallSlot<int(BYTE*, int)>(api, s.slot, room.data(), static_cast<int>(room.size()));
                return Outcome{result, Bytes(room.begin(), room.begin() + 6)};
            };
            c.sent = {{s.code, {}}, {s.other, {}}};
            c.answered = {12, Bytes{'0', '7', '0', '1', '6', '8'}}, c.refused = {-1, Bytes(6, kUnwritten)};
            c.reads = 1;
        } else {
            // What slot 45 exported goes back, and its block goes out on bulk-out.
            c.call = [s](CControllerApi& api, ScriptedUsbPrinter& p) {
                Bytes file = Room();
                const int size = CallSlot<int(BYTE*, int)>(api, 45, file.data(), static_cast<int>(file.size()));
                const bool result = CallSlot<bool(const BYTE*, int)>(api, s.slot, file.data(), size);
                return Outcome{result, p.bulkOut};
            };
            c.sent = {{0x2200, {}}, {0x2201, {}}, {s.code, p32(static_cast<std::uint32_t>(block.size()))}};
            c.answered = {1, block}, c.refused = failed;
        }
        break;
    }
    case Kind::EventLog: {
        c.give = [p16, p32](ScriptedUsbPrinter& p) {
            p.bulkIn = {Join({p16(3), p32(0xE0000001), p32(0xE0000002), p32(0xE0000003)})};
        };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            DWORD entries[4] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
            const int result = CallSlot<int(int, DWORD*, int)>(api, s.slot, 2, entries, 3);
            return Outcome{result, MachineBytes(std::span<const DWORD>(entries))};
        };
        const DWORD answered[] = {0xE0000001, 0xE0000002, 0xE0000003, 0xEEEEEEEE};
        const DWORD untouched[] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
        c.sent = {{s.code, Join({p16(2), p16(3)})}};
        c.answered = {3, MachineBytes(std::span<const DWORD>(answered))};
        c.refused = {-1, MachineBytes(std::span<const DWORD>(untouched))};
        c.reads = 1;
        break;
    }
    case Kind::Record: {
        // Every parameter answers empty, and an empty reply ends the walk:
        // the record is its labels, lengths and separators around the
        // bytes the buffer had.
        constexpr std::size_t kRecordRoom = 600;
        c.give = [bigEndian, p16](ScriptedUsbPrinter& p) {
            p.onCommand = [&p, bigEndian, p16](const Command& command) {
                const Bytes& first = command.data;
                const std::size_t count = bigEndian ? (first.at(0) << 8 | first.at(1)) : (first.at(1) << 8 | first.at(0));
                for (std::size_t i = 0; i < count; ++i)
                    p.bulkIn.push_back(Join({p16(0x6E00), p16(0)}));
            };
        };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            Bytes room = Room(Bytes{}, kRecordRoom);
            const int result = CallSlot<int(BYTE*, int)>(api, s.slot, room.data(), static_cast<int>(room.size()));
            return Outcome{result, room};
        };
        Bytes record;
        for (const Field& field : RecordFields(s.slot)) {
            record.insert(record.end(), field.label, field.label + std::strlen(field.label));
            record.push_back(static_cast<std::uint8_t>(field.length));
            record.insert(record.end(), static_cast<std::size_t>(field.length), kUnwritten);
            record.push_back(';');
        }
        EXPECT_EQ(record.size(), static_cast<std::size_t>(s.size)) << "slot " << s.slot << ": the fields' lengths";
        if (s.slot == 58) {
            Bytes words = p16(static_cast<std::uint16_t>(std::size(kRecordAIds)));
            for (std::uint16_t id : kRecordAIds)
                words = Join({words, p16(id)});
            c.sent = {{s.code, words}};
        } else {
            c.sent = {{s.code, {}}}, c.codesOnly = true;
        }
        c.answered = {s.size, Room(record, kRecordRoom)}, c.refused = {-1, Room(Bytes{}, kRecordRoom)}, c.reads = 1;
        break;
    }
    case Kind::ReplotCount:
        c.give = [p16](ScriptedUsbPrinter& p) { p.reply = p16(0x1234); };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) { return Outcome{CallSlot<int()>(api, s.slot), {}}; };
        c.sent = {{s.code, {}}};
        // 1, not -1, when the printer does not answer.
        c.answered = {0x1234, {}}, c.refused = {1, {}}, c.reads = 1;
        break;
    case Kind::SheetSize: {
        c.give = [p32](ScriptedUsbPrinter& p) {
            p.reply = Join({p32(100), p32(200), p32(3000), p32(4000), p32(7), p32(11)});
        };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            int size[2] = {-2, -2};
            const bool result = CallSlot<bool(int*)>(api, s.slot, size);
            return Outcome{result, MachineBytes(std::span<const int>(size))};
        };
        // w4 - x2, w3 - x1.
        const int answered[] = {4000 - 11, 3000 - 7};
        const int untouched[] = {-2, -2};
        c.sent = {{s.code, {}}, {s.other, {}}};
        c.answered = {1, MachineBytes(std::span<const int>(answered))};
        c.refused = {0, MachineBytes(std::span<const int>(untouched))};
        c.reads = 1;
        break;
    }
    case Kind::Block:
        c.give = [p32](ScriptedUsbPrinter& p) {
            p.reply = p32(3);
            p.bulkIn = {Bytes{7, 8, 9}};
        };
        c.call = [s](CControllerApi& api, ScriptedUsbPrinter&) {
            Bytes room = Room();
            const int result = CallSlot<int(BYTE*, int)>(api, s.slot, room.data(), static_cast<int>(room.size()));
            return Outcome{result, room};
        };
        c.sent = {{s.code, {}}, {s.other, {}}};
        c.answered = {3, Room({7, 8, 9})}, c.refused = {-1, Room()}, c.reads = 1;
        break;
    case Kind::Connection:
    case Kind::Identity:
    case Kind::InfoBlock:
    case Kind::RequestMode:
        break;
    }
    return c;
}

// Slots whose calls the table above drives alike; the rest have a test of
// their own below.
bool Driven(const Slot& slot)
{
    return slot.kind != Kind::Connection && slot.kind != Kind::Identity && slot.kind != Kind::InfoBlock &&
           slot.kind != Kind::RequestMode;
}

std::vector<std::uint16_t> Codes(const std::vector<Command>& commands)
{
    std::vector<std::uint16_t> codes;
    for (const Command& command : commands)
        codes.push_back(command.code);
    return codes;
}

// How the scripted printer answers the status reads after each command.
enum class After {
    Answers,         // done at once; "settling" in the first two reads, then settled
    FailsSecondRead, // done at once; the second read and every later one says "failed"
    Refuses,         // every read says "failed"
};

class ControllerSlotList : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        printer.bigEndian = BigEndian();
        printer.status = [this] {
            const int read = ++m_reads;
            std::uint32_t word1 = static_cast<std::uint32_t>(std::min<std::size_t>(printer.reply.size(), 255)) << 24;
            switch (m_after.load()) {
            case After::Answers:
                word1 |= read <= 2 ? kSettlingBit : 0;
                break;
            case After::FailsSecondRead:
                word1 |= read >= 2 ? kFailureBit : 0;
                break;
            case After::Refuses:
                word1 |= kFailureBit;
                break;
            }
            return std::pair<std::uint32_t, std::uint32_t>{printer.word0, word1};
        };
        auto loaded = host.Load();
        ASSERT_TRUE(loaded) << loaded.Error().text;
        library.emplace(std::move(*loaded));
        auto* object = ctltest::Export<CControllerApi*()>(*library, "KX70ControllerAPI");
        ASSERT_NE(object, nullptr);
        api = object();
        ASSERT_TRUE(api->Open());
    }

    bool BigEndian() const { return GetParam(); }

    // Calls the slot of `c` with the printer answering as `after` says.
    Outcome Run(const Case& c, After after)
    {
        printer.commands.clear();
        printer.reply.clear();
        printer.bulkIn.clear();
        printer.bulkOut.clear();
        printer.onCommand = nullptr;
        m_after = after;
        c.give(printer);
        // Each command starts the count of status reads again.
        printer.onCommand = [this, given = printer.onCommand](const Command& command) {
            m_reads = 0;
            if (given)
                given(command);
        };
        m_reads = 0;
        return c.call(*api, printer);
    }
    int ReadsSinceLastCommand() const { return m_reads; }

    testsupport::ScopedRuntimeDir runtime; // no simulator's link of another test in sight
    ctltest::LibraryHost host{BigEndian() ? "KX big" : "KX little"};
    ScriptedUsbPrinter& printer = host.printer;
    std::optional<platform::DynamicLibrary> library;
    CControllerApi* api = nullptr;

private:
    std::atomic<int> m_reads{0};
    std::atomic<After> m_after{After::Answers};
};

TEST_P(ControllerSlotList, EachSlotSendsItsCodeAndParametersSettlesWhereMarkedAndGivesBackTheAnswer)
{
    for (const Slot& slot : kSlotList) {
        if (!Driven(slot))
            continue;
        SCOPED_TRACE("slot " + std::to_string(slot.slot));
        const Case c = Make(slot, BigEndian());
        EXPECT_EQ(Run(c, After::Answers), c.answered);
        if (c.codesOnly) {
            EXPECT_EQ(Codes(printer.commands), Codes(c.sent));
        } else {
            EXPECT_EQ(printer.commands, c.sent);
        }
        if (c.reads) {
            EXPECT_EQ(ReadsSinceLastCommand(), *c.reads) << (slot.settle ? "a settling wait" : "no settling wait");
        }
    }
}

TEST_P(ControllerSlotList, ASlotThatWaitsFailsWhenThePrinterFailsAfterTheCommandsOwnWait)
{
    // Only a wait beyond the command's own reaches the failing second read:
    // a settling slot, or one that waits for a reply after its command.
    for (const Slot& slot : kSlotList) {
        if (!Driven(slot))
            continue;
        const Case c = Make(slot, BigEndian());
        if (!c.reads)
            continue;
        SCOPED_TRACE("slot " + std::to_string(slot.slot));
        EXPECT_EQ(Run(c, After::FailsSecondRead), *c.reads > 1 ? c.refused : c.answered);
    }
}

TEST_P(ControllerSlotList, EachSlotFailsByItsResultAndLeavesTheCallersRoomWhenThePrinterRefuses)
{
    for (const Slot& slot : kSlotList) {
        if (!Driven(slot))
            continue;
        SCOPED_TRACE("slot " + std::to_string(slot.slot));
        const Case c = Make(slot, BigEndian());
        EXPECT_EQ(Run(c, After::Refuses), c.refused);
    }
}

TEST_P(ControllerSlotList, ConnectionIdentityAndModeSlots)
{
    const std::string queue = BigEndian() ? "KX big" : "KX little";
    const std::string id = "MFG:Corvex;MDL:KX-70;";
    printer.deviceId = id;

    // 5 and 6: the spooler's queues with the driver.
    EXPECT_EQ(CallSlot<int()>(*api, 5), 1);
    EXPECT_STREQ(CallSlot<const char*(int)>(*api, 6, 0), queue.c_str());
    EXPECT_EQ(CallSlot<const char*(int)>(*api, 6, 1), nullptr);
    EXPECT_EQ(CallSlot<const char*(int)>(*api, 6, -1), nullptr);

    // 4, 10, 9 and 55: alive, the status word, the device ID with its zero
    // or not at all.
    EXPECT_TRUE(CallSlot<bool()>(*api, 4));
    printer.word0 = 0x0600A5C3;
    EXPECT_EQ(CallSlot<DWORD()>(*api, 10), 0x0600A5C3u);
    for (int slot : {9, 55}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        std::vector<char> buffer(40, '\x7F');
        EXPECT_EQ(CallSlot<int(char*, int)>(*api, slot, buffer.data(), 21), 21);
        EXPECT_EQ(std::string(buffer.data()), id);
        EXPECT_EQ(buffer[22], '\x7F');
        std::fill(buffer.begin(), buffer.end(), '\x7F');
        EXPECT_EQ(CallSlot<int(char*, int)>(*api, slot, buffer.data(), 20), -1);
        EXPECT_EQ(buffer, std::vector<char>(40, '\x7F'));
    }

    // 24: in the mode already, nothing is sent; otherwise the mode request
    // with its byte, and true once bit 31 shows.
    printer.commands.clear();
    printer.word0 = kModeBit;
    EXPECT_TRUE((CallSlot<bool(int, BYTE)>(*api, 24, 3000, BYTE{1})));
    EXPECT_TRUE(printer.commands.empty());
    printer.word0 = 0;
    printer.onCommand = [&](const Command& command) {
        if (command.code == 0x2602)
            printer.word0 = kModeBit;
    };
    EXPECT_TRUE((CallSlot<bool(int, BYTE)>(*api, 24, 3000, BYTE{1})));
    EXPECT_EQ(printer.commands, (std::vector<Command>{{0x2602, {1}}}));
    printer.onCommand = nullptr;

    // 2, 3 and 7: a queue by name, the same again, and closing, after which
    // nothing reaches the printer and there is no name to reconnect to.
    printer.word0 = 0x11;
    EXPECT_TRUE(CallSlot<bool(const char*)>(*api, 2, queue.c_str()));
    EXPECT_TRUE(CallSlot<bool()>(*api, 3));
    EXPECT_EQ(CallSlot<DWORD()>(*api, 10), 0x11u);
    EXPECT_TRUE(CallSlot<bool()>(*api, 7));
    EXPECT_EQ(CallSlot<DWORD()>(*api, 10), 0xFFFFFFFFu);
    EXPECT_FALSE(CallSlot<bool()>(*api, 4));
    EXPECT_FALSE(CallSlot<bool()>(*api, 3));
    EXPECT_FALSE(CallSlot<bool(const char*)>(*api, 2, "No such queue"));

    // 0 finds the printer again; 1 without a simulator fails, and the
    // channel it closed on the way stays closed.
    EXPECT_TRUE(CallSlot<bool()>(*api, 0));
    EXPECT_EQ(CallSlot<DWORD()>(*api, 10), 0x11u);
    EXPECT_FALSE(CallSlot<bool()>(*api, 1));
    EXPECT_EQ(CallSlot<DWORD()>(*api, 10), 0xFFFFFFFFu);
    EXPECT_TRUE(CallSlot<bool()>(*api, 0));
}

// Words as they read in hexadecimal, so a block in the wrong order shows.
std::string HexWords(const DWORD* words, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char word[10];
        std::snprintf(word, sizeof word, i == 0 ? "%08X" : " %08X", words[i]);
        text += word;
    }
    return text;
}

TEST_P(ControllerSlotList, TheInformationBlockComesInTheMachinesOrderAndOnlyWhole)
{
    // Fourteen words, no two bytes alike, in the printer's order.
    std::vector<DWORD> words;
    Bytes block;
    for (std::uint32_t i = 0; i < 14; ++i) {
        words.push_back(0xA0B0C0D0u + i * 0x01010101u);
        block = Join({block, Printer32(words.back(), BigEndian())});
    }
    printer.controlIn[0x100] = block;
    printer.ioctls.clear();
    const KX70InfoBlock* info = CallSlot<const KX70InfoBlock*()>(*api, 11);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(HexWords(info->words, 14), HexWords(words.data(), 14));
    // One vendor-in request (0x0022003C: request 1, value 0x100 high byte
    // first) for 56 bytes.
    ASSERT_EQ(printer.ioctls.size(), 1u);
    EXPECT_EQ(printer.ioctls[0].code, 0x0022003Cu);
    EXPECT_EQ(printer.ioctls[0].input, (Bytes{1, 0x01, 0x00}));
    EXPECT_EQ(printer.ioctls[0].capacity, 56u);

    // A block cut short, or none: nothing, and the last whole block stays.
    printer.controlIn[0x100].pop_back();
    EXPECT_EQ(CallSlot<const KX70InfoBlock*()>(*api, 11), nullptr);
    printer.controlIn.erase(0x100);
    EXPECT_EQ(CallSlot<const KX70InfoBlock*()>(*api, 11), nullptr);
    EXPECT_EQ(HexWords(info->words, 14), HexWords(words.data(), 14));
}

INSTANTIATE_TEST_SUITE_P(PrinterByteOrder, ControllerSlotList, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

} // namespace
