// The library's real seams: the printer list over the platform spooler, a
// file sent to a queue as a raw job, and the machine-wide lock between two
// processes (the test's own executable again as the other one).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "controller/ControllerDevice.h"
#include "controller/SystemSeams.h"
#include "controller/UsbPrinterChannel.h"
#include "platform/devices/EndpointCodec.h"
#include "platform/devices/HostFolderDevices.h"
#include "platform/machine/Current.h"
#include "platform/machine/HostFolderSpooler.h"
#include "platform/machine/InterfaceKeys.h"
#include "tests/controller/InProcessSeams.h"
#include "tests/devices/ScriptedEndpoint.h"
#include "tests/registry/RegTestSupport.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SelfChild.h"

namespace {

using devtest::Answer;
using devtest::AnswerAll;
using devtest::Bytes;
using devtest::Frame;
using devtest::ScriptedEndpoint;
namespace devwire = platform::devices::wire;

// Three queues, listed in the order the spooler is expected to return them. Two drivers differ
// from "Corvex KX-70" only in letter case. The fixture gives only USB001 an endpoint socket, so
// the USB002 and USB003 ports lead nowhere.
constexpr std::string_view kQueues = R"([HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Front Office]
"Printer Driver"="Other Driver"
"Port"="USB002"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\KX Upstairs]
"Printer Driver"="corvex kx-70"
"Port"="USB001"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\KX Downstairs]
"Printer Driver"="Corvex KX-70"
"Port"="USB003"
)";

// The constructor installs a registry, folder-backed devices and a spooler over them as
// process-wide backends. Each Scoped member is declared after the object it installs, so it is
// destroyed first and the backend is withdrawn before its object goes.
class SpoolerSeamTest : public ::testing::Test {
protected:
    SpoolerSeamTest()
        : m_registry(regtest::FromReg(kQueues)),
          m_devices(platform::devices::EndpointTable({{L"USB001", m_folder.Path() / "usb001.sock"}}),
                    [this](const platform::devices::Guid& interfaceClass) {
                        return platform::machine::ListedInterfaces(m_registry, interfaceClass);
                    })
    {
    }

    // A device on USB001 that takes at most `most` bytes of each write.
    ScriptedEndpoint Port(std::uint32_t most)
    {
        // Listens on the socket path the table maps USB001 to. Each Write reports min(payload
        // size, most) taken: with most 1000, a 2500-byte write reports 1000. All other requests
        // are answered with 0 alone.
        return ScriptedEndpoint(m_folder.Path() / "usb001.sock", AnswerAll([most](const Frame& request) {
            if (request.op == devwire::Op::Write)
                return Answer(request, 0,
                              std::min<std::uint32_t>(static_cast<std::uint32_t>(request.payload.size()), most));
            return Answer(request, 0);
        }));
    }

    std::wstring File(const Bytes& bytes)
    {
        const std::filesystem::path path = m_folder.Path() / "job.bin";
        // The stream is a temporary, so it is closed at the end of the statement and the file is
        // complete before the path is returned. Each call overwrites job.bin.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.wstring();
    }

    testsupport::ScratchFolder m_folder{"ctlseams"};
    platform::Registry m_registry;
    platform::machine::ScopedRegistry m_scopedRegistry{m_registry};
    platform::devices::HostFolderDevices m_devices;
    platform::machine::ScopedDeviceBackend m_scopedDevices{m_devices};
    platform::machine::HostFolderSpooler m_spooler{m_registry, m_devices};
    platform::machine::ScopedSpoolerBackend m_scopedSpooler{m_spooler};
    controller::SpoolerPrinterList printers;
    controller::InProcessLocks locks;
};

TEST_F(SpoolerSeamTest, PrintersComeFromTheSpoolerInItsOrder)
{
    const std::vector<controller::LocalPrinter> expected = {
        {L"Front Office", L"Other Driver", L"USB002"},
        {L"KX Upstairs", L"corvex kx-70", L"USB001"},
        {L"KX Downstairs", L"Corvex KX-70", L"USB003"},
    };
    // The list keeps the registry's order rather than sorting it. GetPrinter matches names
    // regardless of case and gives nullopt when nothing matches.
    EXPECT_EQ(printers.EnumLocalPrinters(), expected);
    EXPECT_EQ(printers.GetPrinter(L"kx downstairs"), expected[2]);
    EXPECT_EQ(printers.GetPrinter(L"Nowhere"), std::nullopt);

    CControllerDevice device(L"Corvex KX-70", printers, locks);
    // Front Office's driver differs from the model, so only the two KX queues count, whatever the
    // case of their driver names.
    ASSERT_EQ(device.CountPrinters(), 2);
    EXPECT_STREQ(device.PrinterName(0), L"KX Upstairs");
    EXPECT_STREQ(device.PrinterName(1), L"KX Downstairs");

    // No queues at all is a list of none, not a spooler that cannot list.
    platform::Registry empty = regtest::FromReg("");
    platform::machine::HostFolderSpooler noQueues(empty, m_devices);
    // This scope replaces the fixture's spooler for the rest of the test. The device built earlier
    // then counts 0, so it asks the spooler each time it counts.
    platform::machine::ScopedSpoolerBackend scoped(noQueues);
    EXPECT_EQ(device.CountPrinters(), 0);
}

