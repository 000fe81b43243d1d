#pragma once
// Reading what the printer sends, and writing numbers in its byte order.
//
// Everything here is pure: the bytes come in as spans of what the driver
// actually returned, never as the caller's whole buffer, so a reply shorter
// than asked for is never read past its end. The printer is outside the
// system; its replies are hostile input (fuzz/controller_reply_fuzz.cpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "controller/ControllerWire.h"

namespace controller {

// ---- Byte order ----

std::uint16_t Swap16(std::uint16_t value);
std::uint32_t Swap32(std::uint32_t value);

// A number as the printer sends it: little-endian bytes, swapped when the
// handshake said so.
std::uint16_t ReadPrinter16(const std::uint8_t* bytes, bool swap);
std::uint32_t ReadPrinter32(const std::uint8_t* bytes, bool swap);
void WritePrinter16(std::uint8_t* bytes, std::uint16_t value, bool swap);
void WritePrinter32(std::uint8_t* bytes, std::uint32_t value, bool swap);

// ---- Replies ----

struct Handshake {
    std::uint16_t result = wire::kNoHandshake; // 0: connected
    bool swap = false;                         // the printer's numbers are big-endian
};

// The handshake from the bytes returned; nothing unless exactly four came.
std::optional<Handshake> ParseHandshake(std::span<const std::uint8_t> returned);

struct StatusBlock {
    std::uint32_t word0 = wire::kUnreadable;
    std::uint32_t word1 = wire::kUnreadable;

    bool Unreadable() const { return word0 == wire::kUnreadable; }
    bool Failed() const { return (word1 & wire::kStatus1Failure) != 0; }
    std::uint32_t ReplyCount() const
    {
        return (word1 >> wire::kStatus1ReplyCountShift) & wire::kStatus1ReplyCountMask;
    }
};

// The block from the bytes returned; both words all ones unless exactly
// eight came.
StatusBlock ParseStatusBlock(std::span<const std::uint8_t> returned, bool swap);

// The device-ID text: the bytes returned up to the first zero byte (all of
// them when none is zero; the driver does not promise one).
std::string DeviceIdText(std::span<const std::uint8_t> returned);

// ---- Parameter frames ----

struct Parameter {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const Parameter&) const = default;
};

// Assembles parameter frames (header, then data) from bulk-in bytes that
// arrive in pieces of any size. The caller that must not read past the last
// frame it wants asks for at most Need() bytes at a time.
class ParameterFrameReader {
public:
    explicit ParameterFrameReader(bool swap) : m_swap(swap) {}

    // The bytes still missing from the part being read (the header, or the
    // frame's data); never 0.
    std::size_t Need() const;

    // Takes every byte; frames that complete go to Frames().
    void Feed(std::span<const std::uint8_t> bytes);

    const std::vector<Parameter>& Frames() const { return m_frames; }
    std::vector<Parameter> TakeFrames() { return std::move(m_frames); }

private:
    void CompleteHeader();

    bool m_swap;
    bool m_inData = false;
    std::uint8_t m_header[sizeof(wire::ParameterFrameHeader)] = {};
    std::size_t m_headerHave = 0;
    std::size_t m_dataLength = 0;
    Parameter m_current;
    std::vector<Parameter> m_frames;
};

} // namespace controller
