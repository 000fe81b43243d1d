// The simulator channel and its link against a simulator's side
// (SimulatorPeer): in another process (the test's own executable again),
// and on threads of this one where a test arranges a broken simulator.

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "controller/ControllerDevice.h"
#include "controller/SimulatorBlock.h"
#include "platform/time/Clock.h"
#include "tests/controller/InProcessSeams.h"
#include "tests/controller/SimulatorPeer.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/SelfChild.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace sim = controller::sim;
namespace wire = controller::wire;

// The same text as the peer's default name, which its block's name ends with, so the peers these
// tests start under that default are the ones this device reaches.
const std::wstring kSimDriver = L"Corvex KX-70";
// Longer than one piece of the control area, so it comes in several.
const std::string kLongDeviceId = "MFG:Corvex;CMD:RC,PJL;MDL:KX-70;CLS:PRINTER;DES:" + std::string(300, 'x') + ";";

// Byte i is (i * 7 + 3) mod 256, so 3, 10, 17 and, at i = 37, 262 - 256 = 6; a piece landing at
// the wrong offset shows as a mismatch.
Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// The device's channel is a simulator exactly when its dynamic type is CSimulatorChannel; after
// Close it is some other channel.
bool IsSimulator(CControllerDevice& device)
{
    return dynamic_cast<CSimulatorChannel*>(&device.Channel()) != nullptr;
}

class SimulatorLinkTest : public ::testing::Test {
protected:
    // In the child process this serves a peer with the long device ID and never returns to the
    // test body. It reports 'r' once the block and events exist, waits for the parent, and lets
    // the peer's destructor join its threads before std::_Exit ends the process without exit
    // handlers.
    void SetUp() override
    {
        if (auto role = testsupport::ChildRole()) {
            ctltest::PeerConfig config;
            config.deviceId = kLongDeviceId;
            {
                ctltest::SimulatorPeer peer(config);
                testsupport::Report('r');
                testsupport::WaitForParent();
            }
            std::_Exit(0);
        }
        m_runtime.emplace(); // the link's names are the user's: each test has its own
    }

    std::optional<testsupport::ScopedRuntimeDir> m_runtime;
    platform::ManualClock clock;
    controller::FixedPrinterList printers;
    controller::InProcessLocks locks;
};

TEST_F(SimulatorLinkTest, ADeviceTalksToASimulatorInAnotherProcess)
{
    testsupport::SelfChild simulator("simulator");
    // Waiting for 'r' makes sure the other process has its block and events before OpenSimulator
    // looks for them.
    ASSERT_EQ(simulator.NextReport(), 'r');
    platform::ScopedClock scopedClock(clock);
    CControllerDevice device(kSimDriver, printers, locks);
    ASSERT_TRUE(device.OpenSimulator(0));
    EXPECT_TRUE(IsSimulator(device));
    EXPECT_FALSE(device.ByteSwap());

    // The device ID in pieces, its two length bytes left out.
    std::string id;
    ASSERT_TRUE(device.GetDeviceIdText(id));
    EXPECT_EQ(id, kLongDeviceId);

    // A command of several control-out pieces; the simulator echoes its code
    // and data as the reply, which comes back in several control-in pieces.
    const Bytes data = Pattern(200);
    // The peer echoes the code low byte first, then the data: 0x02, 0x26 and 200 bytes, so 202 are
    // waiting, which the status block reports as at most 255.
    ASSERT_TRUE(device.SendCommand(0x2602, data));
    Bytes expected = {0x02, 0x26};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(device.GetStatusBlock().ReplyCount(), expected.size());
    Bytes reply(300);
    // The reply F7 6F is the echo of code 0x6FF7 with no data, so Query sends its code as a
    // command and reads back what is waiting.
    ASSERT_EQ(device.Query(0x6FF7, reply), 2);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 2), (Bytes{0xF7, 0x6F}));

    ASSERT_TRUE(device.SendCommand(0x2604, data));
    expected[0] = 0x04;
    reply.assign(300, 0);
    // Asking for 300 bytes, the peer trims its 202-byte reply to the request's length and hands it
    // over in pieces of its 64-byte area: 64, 64, 64 and 10.
    ASSERT_EQ(device.Channel().ControlIn(static_cast<std::uint16_t>(wire::ControlValue::Reply), reply),
              static_cast<int>(expected.size()));
    reply.resize(expected.size());
    EXPECT_EQ(reply, expected);
    device.Close();
    EXPECT_FALSE(IsSimulator(device));
}

