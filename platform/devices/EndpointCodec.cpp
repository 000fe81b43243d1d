/*
 * Builds and reads the frames of the endpoint protocol and checks them against its limits.
 * EncodeFrame lays out the 16-byte header at the FrameHeader offsets with PutLe, and
 * DecodeFrameHeader reads it back with GetLe, refusing unknown operations, nonzero reserved bytes
 * and oversized lengths. FrameReader builds on that decode to cut a stream that arrives in pieces
 * into whole frames, and CheckReplyHeader adds the checks that tie a reply to its request.
 * EncodeStartJob and DecodeStartJob pack and unpack the two texts of a StartJob payload.
 */
#include "platform/devices/EndpointCodec.h"

#include <algorithm>

#include "platform/text/Unicode.h"

namespace platform::devices {
namespace {

// Writes the low `size` bytes of `value`, least significant first: 0x0102 with size 2 gives 0x02
// then 0x01.
void PutLe(std::uint8_t* out, std::uint32_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu);
}

// Byte i contributes at bit 8*i, so the bytes 0x02, 0x01 read back as 0x0102.
std::uint32_t GetLe(const std::uint8_t* in, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint32_t{in[i]} << (8 * i);
    return value;
}

// The operations are taken as one contiguous range from Open (1) to kLastOp. Zero and anything
// past the last operation are refused, so a new operation is accepted only once kLastOp moves to
// it.
bool KnownOp(std::uint32_t op)
{
    return op >= static_cast<std::uint32_t>(wire::Op::Open) && op <= static_cast<std::uint32_t>(wire::kLastOp);
}

} // namespace

std::vector<std::uint8_t> EncodeFrame(wire::Op op, std::uint32_t arg0, std::uint32_t arg1,
                                      std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> bytes(wire::kHeaderSize + payload.size());
    std::uint8_t* header = bytes.data();
    // The payload size is cast to 32 bits, which is why callers keep to kMaxPayload.
    PutLe(header + offsetof(wire::FrameHeader, length), static_cast<std::uint32_t>(payload.size()), 4);
    PutLe(header + offsetof(wire::FrameHeader, op), static_cast<std::uint32_t>(op), 2);
    // Written as zero because DecodeFrameHeader refuses a frame with any other value here.
    PutLe(header + offsetof(wire::FrameHeader, reserved), 0, 2);
    PutLe(header + offsetof(wire::FrameHeader, arg0), arg0, 4);
    PutLe(header + offsetof(wire::FrameHeader, arg1), arg1, 4);
    std::copy(payload.begin(), payload.end(), bytes.begin() + wire::kHeaderSize);
    return bytes;
}

std::vector<std::uint8_t> EncodeFrame(const Frame& frame)
{
    return EncodeFrame(frame.op, frame.arg0, frame.arg1, frame.payload);
}

std::vector<std::uint8_t> EncodeStartJob(std::string_view documentName, std::string_view dataType)
{
    // The two texts go in back to back with no separator. Only the lengths in arg0 and arg1 let
    // the reader split them: "doc" and "RAW" give the payload "docRAW" with arg0 3 and arg1 3.
    std::vector<std::uint8_t> payload(documentName.begin(), documentName.end());
    payload.insert(payload.end(), dataType.begin(), dataType.end());
    return EncodeFrame(wire::Op::StartJob, static_cast<std::uint32_t>(documentName.size()),
                       static_cast<std::uint32_t>(dataType.size()), payload);
}

Result<JobStart, std::string> DecodeStartJob(const Frame& request)
{
    if (request.op != wire::Op::StartJob)
        return std::string("not a StartJob request");
    // Both lengths are held as 64-bit values so the sum below is exact.
    const std::uint64_t nameBytes = request.arg0;
    const std::uint64_t typeBytes = request.arg1;
    if (nameBytes > wire::kMaxDocumentNameBytes)
        return "document name of " + std::to_string(nameBytes) + " bytes, at most " +
               std::to_string(wire::kMaxDocumentNameBytes) + " allowed";
    if (typeBytes > wire::kMaxDataTypeBytes)
        return "data type of " + std::to_string(typeBytes) + " bytes, at most " +
               std::to_string(wire::kMaxDataTypeBytes) + " allowed";
    // The lengths must cover every payload byte, no more and no fewer. Lengths of 3 and 3 with a
    // 7-byte payload are refused.
    if (nameBytes + typeBytes != request.payload.size())
        return "lengths " + std::to_string(nameBytes) + " + " + std::to_string(typeBytes) + " for a payload of " +
               std::to_string(request.payload.size()) + " bytes";
    const auto begin = request.payload.begin();
    JobStart job{std::string(begin, begin + static_cast<std::ptrdiff_t>(nameBytes)),
                 std::string(begin + static_cast<std::ptrdiff_t>(nameBytes), request.payload.end())};
    // Checks each text in turn for a zero byte and for strict UTF-8; the first text that fails
    // names the error.
    for (const std::string* text : {&job.documentName, &job.dataType}) {
        if (text->find('\0') != std::string::npos || !Utf8ToWideStrict(*text))
            return std::string(text == &job.documentName ? "document name" : "data type") + " is not UTF-8 text";
    }
    return job;
}

