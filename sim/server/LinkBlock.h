#pragma once
// The controller library's simulator link as the simulator process owns
// it: the file mapping "IPC Memory for <printer>", its block's layout, and
// the nine manual-reset events. Written from the description of the link
// and docs/controller.md, for the simulator alone (the library has
// controller/SimulatorBlock.h), so a slip on either side shows as a link
// that does not work. tests/sim/WireLiteralsTest.cpp holds both to the
// description's offsets and names.
//
// Numbers in the block are the machine's; both sides run on it, and it is
// little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sim::link {

inline constexpr std::wstring_view kMappingPrefix = L"IPC Memory for ";

// The start of the block.
struct BlockHeader {
    std::uint8_t flags0;          // ours: kBulkOutRefused
    std::uint8_t flags1;          // ours: kAttached
    std::uint8_t reserved[10];
    std::uint8_t hostWindow[4];   // the library's host's main window
    std::uint8_t notifyWindow[4]; // the window given to OpenSimulator
    std::uint8_t settingUp;       // 1 while the library fills the setup below
    std::uint8_t requestType;     // bit 7: device to host
    std::uint8_t request;
    std::uint8_t reserved2;
    std::uint8_t value[2];
    std::uint8_t index[2];
    std::uint8_t length[2];
    std::uint8_t controlArea[2]; // where the data areas start
    std::uint8_t bulkOutArea[2];
    std::uint8_t bulkInArea[2];
    // Then, to the end: the zero-terminated path of an output file.
};
static_assert(sizeof(BlockHeader) == 36);
static_assert(offsetof(BlockHeader, flags0) == 0);
static_assert(offsetof(BlockHeader, flags1) == 1);
static_assert(offsetof(BlockHeader, hostWindow) == 12);
static_assert(offsetof(BlockHeader, notifyWindow) == 16);
static_assert(offsetof(BlockHeader, settingUp) == 20);
static_assert(offsetof(BlockHeader, requestType) == 21);
static_assert(offsetof(BlockHeader, request) == 22);
static_assert(offsetof(BlockHeader, value) == 24);
static_assert(offsetof(BlockHeader, index) == 26);
static_assert(offsetof(BlockHeader, length) == 28);
static_assert(offsetof(BlockHeader, controlArea) == 30);
static_assert(offsetof(BlockHeader, bulkOutArea) == 32);
static_assert(offsetof(BlockHeader, bulkInArea) == 34);
inline constexpr std::size_t kOutputPathOffset = 36;

inline constexpr std::uint8_t kBulkOutRefused = 0x80; // flags0 bit 7: a bulk write places nothing
inline constexpr std::uint8_t kAttached = 0x01;       // flags1 bit 0: a printer is played
inline constexpr std::uint8_t kDeviceToHost = 0x80;   // requestType bit 7

// The start of each data area; its data follow.
struct AreaHeader {
    std::uint8_t maxPacket[2];
    std::uint8_t capacity[2];
    std::uint8_t count[2]; // of the current piece
    std::uint8_t stage;
};
static_assert(sizeof(AreaHeader) == 7);
static_assert(offsetof(AreaHeader, maxPacket) == 0);
static_assert(offsetof(AreaHeader, capacity) == 2);
static_assert(offsetof(AreaHeader, count) == 4);
static_assert(offsetof(AreaHeader, stage) == 6);

// A control-out transfer starts as the driver's buffer does: the request,
// the value's high and low bytes, and a zero.
inline constexpr std::size_t kControlOutPrefix = 4;

// The request types and requests of the library's transfers.
inline constexpr std::uint8_t kVendorOut = 0x41;
inline constexpr std::uint8_t kVendorIn = 0xC1;
inline constexpr std::uint8_t kClassIn = 0xA1;   // GET_DEVICE_ID of the printer class
inline constexpr std::uint8_t kGetDeviceId = 0;
// The device ID leads with its IEEE 1284 length, high byte first.
inline constexpr std::size_t kDeviceIdLengthBytes = 2;

// The exchanges, each a request and an acknowledge event.
enum class Exchange { Control, BulkOut, BulkIn, OutputFile };

// In the order of the link's members: each exchange's request and
// acknowledge, then the disconnect.
inline constexpr std::array<std::wstring_view, 9> kEventNames = {
    L"USB Simulator Control Request",     L"USB Simulator Control Acknowledge",
    L"USB Simulator BulkOut Request",     L"USB Simulator BulkOut Acknowledge",
    L"USB Simulator BulkIn Request",      L"USB Simulator BulkIn Acknowledge",
    L"USB Simulator Output File Request", L"USB Simulator Output File Acknowledge",
    L"USB Simulator Disconnect",
};
constexpr std::size_t RequestEvent(Exchange exchange)
{
    switch (exchange) {
    case Exchange::Control: return 0;
    case Exchange::BulkOut: return 2;
    case Exchange::BulkIn: return 4;
    case Exchange::OutputFile: return 6;
    }
    return 0;
}
constexpr std::size_t AcknowledgeEvent(Exchange exchange)
{
    return RequestEvent(exchange) + 1;
}
inline constexpr std::size_t kDisconnectEvent = 8;

inline std::uint16_t Get16(std::span<const std::uint8_t> block, std::size_t offset)
{
    return static_cast<std::uint16_t>(block[offset] | (block[offset + 1] << 8));
}
inline void Put16(std::span<std::uint8_t> block, std::size_t offset, std::uint16_t value)
{
    block[offset] = static_cast<std::uint8_t>(value & 0xFF);
    block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace sim::link