TEST_F(SimulatorLinkTest, OpenSimulatorFallsBackWithoutAWindowWhenNoPrinterIsPlayed)
{
    struct Row {
        const char* what;
        std::optional<bool> attached; // nothing: no simulator at all
        std::uint32_t window;
        bool simulatorStays;
    };
    const Row rows[] = {
        {"detached, no window", false, 0, false},
        {"no simulator, no window", std::nullopt, 0, false},
        {"detached, a window", false, 0x1234, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::optional<ctltest::SimulatorPeer> peer;
        if (row.attached) {
            ctltest::PeerConfig config;
            config.attached = *row.attached;
            peer.emplace(config);
        }
        CControllerDevice device(kSimDriver, printers, locks);
        // OpenSimulator fails in every row. The channel stays the simulator only when a block
        // exists and a window was given.
        EXPECT_FALSE(device.OpenSimulator(row.window));
        EXPECT_EQ(IsSimulator(device), row.simulatorStays);
        if (peer) {
            // The peer reads the four bytes at its window offset as little-endian, so 0x1234 is
            // stored as 34 12 00 00.
            EXPECT_EQ(peer->NotifyWindow(), row.window) << "the window reaches the simulator";
            EXPECT_TRUE(peer->Commands().empty());
        }
    }
}

TEST_F(SimulatorLinkTest, WhatTheBlockClaimsPastItsAreaFailsTheTransfer)
{
    using Tamper = std::function<void(sim::Exchange, std::span<std::uint8_t>)>;
    const std::size_t control = 1024;
    // 1024 is the peer's default control area, so this is where that area's byte count sits.
    const std::size_t count = control + offsetof(sim::AreaHeader, count);
    struct Row {
        const char* what;
        Tamper tamper;
    };
    const Row rows[] = {
        {"a byte count of 60000 in a 64-byte area",
         [=](sim::Exchange, std::span<std::uint8_t> block) { sim::Put16(block, count, 60000); }},
        {"a count one past the capacity",
         [=](sim::Exchange, std::span<std::uint8_t> block) { sim::Put16(block, count, 65); }},
        {"an area that runs past the mapping",
         [](sim::Exchange, std::span<std::uint8_t> block) {
             // 4090 plus the area header and 64 data bytes passes the 4096-byte mapping.
             sim::Put16(block, offsetof(sim::BlockHeader, controlArea), 4090);
         }},
        {"a capacity past the mapping",
         [=](sim::Exchange, std::span<std::uint8_t> block) {
             sim::Put16(block, control + offsetof(sim::AreaHeader, capacity), 60000);
             sim::Put16(block, count, 3000);
         }},
        {"an area inside the header",
         [](sim::Exchange, std::span<std::uint8_t> block) {
             // An area at 12 overlaps the block's own fields, which reach offset 36.
             sim::Put16(block, offsetof(sim::BlockHeader, controlArea), 12);
         }},
    };
    platform::ScopedClock scopedClock(clock);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::optional<ctltest::SimulatorPeer> peer;
        // The first peer is sound, so OpenSimulator's exchanges succeed; the tampering peer takes
        // its place only afterwards, since its tamper runs after every answer.
        peer.emplace();
        CControllerDevice device(kSimDriver, printers, locks);
        ASSERT_TRUE(device.OpenSimulator(0));
        peer.reset();
        ctltest::PeerConfig config;
        config.tamper = row.tamper;
        peer.emplace(config);
        ASSERT_TRUE(device.Channel().Open()) << "the link maps the broken block";

        Bytes large(60000, 0xEE);
        EXPECT_EQ(device.Channel().ControlIn(static_cast<std::uint16_t>(wire::ControlValue::Reply), large), -1);
        // Only the first 64 bytes, the area's capacity, may have been written: nothing past them
        // is touched.
        EXPECT_TRUE(std::all_of(large.begin() + 64, large.end(), [](std::uint8_t b) { return b == 0xEE; }));
        EXPECT_TRUE(device.GetStatusBlock().Unreadable());
    }

    // The same on the bulk-in side.
    ctltest::PeerConfig config;
    // Only the bulk-in answer is spoiled; 2048 is the peer's default bulk-in area.
    config.tamper = [](sim::Exchange exchange, std::span<std::uint8_t> block) {
        if (exchange == sim::Exchange::BulkIn)
            sim::Put16(block, 2048 + offsetof(sim::AreaHeader, count), 60000);
    };
    ctltest::SimulatorPeer peer(config);
    CControllerDevice device(kSimDriver, printers, locks);
    ASSERT_TRUE(device.OpenSimulator(0));
    peer.QueueBulkIn(Pattern(10));
    Bytes large(60000);
    EXPECT_EQ(device.Channel().BulkRead(large), -1);
}

