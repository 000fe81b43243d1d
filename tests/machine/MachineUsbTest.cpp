// The real machine's USB backing against a printer on an umockdev testbed:
// udev lists it, libusb claims and talks to it through usbfs, and the
// simulated printer behind the testbed answers. The callers (the USB port,
// the controller library's device access) run unchanged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/ControllerDevice.h"
#include "controller/CrossProcessLock.h"
#include "controller/PrinterListSource.h"
#include "platform/devices/DeviceFile.h"
#include "platform/devices/MachineDevices.h"
#include "platform/machine/Current.h"
#include "platform/machine/MachineRegistry.h"
#include "platform/registry/HostRegistry.h"
#include "platform/spooler/CupsSpooler.h"
#include "platform/text/Text.h"
#include "platform/text/Unicode.h"
#include "ports/QR500UsbPort.h"
#include "sim/core/Printer.h"
#include "sim/core/Sha256.h"
#include "sim/server/DllUsbDevice.h"
#include "sim/server/Recorder.h"
#include "sim/server/SimOptions.h"
#include "sim/server/UsbDevice.h"
#include "tests/controller/InProcessSeams.h"
#include "tests/machine/UsbfsPrinter.h"
#include "tests/sim/TestImages.h"

namespace {

using machinetest::PrinterFunction;
using machinetest::TestbedPrinter;
using machinetest::UsbfsTestbed;
using platform::devices::DeviceFile;
using platform::devices::MachineDevices;
using sim::server::EndpointDevice;

constexpr const wchar_t* kDevicePath =
    L"\\\\?\\USB#VID_1D6F&PID_0A02#KX70S0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
// The Windows GENERIC_READ and GENERIC_WRITE access bits combined.
constexpr DWORD kReadWrite = 0x80000000u | 0x40000000u;

// Puts the two-byte big-endian total length, which counts those two bytes, in front of the text; a
// 10-byte text gets 00 0C.
std::vector<std::uint8_t> WithIdLength(const std::vector<std::uint8_t>& text)
{
    const std::size_t total = text.size() + 2;
    std::vector<std::uint8_t> reply{static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total)};
    reply.insert(reply.end(), text.begin(), text.end());
    return reply;
}

// The direct USB port's printer (printer-sim's UsbDevice): a claim is an
// open handle, GET_DEVICE_ID its status query, bulk OUT its writes.
class DirectPrinter final : public PrinterFunction {
public:
    explicit DirectPrinter(sim::server::UsbDevice& device) : m_device(device) {}

    std::optional<std::vector<std::uint8_t>> ControlIn(std::uint8_t type, std::uint8_t request, std::uint16_t,
                                                       std::uint16_t, std::uint16_t length) override
    {
        // Only the IN request with type 0xA1, request 0 and room for at least the two length bytes
        // is answered; any other request gets no data.
        if (type != 0xA1 || request != 0 || length < 2)
            return std::nullopt;
        // The device's room is the request length less the two bytes the length prefix will take.
        EndpointDevice::Outcome outcome = m_device.IoControl(m_handle, 0x0016000Cu, length - 2u, {});
        if (outcome.status != 0)
            return std::nullopt;
        return WithIdLength(outcome.payload);
    }
    bool ControlOut(std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t, std::span<const std::uint8_t>) override
    {
        return false;
    }
    std::size_t BulkOut(std::span<const std::uint8_t> bytes) override
    {
        EndpointDevice::Outcome outcome = m_device.Write(m_handle, bytes);
        // Reports how many bytes the device took, or 0 when the write failed.
        return outcome.status == 0 ? outcome.value : 0;
    }
    std::vector<std::uint8_t> BulkIn(std::size_t) override { return {}; }
    // Each claim opens a new handle numbered one above the last, and Released closes only the
    // current handle, so claims and releases have to alternate.
    void Claimed() override
    {
        const std::string path = platform::WideToUtf8(kDevicePath);
        (void)m_device.Open(++m_handle, std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()),
                            kReadWrite, 0);
    }
    void Released() override { m_device.Close(m_handle, EndpointDevice::HandleEnd::CloseRequest); }