TEST_F(SpoolerSeamTest, AFileGoesToTheQueueWholeAsOneRawJob)
{
    struct Row {
        const char* what;
        std::size_t size;
        std::uint32_t most; // bytes the device takes of each write
        const wchar_t* name;
        const char* expectedName;
    };
    const Row rows[] = {
        {"no name: the default", 100000, UINT32_MAX, nullptr, "RemoteController"},
        {"partial writes go on", 70000, 1000, L"firmware", "firmware"},
        {"an empty file is an empty job", 0, UINT32_MAX, L"empty", "empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes bytes(row.size);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
        ScriptedEndpoint port = Port(row.most);
        CUsbPrinterChannel channel(printers, locks);
        channel.SetName(L"kx upstairs");
        ASSERT_TRUE(channel.SendFileToSpooler(File(bytes), row.name));

        // One connection means the whole file went as a single job. Its second frame is decoded as
        // the job start.
        const auto seen = port.WaitForConnections(1);
        ASSERT_EQ(seen.size(), 1u);
        auto start = platform::devices::DecodeStartJob(seen[0].at(1));
        ASSERT_TRUE(start) << start.Error();
        EXPECT_EQ(*start, (platform::devices::JobStart{row.expectedName, "RAW"}));
        Bytes written;
        std::size_t largest = 0;
        for (const Frame& request : seen[0]) {
            if (request.op != devwire::Op::Write)
                continue;
            largest = std::max(largest, request.payload.size());
            // Only the first min(most, payload) bytes of each write count as taken, matching what
            // the endpoint reported. The channel must resend the rest.
            written.insert(written.end(), request.payload.begin(),
                           request.payload.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min<std::size_t>(row.most, request.payload.size())));
        }
        EXPECT_EQ(written, bytes);
        EXPECT_LE(largest, CUsbPrinterChannel::kSpoolPieceBytes);
        // The connection ends with Close and carries an EndJob somewhere, even for the empty job.
        EXPECT_EQ(seen[0].back().op, devwire::Op::Close);
        EXPECT_NE(std::find_if(seen[0].begin(), seen[0].end(),
                               [](const Frame& request) { return request.op == devwire::Op::EndJob; }),
                  seen[0].end());
    }
}

TEST_F(SpoolerSeamTest, AJobThatCannotBeSentFails)
{
    CUsbPrinterChannel channel(printers, locks);
    channel.SetName(L"KX Upstairs");
    {
        // Each endpoint lives in its own block, so the first is gone before the second binds the
        // same socket path.
        ScriptedEndpoint port = Port(0); // takes nothing
        // A device that takes nothing makes the send fail rather than retry without end.
        EXPECT_FALSE(channel.SendFileToSpooler(File(Bytes(10, 1)), nullptr));
    }
    {
        ScriptedEndpoint port = Port(UINT32_MAX);
        EXPECT_FALSE(channel.SendFileToSpooler((m_folder.Path() / "missing.bin").wstring(), nullptr));
        channel.SetName(L"KX Downstairs"); // its port leads nowhere
        EXPECT_FALSE(channel.SendFileToSpooler(File(Bytes(10, 1)), nullptr));
    }
}

// ---- The machine-wide lock between processes ----

std::wstring LockName()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Per-user, in the test's own runtime folder: tests side by side never meet.
    return L"RemoteController " + std::filesystem::path(runtime ? runtime : "none").filename().wstring();
}

class MachineLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In the child role, SetUp takes the lock, reports 'H' (held) or 'X', waits, then ends
        // through std::_Exit. _Exit runs no destructors, so the lock stays held until the parent
        // kills the child, and the child never runs the test body.
        if (auto role = testsupport::ChildRole()) {
            // Takes the lock and keeps it until killed.
            controller::MachineLocks locks;
            auto lock = locks.Create(LockName());
            const bool held = lock && lock->Lock(std::chrono::milliseconds{10000}) == controller::LockWait::Acquired;
            testsupport::Report(held ? 'H' : 'X');
            testsupport::WaitForParent();
            std::_Exit(0);
        }
        // Only the parent gets here and makes the scoped runtime folder.
        m_runtime.emplace();
    }

    std::optional<testsupport::ScopedRuntimeDir> m_runtime;
};

TEST_F(MachineLockTest, AHolderThatDiedHandsTheLockOnAndItCanBeGivenBack)
{
    controller::MachineLocks locks;
    auto lock = locks.Create(LockName());
    ASSERT_TRUE(lock);
    {
        testsupport::SelfChild holder("hold");
        // Waiting for 'H' makes sure the child holds the lock before the zero-wait probe.
        ASSERT_EQ(holder.NextReport(), 'H');
        EXPECT_EQ(lock->Lock(std::chrono::milliseconds{0}), controller::LockWait::TimedOut);
        holder.Kill();
    }
    // The holder died while holding the lock, so the wait reports Abandoned but gives the lock to
    // this process.
    EXPECT_EQ(lock->Lock(std::chrono::milliseconds{10000}), controller::LockWait::Abandoned);
    // Re-entrant for its holder, as the channel's count relies on.
    EXPECT_EQ(lock->Lock(std::chrono::milliseconds{0}), controller::LockWait::Acquired);
    // Two Locks need two Unlocks. A new child then reports 'H' only if no depth was left behind.
    lock->Unlock();
    lock->Unlock();
    testsupport::SelfChild next("hold");
    EXPECT_EQ(next.NextReport(), 'H') << "the lock stayed with this process";
}

} // namespace
