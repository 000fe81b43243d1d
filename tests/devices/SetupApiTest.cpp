// Finding and opening device interfaces as the USB port does: the registry's
// device classes, the host folder's endpoint table and the devices behind it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/DeviceFile.h"
#include "platform/devices/HostFolderDevices.h"
#include "platform/devices/SetupApi.h"
#include "platform/machine/Current.h"
#include "platform/machine/InterfaceKeys.h"
#include "platform/registry/HostRegistry.h"
#include "platform/text/Unicode.h"
#include "tests/devices/ScriptedEndpoint.h"
#include "tests/registry/RegTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

using devtest::Answer;
using devtest::AnswerAll;
using devtest::Bytes;
using devtest::Frame;
using devtest::kQueryDeviceId;
using devtest::kReadWrite;
using devtest::kShareBoth;
using devtest::ScriptedEndpoint;
using platform::devices::DetailError;
using platform::devices::DeviceFile;
using platform::devices::DeviceInfoSet;
using platform::devices::Guid;
using platform::devices::HostFolderDevices;
namespace wire = platform::devices::wire;

const Guid kUsbPrintClass = *platform::devices::UuidFromString(L"28d78fad-5a12-11d1-ae5b-0000f803a8c2");

std::wstring DevicePath(std::wstring_view instance)
{
    return L"\\\\?\\USB#VID_1D6F&PID_0A02#" + std::wstring(instance) + L"#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
}

// One interface key of the USB printing class, named the way Windows names
// it after the device path; the class key's GUID is in upper case, as the
// registry may well spell it.
std::string InterfaceKey(const std::string& keyName)
{
    return "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
           "{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}\\" +
           keyName + "]\n\"DeviceInstance\"=\"USB\\\\VID_1D6F&PID_0A02\\\\SIM\"\n";
}

