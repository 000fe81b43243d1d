// The machine joins its parts: a host folder's devices list the interfaces
// its own registry names, its spooler takes the queues of that registry and
// sends their jobs through its devices; and the process's machine is chosen
// once, from the TALLOW_HOST of its first use.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/EndpointWire.h"
#include "platform/devices/Guid.h"
#include "platform/machine/Current.h"
#include "platform/machine/Machine.h"
#include "platform/text/Unicode.h"
#include "tests/devices/ScriptedEndpoint.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchFolder.h"

namespace {

using devtest::Answer;
using devtest::AnswerAll;
using devtest::Frame;
using devtest::ScriptedEndpoint;
namespace wire = platform::devices::wire;

const platform::devices::Guid kUsbPrintClass =
    *platform::devices::UuidFromString(L"28d78fad-5a12-11d1-ae5b-0000f803a8c2");
const std::wstring kDevicePath = L"\\\\?\\USB#VID_1D6F&PID_0A02#KX70S0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// A host folder with one printer: its registry lists the printer's USB
// interface and a queue on port USB001, and its endpoint table leads both
// the device path and the port to the printer's socket.
class HostFolderMachineTest : public testing::Test {
protected:
    HostFolderMachineTest()
    {
        m_host.Write("registry/10-printer.reg",
                     "Windows Registry Editor Version 5.00\n\n"
                     "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                     "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\"
                     "##?#USB#VID_1D6F&PID_0A02#KX70S0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}]\n\n"
                     "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Corvex KX-70]\n"
                     "\"Printer Driver\"=\"Corvex KX-70\"\n\"Port\"=\"USB001\"\n");
        m_host.Write("endpoints", platform::WideToUtf8(kDevicePath) +
                                      " = sockets/printer.sock\nUSB001 = sockets/printer.sock\n");
    }

    std::string Host() const { return m_host.Path().string(); }

    ScriptedEndpoint Printer() const
    {
        return ScriptedEndpoint(m_host.Path() / "sockets/printer.sock", AnswerAll([](const Frame& request) {
            return Answer(request, 0, static_cast<std::uint32_t>(request.payload.size()));
        }));
    }

private:
    testsupport::ScratchFolder m_host{"machine"};
};

TEST_F(HostFolderMachineTest, ItsDevicesAndSpoolerServeFromItsOwnRegistry)
{
    ScriptedEndpoint printer = Printer();
    const auto machine = platform::machine::MakeMachine(Host());

    EXPECT_TRUE(machine->RegistryView().OpenKey(platform::RegRoot::LocalMachine,
                                                L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Corvex KX-70"));
    EXPECT_EQ(machine->Devices().PresentInterfaces(kUsbPrintClass), std::vector<std::wstring>{kDevicePath});

    const std::vector<platform::spooler::PrinterInfo2> queues = machine->Spooler().LocalPrinters();
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(queues[0].printerName, L"Corvex KX-70");
    EXPECT_EQ(queues[0].portName, L"USB001");
    auto job = machine->Spooler().StartJob(queues[0], L"firmware", L"RAW");
    ASSERT_TRUE(job) << job.Error().message;
    const std::vector<std::uint8_t> bytes = {'P', 'U', 'F'};
    ASSERT_TRUE((*job)->Write(bytes));
    ASSERT_TRUE((*job)->End());

    // The listing's presence check, then the job on the port's endpoint.
    const auto seen = printer.WaitForConnections(2);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_FALSE(seen[1].empty());
    EXPECT_EQ(seen[1][0], (Frame{wire::Op::Open, wire::kGenericWrite, 0, {'U', 'S', 'B', '0', '0', '1'}}));
}

TEST_F(HostFolderMachineTest, TheProcessChoosesOnceFromTheTallowHostOfItsFirstUse)
{
    // No other test of this program makes the process's machine.
    platform::machine::Machine* chosen = nullptr;
    {
        testsupport::ScopedEnv host("TALLOW_HOST", Host());
        chosen = &platform::machine::ProcessMachine();
    }
    testsupport::ScopedEnv noHost("TALLOW_HOST", "");
    EXPECT_EQ(&platform::machine::ProcessMachine(), chosen);
    EXPECT_EQ(platform::machine::CurrentSpooler().LocalPrinters().size(), 1u) << "still the host folder's queues";
    EXPECT_TRUE(platform::machine::OpenRegistryKey(platform::RegRoot::LocalMachine,
                                                   L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers"));
}

} // namespace
