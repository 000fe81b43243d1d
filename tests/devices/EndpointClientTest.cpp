// The endpoint client against a scripted device on a Unix socket in the
// test's own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/devices/HostFolderDevices.h"
#include "platform/text/Unicode.h"
#include "tests/devices/ScriptedEndpoint.h"
#include "tests/support/ScratchFolder.h"

namespace {

using devtest::Answer;
using devtest::AnswerAll;
using devtest::Bytes;
using devtest::BytesOf;
using devtest::EndpointConnection;
using devtest::Frame;
using devtest::kQueryDeviceId;
using devtest::kReadWrite;
using devtest::kShareBoth;
using devtest::ScriptedEndpoint;
using platform::devices::DeviceChannel;
using platform::devices::EncodeFrame;
using platform::devices::OpenEndpoint;
namespace wire = platform::devices::wire;

// Not ASCII, so the Open request shows the path's encoding.
const std::wstring kPath = L"\\\\?\\USB#VID_1D6F&PID_0A02#S\u00C9M\u4E00#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Opens the endpoint behind `socket` as kPath with read and write access, shared both ways. On
// failure it records a non-fatal test failure carrying the error message and returns null, so
// every caller must ASSERT_TRUE the result before using it.
std::unique_ptr<DeviceChannel> OpenOrFail(const std::filesystem::path& socket)
{
    auto channel = OpenEndpoint(socket, kPath, kReadWrite, kShareBoth);
    if (!channel) {
        ADD_FAILURE() << channel.Error().Message();
        return nullptr;
    }
    return std::move(*channel);
}

// The device takes at most three bytes of each write, so the counts the client returns are the
// device's, not the sizes offered. Then the recorded frames are compared whole: an Open with
// access, share and path, one Write frame per call, and a Close.
TEST(EndpointClient, WritesReportWhatTheDeviceTookAndEveryRequestGoesOnTheWire)
{
    testsupport::ScratchFolder folder("devices");
    const auto socket = folder.Path() / "usb.sock";
    // A device that takes at most three bytes of each write.
    ScriptedEndpoint device(socket, AnswerAll([](const Frame& request) {
        // The reply value is the smaller of the payload size and 3: "hello" gives 3, "lo" gives 2,
        // and the empty write gives 0.
        return Answer(request, 0, std::min<std::uint32_t>(static_cast<std::uint32_t>(request.payload.size()), 3));
    }));

    auto channel = OpenOrFail(socket);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->Write(BytesOf("hello")).Value(), 3u);
    EXPECT_EQ(channel->Write(BytesOf("lo")).Value(), 2u);
    // An empty write is still sent as its own frame with no payload, as the fourth expected frame
    // shows.
    EXPECT_EQ(channel->Write({}).Value(), 0u);
    ASSERT_TRUE(channel->Close());

    // AnswerAll ends the connection after replying to Close, so by this point the one connection's
    // record is complete.
    const auto seen = device.WaitForConnections(1);
    ASSERT_EQ(seen.size(), 1u);
    // The expected Open payload is kPath encoded as UTF-8; the non-ASCII characters in kPath make
    // that encoding visible on the wire.
    const std::string pathUtf8 = platform::WideToUtf8(kPath);
    EXPECT_EQ(seen[0], (std::vector<Frame>{
                           {wire::Op::Open, kReadWrite, kShareBoth, BytesOf(pathUtf8)},
                           {wire::Op::Write, 0, 0, BytesOf("hello")},
                           {wire::Op::Write, 0, 0, BytesOf("lo")},
                           {wire::Op::Write, 0, 0, {}},
                           {wire::Op::Close, 0, 0, {}},
                       }));
}