std::string UsbKey(const std::string& instance)
{
    return InterfaceKey("##?#USB#VID_1D6F&PID_0A02#" + instance + "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
}

// A host folder with interfaces in every state, in this registry order:
// ONE listed and served, GONE listed with nothing listening, UNLISTED not in
// the table, a key that names no device path, and TWO listed (in other
// letter case) and served.
class HostFolderDevicesTest : public testing::Test {
protected:
    HostFolderDevicesTest()
        : m_registry(regtest::FromReg(UsbKey("ONE") + UsbKey("GONE") + UsbKey("UNLISTED") +
                                      InterfaceKey("Properties") + UsbKey("TWO")))
    {
        m_host.Write("endpoints", platform::WideToUtf8(DevicePath(L"ONE")) + " = sockets/one.sock\n" +
                                      platform::WideToUtf8(DevicePath(L"GONE")) + " = sockets/gone.sock\n" +
                                      "\\\\?\\usb#vid_1d6f&pid_0a02#two#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}"
                                      " = sockets/two.sock\n");
        devtest::LeaveDeadSocket(m_host.Path() / "sockets/gone.sock");
        auto load = platform::devices::LoadEndpointTable(m_host.Path());
        EXPECT_TRUE(load.diagnostics.empty());
        m_devices.emplace(std::move(load.table), [this](const platform::devices::Guid& interfaceClass) {
            return platform::machine::ListedInterfaces(m_registry, interfaceClass);
        });
    }

    // A device that answers the device-ID request and takes every write whole.
    static devtest::EndpointScript Printer(std::string id)
    {
        return AnswerAll([id](const Frame& request) {
            if (request.op == wire::Op::IoControl && request.arg0 == kQueryDeviceId)
                return Answer(request, 0, 0, Bytes(id.begin(), id.end()));
            return Answer(request, 0, static_cast<std::uint32_t>(request.payload.size()));
        });
    }

    testsupport::ScratchFolder m_host{"devices"};
    platform::Registry m_registry;
    platform::machine::ScopedRegistry m_scopedRegistry{m_registry};
    std::optional<HostFolderDevices> m_devices;
};

TEST_F(HostFolderDevicesTest, AnInterfaceIsPresentWhenListedAndItsDeviceAccepts)
{
    ScriptedEndpoint one(m_host.Path() / "sockets/one.sock", Printer("MDL:ONE;"));
    ScriptedEndpoint two(m_host.Path() / "sockets/two.sock", Printer("MDL:TWO;"));

    EXPECT_EQ(m_devices->PresentInterfaces(kUsbPrintClass), (std::vector<std::wstring>{DevicePath(L"ONE"), DevicePath(L"TWO")}));
    const Guid otherClass = *platform::devices::UuidFromString(L"a5dcbf10-6530-11d2-901f-00c04fb951ed");
    EXPECT_TRUE(m_devices->PresentInterfaces(otherClass).empty());

    // The presence check connects and leaves without a request.
    EXPECT_EQ(one.WaitForConnections(1), std::vector<std::vector<Frame>>(1));
}

TEST_F(HostFolderDevicesTest, TheSetupApiAndDeviceFilesFindAndOpenThePresentDevices)
{
    platform::machine::ScopedDeviceBackend backend(*m_devices);
    ScriptedEndpoint one(m_host.Path() / "sockets/one.sock", Printer("MDL:ONE;"));
    auto two = std::make_unique<ScriptedEndpoint>(m_host.Path() / "sockets/two.sock", Printer("MDL:TWO;"));

    const DeviceInfoSet set = DeviceInfoSet::GetClassDevs(platform::machine::CurrentDevices(), kUsbPrintClass);
    std::vector<std::wstring> paths;
    for (std::size_t i = 0; auto data = set.EnumDeviceInterfaces(i); ++i)
        paths.push_back(set.GetDeviceInterfaceDetail(*data, 1024).Value());
    ASSERT_EQ(paths, (std::vector<std::wstring>{DevicePath(L"ONE"), DevicePath(L"TWO")}));

    {
        auto file = DeviceFile::Open(platform::machine::CurrentDevices(), paths[0], kReadWrite, kShareBoth);
        ASSERT_TRUE(file) << file.Error().Message();
        std::vector<std::uint8_t> id(1024, 0);
        auto returned = file->IoControl(kQueryDeviceId, {}, id);
        ASSERT_TRUE(returned) << returned.Error().Message();
        EXPECT_EQ(std::string(id.begin(), id.begin() + *returned), "MDL:ONE;");
        // Going out of scope closes the file.
    }
    const auto seen = one.WaitForConnections(2); // the presence check, then the file
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(seen[1].size(), 3u);
    EXPECT_EQ(seen[1][0].op, wire::Op::Open);
    EXPECT_EQ(seen[1][0].arg0, kReadWrite);
    EXPECT_EQ(seen[1][0].arg1, kShareBoth);
    EXPECT_EQ(seen[1][2].op, wire::Op::Close);

    // A device that goes after the set was taken stays in it; opening it
    // fails, as do the devices that were never there. The errors name the
    // call and the device path.
    two.reset();
    struct Row {
        std::wstring path;
        int error;
    };
    const Row rows[] = {
        {paths[1], ENOENT},
        {DevicePath(L"GONE"), ECONNREFUSED},
        {DevicePath(L"UNLISTED"), ENOENT},
    };
    for (const Row& row : rows) {
        auto file = DeviceFile::Open(platform::machine::CurrentDevices(), row.path, kReadWrite, kShareBoth);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.Error(), platform::SystemError("CreateFile", row.error).WithContext(platform::WideToUtf8(row.path)))
            << file.Error().Message();
    }
}

// A backing with fixed device paths, for the detail buffer's arithmetic.
class FixedPaths : public platform::devices::DeviceBackend {
public:
    explicit FixedPaths(std::vector<std::wstring> paths) : m_paths(std::move(paths)) {}
    std::vector<std::wstring> PresentInterfaces(const Guid&) override { return m_paths; }
    platform::SystemResult<std::unique_ptr<platform::devices::DeviceChannel>> Open(std::wstring_view, DWORD,
                                                                                   DWORD) override
    {
        return platform::SystemError("CreateFile", ENOENT);
    }

private:
    std::vector<std::wstring> m_paths;
};