private:
    sim::server::UsbDevice& m_device;
    std::uint64_t m_handle = 0;
};

// The controller library's printer (printer-sim's DllUsbDevice), reached
// with whole transfers as on the bus.
class LibraryPrinter final : public PrinterFunction {
public:
    explicit LibraryPrinter(sim::server::DllUsbDevice& device) : m_device(device) {}

    std::optional<std::vector<std::uint8_t>> ControlIn(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                                                       std::uint16_t, std::uint16_t length) override
    {
        return m_device.LinkControlIn(type, request, value, length);
    }
    bool ControlOut(std::uint8_t type, std::uint8_t, std::uint16_t, std::uint16_t,
                    std::span<const std::uint8_t> data) override
    {
        // The data is handed on and success is reported whatever the device does with it.
        m_device.LinkControlOut(type, data);
        return true;
    }
    std::size_t BulkOut(std::span<const std::uint8_t> bytes) override { return m_device.LinkBulkOut(bytes); }
    std::vector<std::uint8_t> BulkIn(std::size_t maxBytes) override { return m_device.LinkBulkIn(maxBytes); }

private:
    sim::server::DllUsbDevice& m_device;
};

// printer-sim's printer in this process, a testbed with the printer on it,
// and the real machine's registry view and device backing in force.
class MachineUsbTest : public testing::Test {
protected:
    MachineUsbTest()
    {
        // The tests build their printer and context from these members after construction, so a
        // test can still change them first, as the update test does with expectedImage.
        config.installPolls = 1;
        options.dllUsb.modeDelay = std::chrono::milliseconds{0};
    }

    // The registry view is made once the testbed holds what it should.
    void UseMachine()
    {
        // The registry view is built from CUPS's local printers, so this must run after the
        // testbed holds the printer.
        m_load = platform::machine::LoadMachineRegistry(platform::spooler::CupsSpooler().LocalPrinters());
        m_registry.emplace(m_load.registry);
        m_backend.emplace(m_devices);
    }

    sim::PrinterConfig config;
    sim::server::SimOptions options;
    UsbfsTestbed testbed;

private:
    // Declared before the scoped objects made from them, so those objects are destroyed first.
    platform::machine::MachineRegistryLoad m_load;
    MachineDevices m_devices;
    std::optional<platform::machine::ScopedRegistry> m_registry;
    std::optional<platform::machine::ScopedDeviceBackend> m_backend;
};

// Reads through the registry in force; no value comes back when the key does not open or holds no
// string value.
std::optional<std::wstring> StringValue(const std::wstring& key, const wchar_t* name)
{
    auto opened = platform::machine::OpenRegistryKey(platform::RegRoot::LocalMachine, key);
    if (!opened)
        return std::nullopt;
    auto value = opened->QueryString(name, 1024);
    return value ? std::optional(*value) : std::nullopt;
}