// A device-ID query fills the caller's buffer and returns the byte count. A device error comes
// back as a DeviceIoControl SystemError carrying the device's errno, and the handle stays usable:
// the Read after it still succeeds.
TEST(EndpointClient, OutputArrivesInTheCallersBufferAndADeviceFailureKeepsTheHandle)
{
    testsupport::ScratchFolder folder("devices");
    const auto socket = folder.Path() / "usb.sock";
    const std::string deviceId = "MFG:Corvex;CMD:PJL;MDL:KX-70;";
    ScriptedEndpoint device(socket, AnswerAll([&](const Frame& request) {
        // The device answers the device-ID query with the ID, answers reads with "status", and
        // fails everything else with EIO.
        if (request.op == wire::Op::IoControl && request.arg0 == kQueryDeviceId)
            return Answer(request, 0, 0, BytesOf(deviceId));
        if (request.op == wire::Op::Read)
            return Answer(request, 0, 0, BytesOf("status"));
        return Answer(request, EIO);
    }));

    auto channel = OpenOrFail(socket);
    ASSERT_TRUE(channel);
    std::vector<std::uint8_t> output(1024, 0);
    // The 1024-byte output capacity travels as the IoControl frame's second argument, checked
    // against the recorded frame below.
    auto returned = channel->IoControl(kQueryDeviceId, {}, output);
    ASSERT_TRUE(returned) << returned.Error().Message();
    // Only the first *returned bytes are the device's output; the rest of the 1024 stay zero.
    EXPECT_EQ(std::string(output.begin(), output.begin() + *returned), deviceId);

    // An IoControl code the script does not know, with input bytes, draws the EIO branch.
    auto failed = channel->IoControl(0x00220000, BytesOf("in"), output);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.Error(), platform::SystemError("DeviceIoControl", EIO));

    std::vector<std::uint8_t> buffer(8, 0);
    // The 8-byte buffer holds the 6 bytes of "status"; its size goes on the wire as the Read
    // frame's first argument.
    auto read = channel->Read(buffer);
    ASSERT_TRUE(read) << read.Error().Message();
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + *read), "status");
    ASSERT_TRUE(channel->Close());

    const auto seen = device.WaitForConnections(1);
    ASSERT_EQ(seen.size(), 1u);
    // Five frames: Open, both IoControls, the Read and the Close. The failed IoControl neither
    // closed the handle nor stopped later requests.
    ASSERT_EQ(seen[0].size(), 5u);
    EXPECT_EQ(seen[0][1], (Frame{wire::Op::IoControl, kQueryDeviceId, 1024, {}}));
    EXPECT_EQ(seen[0][2], (Frame{wire::Op::IoControl, 0x00220000, 1024, BytesOf("in")}));
    EXPECT_EQ(seen[0][3], (Frame{wire::Op::Read, 8, 0, {}}));
}

// The header of a reply that announces `length` bytes of payload.
Bytes HeaderClaiming(wire::Op op, std::uint32_t length)
{
    // Starts from a valid header with no payload, then writes `length` little-endian into bytes 0
    // to 3, where the codec keeps the payload length. The announced bytes are never appended, so
    // 2000 claims 2000 bytes that the reply does not carry.
    Bytes bytes = EncodeFrame(op, 0, 0);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return bytes;
}

// Returns a copy of `a` with `b` appended, so the table below can build a reply from a header and
// a payload.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A device that breaks the protocol or goes away in the middle of a reply:
// the call fails, nothing reaches the caller's buffer, and the handle is
// dead from then on.
TEST(EndpointClient, ABrokenReplyFailsTheCallAndEveryLaterOne)
{
    enum class Call { Write, Read, IoControl };
    enum class Then { WaitForTheClient, Close };
    struct Row {
        const char* name;
        Call call;
        Bytes reply; // sent as it stands
        Then then;
        int error;
    };
    // A complete Read reply: a 16-byte header and 8 payload bytes. The last two rows cut it after
    // 10 bytes, inside the header, and after 19 bytes, 3 bytes into the payload.
    const Bytes goodRead = EncodeFrame(wire::Op::Read, 0, 0, Bytes(8, 'r'));
    // The device waits after the bad headers: a client that read on for
    // the payload they announce would wait for bytes that never come.
    const Row rows[] = {
        {"more written than offered", Call::Write, EncodeFrame(wire::Op::Write, 0, 6), Then::WaitForTheClient, EPROTO},
        {"output longer than the capacity", Call::IoControl, HeaderClaiming(wire::Op::IoControl, 2000),
         Then::WaitForTheClient, EPROTO},
        {"more read than asked", Call::Read, Concat(HeaderClaiming(wire::Op::Read, 17), Bytes(17, 'r')),
         Then::WaitForTheClient, EPROTO},
        {"reply to another request", Call::Write, EncodeFrame(wire::Op::Read, 0, 0), Then::WaitForTheClient, EPROTO},
        {"length beyond any frame", Call::IoControl, HeaderClaiming(wire::Op::IoControl, wire::kMaxPayload + 1),
         Then::WaitForTheClient, EPROTO},
        {"closed instead of replying", Call::Write, {}, Then::Close, ECONNRESET},
        {"closed in the header", Call::Read, Bytes(goodRead.begin(), goodRead.begin() + 10), Then::Close, ECONNRESET},
        {"closed in the payload", Call::Read, Bytes(goodRead.begin(), goodRead.begin() + 19), Then::Close, ECONNRESET},
    };
    // Each row gets its own folder, socket and device, so a dead handle or a closed device cannot
    // leak into the next row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::ScratchFolder folder("devices");
        const auto socket = folder.Path() / "usb.sock";
        // The script accepts the Open, waits for the call's request, sends the row's raw bytes,
        // then either waits for the client to hang up or returns. Returning makes Serve close the
        // connection, which the client sees as a reset.
        ScriptedEndpoint device(socket, [&](EndpointConnection& connection) {
            auto open = connection.Next();
            if (!open)
                return;
            connection.Reply(Answer(*open, 0));
            // Waiting for the request first makes the broken reply arrive as that call's answer
            // rather than ahead of it.
            if (!connection.Next())
                return;
            connection.Send(row.reply);
            if (row.then == Then::WaitForTheClient)
                connection.WaitForClientClose();
        });

        auto channel = OpenOrFail(socket);
        ASSERT_TRUE(channel);
        // The caller's buffer is the first 16 bytes of a larger block.
        Bytes memory(64, 0xEE);
        // The 16-byte buffer is the limit the last two protocol rows exceed: 2000 bytes of output,
        // or 17 bytes read.
        const std::span<std::uint8_t> buffer = std::span(memory).first(16);
        // Wraps the row's call so the same call can be made twice on the same channel.
        auto invoke = [&]() -> platform::SystemResult<DWORD> {
            switch (row.call) {
            case Call::Write: return channel->Write(BytesOf("hello"));
            case Call::Read: return channel->Read(buffer);
            case Call::IoControl: return channel->IoControl(kQueryDeviceId, {}, buffer);
            }
            // Runs only for a Call value outside the three cases; it keeps the lambda returning a
            // value on every path.
            return platform::SystemError("none", EINVAL);
        };
        const char* callName = row.call == Call::Write ? "WriteFile" : row.call == Call::Read ? "ReadFile" : "DeviceIoControl";

        auto first = invoke();
        ASSERT_FALSE(first);
        EXPECT_EQ(first.Error().Call(), callName);
        EXPECT_EQ(first.Error().Code(), row.error) << first.Error().Message();
        // The whole 64-byte block is still 0xEE, so a rejected reply wrote nothing into the buffer
        // or past it. This holds even when 17 payload bytes did arrive.
        EXPECT_EQ(memory, Bytes(64, 0xEE));

        // The second call fails with the same errno as the first. Only two frames are recorded
        // below, so this call never reached the device.
        auto again = invoke();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.Error().Code(), row.error);
        // The handle goes without a word to a device it cannot talk to.
        EXPECT_TRUE(channel->Close());
        // Two frames, the Open and the first call: neither the repeated call nor a Close frame was
        // sent after the failure.
        EXPECT_EQ(device.WaitForConnections(1).at(0).size(), 2u);
    }
}

