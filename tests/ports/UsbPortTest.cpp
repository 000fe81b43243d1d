/*
 * Tests how the USB port finds and talks to its printer, using a registry built from .reg text and
 * a scripted device backend that records every open, write, close and I/O control in a journal.
 * Discovery has two steps: FindInterfaceClass walks the DeviceClasses keys for the first class
 * whose interface key names a supported DeviceInstance. The backend is then asked for the present
 * interfaces of that class, and the first path that fits and opens is used. The fixture puts the
 * registry and the device in force for the whole test, and later tests check chunk sizes, byte
 * streams and that each operation closes the handle it opened.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "accesscodes/AccessCodes.h"
#include "platform/devices/DeviceBackend.h"
#include "platform/devices/EndpointWire.h"
#include "platform/machine/Current.h"
#include "platform/registry/HostRegistry.h"
#include "ports/PortFactory.h"
#include "ports/PortType.h"
#include "ports/QR500UsbPort.h"
#include "ports/Wire.h"
#include "tests/registry/RegTestSupport.h"
#include "tests/support/ScriptedDevice.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The printer class is written narrow here for .reg text and wide in the next line for port
// results and the device script; the two spellings must name the same class.
constexpr const char* kPrinterClass = "28d78fad-5a12-11d1-ae5b-0000f803a8c2";
constexpr const wchar_t* kPrinterClassW = L"28d78fad-5a12-11d1-ae5b-0000f803a8c2";
// The interface path the scripted device reports under the class; it carries the same hardware ID
// as PrinterKey, so the registry and the device describe one printer.
constexpr const wchar_t* kPrinterPath =
    L"\\\\?\\USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
// The class tree as a .reg key path; FindClass opens the same place as a subkey path below the
// LocalMachine root.
constexpr const char* kClassesKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";

// One interface key of `cls` with its DeviceInstance, as .reg text (the
// instance written with its backslashes doubled).
std::string InterfaceKey(const std::string& cls, const std::string& keyName, const std::string& instance)
{
    std::string escaped;
    // A .reg quoted string needs a doubled backslash, so "USB\VID\X" is written "USB\\VID\\X"; a
    // single one is reported as an unknown escape.
    for (char c : instance) {
        escaped += c;
        if (c == '\\')
            escaped += '\\';
    }
    // Builds "[...\DeviceClasses\{cls}\keyName]" followed by one DeviceInstance string value.
    return "[" + std::string(kClassesKey) + "\\{" + cls + "}\\" + keyName + "]\n\"DeviceInstance\"=\"" + escaped +
           "\"\n";
}

std::string PrinterKey(const std::string& cls, const std::string& instance)
{
    // The key name mirrors the device path, with '#' for its separators, and it ends in the braced
    // class, the form that the walk accepts.
    return InterfaceKey(cls, "##?#USB#VID_1D6F&PID_0A02#SIM0001#{" + cls + "}", instance);
}

std::wstring FindClass(const platform::Registry& registry)
{
    CQR500USBPort port;
    // An empty path opens the LocalMachine root itself, so the class path can be passed relative
    // to it.
    auto machine = registry.OpenKey(platform::RegRoot::LocalMachine, L"");
    return port.FindInterfaceClass(*machine, L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses", 0);
}

// Hardware IDs are compared case-insensitively against whole prefixes: "USB\VID_1D6F&PID_0A0" is
// one character short of every prefix, 0A04 is not listed, and a USBPRINT enumerator does not
// match.
TEST(UsbPort, HardwareIdPrefixesIgnoreCaseAndMustBeWhole)
{
    struct Row {
        const wchar_t* instance;
        bool supported;
    };
    const Row rows[] = {
        {L"USB\\VID_1D6F&PID_0A01\\A1", true},
        {L"usb\\vid_1d6f&pid_0a02\\5&2A", true},
        {L"USB\\VID_1D6F&PID_0A03", true},
        {L"USB\\VID_1D6F&PID_0A04\\A1", false},
        {L"USB\\VID_1D6F&PID_0A0", false}, // shorter than every prefix
        {L"USBPRINT\\VID_1D6F&PID_0A02", false},
        {L"", false},
    };
    CQR500USBPort port;
    for (const Row& row : rows) {
        // SCOPED_TRACE takes narrow text; the rows are ASCII, so copying each wchar_t into a char
        // keeps them readable.
        SCOPED_TRACE(::testing::Message() << "instance " << std::string(row.instance, row.instance + wcslen(row.instance)));
        EXPECT_EQ(port.IsSupportedDeviceInstance(row.instance) != 0, row.supported);
    }
    // A null instance is answered with 0, the same as an unsupported ID.
    EXPECT_EQ(port.IsSupportedDeviceInstance(nullptr), 0);
}

TEST(UsbPort, FindInterfaceClassWalksClassesAndInterfaces)
{
    const std::string other = "11111111-2222-3333-4444-555555555555";
    const std::string third = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
    // DeviceInstance values measured against the 256-byte read: 127
    // characters and the terminator fit, 128 do not.
    const std::string fits = "USB\\VID_1D6F&PID_0A02\\" + std::string(127 - 22, 'x');
    // The prefix "USB\VID_1D6F&PID_0A02\" has 22 characters, so `fits` has 127: 128 UTF-16 units
    // with the terminator, or 256 bytes. `tooLong` needs 258 bytes.
    const std::string tooLong = "USB\\VID_1D6F&PID_0A02\\" + std::string(128 - 22, 'x');
    struct Row {
        const char* name;
        std::string reg;
        std::wstring expected;
    };
    // Each row is parsed into a registry of its own. In the last class row, the first class names
    // an unsupported device and the second names a supported 0A03, so the second class is returned
    // before the printer's class is reached.
    const Row rows[] = {
        {"the printer's key", PrinterKey(kPrinterClass, "USB\\VID_1D6F&PID_0A02\\SIM0001"), kPrinterClassW},
        {"second prefix in lower case with a suffix", PrinterKey(kPrinterClass, "usb\\vid_1d6f&pid_0a02\\7&1f"),
         kPrinterClassW},
        {"product 0A04 is another printer", PrinterKey(kPrinterClass, "USB\\VID_1D6F&PID_0A04\\SIM0001"), L""},
        {"a key not ending in a brace is skipped, the walk goes on",
         InterfaceKey(other, "##?#USB#VID_1D6F&PID_0A01#X#{" + other + "}x", "USB\\VID_1D6F&PID_0A01\\X") +
             PrinterKey(kPrinterClass, "USB\\VID_1D6F&PID_0A02\\SIM0001"),
         kPrinterClassW},
        {"a key without a brace at all", InterfaceKey(other, "##?#USB#plain", "USB\\VID_1D6F&PID_0A01\\X"), L""},
        {"DeviceInstance filling the read", PrinterKey(kPrinterClass, fits), kPrinterClassW},
        {"DeviceInstance too long for the read", PrinterKey(kPrinterClass, tooLong), L""},
        {"the first class with a supported device wins",
         InterfaceKey(third, "##?#USB#VID_0000&PID_0000#Z#{" + third + "}", "USB\\VID_0000&PID_0000\\Z") +
             InterfaceKey(other, "##?#USB#VID_1D6F&PID_0A03#Y#{" + other + "}", "USB\\VID_1D6F&PID_0A03\\Y") +
             PrinterKey(kPrinterClass, "USB\\VID_1D6F&PID_0A02\\SIM0001"),
         std::wstring(other.begin(), other.end())},
        {"no DeviceClasses key", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvex]\n", L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindClass(regtest::FromReg(row.reg)), row.expected);
    }

    // A DeviceInstance that is not a string is not read as one.
    const auto dword = regtest::FromReg("[" + std::string(kClassesKey) + "\\{" + kPrinterClass +
                                        "}\\##?#USB#X#{" + kPrinterClass + "}]\n\"DeviceInstance\"=dword:00000001\n");
    // With a dword DeviceInstance, no class is found even though the key name has the right form.
    EXPECT_EQ(FindClass(dword), L"");
}

// A registry with the printer's keys and a scripted device behind the
// class, both in force for the test.
class UsbPortDevice : public ::testing::Test {
protected:
    // Members are built in declaration order: each object comes before the scope that installs it,
    // and the scopes are destroyed first, so neither scope outlives what it points to.
    UsbPortDevice()
        : m_registry(regtest::FromReg(PrinterKey(kPrinterClass, "USB\\VID_1D6F&PID_0A02\\SIM0001"))),
          m_registryScope(m_registry), m_device(Script()), m_deviceScope(m_device)
    {
    }

    // Only one interface is present under the printer class; tests change it later through
    // Device(), which returns the script held by m_device.
    static testsupport::DeviceScript Script()
    {
        testsupport::DeviceScript script;
        script.interfaces[kPrinterClassW] = {kPrinterPath};
        return script;
    }

    testsupport::DeviceJournal& Journal() { return m_device.Journal(); }
    testsupport::DeviceScript& Device() { return m_device.Script(); }

    // Adding i/251 shifts the sequence i*7 every 251 bytes, so its low byte does not simply repeat
    // every 256; a misplaced or repeated piece then shows up in the journal's bytes.
    static Bytes Pattern(std::size_t size)
    {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        return bytes;
    }

    platform::Registry m_registry;
    platform::machine::ScopedRegistry m_registryScope;
    testsupport::ScriptedDevice m_device;
    platform::machine::ScopedDeviceBackend m_deviceScope;
    // m_port is declared last, so it is constructed while both scopes are already in force.
    CQR500USBPort m_port;
};

TEST_F(UsbPortDevice, OpensThePresentInterfaceForReadAndWriteSharingBoth)
{
    ASSERT_TRUE(m_port.OpenDevice());
    ASSERT_EQ(Journal().opens.size(), 1u);
    EXPECT_EQ(Journal().opens[0].path, kPrinterPath);
    namespace wire = platform::devices::wire;
    EXPECT_EQ(Journal().opens[0].access, wire::kGenericRead | wire::kGenericWrite);
    EXPECT_EQ(Journal().opens[0].share, wire::kFileShareRead | wire::kFileShareWrite);
    // Opening again closes the handle it held first.
    ASSERT_TRUE(m_port.OpenDevice());
    // The second OpenDevice closed the handle from the first call, so one close is recorded before
    // any explicit close.
    EXPECT_EQ(Journal().closes, 1u);
}

// The registry still names the printer's class, so only the lookup of present interfaces fails.
// QueryStatus then leaves `text` untouched, and no open is attempted.
TEST_F(UsbPortDevice, AbsentDeviceFailsUnlessAnotherDeviceExposesTheClass)
{
    // Keys of the printer remain, but nothing of the class is present.
    Device().interfaces.clear();
    std::wstring text = L"kept";
    EXPECT_FALSE(m_port.QueryStatus(text));
    EXPECT_EQ(text, L"kept");
    EXPECT_FALSE(m_port.EnterUpdateMode());
    EXPECT_TRUE(Journal().opens.empty());

    // Another device of the class is present: the hardware ID only chose
    // the class, so that one is opened.
    const std::wstring other = L"\\\\?\\USB#VID_04B8&PID_0001#Z#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    Device().interfaces[kPrinterClassW] = {other};
    ASSERT_TRUE(m_port.OpenDevice());
    EXPECT_EQ(Journal().opens.back().path, other);
}

TEST_F(UsbPortDevice, SkipsInterfacesWhosePathDoesNotFitOrThatDoNotOpen)
{
    // 509 UTF-16 units and the terminator fill the 1024-byte detail buffer
    // after its 4-byte header; 510 do not.
    const std::wstring tooLong = L"\\\\?\\" + std::wstring(506, L'x');
    const std::wstring refusing = L"\\\\?\\USB#REFUSING";
    const std::wstring fits = L"\\\\?\\" + std::wstring(505, L'y');
    // 510 units plus the terminator take 1022 bytes, and with the 4-byte header 1026 is more than
    // 1024; 509 units make exactly 1024. Only `fits` ends up open, and kPrinterPath after it is
    // never tried.
    ASSERT_EQ(tooLong.size(), 510u);
    ASSERT_EQ(fits.size(), 509u);
    Device().interfaces[kPrinterClassW] = {tooLong, refusing, fits, kPrinterPath};
    Device().refusing = {refusing};
    ASSERT_TRUE(m_port.OpenDevice());
    ASSERT_EQ(Journal().opens.size(), 1u);
    EXPECT_EQ(Journal().opens[0].path, fits);
}

// A chunk of 0, or one above 4096, gives pieces of 4096, so 10000 is sent as 4096 + 4096 + 1808. A
// smaller chunk such as 100 is used as given, and 0 bytes means no write at all.
TEST_F(UsbPortDevice, SendDataWritesPiecesOfAtMost4096)
{
    struct Row {
        DWORD length;
        DWORD chunk;
        std::vector<std::size_t> writes;
    };
    const Row rows[] = {
        {10000, 0, {4096, 4096, 1808}},
        {10000, 10000, {4096, 4096, 1808}},
        {250, 100, {100, 100, 50}},
        {4096, 4096, {4096}},
        {0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.length << " bytes, chunk " << row.chunk);
        // The journal is reset for each row, so the counts belong to one call; the same port is
        // reused and must be closed again by the end of every call.
        Journal() = {};
        const Bytes data = Pattern(row.length);
        EXPECT_TRUE(m_port.SendData(data.data(), row.length, row.chunk));
        EXPECT_EQ(Journal().writes, row.writes);
        EXPECT_EQ(Journal().bytes, data);
        // Opened and closed again, also for nothing to send.
        EXPECT_EQ(Journal().opens.size(), 1u);
        EXPECT_EQ(Journal().closes, 1u);
        EXPECT_FALSE(m_port.m_hDevice.IsOpen());
    }
}

// The device takes at most 1000 bytes per write, so the first 4096-byte piece is finished with
// 1000 four times and then 96. The remaining 904 bytes go in one write.
TEST_F(UsbPortDevice, ShortWritesAreCompletedWithinTheirPiece)
{
    Device().maxPerWrite = 1000;
    const Bytes data = Pattern(5000);
    EXPECT_TRUE(m_port.SendData(data.data(), 5000, 0));
    EXPECT_EQ(Journal().writes, (std::vector<std::size_t>{1000, 1000, 1000, 1000, 96, 904}));
    EXPECT_EQ(Journal().bytes, data);
}

TEST_F(UsbPortDevice, FailedOrEmptyWriteEndsTheTransferWithTheDeviceClosed)
{
    const Bytes data = Pattern(10000);
    // The first 4096 bytes are accepted and the next write fails. SendData returns false at once
    // and still closes the device.
    Device().failAfter = 4096;
    EXPECT_FALSE(m_port.SendData(data.data(), 10000, 0));
    EXPECT_EQ(Journal().writes, (std::vector<std::size_t>{4096}));
    EXPECT_EQ(Journal().failedWrites, 1u);
    EXPECT_EQ(Journal().closes, 1u);
    EXPECT_FALSE(m_port.m_hDevice.IsOpen());

    // Success with nothing taken would loop for ever; it fails at once.
    Journal() = {};
    Device().failAfter.reset();
    // After 100 bytes, a write reports success with 0 bytes taken; the journal shows that empty
    // write and no retry after it.
    Device().zeroAfter = 100;
    Device().maxPerWrite = 100;
    EXPECT_FALSE(m_port.SendData(data.data(), 10000, 0));
    EXPECT_EQ(Journal().writes, (std::vector<std::size_t>{100, 0}));
    EXPECT_EQ(Journal().closes, 1u);
}

// The device ID is fetched with a single I/O control, and `text` is overwritten with it.
TEST_F(UsbPortDevice, QueryStatusReadsTheDeviceIdOnce)
{
    std::wstring text = L"old";
    ASSERT_TRUE(m_port.QueryStatus(text));
    EXPECT_EQ(text, L"MFG:Corvex;MDL:KX-70;VER:1.10;STATUS:80000000;");
    EXPECT_EQ(Journal().ioControls, 1u);
    EXPECT_EQ(Journal().closes, 1u);

    // The text is the bytes returned, however long the buffer: a device
    // ID that fills the 1024 bytes is taken whole and not read past.
    Device().deviceId = std::string(1024, 'A');
    ASSERT_TRUE(m_port.QueryStatus(text));
    EXPECT_EQ(text, std::wstring(1024, L'A'));

    // With no device ID, the control fails, `text` is cleared rather than kept, and the handle is
    // closed.
    Device().deviceId.reset();
    EXPECT_FALSE(m_port.QueryStatus(text));
    EXPECT_EQ(text, L"");
    EXPECT_FALSE(m_port.m_hDevice.IsOpen());

    // An empty device ID also counts as failure.
    Device().deviceId = "";
    EXPECT_FALSE(m_port.QueryStatus(text));
}

// The bytes are access-code message A, then the pipe-monitor message, then the boot packet, in
// that order. The write sizes 510, 12 and 21 are the lengths of those three.
TEST_F(UsbPortDevice, EnterUpdateModeSendsTheThreeMessagesEachOnItsOwnHandle)
{
    ASSERT_TRUE(m_port.EnterUpdateMode());
    Bytes expected(accesscodes::MessageA(), accesscodes::MessageA() + accesscodes::kMessageLength);
    expected.insert(expected.end(), wire::kPipeMonitor.begin(), wire::kPipeMonitor.end());
    const wire::BootPacketBytes packet = wire::MakeBootPacket();
    expected.insert(expected.end(), packet.begin(), packet.end());
    EXPECT_EQ(Journal().bytes, expected);
    EXPECT_EQ(Journal().writes, (std::vector<std::size_t>{510, 12, 21}));
    // The device is searched and opened for the entry and again for each
    // message, and closed every time.
    EXPECT_EQ(Journal().opens.size(), 4u);
    EXPECT_EQ(Journal().closes, 4u);
}

TEST_F(UsbPortDevice, EnterUpdateModeStopsAfterTheFirstFailedMessage)
{
    // The very first write fails, so nothing is recorded and the remaining messages are never
    // sent.
    Device().failAfter = 0;
    EXPECT_FALSE(m_port.EnterUpdateMode());
    EXPECT_EQ(Journal().failedWrites, 1u);
    EXPECT_TRUE(Journal().bytes.empty());
}

TEST(UsbPortFactory, UsbTypeGivesAClosedPortWithAccessCodeA)
{
    // The factory returns a CPort; the checks below cast it to confirm it is the USB port.
    std::unique_ptr<CPort> created = CreatePortForInstall(PORT_TYPE_USB, 0xC0A80114u);
    ASSERT_NE(created, nullptr);
    auto* usb = dynamic_cast<CQR500USBPort*>(created.get());
    ASSERT_NE(usb, nullptr);
    EXPECT_FALSE(usb->m_hDevice.IsOpen());
    // This compares pointers: the port hands out message A itself.
    EXPECT_EQ(created->GetAccessCode(), accesscodes::MessageA());
    EXPECT_EQ(created->StatusFormat(), STATUS_FORMAT_WORD);
}

} // namespace
