// The USB printer channel against scripted printers: how it opens the
// device and keeps the machine-wide lock, and the exact buffers it gives the
// printing driver.

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "controller/UsbPrinterChannel.h"
#include "controller/ControllerWire.h"
#include "platform/devices/EndpointWire.h"
#include "platform/time/Clock.h"
#include "tests/controller/ScriptedUsbPrinter.h"

namespace {

using ctltest::Bytes;
namespace wire = controller::wire;

const std::wstring kMutex = L"Global\\RemoteController KX";

class UsbPrinterChannelTest : public ::testing::Test {
protected:
    UsbPrinterChannelTest() : printer(machine.Add(L"KX", L"Corvex KX-70", L"USB001", "SN1"))
    {
        machine.Install();
        channel.SetName(L"KX");
    }

    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};
    ctltest::Machine machine;
    ctltest::ScriptedUsbPrinter& printer;
    CUsbPrinterChannel channel{machine.printers, machine.locks};
};

TEST_F(UsbPrinterChannelTest, OpensTheDeviceForItselfAlone)
{
    ASSERT_TRUE(channel.Open());
    EXPECT_EQ(channel.DevicePath(), ctltest::PrinterPath("SN1"));
    ASSERT_EQ(printer.opens.size(), 1u);
    EXPECT_EQ(printer.opens[0].first, platform::devices::wire::kGenericRead | platform::devices::wire::kGenericWrite);
    EXPECT_EQ(printer.opens[0].second, 0u);
    EXPECT_EQ(machine.locks.OpenCount(kMutex), 1);

    // A second channel of this (or another) process cannot have the device.
    CUsbPrinterChannel other(machine.printers, machine.locks);
    other.SetName(L"KX");
    EXPECT_FALSE(other.Open());

    // Open again with the device open changes nothing.
    EXPECT_TRUE(channel.Open());
    EXPECT_EQ(printer.opens.size(), 1u);
}

TEST_F(UsbPrinterChannelTest, OpenFailsWithoutANameAPathOrAMutex)
{
    CUsbPrinterChannel unnamed(machine.printers, machine.locks);
    EXPECT_FALSE(unnamed.Open());

    CUsbPrinterChannel unknown(machine.printers, machine.locks);
    unknown.SetName(L"Missing");
    EXPECT_FALSE(unknown.Open());
    EXPECT_TRUE(unknown.DevicePath().empty());

    machine.locks.SetRefusing(true);
    EXPECT_FALSE(channel.Open());
    EXPECT_TRUE(printer.ioctls.empty());
    EXPECT_FALSE(channel.IsDeviceOpen()) << "kept the device without its lock";
    EXPECT_FALSE(channel.Open());

    // Once the mutex can be had, Open makes it.
    machine.locks.SetRefusing(false);
    ASSERT_TRUE(channel.Open());
    EXPECT_EQ(machine.locks.OpenCount(kMutex), 1);
    EXPECT_TRUE(channel.Lock(std::chrono::milliseconds{0}));
    channel.Unlock();
}

TEST_F(UsbPrinterChannelTest, ReopeningTakesTheLockAsOftenAsItWasHeld)
{
    ASSERT_TRUE(channel.Open());
    ASSERT_TRUE(channel.Lock(std::chrono::milliseconds{10000}));
    ASSERT_TRUE(channel.Lock(std::chrono::milliseconds{10000}));
    EXPECT_EQ(machine.locks.Depth(kMutex), 2);

    // The device goes away: the failed device-ID request closes the handle,
    // and EnsureOpen opens the device and a new mutex, held as deep as before.
    printer.deviceId.reset();
    EXPECT_FALSE(channel.IsAlive());
    EXPECT_EQ(printer.closes, 1);
    printer.deviceId = "MFG:Corvex;";
    ASSERT_TRUE(channel.EnsureOpen());
    EXPECT_EQ(printer.opens.size(), 2u);
    EXPECT_EQ(channel.LockCount(), 2);
    EXPECT_EQ(machine.locks.Depth(kMutex), 2);
    EXPECT_EQ(machine.locks.OpenCount(kMutex), 1);

    channel.Unlock();
    channel.Unlock();
    channel.Unlock(); // one too many gives back nothing
    EXPECT_EQ(channel.LockCount(), 0);
    EXPECT_EQ(machine.locks.Depth(kMutex), 0);
}

TEST_F(UsbPrinterChannelTest, LockOutcomesOfTheMachineWideMutex)
{
    ASSERT_TRUE(channel.Open());

    // Another process holds it for the whole time-out.
    machine.locks.HoldElsewhere(kMutex);
    const auto before = clock.Now();
    EXPECT_FALSE(channel.Lock(std::chrono::milliseconds{10000}));
    EXPECT_EQ(clock.Now() - before, std::chrono::milliseconds{10000});
    EXPECT_EQ(channel.LockCount(), 0);

    // Its holder ended while holding it: the lock is ours, and counted, so
    // it is given back and the next process can have it.
    machine.locks.AbandonElsewhere(kMutex);
    EXPECT_TRUE(channel.Lock(std::chrono::milliseconds{10000}));
    EXPECT_EQ(channel.LockCount(), 1);
    channel.Unlock();
    EXPECT_EQ(machine.locks.Depth(kMutex), 0);
}