TEST_F(MachineUsbTest, RegistryViewHasTheKeysTheWalksReadAndTheBackingListsThePrinter)
{
    sim::Printer printer(config);
    sim::server::Recorder recorder;
    sim::server::SimContext context{printer, recorder, options};
    sim::server::UsbDevice device(context, platform::WideToUtf8(kDevicePath));
    DirectPrinter function(device);
    testbed.AddPrinter(TestbedPrinter{}, function);
    UseMachine();

    const std::wstring set = L"SYSTEM\\CurrentControlSet\\";
    const std::wstring interface = set + L"Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\"
                                         L"##?#USB#VID_1D6F&PID_0A02#KX70S0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    EXPECT_EQ(StringValue(interface, L"DeviceInstance"), L"USB\\VID_1D6F&PID_0A02\\KX70S0001");
    // The interface key's "#" subkey holds the device path the listing returns.
    EXPECT_EQ(StringValue(interface + L"\\#", L"SymbolicLink"), kDevicePath);
    const std::wstring usb = set + L"Enum\\USB\\VID_1D6F&PID_0A02\\KX70S0001";
    // The prefix is not fixed in advance; it is read here and then used to find the USBPRINT
    // instance named from it and the port.
    const std::optional<std::wstring> prefix = StringValue(usb, L"ParentIdPrefix");
    ASSERT_TRUE(prefix);
    EXPECT_EQ(StringValue(usb + L"\\Device Parameters", L"SymbolicName"),
              L"\\??\\USB#VID_1D6F&PID_0A02#KX70S0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    EXPECT_EQ(StringValue(set + L"Enum\\USBPRINT\\CorvexKX-70\\" + *prefix + L"&USB001", L"DeviceDesc"),
              L"Corvex KX-70");

    auto guid = platform::devices::UuidFromString(L"28d78fad-5a12-11d1-ae5b-0000f803a8c2");
    ASSERT_TRUE(guid);
    EXPECT_EQ(platform::machine::CurrentDevices().PresentInterfaces(*guid),
              std::vector<std::wstring>{kDevicePath});
    // Listing only reads udev and the registry view, so no claim or driver detach may appear.
    EXPECT_TRUE(testbed.KernelEvents().empty()) << "listing opens nothing";
}

TEST_F(MachineUsbTest, UsbPortQueriesEntersUpdateModeAndSendsTheImageWhichInstalls)
{
    const simtest::Bytes image = simtest::MakeRawImage("070168", "1.20", 10000);
    // The printer is given the SHA-256 of the image the update is expected to deliver.
    config.expectedImage = sim::ComputeSha256(image);
    sim::Printer printer(config);
    sim::server::Recorder recorder;
    sim::server::SimContext context{printer, recorder, options};
    sim::server::UsbDevice device(context, platform::WideToUtf8(kDevicePath));
    DirectPrinter function(device);
    testbed.AddPrinter(TestbedPrinter{}, function);
    UseMachine();

    CQR500USBPort port;
    std::wstring status;
    ASSERT_TRUE(port.QueryStatus(status));
    // Before the update the printer still reports version 1.10.
    EXPECT_NE(status.find(L"MDL:KX-70;VER:1.10;"), std::wstring::npos) << platform::WideToUtf8(status);
    ASSERT_TRUE(port.EnterUpdateMode());
    ASSERT_TRUE(port.SendData(image.data(), static_cast<DWORD>(image.size()), 0));
    // Gives the install up to three further status queries to report the new version.
    for (int poll = 0; poll < 3 && status.find(L"VER:1.20;") == std::wstring::npos; ++poll)
        ASSERT_TRUE(port.QueryStatus(status));
    EXPECT_NE(status.find(L"VER:1.20;"), std::wstring::npos) << "the image arrived whole: "
                                                               << platform::WideToUtf8(status);

    // Every operation took the interface from usblp and gave it back.
    const std::vector<std::string> events = testbed.KernelEvents();
    const std::vector<std::string> once = {"detach usblp", "claim", "release", "attach usblp"};
    // Each operation must leave exactly the four events detach, claim, release, attach in that
    // order, so the total is a multiple of four and every block is compared.
    ASSERT_EQ(events.size() % once.size(), 0u);
    for (std::size_t at = 0; at < events.size(); at += once.size())
        EXPECT_EQ(std::vector(events.begin() + static_cast<std::ptrdiff_t>(at),
                              events.begin() + static_cast<std::ptrdiff_t>(at + once.size())),
                  once);
    // After all operations the printer's interface is back with usblp.
    EXPECT_TRUE(testbed.UsblpBound());
}

