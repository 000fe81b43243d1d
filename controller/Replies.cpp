/*
 * Decodes what the printer sends. ParseHandshake decides the swap flag, and the status-block and
 * parameter-frame readers then use that flag. ParameterFrameReader is a two-phase state machine:
 * it fills its fixed header buffer, then collects the frame's data, and appends each finished
 * frame to m_frames.
 */
#include "controller/Replies.h"

#include <algorithm>

namespace controller {

std::uint16_t Swap16(std::uint16_t value)
{
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

std::uint32_t Swap32(std::uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

std::uint16_t ReadPrinter16(const std::uint8_t* bytes, bool swap)
{
    // For example, bytes 0x34 0x12 give 0x1234, or 0x3412 when swap is set.
    const auto value = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    return swap ? Swap16(value) : value;
}

std::uint32_t ReadPrinter32(const std::uint8_t* bytes, bool swap)
{
    const std::uint32_t value = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                                (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return swap ? Swap32(value) : value;
}

void WritePrinter16(std::uint8_t* bytes, std::uint16_t value, bool swap)
{
    if (swap)
        value = Swap16(value);
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

void WritePrinter32(std::uint8_t* bytes, std::uint32_t value, bool swap)
{
    if (swap)
        value = Swap32(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::optional<Handshake> ParseHandshake(std::span<const std::uint8_t> returned)
{
    if (returned.size() != sizeof(wire::HandshakeReply))
        return std::nullopt;
    Handshake handshake;
    handshake.result = ReadPrinter16(returned.data() + offsetof(wire::HandshakeReply, result), false);
    // The result and the marker are read unswapped. Any marker other than kByteOrderMarker sets
    // swap, not only its byte-reversed form.
    handshake.swap =
        ReadPrinter16(returned.data() + offsetof(wire::HandshakeReply, marker), false) != wire::kByteOrderMarker;
    return handshake;
}

StatusBlock ParseStatusBlock(std::span<const std::uint8_t> returned, bool swap)
{
    // A wrong size yields the default block, whose words are kUnreadable, so Unreadable() reports
    // true.
    if (returned.size() != sizeof(wire::StatusBlockBytes))
        return StatusBlock{};
    return StatusBlock{ReadPrinter32(returned.data() + offsetof(wire::StatusBlockBytes, word0), swap),
                       ReadPrinter32(returned.data() + offsetof(wire::StatusBlockBytes, word1), swap)};
}

std::string DeviceIdText(std::span<const std::uint8_t> returned)
{
    // For example, bytes "AB\0C" give "AB".
    const auto end = std::find(returned.begin(), returned.end(), std::uint8_t{0});
    return std::string(returned.begin(), end);
}

std::size_t ParameterFrameReader::Need() const
{
    // The result is never 0. Once the header is complete, m_headerHave returns to 0, and the data
    // phase is entered only with a non-zero length that has not yet been reached.
    return m_inData ? m_dataLength - m_current.data.size() : sizeof(m_header) - m_headerHave;
}

void ParameterFrameReader::CompleteHeader()
{
    m_current = Parameter{ReadPrinter16(m_header + offsetof(wire::ParameterFrameHeader, id), m_swap), {}};
    m_dataLength = ReadPrinter16(m_header + offsetof(wire::ParameterFrameHeader, length), m_swap);
    m_headerHave = 0;
    // A zero-length frame completes at once, and the reader stays in the header phase.
    if (m_dataLength == 0) {
        m_frames.push_back(std::move(m_current));
        m_current = Parameter{};
        return;
    }
    // The length is 16 bits, so at most 65535 bytes are reserved.
    m_current.data.reserve(m_dataLength);
    m_inData = true;
}

void ParameterFrameReader::Feed(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        // Because take is at most Need(), one step never crosses from header into data. A span
        // holding a whole frame therefore takes the header in one pass and the data in the next.
        const std::size_t take = std::min(Need(), bytes.size());
        if (m_inData) {
            m_current.data.insert(m_current.data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
            if (m_current.data.size() == m_dataLength) {
                m_frames.push_back(std::move(m_current));
                m_current = Parameter{};
                m_inData = false;
            }
        } else {
            std::copy_n(bytes.begin(), take, m_header + m_headerHave);
            m_headerHave += take;
            if (m_headerHave == sizeof(m_header))
                CompleteHeader();
        }
        bytes = bytes.subspan(take);
    }
}

} // namespace controller