TEST_F(UsbPrinterChannelTest, CloseForgetsThePrinterButKeepsTheMutex)
{
    ASSERT_TRUE(channel.Open());
    EXPECT_TRUE(channel.Close());
    EXPECT_TRUE(channel.GetName().empty());
    EXPECT_TRUE(channel.DevicePath().empty());
    EXPECT_EQ(printer.openNow, 0);
    EXPECT_EQ(machine.locks.OpenCount(kMutex), 1);
    EXPECT_TRUE(channel.Close()); // nothing open: still true
    EXPECT_FALSE(channel.EnsureOpen());
}

TEST_F(UsbPrinterChannelTest, VendorOutBufferAndItsLimit)
{
    ASSERT_TRUE(channel.Open());
    struct Row {
        std::size_t length;
        bool sent;
    };
    const Row rows[] = {{0, true}, {1, true}, {4089, true}, {4090, false}, {65536, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        printer.ioctls.clear();
        Bytes data(row.length);
        std::iota(data.begin(), data.end(), std::uint8_t{7});
        EXPECT_EQ(channel.VendorOut(1, 0x2602, 0, data), row.sent);
        if (!row.sent) {
            EXPECT_TRUE(printer.ioctls.empty());
            continue;
        }
        ASSERT_EQ(printer.ioctls.size(), 1u);
        const ctltest::IoRequest& request = printer.ioctls[0];
        EXPECT_EQ(request.code, 0x00220038u);
        EXPECT_EQ(request.capacity, 0u);
        Bytes expected{1, 0x26, 0x02, 0};
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(request.input, expected);
    }
}

TEST_F(UsbPrinterChannelTest, VendorInOffersTheDriverAtLeastThreeBytes)
{
    ASSERT_TRUE(channel.Open());
    printer.word0 = 0x04030201;
    printer.word1 = 0x08070605;
    struct Row {
        std::size_t length;
        std::size_t offered;
        int result;
    };
    const Row rows[] = {{8, 8, 8}, {16, 16, 8}, {3, 3, 3}, {2, 3, 2}, {1, 3, 1}, {0, 3, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        printer.ioctls.clear();
        Bytes buffer(row.length + 4, 0xEE); // the bytes past `length` must stay
        EXPECT_EQ(channel.VendorIn(1, 0x0001, 0, std::span(buffer).first(row.length)), row.result);
        ASSERT_EQ(printer.ioctls.size(), 1u);
        EXPECT_EQ(printer.ioctls[0].code, 0x0022003Cu);
        EXPECT_EQ(printer.ioctls[0].input, (Bytes{1, 0x00, 0x01}));
        EXPECT_EQ(printer.ioctls[0].capacity, row.offered);
        for (std::size_t i = 0; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], i < static_cast<std::size_t>(row.result) ? i + 1 : 0xEE) << "byte " << i;
    }

    // A short buffer served through the temporary one still says how little came.
    printer.status = [] { return std::pair<std::uint32_t, std::uint32_t>{0, 0}; };
    printer.handshake = Bytes{0x2A};
    Bytes two(2, 0xEE);
    EXPECT_EQ(channel.VendorIn(1, 0x0002, 0, two), 1);
    EXPECT_EQ(two, (Bytes{0x2A, 0xEE}));

    printer.vendorInFails = true;
    EXPECT_EQ(channel.VendorIn(1, 0x0001, 0, two), -1);
    EXPECT_EQ(channel.ControlIn(1, two), -1);
}

TEST_F(UsbPrinterChannelTest, BulkTransfers)
{
    ASSERT_TRUE(channel.Open());
    // A write the device takes in parts is offered again until all is taken.
    printer.maxPerWrite = 3;
    Bytes data(10);
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    EXPECT_TRUE(channel.BulkWrite(data));
    EXPECT_EQ(printer.bulkOut, data);
    // One that takes nothing is not offered for ever.
    printer.maxPerWrite = 0;
    EXPECT_FALSE(channel.BulkWrite(data));

    printer.bulkIn = {Bytes{1, 2, 3}, std::nullopt};
    Bytes buffer(2);
    EXPECT_EQ(channel.BulkRead(buffer), 2);
    EXPECT_EQ(channel.BulkRead(buffer), 1);
    EXPECT_EQ(channel.BulkRead(buffer), -1);
    EXPECT_EQ(channel.BulkRead(buffer), 0);

    channel.Close();
    EXPECT_FALSE(channel.BulkWrite(data));
    EXPECT_EQ(channel.BulkRead(buffer), -1);
    EXPECT_EQ(channel.QueryDeviceId(buffer), -1);
    EXPECT_FALSE(channel.ControlOut(0x2602, {}));
}

} // namespace