TEST_F(MachineUsbTest, OpenIsExclusiveAndFailuresKeepLibusbsNameUnderTheWindowsCall)
{
    sim::Printer printer(config);
    sim::server::Recorder recorder;
    sim::server::SimContext context{printer, recorder, options};
    sim::server::UsbDevice device(context, platform::WideToUtf8(kDevicePath));
    DirectPrinter function(device);
    testbed.AddPrinter(TestbedPrinter{}, function);
    UseMachine();

    auto first = DeviceFile::Open(platform::machine::CurrentDevices(), kDevicePath, kReadWrite, 3);
    ASSERT_TRUE(first) << first.Error().Message();
    // The first handle still holds the claim, so a second open is refused as busy while the error
    // keeps the libusb call's name in its message.
    auto second = DeviceFile::Open(platform::machine::CurrentDevices(), kDevicePath, kReadWrite, 3);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.Error().Call(), "CreateFile");
    EXPECT_EQ(second.Error().Code(), EBUSY);
    EXPECT_NE(second.Error().Message().find("libusb_claim_interface: CreateFile: LIBUSB_ERROR_BUSY"),
              std::string::npos)
        << second.Error().Message();

    // The holder is not disturbed, and an unknown request is refused as the
    // driver refuses it.
    std::vector<std::uint8_t> id(1024);
    auto read = first->IoControl(0x0016000Cu, {}, id);
    ASSERT_TRUE(read) << read.Error().Message();
    // The reply starts with the ID text itself, so the two length bytes were removed and the count
    // covers only the text.
    EXPECT_EQ(std::string(id.begin(), id.begin() + *read).find("MFG:Corvex;"), 0u) << "length bytes stripped";
    // An unknown control code fails with ENOTTY while the handle stays usable for Close.
    auto unknown = first->IoControl(0x00220000u, {}, id);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.Error().Code(), ENOTTY);
    auto closed = first->Close();
    ASSERT_TRUE(closed) << closed.Error().Message();

    // No device with serial OTHER is on the testbed, so the open fails with ENOENT instead of a
    // busy or access error.
    auto missing = DeviceFile::Open(platform::machine::CurrentDevices(),
                                    L"\\\\?\\USB#VID_1D6F&PID_0A02#OTHER#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
                                    kReadWrite, 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.Error().Code(), ENOENT);
    EXPECT_TRUE(testbed.UsblpBound());
}

TEST_F(MachineUsbTest, ControllerLibraryShakesHandsReadsStatusAndDeviceIdAndRunsVendorRequests)
{
    sim::Printer printer(config);
    sim::server::Recorder recorder;
    sim::server::SimContext context{printer, recorder, options};
    sim::server::DllUsbDevice device(context, platform::WideToUtf8(kDevicePath), {});
    LibraryPrinter function(device);
    testbed.AddPrinter(TestbedPrinter{}, function);
    UseMachine();

    // The spooler's queue for the printer on the port its USBPRINT key names.
    controller::FixedPrinterList printers({{L"Corvex KX-70", L"Corvex KX-70", L"USB001"}});
    controller::InProcessLocks locks;
    CControllerDevice library(L"Corvex KX-70", printers, locks);
    ASSERT_TRUE(library.Open()) << "the walk from the queue's port to the device path, then the handshake";
    EXPECT_FALSE(library.ByteSwap());

    std::string id;
    ASSERT_TRUE(library.GetDeviceIdText(id));
    EXPECT_NE(id.find("MDL:KX-70;"), std::string::npos) << id;
    const auto block = library.GetStatusBlock();
    EXPECT_NE(block.word0, 0xFFFFFFFFu);

    // A getter: command, status reads until the reply waits, the reply.
    std::uint16_t replots = 0;
    // A getter the simulated printer answers with 3.
    ASSERT_TRUE(library.QueryExact16(0x6FF7, std::span(&replots, 1)));
    EXPECT_EQ(replots, 3);
    // The mode request, reported in status word 0.
    const std::uint8_t mode = 1;
    ASSERT_TRUE(library.PostCommand(0x2602, std::span(&mode, 1)));
    // The top bit of status word 0 reports the mode request.
    EXPECT_NE(library.GetStatusBlock().word0 & 0x80000000u, 0u);
    library.Close();
    // The whole library session, from Open to Close, used one claim and one release.
    EXPECT_EQ(testbed.KernelEvents(),
              (std::vector<std::string>{"detach usblp", "claim", "release", "attach usblp"}));
}

} // namespace
