#pragma once
// Building and reading the frames of the device endpoint protocol
// (EndpointWire.h), for both ends: the device files of the platform layer
// and the program that plays the device.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "platform/devices/EndpointWire.h"

namespace platform::devices {

struct Frame {
    wire::Op op = wire::Op::Close;
    std::uint32_t arg0 = 0; // request: first argument; reply: status
    std::uint32_t arg1 = 0; // request: second argument; reply: value
    std::vector<std::uint8_t> payload;

    bool operator==(const Frame&) const = default;
};

// The header and payload of one frame. Precondition: payload.size() <=
// wire::kMaxPayload.
std::vector<std::uint8_t> EncodeFrame(wire::Op op, std::uint32_t arg0, std::uint32_t arg1,
                                      std::span<const std::uint8_t> payload = {});
std::vector<std::uint8_t> EncodeFrame(const Frame& frame);

struct FrameHeaderFields {
    wire::Op op;
    std::uint32_t length;
    std::uint32_t arg0;
    std::uint32_t arg1;
};

// Reads and checks one header: a known operation, zero reserved bytes and a
// payload of at most wire::kMaxPayload. The error says which field is wrong.
Result<FrameHeaderFields, std::string> DecodeFrameHeader(std::span<const std::uint8_t, wire::kHeaderSize> bytes);

// Frames out of a byte stream that arrives in pieces of any size. Each
// header is checked as soon as it is whole, so a bad length is refused
// before its payload is held.
class FrameReader {
public:
    // Takes the next bytes of the stream. An error means the stream is
    // malformed; the reader then stays failed and yields nothing more.
    Result<void, std::string> Feed(std::span<const std::uint8_t> bytes);

    // The next complete frame, if one has arrived.
    std::optional<Frame> Next();

    // Bytes held that do not yet form a frame.
    std::size_t Pending() const { return m_buffer.size(); }

private:
    std::vector<std::uint8_t> m_buffer;
    bool m_failed = false;
    std::string m_error;
};

} // namespace platform::devices