TEST(SetupApi, TheDetailNeedsRoomForTheUtf16PathAndItsTerminator)
{
    // 4 bytes of header, two per UTF-16 unit, two for the terminator: a
    // 1024-byte buffer takes 509 units. U+1F5A8 takes two units.
    struct Row {
        const char* name;
        std::wstring path;
        bool fits;
    };
    const Row rows[] = {
        {"509 units", std::wstring(509, L'p'), true},
        {"510 units", std::wstring(510, L'p'), false},
        {"507 units and a pair", std::wstring(507, L'p') + L"\U0001F5A8", true},
        {"508 units and a pair", std::wstring(508, L'p') + L"\U0001F5A8", false},
    };
    std::vector<std::wstring> paths;
    for (const Row& row : rows)
        paths.push_back(row.path);
    FixedPaths backend(paths);
    platform::machine::ScopedDeviceBackend scoped(backend);

    const DeviceInfoSet set = DeviceInfoSet::GetClassDevs(platform::machine::CurrentDevices(), kUsbPrintClass);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        auto data = set.EnumDeviceInterfaces(i);
        ASSERT_TRUE(data);
        auto detail = set.GetDeviceInterfaceDetail(*data, 1024);
        ASSERT_EQ(detail.HasValue(), rows[i].fits);
        if (rows[i].fits) {
            EXPECT_EQ(*detail, rows[i].path);
        } else {
            EXPECT_EQ(detail.Error(), DetailError::InsufficientBuffer);
        }
    }
    EXPECT_FALSE(set.EnumDeviceInterfaces(std::size(rows)));

    // Data that does not come from this set names nothing in it.
    const DeviceInfoSet other = DeviceInfoSet::GetClassDevs(platform::machine::CurrentDevices(), Guid{});
    EXPECT_EQ(set.GetDeviceInterfaceDetail(*other.EnumDeviceInterfaces(0), 4096).Error(), DetailError::NoSuchInterface);
    EXPECT_EQ(set.GetDeviceInterfaceDetail({kUsbPrintClass, std::size(rows)}, 4096).Error(), DetailError::NoSuchInterface);
}

// Opens a device through the process-wide backing, which is made at its
// first use from the folder TALLOW_HOST names then, and kept. It runs in a
// process of its own, so that it makes that backing whatever ran before.
int OpenThroughTheProcessBacking()
{
    testsupport::ScratchFolder host("devices");
    host.Write("endpoints", "USB001 = sockets/spool.sock\nno equals sign\n");
    ScriptedEndpoint spool(host.Path() / "sockets/spool.sock", AnswerAll([](const Frame& request) {
        return Answer(request, 0, static_cast<std::uint32_t>(request.payload.size()));
    }));
    ::setenv("TALLOW_HOST", host.Path().c_str(), 1);
    auto file = DeviceFile::Open(platform::machine::CurrentDevices(), L"usb001", wire::kGenericWrite, 0);
    if (!file) {
        std::fprintf(stderr, "%s\n", file.Error().Message().c_str());
        return 1;
    }
    auto written = file->Write(Bytes{1, 2, 3});
    if (!written || *written != 3)
        return 2;
    return file->Close() ? 0 : 3;
}

TEST(DeviceBackend, TheProcessReadsTheEndpointsThatTallowHostNames)
{
    // "threadsafe" runs the statement in a new run of this executable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The relative socket path leads into the host folder, and the line that
    // cannot be taken is reported once, with the file and line.
    EXPECT_EXIT(std::exit(OpenThroughTheProcessBacking()), testing::ExitedWithCode(0),
                "^tallow: endpoints: [^\n]*/endpoints:2: expected 'device name = socket path'\n$");
}

} // namespace