// The device answers the Open and then ends the connection without reading again. A write of the
// largest allowed payload cannot finish, and must fail as WriteFile rather than block.
TEST(EndpointClient, ADeviceThatGoesAwayEndsAWriteItHolds)
{
    testsupport::ScratchFolder folder("devices");
    const auto socket = folder.Path() / "usb.sock";
    // The device takes the open, then never reads again and goes: a write
    // larger than the socket holds is waiting for it, or is about to.
    ScriptedEndpoint device(socket, [](EndpointConnection& connection) {
        if (auto open = connection.Next())
            connection.Reply(Answer(*open, 0));
    });

    auto channel = OpenOrFail(socket);
    ASSERT_TRUE(channel);
    // kMaxPayload is the largest payload one frame may carry, so the request itself is valid and
    // only the missing reader makes it fail.
    auto written = channel->Write(Bytes(wire::kMaxPayload, 0x5A));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.Error().Call(), "WriteFile");
    // Which errno appears depends on when the device's close lands relative to the send, so either
    // is accepted.
    EXPECT_TRUE(written.Error().Code() == EPIPE || written.Error().Code() == ECONNRESET) << written.Error().Message();
}

// Each way an open can fail reports the CreateFile call with the errno of its cause, whether that
// errno comes from the device's reply or from connecting to the socket.
TEST(EndpointClient, OpenFailuresKeepTheErrnoOfTheirCause)
{
    testsupport::ScratchFolder folder("devices");
    // A device that answers every Open with EBUSY instead of success.
    ScriptedEndpoint busy(folder.Path() / "busy.sock", [](EndpointConnection& connection) {
        if (auto open = connection.Next())
            connection.Reply(Answer(*open, EBUSY));
    });
    // A socket file bound with nothing listening, so connecting to it is refused rather than
    // finding no file.
    devtest::LeaveDeadSocket(folder.Path() / "dead.sock");

    struct Row {
        const char* name;
        std::filesystem::path socket;
        int error;
    };
    const Row rows[] = {
        {"the device refuses to share", folder.Path() / "busy.sock", EBUSY},
        {"nothing listens any more", folder.Path() / "dead.sock", ECONNREFUSED},
        {"no socket file", folder.Path() / "missing.sock", ENOENT},
        {"a path no socket address holds", folder.Path() / std::string(200, 'x'), ENAMETOOLONG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto channel = OpenEndpoint(row.socket, kPath, kReadWrite, kShareBoth);
        ASSERT_FALSE(channel);
        EXPECT_EQ(channel.Error(), platform::SystemError("CreateFile", row.error)) << channel.Error().Message();
    }
    // The refusal was the device's answer to a whole Open request.
    const auto seen = busy.WaitForConnections(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size(), 1u);
}

} // namespace
