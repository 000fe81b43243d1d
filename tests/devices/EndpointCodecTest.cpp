/*
 * Tests the endpoint frame codec: the byte layout of an encoded frame, FrameReader decoding a
 * stream however it is split, and malformed headers refused as soon as their last byte arrives,
 * with the reader staying failed afterwards. It also tests StartJob payloads that pack a document
 * name and a data type with their lengths in the header arguments, and CheckReplyHeader, which
 * holds a reply header to the operation and limits of the request it answers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/devices/EndpointCodec.h"

namespace {

using platform::devices::CheckReplyHeader;
using platform::devices::DecodeFrameHeader;
using platform::devices::DecodeStartJob;
using platform::devices::EncodeStartJob;
using platform::devices::JobStart;
using platform::devices::EncodeFrame;
using platform::devices::Frame;
using platform::devices::FrameReader;
using platform::devices::ReplyLimits;
namespace wire = platform::devices::wire;
using Bytes = std::vector<std::uint8_t>;

// Copies the characters as bytes with no terminator, so each payload is exactly the text.
Bytes TextBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// One frame of each operation, plus a 4096-byte Write whose payload spans many pieces and a
// StartJob. The split test encodes them back to back into a single stream.
const std::vector<Frame> kFrames = {
    {wire::Op::Open, wire::kGenericRead | wire::kGenericWrite, wire::kFileShareRead | wire::kFileShareWrite,
     TextBytes("\\\\?\\USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}")},
    {wire::Op::Write, 0, 0, TextBytes("PIPE MONITOR")},
    {wire::Op::Read, 512, 0, {}},
    {wire::Op::IoControl, 0x0016000C, 1024, {}},
    {wire::Op::Close, 0, 0, {}},
    {wire::Op::Write, 0, 0, Bytes(4096, 0xA5)},
    {wire::Op::StartJob, 8, 3, TextBytes("firmwareRAW")},
    {wire::Op::EndJob, 0, 0, {}},
};

// Copies the first kHeaderSize bytes of an encoded frame; the frame must be at least that long.
std::array<std::uint8_t, wire::kHeaderSize> HeaderOf(const Bytes& frame)
{
    std::array<std::uint8_t, wire::kHeaderSize> header{};
    std::copy_n(frame.begin(), header.size(), header.begin());
    return header;
}

TEST(EndpointCodec, LaysOutAWriteLittleEndian)
{
    // Bytes 0 to 3 hold the payload length 2, bytes 4 to 7 the Write operation 2, then arg0 and
    // arg1 each low byte first, then the payload.
    const Bytes frame = EncodeFrame(wire::Op::Write, 0x11223344, 0x55667788, TextBytes("ab"));
    EXPECT_EQ(frame, (Bytes{0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77,
                            0x66, 0x55, 'a', 'b'}));
}

// Splitting into 1 or 7 bytes, header-size pieces, or one single piece must decode the same
// frames. After every Feed, all complete frames are drained, and nothing is left pending at the
// end.
TEST(EndpointCodec, FramesSurviveAnySplitOfTheStream)
{
    Bytes stream;
    for (const Frame& frame : kFrames) {
        const Bytes encoded = EncodeFrame(frame);
        stream.insert(stream.end(), encoded.begin(), encoded.end());
    }
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, wire::kHeaderSize, stream.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        FrameReader reader;
        std::vector<Frame> decoded;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // The last piece is whatever remains, so 7-byte pieces end with a shorter tail.
            const std::size_t size = std::min(piece, stream.size() - at);
            ASSERT_TRUE(reader.Feed(std::span(stream).subspan(at, size)));
            while (auto frame = reader.Next())
                decoded.push_back(*frame);
        }
        EXPECT_EQ(decoded, kFrames);
        EXPECT_EQ(reader.Pending(), 0u);
    }
}

TEST(EndpointCodec, RefusesAMalformedHeaderAsSoonAsItIsWhole)
{
    struct Row {
        const char* name;
        std::size_t offset; // a byte of a good Write header to change
        std::uint8_t value;
        const char* error;
    };
    const Row rows[] = {
        {"operation 0", 4, 0, "frame header: unknown operation 0"},
        {"operation 8", 4, 8, "frame header: unknown operation 8"},
        {"operation in the high byte", 5, 1, "frame header: unknown operation 258"},
        {"reserved byte", 7, 1, "frame header: reserved bytes are not zero"},
        {"length over the limit", 2, 0x10, "frame header: payload of 1048577 bytes, at most 1048576 allowed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes frame = EncodeFrame(wire::Op::Write, 0, 0, TextBytes("x"));
        // Offset 4 is the low byte of the operation. Offset 5 set to 1 over operation 2 gives
        // 0x0102, that is 258. Offset 7 lies in the reserved bytes.
        frame[row.offset] = row.value; // a length byte 0x10 makes 0x00100001: one more than the limit

        // The header alone decides: no payload byte needs to arrive.
        FrameReader reader;
        // Fifteen of the 16 header bytes are accepted; only the byte that completes the header
        // triggers the refusal. After that nothing stays pending.
        ASSERT_TRUE(reader.Feed(std::span(frame).first(wire::kHeaderSize - 1)));
        auto fed = reader.Feed(std::span(frame).subspan(wire::kHeaderSize - 1, 1));
        ASSERT_FALSE(fed);
        EXPECT_EQ(fed.Error(), row.error);
        EXPECT_EQ(reader.Pending(), 0u);

        // A failed stream stays failed, whatever follows.
        EXPECT_FALSE(reader.Feed(EncodeFrame(kFrames[1])));
        EXPECT_FALSE(reader.Next());

        // Behind a good frame, the bad header is found when that frame is
        // taken; the reader says so rather than wait for more.
        FrameReader behind;
        Bytes stream = EncodeFrame(kFrames[1]);
        stream.insert(stream.end(), frame.begin(), frame.end());
        ASSERT_TRUE(behind.Feed(stream));
        EXPECT_FALSE(behind.Failed());
        EXPECT_EQ(behind.Next(), kFrames[1]);
        // The error recorded on this path is the same message the byte-at-a-time path returned
        // from Feed.
        EXPECT_TRUE(behind.Failed());
        EXPECT_EQ(behind.Error(), row.error);
        EXPECT_FALSE(behind.Next());
    }
}

TEST(EndpointCodec, StartJobCarriesTheDocumentNameAndDataType)
{
    // arg0 and arg1 are the byte lengths of the name (8) and the data type (3), and the payload is
    // the two strings joined without a separator: 11 bytes.
    const Bytes encoded = EncodeStartJob("firmware", "RAW");
    EXPECT_EQ(encoded, EncodeFrame(wire::Op::StartJob, 8, 3, TextBytes("firmwareRAW")));
    FrameReader reader;
    ASSERT_TRUE(reader.Feed(encoded));
    auto job = DecodeStartJob(*reader.Next());
    ASSERT_TRUE(job) << job.Error();
    EXPECT_EQ(*job, (JobStart{"firmware", "RAW"}));
    // A job may have no name; the data type says what the bytes are.
    EXPECT_EQ(DecodeStartJob({wire::Op::StartJob, 0, 3, TextBytes("RAW")}).Value(), (JobStart{"", "RAW"}));

    struct Row {
        const char* name;
        Frame request;
        const char* error;
    };
    // Each length is checked against its own limit, so a sum that wraps is still caught. In the
    // wrap row, 4096 + 0xFFFFF003 is 0x100000003, which is 3 in 32 bits and matches the payload,
    // but the data-type limit of 64 refuses the length.
    const Row rows[] = {
        {"lengths short of the payload", {wire::Op::StartJob, 8, 2, TextBytes("firmwareRAW")},
         "lengths 8 + 2 for a payload of 11 bytes"},
        {"lengths past the payload", {wire::Op::StartJob, 0xFFFFFFFF, 3, TextBytes("RAW")},
         "document name of 4294967295 bytes, at most 4096 allowed"},
        {"lengths that wrap in 32 bits", {wire::Op::StartJob, 4096, 0xFFFFF003, TextBytes("RAW")},
         "data type of 4294963203 bytes, at most 64 allowed"},
        {"document name over the limit", {wire::Op::StartJob, 4097, 0, Bytes(4097, 'a')},
         "document name of 4097 bytes, at most 4096 allowed"},
        {"data type over the limit", {wire::Op::StartJob, 0, 65, Bytes(65, 'a')},
         "data type of 65 bytes, at most 64 allowed"},
        {"a name that is not UTF-8", {wire::Op::StartJob, 1, 3, Bytes{0xFF, 'R', 'A', 'W'}},
         "document name is not UTF-8 text"},
        {"a zero byte in the data type", {wire::Op::StartJob, 0, 4, Bytes{'R', 'A', 'W', 0}},
         "data type is not UTF-8 text"},
        {"another operation", {wire::Op::Write, 0, 3, TextBytes("RAW")}, "not a StartJob request"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto refused = DecodeStartJob(row.request);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.Error(), row.error);
    }
}

// Some replies are kept to their request: at most the offered write count, output within the
// capacity, no payload on an Open, the same operation. A failed reply may carry any value but no
// payload, and its status must fit an errno. The unknown-operation row shows that header errors
// come back with the "reply" prefix.
TEST(EndpointCodec, ChecksAReplyAgainstItsRequest)
{
    struct Row {
        const char* name;
        Bytes reply;
        ReplyLimits limits;
        const char* error; // null: kept to its request
    };
    const Row rows[] = {
        {"write of all offered", EncodeFrame(wire::Op::Write, 0, 5), {wire::Op::Write, 0, 5}, nullptr},
        {"write of none", EncodeFrame(wire::Op::Write, 0, 0), {wire::Op::Write, 0, 5}, nullptr},
        {"write of more than offered", EncodeFrame(wire::Op::Write, 0, 6), {wire::Op::Write, 0, 5},
         "Write reply value 6, at most 5 allowed"},
        {"output that fills the capacity", EncodeFrame(wire::Op::IoControl, 0, 0, Bytes(1024)),
         {wire::Op::IoControl, 1024}, nullptr},
        {"output over the capacity", EncodeFrame(wire::Op::IoControl, 0, 0, Bytes(1025)),
         {wire::Op::IoControl, 1024}, "IoControl reply of 1025 bytes, 1024 allowed"},
        {"payload on an open", EncodeFrame(wire::Op::Open, 0, 0, Bytes(1)), {wire::Op::Open},
         "Open reply of 1 bytes, 0 allowed"},
        {"another operation's reply", EncodeFrame(wire::Op::Read, 0, 0), {wire::Op::Write, 0, 5},
         "a Read reply to a Write request"},
        {"device failure", EncodeFrame(wire::Op::Open, EBUSY, 0), {wire::Op::Open}, nullptr},
        {"failure with a value", EncodeFrame(wire::Op::Write, EIO, 99), {wire::Op::Write, 0, 5}, nullptr},
        {"failure with payload", EncodeFrame(wire::Op::Read, EIO, 0, Bytes(1)), {wire::Op::Read, 8},
         "a failed Read reply with 1 bytes of payload"},
        {"status beyond errno", EncodeFrame(wire::Op::Close, 4096, 0), {wire::Op::Close},
         "reply status 4096 is no errno value"},
        {"unknown operation", Bytes{0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {wire::Op::Close},
         "reply frame header: unknown operation 9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A success must pass the status and payload length through unchanged, which is compared
        // against DecodeFrameHeader's fields below.
        auto checked = CheckReplyHeader(HeaderOf(row.reply), row.limits);
        if (row.error) {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.Error(), row.error);
            continue;
        }
        ASSERT_TRUE(checked) << checked.Error();
        const auto fields = DecodeFrameHeader(HeaderOf(row.reply));
        EXPECT_EQ(checked->status, fields->arg0);
        EXPECT_EQ(checked->payloadBytes, fields->length);
    }
}

} // namespace
