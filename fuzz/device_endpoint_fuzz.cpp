// Bytes from a device program are hostile input: feed them to the frame
// reader in pieces of every size, and check reply headers against requests
// the way the device files do.
//
// StartJob requests as the device reads them: a document name and data type
// taken out of a frame are exactly the frame's payload, and put back into a
// frame they give the same one.
//
// Input: byte 0 picks the request's operation, bytes 1-2 the payload its
// reply may carry, byte 3 the value a Write reply may claim; the rest is the
// stream. The piece sizes come from a generator seeded by the input, so a
// crash replays exactly.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/devices/EndpointCodec.h"

namespace {

namespace devices = platform::devices;
namespace wire = platform::devices::wire;

struct Stream {
    std::vector<devices::Frame> frames;
    bool failed = false;
};

void CheckStartJob(const devices::Frame& frame)
{
    if (frame.op != wire::Op::StartJob)
        return;
    const auto job = devices::DecodeStartJob(frame);
    if (!job)
        return;
    if (job->documentName.size() > wire::kMaxDocumentNameBytes || job->dataType.size() > wire::kMaxDataTypeBytes)
        __builtin_trap();
    if (devices::EncodeStartJob(job->documentName, job->dataType) != devices::EncodeFrame(frame))
        __builtin_trap();
}

// Every frame the reader yields is the stream's own bytes, within the limit,
// and nothing is lost or made up: the frames and what is pending add up to
// what was fed until the stream fails, and a failed reader stays failed.
Stream Read(std::span<const std::uint8_t> bytes, std::uint64_t seed, bool whole)
{
    Stream stream;
    devices::FrameReader reader;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const std::size_t piece = whole ? bytes.size() : 1 + (seed >> 33) % 40;
        const auto next = bytes.subspan(at, std::min(piece, bytes.size() - at));
        at += next.size();
        const bool fed = static_cast<bool>(reader.Feed(next));
        if ((stream.failed && fed) || fed == reader.Failed())
            __builtin_trap();
        stream.failed = !fed;
        while (auto frame = reader.Next()) {
            if (stream.failed || frame->payload.size() > wire::kMaxPayload)
                __builtin_trap();
            CheckStartJob(*frame);
            const std::vector<std::uint8_t> encoded = devices::EncodeFrame(*frame);
            if (encoded.size() > at - taken || !std::equal(encoded.begin(), encoded.end(), bytes.begin() + taken))
                __builtin_trap();
            taken += encoded.size();
            stream.frames.push_back(std::move(*frame));
            stream.failed = reader.Failed();
        }
        if (reader.Pending() != (stream.failed ? 0 : at - taken))
            __builtin_trap();
    }
    return stream;
}

void CheckReply(std::span<const std::uint8_t, wire::kHeaderSize> header, const devices::ReplyLimits& limits)
{
    const auto reply = devices::CheckReplyHeader(header, limits);
    const auto fields = devices::DecodeFrameHeader(header);
    if (!reply)
        return;
    if (!fields || fields->op != limits.op || reply->payloadBytes != fields->length ||
        reply->payloadBytes > limits.maxPayload || reply->status > wire::kMaxStatus)
        __builtin_trap();
    if (reply->status != 0 && reply->payloadBytes != 0)
        __builtin_trap();
    if (reply->status == 0 && reply->value > limits.maxValue)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const devices::ReplyLimits limits{static_cast<wire::Op>(1 + data[0] % static_cast<int>(wire::kLastOp)),
                                      static_cast<std::uint32_t>(data[1] | (data[2] << 8)), data[3]};
    const std::span<const std::uint8_t> bytes(data + 4, size - 4);

    std::uint64_t seed = 1469598103934665603u;
    for (std::uint8_t byte : bytes)
        seed = (seed ^ byte) * 1099511628211u;

    // However the stream is cut, the reader sees the same frames and the
    // same failure as when it arrives whole.
    const Stream pieces = Read(bytes, seed, false);
    const Stream whole = Read(bytes, seed, true);
    if (pieces.frames != whole.frames || pieces.failed != whole.failed)
        __builtin_trap();

    for (std::size_t at = 0; at + wire::kHeaderSize <= bytes.size(); ++at)
        CheckReply(bytes.subspan(at).first<wire::kHeaderSize>(), limits);
    return 0;
}