TEST_F(SimulatorLinkTest, BulkDataAndTheOutputFileCrossTheLink)
{
    platform::ScopedClock scopedClock(clock);
    ctltest::SimulatorPeer peer;
    CControllerDevice device(kSimDriver, printers, locks);
    ASSERT_TRUE(device.OpenSimulator(0));

    const Bytes data = Pattern(1000); // sixteen pieces of the 64-byte area
    EXPECT_TRUE(device.Channel().BulkWrite(data));
    // The peer appends each piece's counted bytes in arrival order, so the whole buffer comes back
    // intact only if every piece did.
    EXPECT_EQ(peer.BulkOut(), data);

    peer.QueueBulkIn(Pattern(40));
    Bytes buffer(16);
    // The peer hands over the whole 40-byte piece in one answer and its queue is then empty, so
    // the next request gets a count of zero.
    EXPECT_EQ(device.Channel().BulkRead(buffer), 16);
    EXPECT_EQ(buffer, Pattern(16));
    EXPECT_EQ(device.Channel().BulkRead(buffer), 0) << "nothing pending";

    EXPECT_TRUE(device.Channel().SendFileToSpooler(L"/some/folder/firmware.bin", nullptr));
    EXPECT_EQ(peer.OutputFile(), "/some/folder/firmware.bin");
    // None of these exchanges waited through the clock.
    EXPECT_TRUE(clock.Sleeps().empty());
}

// A vendor request carries at most 4089 data bytes on either channel: the
// simulator's must fail a longer one itself rather than leave it to the
// other side.
TEST_F(SimulatorLinkTest, VendorOutHasTheUsbChannelsLimit)
{
    platform::ScopedClock scopedClock(clock);
    ctltest::SimulatorPeer peer;
    CControllerDevice device(kSimDriver, printers, locks);
    ASSERT_TRUE(device.OpenSimulator(0));

    const Bytes most = Pattern(4089);
    // 4089 bytes is the longest that crosses as one command.
    EXPECT_TRUE(device.Channel().VendorOut(1, 0x2602, 0, most));
    ASSERT_EQ(peer.Commands().size(), 1u);
    EXPECT_EQ(peer.Commands()[0], (ctltest::PeerCommand{0x2602, most}));

    // 4090 is refused on this side: the peer records no second command.
    EXPECT_FALSE(device.Channel().VendorOut(1, 0x2602, 0, Pattern(4090)));
    EXPECT_EQ(peer.Commands().size(), 1u) << "nothing crossed the link";
}

TEST_F(SimulatorLinkTest, ABulkWriteTheSimulatorKeepsRefusingEndsAfterBoundedEmptyAttempts)
{
    platform::ScopedClock scopedClock(clock);
    ctltest::PeerConfig config;
    config.refuseBulkOut = true;
    ctltest::SimulatorPeer peer(config);
    CControllerDevice device(kSimDriver, printers, locks);
    ASSERT_TRUE(device.OpenSimulator(0));

    EXPECT_FALSE(device.Channel().BulkWrite(Pattern(100)));
    // The peer counts each request but keeps no bytes. The channel sleeps between attempts and not
    // after the last, so five attempts would mean four sleeps.
    EXPECT_EQ(peer.BulkOutRequests(), CSimulatorChannel::kMaxEmptyBulkWrites);
    EXPECT_EQ(clock.Sleeps().size(), static_cast<std::size_t>(CSimulatorChannel::kMaxEmptyBulkWrites - 1));
    EXPECT_TRUE(peer.BulkOut().empty());
}

} // namespace
