#pragma once
// Building and reading the frames of the device endpoint protocol
// (EndpointWire.h), for both ends: the device files of the platform layer
// and the program that plays the device.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// A StartJob request: the document name and data type, UTF-8, within
// wire::kMaxDocumentNameBytes and wire::kMaxDataTypeBytes (the caller
// keeps to them).
std::vector<std::uint8_t> EncodeStartJob(std::string_view documentName, std::string_view dataType);

struct JobStart {
    std::string documentName;
    std::string dataType;

    bool operator==(const JobStart&) const = default;
};

// Reads a StartJob request, for the device's side: its two lengths must add
// up to the payload and keep to their limits, and both texts must be UTF-8
// without a zero byte. The error says which rule the request broke.
Result<JobStart, std::string> DecodeStartJob(const Frame& request);

struct FrameHeaderFields {
    wire::Op op;
    std::uint32_t length;
    std::uint32_t arg0;
    std::uint32_t arg1;
};

// Reads and checks one header: a known operation, zero reserved bytes and a
// payload of at most wire::kMaxPayload. The error says which field is wrong.
Result<FrameHeaderFields, std::string> DecodeFrameHeader(std::span<const std::uint8_t, wire::kHeaderSize> bytes);

// What a request lets its reply carry: its operation echoed, at most
// `maxPayload` bytes of payload (Read: the bytes asked for; IoControl: the
// output capacity; else 0) and a value of at most `maxValue` (Write: the
// bytes offered; the other operations' value means nothing and is not
// checked).
struct ReplyLimits {
    wire::Op op = wire::Op::Close;
    std::uint32_t maxPayload = 0;
    std::uint32_t maxValue = UINT32_MAX;
};

// A reply header that keeps to its request.
struct ReplyHeader {
    std::uint32_t status = 0;       // 0 success, else an errno value (1 to wire::kMaxStatus)
    std::uint32_t value = 0;
    std::uint32_t payloadBytes = 0; // what follows the header; 0 on failure
};

// Checks a reply's header against its request before anything else of the
// reply is read. The error says how the peer broke the protocol: the stream
// is then out of step, and its connection good for nothing more.
Result<ReplyHeader, std::string> CheckReplyHeader(std::span<const std::uint8_t, wire::kHeaderSize> bytes,
                                                  const ReplyLimits& limits);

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

    // Whether the stream has turned out malformed, and why. Next can find
    // that too (the header after the frame it returns), so a reader that
    // waits for more bytes after Next gave nothing asks here first.
    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }

private:
    std::vector<std::uint8_t> m_buffer;
    bool m_failed = false;
    std::string m_error;
};

} // namespace platform::devices
