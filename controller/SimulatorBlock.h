#pragma once
// The block a printer simulator shares with the controller library: the
// file mapping "IPC Memory for <printer>" that the simulator process owns,
// and the nine manual-reset events the two sides signal each other with.
//
// The layout is declared here once. Numbers in the block are the machine's
// (both sides run on it), written little-endian here. The block is written
// by another process: SimulatorTransfers reads each field once and checks
// every offset and byte count it finds there against the block's size and
// the area's capacity before it copies anything.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace controller::sim {

// The start of the block.
struct BlockHeader {
    std::uint8_t flags0;          // set by the simulator: kBulkOutRefused
    std::uint8_t flags1;          // set by the simulator: kAttached
    std::uint8_t reserved[10];
    std::uint8_t hostWindow[4];   // the host's main window; the library writes it when 0
    std::uint8_t notifyWindow[4]; // the window given to OpenSimulator
    std::uint8_t settingUp;       // 1 while the library fills the setup fields below
    std::uint8_t requestType;     // bit 7: device to host
    std::uint8_t request;
    std::uint8_t reserved2;
    std::uint8_t value[2];
    std::uint8_t index[2];  // always 0
    std::uint8_t length[2]; // of the whole control transfer
    std::uint8_t controlArea[2]; // offsets of the data areas from the block's start
    std::uint8_t bulkOutArea[2];
    std::uint8_t bulkInArea[2];
    // Then, to the end of the block: the zero-terminated path of an output file.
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
inline constexpr std::size_t kOutputPathOffset = sizeof(BlockHeader);

inline constexpr std::uint8_t kBulkOutRefused = 0x80; // flags0: a bulk write places nothing
inline constexpr std::uint8_t kAttached = 0x01;       // flags1: the simulator plays a printer
inline constexpr std::uint8_t kDeviceToHost = 0x80;   // requestType

// The start of each data area; the data bytes follow.
struct AreaHeader {
    std::uint8_t maxPacket[2]; // a piece of a multiple of this may be followed by more
    std::uint8_t capacity[2];  // data bytes the area holds
    std::uint8_t count[2];     // data bytes of the current piece
    std::uint8_t stage;        // control: 1 data stage out / status stage in; bulk-out: 1 data placed
};
static_assert(sizeof(AreaHeader) == 7);
static_assert(offsetof(AreaHeader, maxPacket) == 0);
static_assert(offsetof(AreaHeader, capacity) == 2);
static_assert(offsetof(AreaHeader, count) == 4);
static_assert(offsetof(AreaHeader, stage) == 6);

// The first control-out piece starts with the request as the driver would
// carry it: request, value high byte, value low byte, 0.
inline constexpr std::size_t kControlOutPrefix = 4;

// The control requests of the channel: vendor requests to the interface
// (so the bytes equal those the USB printing driver sends), and the
// printer class's GET_DEVICE_ID.
inline constexpr std::uint8_t kVendorOut = 0x41;
inline constexpr std::uint8_t kVendorIn = 0xC1;
inline constexpr std::uint8_t kClassIn = 0xA1;
inline constexpr std::uint8_t kGetDeviceId = 0;
// The device ID is read into this many bytes; its first two are the
// IEEE 1284 length, which the text leaves out.
inline constexpr std::size_t kDeviceIdBytes = 4092;
inline constexpr std::size_t kDeviceIdLengthBytes = 2;

inline constexpr std::wstring_view kMappingPrefix = L"IPC Memory for ";

// The exchanges; each has a request and an acknowledge event.
enum class Exchange { Control = 0, BulkOut = 1, BulkIn = 2, OutputFile = 3 };

// In the order of the link's members: each exchange's request and
// acknowledge, then the disconnect.
inline constexpr std::array<std::wstring_view, 9> kEventNames = {
    L"USB Simulator Control Request",     L"USB Simulator Control Acknowledge",
    L"USB Simulator BulkOut Request",     L"USB Simulator BulkOut Acknowledge",
    L"USB Simulator BulkIn Request",      L"USB Simulator BulkIn Acknowledge",
    L"USB Simulator Output File Request", L"USB Simulator Output File Acknowledge",
    L"USB Simulator Disconnect",
};
inline constexpr std::size_t RequestEvent(Exchange exchange) { return 2 * static_cast<std::size_t>(exchange); }
inline constexpr std::size_t AcknowledgeEvent(Exchange exchange) { return RequestEvent(exchange) + 1; }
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
inline void Put32(std::span<std::uint8_t> block, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        block[offset + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

// The library's side of the transfers over a block. `transact` signals an
// exchange's request and waits for its acknowledge; in between the other
// side may have written anything anywhere in the block.
class SimulatorTransfers {
public:
    using Transact = std::function<bool(Exchange)>;

    SimulatorTransfers(std::span<std::uint8_t> block, Transact transact)
        : m_block(block), m_transact(std::move(transact))
    {
    }

    // The simulator plays a printer (flags1 kAttached).
    bool Attached() const;

    // A control transfer host to device: the setup, the data in pieces
    // (the first with the request prefix), then the status stage.
    bool ControlOut(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                    std::span<const std::uint8_t> data);
    // A control transfer device to host: the bytes received, or -1.
    int ControlIn(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::span<std::uint8_t> buffer);
    // One piece to the bulk-out area: the bytes placed (0 when the simulator
    // refuses them), or -1.
    int BulkWrite(std::span<const std::uint8_t> data);
    // One piece from the bulk-in area: the bytes read, or -1.
    int BulkRead(std::span<std::uint8_t> buffer);
    // The path of a file for the simulator to take as printed output.
    bool OutputFile(std::string_view path);

private:
    // A data area as found in the block now: where its data start and how
    // many bytes it holds, both within the block.
    struct Area {
        std::size_t data;
        std::uint16_t maxPacket;
        std::uint16_t capacity;
    };
    bool FindArea(std::size_t offsetField, Area& area) const;
    // The byte count of the area's current piece; false when it claims more
    // than the area holds.
    bool PieceCount(const Area& area, std::uint16_t& count) const;
    void SetUp(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t length);
    void SetPiece(const Area& area, std::uint8_t stage, std::uint16_t count);

    std::span<std::uint8_t> m_block;
    Transact m_transact;
};

} // namespace controller::sim