Result<FrameHeaderFields, std::string> DecodeFrameHeader(std::span<const std::uint8_t, wire::kHeaderSize> bytes)
{
    const std::uint8_t* header = bytes.data();
    // Checks run in the order operation, reserved bytes, length. The two arguments are left
    // unchecked because their meaning depends on the operation and on the direction.
    const std::uint32_t op = GetLe(header + offsetof(wire::FrameHeader, op), 2);
    if (!KnownOp(op))
        return "frame header: unknown operation " + std::to_string(op);
    if (GetLe(header + offsetof(wire::FrameHeader, reserved), 2) != 0)
        return std::string("frame header: reserved bytes are not zero");
    const std::uint32_t length = GetLe(header + offsetof(wire::FrameHeader, length), 4);
    if (length > wire::kMaxPayload)
        return "frame header: payload of " + std::to_string(length) + " bytes, at most " +
               std::to_string(wire::kMaxPayload) + " allowed";
    return FrameHeaderFields{static_cast<wire::Op>(op), length, GetLe(header + offsetof(wire::FrameHeader, arg0), 4),
                             GetLe(header + offsetof(wire::FrameHeader, arg1), 4)};
}

Result<void, std::string> FrameReader::Feed(std::span<const std::uint8_t> bytes)
{
    // Once failed, the reader keeps its first error and takes no more bytes.
    if (m_failed)
        return m_error;
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    // Check the header as soon as it is whole, so a bad length is refused
    // before its payload is held.
    if (m_buffer.size() >= wire::kHeaderSize) {
        // This looks only at the header at the front of the buffer. Headers behind it are checked
        // by Next as the frames before them are taken out.
        auto header = DecodeFrameHeader(std::span(m_buffer).first<wire::kHeaderSize>());
        if (!header) {
            m_failed = true;
            m_error = header.Error();
            m_buffer.clear();
            return m_error;
        }
    }
    return {};
}

std::optional<Frame> FrameReader::Next()
{
    if (m_failed || m_buffer.size() < wire::kHeaderSize)
        return std::nullopt;
    // The front header is decoded again. Nothing comes out until its whole payload is held: a
    // header announcing 10 bytes, with 20 bytes buffered, leaves 4 bytes of payload and waits.
    auto header = DecodeFrameHeader(std::span(m_buffer).first<wire::kHeaderSize>());
    if (!header || m_buffer.size() - wire::kHeaderSize < header->length)
        return std::nullopt;
    Frame frame{header->op, header->arg0, header->arg1, {}};
    const auto begin = m_buffer.begin() + wire::kHeaderSize;
    const auto end = begin + static_cast<std::ptrdiff_t>(header->length);
    frame.payload.assign(begin, end);
    // Removes the header and the payload together, so the next frame's bytes start the buffer.
    m_buffer.erase(m_buffer.begin(), end);
    // The next header, if it has arrived whole, is checked now as well.
    if (m_buffer.size() >= wire::kHeaderSize) {
        auto next = DecodeFrameHeader(std::span(m_buffer).first<wire::kHeaderSize>());
        // The frame just taken is still returned even when the header after it is bad. The failure
        // shows only through Failed().
        if (!next) {
            m_failed = true;
            m_error = next.Error();
            m_buffer.clear();
        }
    }
    return frame;
}

} // namespace platform::devices

namespace platform::devices {
namespace {

// Used only for error text; "?" covers a value outside the enum.
const char* OpName(wire::Op op)
{
    switch (op) {
    case wire::Op::Open: return "Open";
    case wire::Op::Write: return "Write";
    case wire::Op::Read: return "Read";
    case wire::Op::IoControl: return "IoControl";
    case wire::Op::Close: return "Close";
    case wire::Op::StartJob: return "StartJob";
    case wire::Op::EndJob: return "EndJob";
    }
    return "?";
}

} // namespace

Result<ReplyHeader, std::string> CheckReplyHeader(std::span<const std::uint8_t, wire::kHeaderSize> bytes,
                                                  const ReplyLimits& limits)
{
    auto header = DecodeFrameHeader(bytes);
    if (!header)
        return "reply " + header.Error();
    // The operation must echo the request's operation.
    if (header->op != limits.op)
        return std::string("a ") + OpName(header->op) + " reply to a " + OpName(limits.op) + " request";
    // In a reply, arg0 holds the status and arg1 the value.
    const std::uint32_t status = header->arg0;
    if (status > wire::kMaxStatus)
        return "reply status " + std::to_string(status) + " is no errno value";
    // A failed reply must carry no payload. The client's Exchange returns on a nonzero status
    // without reading further, so any payload would be left in the stream.
    if (status != 0 && header->length != 0)
        return "a failed " + std::string(OpName(limits.op)) + " reply with " + std::to_string(header->length) +
               " bytes of payload";
    // Holds a Read asking for 512 bytes to a reply of at most 512 bytes, which keeps the client's
    // copy into the caller's buffer in bounds.
    if (header->length > limits.maxPayload)
        return std::string(OpName(limits.op)) + " reply of " + std::to_string(header->length) + " bytes, " +
               std::to_string(limits.maxPayload) + " allowed";
    // The value is checked only on success: a Write offering 4096 bytes that reports 5000 written
    // is refused.
    if (status == 0 && header->arg1 > limits.maxValue)
        return std::string(OpName(limits.op)) + " reply value " + std::to_string(header->arg1) + ", at most " +
               std::to_string(limits.maxValue) + " allowed";
    return ReplyHeader{status, header->arg1, header->length};
}

} // namespace platform::devices
