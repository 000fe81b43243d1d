/*
 * Carries control transfers, bulk writes and reads, and an output-file request through a shared
 * byte block, taking the place of the USB channel. The setup fields are written into the block
 * header. Each piece of data goes into an area whose offset is read from the header, and SetPiece
 * marks that area's stage and byte count. m_transact then runs one exchange with the other side.
 * Areas are located again before each piece, and all offsets and counts are checked against the
 * block size so that nothing is read or written outside the block.
 */
#include <algorithm>

#include "controller/SimulatorBlock.h"

namespace controller::sim {

// The size test keeps the flag byte read inside the block; an empty or short block reads as not
// attached.
bool SimulatorTransfers::Attached() const
{
    return m_block.size() > offsetof(BlockHeader, flags1) && (m_block[offsetof(BlockHeader, flags1)] & kAttached) != 0;
}

// Fills `area` with the data offset, maxPacket and capacity of the area whose header offset is
// stored at `offsetField`. On false, `area` is left as it was.
bool SimulatorTransfers::FindArea(std::size_t offsetField, Area& area) const
{
    if (m_block.size() < sizeof(BlockHeader))
        return false;
    // An area inside the header would let our staging overwrite the setup
    // fields; one that runs past the block would take us past the mapping.
    const std::size_t offset = Get16(m_block, offsetField);
    if (offset < sizeof(BlockHeader) || offset > m_block.size() || m_block.size() - offset < sizeof(AreaHeader))
        return false;
    const std::uint16_t capacity = Get16(m_block, offset + offsetof(AreaHeader, capacity));
    const std::size_t data = offset + sizeof(AreaHeader);
    // Capacity is checked against what follows the area header, so copies of up to `capacity`
    // bytes at `area.data` stay inside the block.
    if (m_block.size() - data < capacity)
        return false;
    area = Area{data, Get16(m_block, offset + offsetof(AreaHeader, maxPacket)), capacity};
    return true;
}

// Reads the count the other side wrote into the area header. A count above the capacity is
// reported as false, but `count` still holds that value.
bool SimulatorTransfers::PieceCount(const Area& area, std::uint16_t& count) const
{
    count = Get16(m_block, area.data - sizeof(AreaHeader) + offsetof(AreaHeader, count));
    return count <= area.capacity;
}

// Setting settingUp to 1 before the fields and back to 0 after them brackets the write, so the
// setup is never marked complete while it is half-changed. Index is always 0. Callers check the
// block holds a whole BlockHeader first.
void SimulatorTransfers::SetUp(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t length)
{
    m_block[offsetof(BlockHeader, settingUp)] = 1;
    m_block[offsetof(BlockHeader, requestType)] = type;
    m_block[offsetof(BlockHeader, request)] = request;
    Put16(m_block, offsetof(BlockHeader, value), value);
    Put16(m_block, offsetof(BlockHeader, index), 0);
    Put16(m_block, offsetof(BlockHeader, length), length);
    m_block[offsetof(BlockHeader, settingUp)] = 0;
}

void SimulatorTransfers::SetPiece(const Area& area, std::uint8_t stage, std::uint16_t count)
{
    const std::size_t header = area.data - sizeof(AreaHeader);
    m_block[header + offsetof(AreaHeader, stage)] = stage;
    Put16(m_block, header + offsetof(AreaHeader, count), count);
}

// The first piece carries a four-byte prefix (request, value high, value low, 0) ahead of the
// data. For example, with capacity 64 and 100 data bytes, the first piece holds 4 + 60 bytes and a
// second holds 40. A stage-0, zero-count piece then closes the transfer.
bool SimulatorTransfers::ControlOut(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                                    std::span<const std::uint8_t> data)
{
    // The setup length is the data size plus the prefix, so it must still fit in 16 bits.
    if (data.size() > 0xFFFF - kControlOutPrefix || m_block.size() < sizeof(BlockHeader))
        return false;
    // Clearing the device-to-host bit marks the transfer as host-to-device, whatever `type` held.
    SetUp(static_cast<std::uint8_t>(type & ~kDeviceToHost), request, value,
          static_cast<std::uint16_t>(data.size() + kControlOutPrefix));

    Area area{};
    if (!FindArea(offsetof(BlockHeader, controlArea), area) || area.capacity < kControlOutPrefix)
        return false;
    // The prefix takes the first kControlOutPrefix bytes of the area, so the first piece holds
    // that much less data.
    const std::size_t first = std::min<std::size_t>(data.size(), area.capacity - kControlOutPrefix);
    const std::uint8_t prefix[kControlOutPrefix] = {request, static_cast<std::uint8_t>(value >> 8),
                                                    static_cast<std::uint8_t>(value & 0xFF), 0};
    std::copy_n(prefix, kControlOutPrefix, m_block.begin() + static_cast<std::ptrdiff_t>(area.data));
    std::copy_n(data.begin(), first, m_block.begin() + static_cast<std::ptrdiff_t>(area.data + kControlOutPrefix));
    SetPiece(area, 1, static_cast<std::uint16_t>(first + kControlOutPrefix));
    if (!m_transact(Exchange::Control))
        return false;

    data = data.subspan(first);
    while (!data.empty()) {
        // Found again for every piece: the other side may have moved it.
        if (!FindArea(offsetof(BlockHeader, controlArea), area) || area.capacity == 0)
            return false;
        const std::size_t piece = std::min<std::size_t>(data.size(), area.capacity);
        std::copy_n(data.begin(), piece, m_block.begin() + static_cast<std::ptrdiff_t>(area.data));
        SetPiece(area, 1, static_cast<std::uint16_t>(piece));
        if (!m_transact(Exchange::Control))
            return false;
        data = data.subspan(piece);
    }

    if (!FindArea(offsetof(BlockHeader, controlArea), area))
        return false;
    SetPiece(area, 0, 0);
    return m_transact(Exchange::Control);
}

// Returns the bytes received, or -1. The request goes out as an empty stage-0 piece, and each
// later exchange brings one reply piece.
int SimulatorTransfers::ControlIn(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                                  std::span<std::uint8_t> buffer)
{
    if (buffer.size() > 0xFFFF || m_block.size() < sizeof(BlockHeader))
        return -1;
    SetUp(static_cast<std::uint8_t>(type | kDeviceToHost), request, value, static_cast<std::uint16_t>(buffer.size()));
    Area area{};
    if (!FindArea(offsetof(BlockHeader, controlArea), area))
        return -1;
    // Stage 0 with no data starts the data stage for a device-to-host request.
    SetPiece(area, 0, 0);
    if (!m_transact(Exchange::Control))
        return -1;

    std::size_t received = 0;
    bool sound = true;
    for (;;) {
        std::uint16_t count = 0;
        if (!FindArea(offsetof(BlockHeader, controlArea), area) || !PieceCount(area, count)) {
            sound = false;
            break;
        }
        // Bytes beyond the caller's buffer are dropped. With maxPacket 64 and a 200-byte buffer,
        // pieces of 64, 64 and 64 are followed by 8 more, which fill the buffer and end the loop.
        // A 30-byte first piece ends it at once, since 30 % 64 != 0.
        const std::size_t piece = std::min<std::size_t>(count, buffer.size() - received);
        std::copy_n(m_block.begin() + static_cast<std::ptrdiff_t>(area.data), piece,
                    buffer.begin() + static_cast<std::ptrdiff_t>(received));
        received += piece;
        // A short piece ends the data, as a short packet does on the bus.
        // Each further piece brings at least one byte, so this ends.
        if (received == buffer.size() || count == 0 || area.maxPacket == 0 || count % area.maxPacket != 0)
            break;
        if (!m_transact(Exchange::Control))
            return -1;
    }

    // The status stage ends the transfer on the other side even after a
    // piece we refused, so its next transfer starts clean.
    if (!FindArea(offsetof(BlockHeader, controlArea), area))
        return -1;
    // Stage 1 with zero bytes is the status stage. It is sent even when `sound` is false, and -1
    // is returned afterwards.
    SetPiece(area, 1, 0);
    if (!m_transact(Exchange::Control) || !sound)
        return -1;
    return static_cast<int>(received);
}

// Sends at most one area's worth and returns how much was taken, so the caller must offer the rest
// again. Empty data still makes one exchange with a zero count.
int SimulatorTransfers::BulkWrite(std::span<const std::uint8_t> data)
{
    Area area{};
    if (!FindArea(offsetof(BlockHeader, bulkOutArea), area))
        return -1;
    const std::size_t piece = std::min<std::size_t>(data.size(), area.capacity);
    std::copy_n(data.begin(), piece, m_block.begin() + static_cast<std::ptrdiff_t>(area.data));
    SetPiece(area, 1, static_cast<std::uint16_t>(piece));
    if (!m_transact(Exchange::BulkOut))
        return -1;
    // After the exchange, the other side can refuse the piece through this flag, and then nothing
    // counts as written.
    if ((m_block[offsetof(BlockHeader, flags0)] & kBulkOutRefused) != 0)
        return 0;
    return static_cast<int>(piece);
}

// The exchange comes first, and then the reply piece is read from the bulk-in area.
int SimulatorTransfers::BulkRead(std::span<std::uint8_t> buffer)
{
    if (!m_transact(Exchange::BulkIn))
        return -1;
    Area area{};
    std::uint16_t count = 0;
    if (!FindArea(offsetof(BlockHeader, bulkInArea), area) || !PieceCount(area, count))
        return -1;
    // The stage byte is set back to 0 once the count has been read. Reply bytes beyond `buffer`
    // are lost.
    m_block[area.data - sizeof(AreaHeader) + offsetof(AreaHeader, stage)] = 0;
    const std::size_t piece = std::min<std::size_t>(count, buffer.size());
    std::copy_n(m_block.begin() + static_cast<std::ptrdiff_t>(area.data), piece, buffer.begin());
    return static_cast<int>(piece);
}

// A zero inside the path would end it early once it is read as a terminated string, so such paths
// are refused.
bool SimulatorTransfers::OutputFile(std::string_view path)
{
    // The path and its terminator must fit between the header and the end.
    if (m_block.size() < kOutputPathOffset || m_block.size() - kOutputPathOffset <= path.size() ||
        path.find('\0') != std::string_view::npos)
        return false;
    // The path goes at kOutputPathOffset, followed by a single zero byte.
    std::copy(path.begin(), path.end(), m_block.begin() + static_cast<std::ptrdiff_t>(kOutputPathOffset));
    m_block[kOutputPathOffset + path.size()] = 0;
    return m_transact(Exchange::OutputFile);
}

} // namespace controller::sim
