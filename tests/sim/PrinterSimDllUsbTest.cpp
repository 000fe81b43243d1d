// printer-sim as the controller library's printer (DLL_USB): started as the
// test's child, its host folder read back through the registry loader and
// the endpoint table, and driven by the library's own CControllerDevice over
// the device endpoint's socket, on the manual clock except where the
// printer's own delay is what is tested. The image goes to the spooler
// port's endpoint as plain writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controller/ControllerDevice.h"
#include "controller/ControllerWire.h"
#include "controller/SimulatorBlock.h"
#include "platform/devices/DeviceBackend.h"
#include "platform/devices/EndpointTable.h"
#include "platform/devices/HostFolderDevices.h"
#include "platform/machine/Current.h"
#include "platform/machine/HostFolderSpooler.h"
#include "platform/machine/InterfaceKeys.h"
#include "platform/registry/HostRegistry.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerBackend.h"
#include "platform/sync/Event.h"
#include "platform/sync/FileMapping.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "tests/controller/InProcessSeams.h"
#include "tests/sim/EndpointClient.h"
#include "tests/sim/TestImages.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/ScopedRuntimeDir.h"

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::EndpointClient;
using testsupport::PrinterSimProcess;
using testsupport::RecordLine;
using testsupport::RunPrinterSim;
using testsupport::UsbPrinter;
namespace cw = controller::wire;

// Queues whose driver has this name are the printers CControllerDevice is given. Both simulated
// queues carry it.
const std::wstring kDriver = L"Corvex KX-70";
const std::string kClass = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
// The device paths the library's walk must reach from each queue's port. They differ only in the
// serial part before the class.
const std::string kDevicePath = "\\\\?\\USB#VID_1D6F&PID_0A02#SIM0001#" + kClass;
const std::string kSecondPath = "\\\\?\\USB#VID_1D6F&PID_0A02#2NDSIM0001#" + kClass;
// The bit of status word 0 that the tests poll to see update mode reported.
constexpr std::uint32_t kModeReady = cw::kStatus0ModeReady;

// The spooler's local printers as its registry keys hold them, in key order.
std::vector<controller::LocalPrinter> QueuesOf(const platform::Registry& registry)
{
    // A missing Printers key gives an empty list rather than an error.
    std::vector<controller::LocalPrinter> queues;
    auto printers = registry.OpenKey(platform::RegRoot::LocalMachine,
                                     L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers");
    if (!printers)
        return queues;
    for (const std::wstring& name : printers->SubKeyNames()) {
        auto key = printers->OpenSubKey(name);
        auto driver = key->QueryString(L"Printer Driver", 512);
        auto port = key->QueryString(L"Port", 512);
        // A missing Driver or Port value becomes an empty string. The queue still stays in the
        // list, in SubKeyNames order.
        queues.push_back({name, driver ? *driver : L"", port ? *port : L""});
    }
    return queues;
}

// The simulated printer and a machine that reaches it as the library's host
// would: the simulator's registry and endpoint table in force, the queues
// read from that registry, and a user's object folder of its own for the
// simulator link's names.
class DllUsbMachine {
    // m_runtime is declared before sim, so the runtime folder exists before the simulator starts
    // and is removed only after every other member is gone.
    testsupport::ScopedRuntimeDir m_runtime;

public:
    // Members initialise in declaration order. sim starts first, then the registry is loaded from
    // its host folder and installed, the endpoint table is loaded, and the queues are read from
    // that registry last. Destruction runs in reverse, so the device and the installed backends go
    // before the simulator stops.
    explicit DllUsbMachine(const std::vector<std::string>& options)
        : sim(UsbPrinter{std::nullopt, "DLL_USB"}, options),
          m_registry(platform::LoadHostRegistry(sim.HostFolder().string())),
          m_scopedRegistry(m_registry.registry),
          m_devices(platform::devices::LoadEndpointTable(sim.HostFolder()).table,
                    [this](const platform::devices::Guid& interfaceClass) {
                        // The device backend lists a class's interfaces from the registry the
                        // simulator wrote. m_registry is declared earlier, so it outlives
                        // m_devices and this captured this.
                        return platform::machine::ListedInterfaces(m_registry.registry, interfaceClass);
                    }),
          m_scopedDevices(m_devices),
          printers(QueuesOf(m_registry.registry))
    {
        // Every diagnostic from loading the registry fails the test, but construction goes on, so
        // later checks still report.
        for (const auto& diagnostic : m_registry.diagnostics)
            ADD_FAILURE() << diagnostic.Text();
    }

    const platform::Registry& Registry() const { return m_registry.registry; }

    // The lines of `event` written so far, once the simulator has written
    // the last line of the exchange just made.
    std::vector<RecordLine> Lines(const std::string& event) const { return sim.Events(event); }

    // sim is public and declared before the private members because their initialisers read
    // sim.HostFolder().
    PrinterSimProcess sim;

private:
    platform::RegistryLoad m_registry;
    platform::machine::ScopedRegistry m_scopedRegistry;
    platform::devices::HostFolderDevices m_devices;
    platform::machine::ScopedDeviceBackend m_scopedDevices;
    // These default initialisers also run in declaration order, after m_devices exists. The
    // spooler backend is therefore installed last and removed first.
    platform::machine::HostFolderSpooler m_spooler{m_registry.registry, m_devices};
    platform::machine::ScopedSpoolerBackend m_scopedSpooler{m_spooler};

public:
    // The queues as read when the machine was built. device is declared after printers and locks,
    // which it is given, so both exist before it and are destroyed after it.
    controller::FixedPrinterList printers;
    controller::InProcessLocks locks;
    CControllerDevice device{kDriver, printers, locks};
};

std::string Narrow(const std::wstring& text)
{
    return platform::WideToUtf8(text);
}

// A raw job through the spooler to the printer's queue, as the installer's
// port sends the image: the job's frames reach the simulator's port.
// `endDocument` false closes the printer mid-job instead of ending it.
bool PrintJob(const Bytes& job, bool endDocument = true)
{
    namespace spooler = platform::spooler;
    // The queue is opened by its name, which is the same text as kDriver.
    auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Corvex KX-70");
    if (!printer)
        return false;
    if (!spooler::StartDocPrinter(*printer, 1, {L"Firmware", L"", L"RAW"}) || !spooler::StartPagePrinter(*printer))
        return false;
    // The job is written in 32768-byte pieces, and the last piece is whatever remains. For 100000
    // bytes that is three full pieces, 98304 bytes, then 1696.
    for (std::size_t at = 0; at < job.size(); at += 32768) {
        auto written = spooler::WritePrinter(*printer, std::span(job).subspan(at, std::min<std::size_t>(32768, job.size() - at)));
        if (!written)
            return false;
    }
    // Closing without EndPagePrinter and EndDocPrinter leaves the job unended. The simulator then
    // records a dll-job line that is not complete.
    if (!endDocument)
        return spooler::ClosePrinter(*printer).HasValue();
    // && stops at the first failure, so a failed EndPagePrinter also skips EndDocPrinter and
    // ClosePrinter.
    return spooler::EndPagePrinter(*printer) && spooler::EndDocPrinter(*printer) && spooler::ClosePrinter(*printer);
}

// --- the command line ------------------------------------------------------------

TEST(PrinterSimDllUsbCommandLine, RefusesOptionsThatDoNotFitThePortType)
{
    // Each row is a command line the simulator must refuse, with a part of the message it prints.
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {{"--port-type", "dll_usb"}, "--host-folder is required for --port-type DLL_USB"},
        {{"--port-type", "DLL_USB", "--host-folder", "h", "--address", "127.20.0.1"},
         "--address is for the network port types, not DLL_USB"},
        {{"--port-type", "DLL_USB", "--host-folder", "h", "--stale-device", "USB\\X"},
         "--stale-device is for --port-type USB"},
        {{"--port-type", "USB", "--host-folder", "h", "--big-endian"}, "--big-endian is for --port-type DLL_USB"},
        {{"--address", "127.20.0.1", "--port-type", "Ethernet1", "--serial", "X1"},
         "--serial is for --port-type USB or DLL_USB"},
        {{"--port-type", "DLL_USB", "--host-folder", "h", "--second-printer=maybe"}, "expected silent, refuses or"},
        {{"--port-type", "DLL_USB", "--host-folder", "h", "--second-printer="}, "needs a value after '='"},
        {{"--port-type", "DLL_USB", "--host-folder", "h", "--mode-delay", "60001"}, "from 0 to 60000"},
        {{"--port-type", "DLL_USB", "--host-folder", "h", "--handshake-result", "0"}, "from 1 to 65535"},
        {{"--port-type", "DLL_USB", "--host-folder", "h", "--status-word", "123456789"}, "up to 8 hexadecimal"},
    };
    // A refused command line exits with 2, and the row's message must appear somewhere on stderr.
    for (const Row& row : rows) {
        const testsupport::Finished run = RunPrinterSim(row.args);
        EXPECT_EQ(run.exitCode, 2) << row.message;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    }
}

// --- the host folder --------------------------------------------------------------

TEST(PrinterSimDllUsbHostFolder, EveryQueueWithTheDriverLeadsThroughTheWalkToItsEndpoint)
{
    // --second-printer adds a second queue with the same driver and its own port and device.
    DllUsbMachine machine({"--second-printer"});

    // The second queue comes first, in key order and by name.
    const std::vector<controller::LocalPrinter> expected = {{L"Back Office KX-70", kDriver, L"USB002"},
                                                            {L"Corvex KX-70", kDriver, L"USB001"}};
    // EnumLocalPrinters gives the queues in registry key order, which is by name.
    EXPECT_EQ(*machine.printers.EnumLocalPrinters(), expected);

    // The library's own walk, from each queue's port to its device path.
    CUsbPrinterChannel channel(machine.printers, machine.locks);
    std::wstring path;
    // ResolvePath goes from the queue's port to its device path through the registry the simulator
    // wrote.
    ASSERT_TRUE(channel.ResolvePath(L"Corvex KX-70", path));
    EXPECT_EQ(Narrow(path), kDevicePath);
    ASSERT_TRUE(channel.ResolvePath(L"Back Office KX-70", path));
    EXPECT_EQ(Narrow(path), kSecondPath);

    // The endpoint table leads both device paths and the port to sockets
    // that listen.
    const platform::devices::EndpointTableLoad table = platform::devices::LoadEndpointTable(machine.sim.HostFolder());
    EXPECT_TRUE(table.diagnostics.empty());
    // The spooler port is looked up by the name "usb001" as well as by both device paths. Each
    // must map to a socket that accepts a connection.
    for (const std::string& name : {kDevicePath, kSecondPath, std::string("usb001")}) {
        std::optional<std::filesystem::path> socket = table.table.Find(platform::Utf8ToWide(name));
        ASSERT_TRUE(socket) << name;
        EXPECT_TRUE(platform::devices::EndpointAccepts(*socket)) << name;
    }

    // The simulator's own record names the registry file and the queues in the order it wrote
    // them, which differs from the key order above.
    std::optional<RecordLine> written = machine.sim.WaitFor("host-folder");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->Get("registry"), "registry/dllusb-SIM0001.reg");
    EXPECT_EQ(written->List("queues"), (std::vector<std::string>{"Corvex KX-70", "Back Office KX-70"}));

    // The sockets go with the simulator; the keys stay, as Windows keeps them.
    EXPECT_EQ(machine.sim.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(machine.sim.HostFolder() / "sockets" / "USB001.sock"));
    EXPECT_FALSE(std::filesystem::exists(machine.sim.HostFolder() / "sockets" / "SIM0001.sock"));
    EXPECT_TRUE(std::filesystem::exists(machine.sim.HostFolder() / "registry" / "dllusb-SIM0001.reg"));
}

// --- the exchanges ----------------------------------------------------------------

TEST(PrinterSimDllUsb, AnswersTheLibraryInEitherByteOrder)
{
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        // ScopedClock installs the manual clock for this iteration only. It is declared before the
        // machine, so it outlives the device that reads it.
        platform::ManualClock clock;
        platform::ScopedClock scopedClock(clock);
        DllUsbMachine machine(big ? std::vector<std::string>{"--big-endian"} : std::vector<std::string>{});
        CControllerDevice& device = machine.device;

        // Open connects over the device endpoint and settles the byte order during the handshake
        // that the record line below shows.
        ASSERT_TRUE(device.Open());
        EXPECT_EQ(device.ByteSwap(), big);
        EXPECT_EQ(device.Channel().GetName(), L"Corvex KX-70");
        // Opened without sharing: no one else gets in while the library holds it.
        auto other = EndpointClient::Connect(machine.sim.HostFolder() / "sockets" / "SIM0001.sock");
        ASSERT_TRUE(other);
        // A second client opening the same device path gets EBUSY in arg0 while the library's
        // handle is open.
        auto refused = other->Open(kDevicePath);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->arg0, std::uint32_t{EBUSY});

        std::optional<RecordLine> handshake = machine.sim.WaitFor("dll-ioctl", [](const RecordLine& line) {
            return line.Has("name") && line.Get("name") == "handshake";
        });
        ASSERT_TRUE(handshake);
        // Both strings hold the same value, written in the printer's byte order.
        EXPECT_EQ(handshake->Get("bytes"), big ? "00001234" : "00003412");

        std::string id;
        ASSERT_TRUE(device.GetDeviceIdText(id));
        EXPECT_NE(id.find("MDL:KX-70;"), std::string::npos) << id;
        EXPECT_NE(id.find("STATUS:02"), std::string::npos) << "records format: " << id;

        const controller::StatusBlock idle = device.GetStatusBlock();
        EXPECT_EQ(idle.word0, 0u);
        EXPECT_EQ(idle.word1, 0u);

        // The getters the exports use, each value converted from the
        // printer's order.
        std::uint16_t replot = 0;
        // The QueryExact getters fill exactly the span given and convert each value from the
        // printer's order. The expected numbers are the same in both byte orders.
        EXPECT_TRUE(device.QueryExact16(0x6FF7, std::span(&replot, 1)));
        EXPECT_EQ(replot, 3);
        std::uint16_t ink = 0;
        EXPECT_TRUE(device.QueryExact16(0x6187, std::span(&ink, 1)));
        EXPECT_EQ(ink, 2);
        std::uint32_t area[4] = {};
        std::uint32_t margins[2] = {};
        EXPECT_TRUE(device.QueryExact32(0x302, area));
        EXPECT_TRUE(device.QueryExact32(0x30B, margins));
        EXPECT_EQ(std::vector<std::uint32_t>(area, area + 4), (std::vector<std::uint32_t>{0, 0, 16000, 11000}));
        EXPECT_EQ(std::vector<std::uint32_t>(margins, margins + 2), (std::vector<std::uint32_t>{200, 300}));
        // A reply larger than the caller's buffer: only what fits is read,
        // and the text comes without a terminator.
        std::uint8_t text[64] = {};
        // Query returns the number of bytes read. With a 5-byte span it reads 5, and with 64 bytes
        // it reads the whole 10-byte reply.
        EXPECT_EQ(device.Query(0x101, std::span(text, 5)), 5);
        EXPECT_EQ(device.Query(0x101, text), 10);
        // The reply has no terminator, so the string is built with an explicit length of 10.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 10), "KX-70 1.10");
        // A command the printer does not know fails the wait at once.
        EXPECT_EQ(device.Query(0x7777, text), -1);
        EXPECT_TRUE(device.SendCommand(0x2604, Bytes{0, 0, 0, 0}));
        // SendCommand only sends. WaitSettled then waits until the printer reports the command
        // done.
        EXPECT_TRUE(device.WaitSettled());

        // One frame per identifier, in order, the numbers at offset 8 in the
        // printer's order; nothing left on the bulk-in side afterwards.
        const std::uint16_t ids[] = {0x6DFF, 0x6DED, 0x101, 0x6D1C};
        // ReadParameters returns one frame per id, in the order asked, and fails as a whole rather
        // than returning a partial list.
        std::optional<std::vector<controller::Parameter>> frames = device.ReadParameters(ids);
        ASSERT_TRUE(frames);
        ASSERT_EQ(frames->size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ((*frames)[i].id, ids[i]);
        EXPECT_EQ((*frames)[0].data, (Bytes{'K', 'X', '-', '7', '0', 0, 0, 0}));
        EXPECT_EQ((*frames)[2].data, (Bytes{'1', '.', '1', '0', 0, 0, 0, 0}));
        ASSERT_EQ((*frames)[1].data.size(), 16u);
        // ReadPrinter32 reads the four bytes at offset 8 in the order given by big, which gives
        // the same number in both runs.
        EXPECT_EQ(controller::ReadPrinter32((*frames)[1].data.data() + 8, big), 0xDEDu);
        EXPECT_EQ(controller::ReadPrinter32((*frames)[3].data.data() + 8, big), 0xD1Cu);
        std::uint8_t left = 0;
        // No byte left on bulk-in shows that ReadParameters consumed every frame it was sent.
        EXPECT_EQ(device.Channel().BulkRead(std::span(&left, 1)), 0);

        std::optional<RecordLine> command = machine.sim.WaitFor("dll-ioctl", [](const RecordLine& line) {
            return line.Has("command") && line.Get("command") == "0x0313";
        });
        ASSERT_TRUE(command);
        // The data is a 16-bit count followed by the four ids, each in the printer's order.
        // Big-endian gives 0004 6dff 6ded 0101 6d1c, and little-endian gives 0400 ff6d ed6d 0101
        // 1c6d.
        EXPECT_EQ(command->Get("data"), big ? "00046dff6ded01016d1c" : "0400ff6ded6d01011c6d");
    }
}

// This test uses no manual clock, because the printer's mode delay must pass in real time.
TEST(PrinterSimDllUsb, ReportsTheModeAfterItsDelayAndTakesTheImageFromTheSpooler)
{
    // The printer's delay runs on the real clock; the test only relies on
    // its lower bound.
    DllUsbMachine machine({"--mode-delay", "300", "--install-polls", "1"});
    CControllerDevice& device = machine.device;
    ASSERT_TRUE(device.Open());

    const auto requested = std::chrono::steady_clock::now();
    // PostCommand returns once the request is sent. The mode shows only later, in the status
    // block.
    ASSERT_TRUE(device.PostCommand(cw::kCmdRequestMode, Bytes{1}));
    controller::StatusBlock block;
    const auto deadline = requested + 10s;
    // The loop polls until the ready bit is set or 10 s have passed. A printer that never reports
    // ends the loop and fails the checks below rather than hanging.
    do {
        std::this_thread::sleep_for(5ms); // pacing only: the deadline decides
        block = device.GetStatusBlock();
    } while ((block.word0 & kModeReady) == 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_GE(std::chrono::steady_clock::now() - requested, 300ms);
    EXPECT_EQ(block.word0, 0x81000000u) << "bit 31 and the mode in bits 24-27";
    std::optional<RecordLine> reported = machine.sim.WaitFor("dll-mode");
    ASSERT_TRUE(reported);
    // The simulator's own record of the report also shows at least the 300 ms delay.
    EXPECT_GE(reported->Int("afterMs"), 300);
    std::optional<RecordLine> entry = machine.sim.WaitFor("entry");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->True("accepted"));

    // The image as a raw job on the port: judged by the printer, which then
    // installs and reports the new version.
    const Bytes image = simtest::MakeRawImage("070168", "1.20", 100000);
    // A job cut off before its end is no image.
    ASSERT_TRUE(PrintJob(image, false));
    std::optional<RecordLine> cut = machine.sim.WaitFor("dll-job");
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->True("complete"));
    EXPECT_EQ(cut->Get("reason"), "the handle closed before the job's end");
    ASSERT_TRUE(PrintJob(image));
    // The predicate skips the earlier dll-job line of the cut-off job.
    std::optional<RecordLine> job = machine.sim.WaitFor("dll-job", [](const RecordLine& line) { return line.True("complete"); });
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->True("complete"));
    EXPECT_EQ(job->Int("size"), static_cast<std::int64_t>(image.size()));
    std::optional<RecordLine> judged = machine.sim.WaitFor("image");
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->Get("verdict"), "accepted");
    // Once the image is accepted, the printer leaves update mode and the ready bit clears.
    EXPECT_EQ(device.GetStatusBlock().word0 & kModeReady, 0u) << "installing";

    // With --install-polls 1, the first device-ID read still shows the install running and the
    // next one shows the new version in normal mode.
    std::string id;
    ASSERT_TRUE(device.GetDeviceIdText(id));
    EXPECT_NE(id.find("MODE:IPL"), std::string::npos) << id;
    ASSERT_TRUE(device.GetDeviceIdText(id));
    EXPECT_NE(id.find("VER:1.20;MODE:NORMAL"), std::string::npos) << id;
}

TEST(PrinterSimDllUsb, ModeRequestsThatDoNotComeThrough)
{
    struct Row {
        const char* name;
        std::vector<std::string> options;
        Bytes mode;
        bool failed;         // word 1 bit 4 after the request
        bool entered;        // the printer took update mode
    };
    const Row rows[] = {
        {"never reported", {"--mode-never-reported"}, {1}, false, true},
        {"refused by the printer", {"--refuse-entry"}, {1}, true, false},
        {"not ready", {"--not-ready"}, {1}, true, false},
        {"a mode it does not know", {}, {2}, true, false},
        {"no mode byte", {}, {}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ManualClock clock;
        platform::ScopedClock scopedClock(clock);
        // With a mode delay of 0, a mode that was reported would show on the very first status
        // read. The row's own options follow.
        std::vector<std::string> options = {"--mode-delay", "0"};
        options.insert(options.end(), row.options.begin(), row.options.end());
        DllUsbMachine machine(options);
        ASSERT_TRUE(machine.device.Open());
        ASSERT_TRUE(machine.device.PostCommand(cw::kCmdRequestMode, row.mode));
        // The status is read three times, so a report that came only on a later poll would still
        // fail the row.
        for (int read = 0; read < 3; ++read) {
            const controller::StatusBlock block = machine.device.GetStatusBlock();
            EXPECT_EQ(block.word0 & kModeReady, 0u);
            EXPECT_EQ(block.Failed(), row.failed);
        }
        std::vector<RecordLine> entries = machine.Lines("entry");
        // Only the last entry line counts. No entry line at all counts as not entered.
        EXPECT_EQ(!entries.empty() && entries.back().True("accepted"), row.entered);
    }
}

// --- faults -----------------------------------------------------------------------

TEST(PrinterSimDllUsbFaults, EachShowsInWhatTheLibrarySees)
{
    struct Row {
        const char* name;
        std::vector<std::string> options;
        bool opens;
        std::function<void(DllUsbMachine&)> check; // after Open, when it opens
        const char* fault;                          // the fault line the record shows, or nullptr
    };
    // The "no reply" row's lambda captures ids by reference. The array lives in this test's scope,
    // which covers every call of the lambda.
    const std::uint16_t ids[] = {0x6DED};
    const Row rows[] = {
        {"no handshake", {"--no-handshake"}, false, {}, "no-handshake"},
        {"handshake result nonzero", {"--handshake-result", "7"}, false, {}, nullptr},
        {"detached", {"--device-gone"}, false, {}, nullptr},
        {"held by another program", {"--device-busy"}, false, {}, "device-busy"},
        {"failure bit",
         {"--fail-bit"},
         true,
         [](DllUsbMachine& m) {
             std::uint8_t reply[2];
             EXPECT_EQ(m.device.Query(0x6FF7, reply), -1);
             EXPECT_FALSE(m.device.SendCommand(0x2604, Bytes{0, 0, 0, 0}));
             EXPECT_FALSE(m.device.WaitSettled());
         },
         nullptr},
        {"never settling",
         {"--never-settle"},
         true,
         [](DllUsbMachine& m) {
             EXPECT_TRUE(m.device.SendCommand(0x2604, Bytes{0, 0, 0, 0}));
             EXPECT_FALSE(m.device.WaitSettled());
         },
         nullptr},
        {"no reply",
         {"--no-reply"},
         true,
         [&ids](DllUsbMachine& m) {
             std::uint8_t reply[2];
             EXPECT_EQ(m.device.Query(0x6FF7, reply), -1);
             EXPECT_FALSE(m.device.ReadParameters(ids));
         },
         "no-reply"},
        {"bulk-out refused",
         {"--bulk-out-refused"},
         true,
         [](DllUsbMachine& m) { EXPECT_FALSE(m.device.Channel().BulkWrite(Bytes{1, 2, 3})); },
         "bulk-out-refused"},
        {"device-ID request fails",
         {"--ioctl-fail"},
         true,
         [](DllUsbMachine& m) {
             std::string id;
             EXPECT_FALSE(m.device.GetDeviceIdText(id));
         },
         "ioctl-fail"},
        {"printer silent",
         {"--silent"},
         true,
         [](DllUsbMachine& m) {
             std::string id;
             EXPECT_FALSE(m.device.GetDeviceIdText(id));
             // The failed request closed the handle; reopened, the status
             // block reads: it is not the device ID.
             EXPECT_TRUE(m.device.Channel().EnsureOpen());
             EXPECT_FALSE(m.device.GetStatusBlock().Unreadable());
         },
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ManualClock clock;
        platform::ScopedClock scopedClock(clock);
        DllUsbMachine machine(row.options);
        // When Open fails as the row expects, the check is skipped and only the fault line is
        // looked for.
        EXPECT_EQ(machine.device.Open(), row.opens);
        if (row.opens && row.check)
            row.check(machine);
        // A row naming a fault must find a fault line with that name in the record. nullptr rows
        // check nothing there.
        if (row.fault) {
            const std::string fault = row.fault;
            EXPECT_TRUE(machine.sim.WaitFor("fault", [&fault](const RecordLine& l) { return l.Get("fault") == fault; }))
                << fault;
        }
    }
}

TEST(PrinterSimDllUsbFaults, AnotherProgramHoldingTheDeviceKeepsTheLibraryOut)
{
    platform::ManualClock clock;
    platform::ScopedClock scopedClock(clock);
    DllUsbMachine machine({});
    auto holder = EndpointClient::Connect(machine.sim.HostFolder() / "sockets" / "SIM0001.sock");
    ASSERT_TRUE(holder);
    // Share 0 asks for the device alone, and arg0 0 means the simulator granted it.
    auto held = holder->Open(kDevicePath, simtest::kReadWrite, 0);
    ASSERT_TRUE(held);
    ASSERT_EQ(held->arg0, 0u);
    // The library's Open fails while the other client holds the device, and succeeds once that
    // client has closed it.
    EXPECT_FALSE(machine.device.Open());
    holder->Close();
    EXPECT_TRUE(machine.device.Open());
}

TEST(PrinterSimDllUsb, TheFirstQueueWhoseDeviceAnswersIsTheOneConnected)
{
    struct Row {
        const char* second;
        const wchar_t* connected;
    };
    // Queues are tried in EnumLocalPrinters order, with the second printer's queue first. A silent
    // second printer (the option with no value) or one that refuses is skipped, and one that
    // answers is connected.
    const Row rows[] = {
        {"--second-printer", L"Corvex KX-70"},
        {"--second-printer=refuses", L"Corvex KX-70"},
        {"--second-printer=answers", L"Back Office KX-70"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.second);
        platform::ManualClock clock;
        platform::ScopedClock scopedClock(clock);
        DllUsbMachine machine({row.second});
        // Both queues are counted, whatever the second printer does.
        EXPECT_EQ(machine.device.CountPrinters(), 2);
        ASSERT_TRUE(machine.device.Open());
        EXPECT_EQ(machine.device.Channel().GetName(), row.connected);
    }
}

// --- the simulator link -------------------------------------------------------------

bool OnTheLink(CControllerDevice& device)
{
    // The device is on the simulator link exactly when its current channel is a CSimulatorChannel.
    return dynamic_cast<CSimulatorChannel*>(&device.Channel()) != nullptr;
}

bool HasLine(const DllUsbMachine& machine, const std::string& event, const std::string& key, const std::string& value)
{
    // WaitFor keeps only lines of the event whose key holds exactly the value. A line without the
    // key does not match.
    return machine.sim
        .WaitFor(event, [&key, &value](const RecordLine& line) { return line.Has(key) && line.Get(key) == value; })
        .has_value();
}

TEST(PrinterSimLink, TheLibrarysSimulatorChannelReachesTheEndpointsPrinter)
{
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        platform::ManualClock clock;
        platform::ScopedClock scopedClock(clock);
        std::vector<std::string> options = {"--mode-delay", "0"};
        if (big)
            options.push_back("--big-endian");
        DllUsbMachine machine(options);
        CControllerDevice& link = machine.device;

        ASSERT_TRUE(link.OpenSimulator(0));
        ASSERT_TRUE(OnTheLink(link));
        EXPECT_EQ(link.ByteSwap(), big);
        // The handshake over the link carries the same bytes as over the endpoint, in the
        // printer's order.
        EXPECT_TRUE(HasLine(machine, "link-control-in", "bytes", big ? "00001234" : "00003412"));

        // The device ID with its length bytes dropped by the library: the
        // printer's STATUS in the records format, as on the endpoint.
        std::string id;
        ASSERT_TRUE(link.GetDeviceIdText(id));
        // An rfind at position 0 is a starts-with test. It fails if the two length bytes were left
        // in front of the text.
        EXPECT_EQ(id.rfind("MFG:", 0), 0u) << "the two length bytes are not text: " << id;
        EXPECT_NE(id.find("MDL:KX-70;"), std::string::npos) << id;
        EXPECT_NE(id.find("STATUS:02"), std::string::npos) << id;

        const controller::StatusBlock idle = link.GetStatusBlock();
        EXPECT_EQ(idle.word0, 0u);
        EXPECT_EQ(idle.word1, 0u);
        std::uint16_t replot = 0;
        EXPECT_TRUE(link.QueryExact16(0x6FF7, std::span(&replot, 1)));
        EXPECT_EQ(replot, 3);
        std::uint8_t text[64] = {};
        EXPECT_EQ(link.Query(0x101, text), 10);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 10), "KX-70 1.10");
        EXPECT_EQ(link.Query(0x7777, text), -1) << "an unknown command fails over the link too";

        const std::uint16_t ids[] = {0x6DFF, 0x6DED};
        std::optional<std::vector<controller::Parameter>> frames = link.ReadParameters(ids);
        ASSERT_TRUE(frames);
        ASSERT_EQ(frames->size(), 2u);
        EXPECT_EQ((*frames)[0].id, 0x6DFF);
        EXPECT_EQ((*frames)[0].data, (Bytes{'K', 'X', '-', '7', '0', 0, 0, 0}));
        EXPECT_EQ((*frames)[1].id, 0x6DED);
        ASSERT_EQ((*frames)[1].data.size(), 16u);
        EXPECT_EQ(controller::ReadPrinter32((*frames)[1].data.data() + 8, big), 0xDEDu);
        EXPECT_TRUE(HasLine(machine, "link-control-out", "command", "0x0313"));

        // One printer behind both ways in: a mode requested over the link
        // shows on the endpoint, and leaving it there shows on the link.
        CControllerDevice endpoint{kDriver, machine.printers, machine.locks};
        ASSERT_TRUE(endpoint.Open());
        ASSERT_FALSE(OnTheLink(endpoint));
        ASSERT_TRUE(link.PostCommand(cw::kCmdRequestMode, Bytes{1}));
        // The mode requested over the link shows at once on both sides, because the mode delay is
        // 0.
        EXPECT_EQ(endpoint.GetStatusBlock().word0, 0x81000000u);
        EXPECT_EQ(link.GetStatusBlock().word0, 0x81000000u);
        // The mode is left through the endpoint, and the link then sees the ready bit cleared.
        ASSERT_TRUE(endpoint.SendCommand(cw::kCmdLeaveMode, Bytes{0, 0, 0, 0}));
        EXPECT_EQ(link.GetStatusBlock().word0 & kModeReady, 0u);

        EXPECT_TRUE(link.Channel().BulkWrite(Bytes{1, 2, 3}));
        EXPECT_TRUE(HasLine(machine, "link-bulk-out", "taken", "3"));

        link.Close();
        // Close on the link ends its session, which the simulator records before it is stopped.
        EXPECT_TRUE(machine.sim.WaitFor("link-disconnect"));
        // The serving threads end with the simulator, and nothing went
        // wrong in it on the way (a sanitizer build reports on stderr).
        EXPECT_EQ(machine.sim.Stop(), 0);
        EXPECT_EQ(machine.sim.Errors(), "");
    }
}

TEST(PrinterSimLink, TakesTheOutputFileAsTheImage)
{
    platform::ManualClock clock;
    platform::ScopedClock scopedClock(clock);
    DllUsbMachine machine({"--mode-delay", "0", "--install-polls", "1"});
    CControllerDevice& link = machine.device;
    ASSERT_TRUE(link.OpenSimulator(0));
    ASSERT_TRUE(link.PostCommand(cw::kCmdRequestMode, Bytes{1}));
    // With a mode delay of 0, update mode is reported on the first status read after the request.
    ASSERT_EQ(link.GetStatusBlock().word0 & kModeReady, kModeReady);

    testsupport::ScratchFolder folder;
    // A file that is not there is no image; the printer keeps waiting.
    const std::filesystem::path missing = folder.Path() / "missing.bin";
    // The call succeeds even for a file that is not there. The outcome shows only in the
    // simulator's record.
    EXPECT_TRUE(link.Channel().SendFileToSpooler(missing.wstring(), L"firmware"));
    std::optional<RecordLine> refused = machine.sim.WaitFor("link-output-file");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->True("complete"));
    EXPECT_EQ(refused->Get("path"), missing.string());
    EXPECT_TRUE(machine.Lines("image").empty());
    // A path long enough to run over the data areas' headers: no image, and
    // the areas are laid out again for the transfers that follow.
    const std::wstring longPath = L"/" + std::wstring(9000, L'a');
    EXPECT_TRUE(link.Channel().SendFileToSpooler(longPath, L"firmware"));
    EXPECT_TRUE(HasLine(machine, "link-output-file", "reason", "a path that runs into the data areas"));
    // The printer is still in update mode after both refusals, so the real image below is still
    // taken.
    EXPECT_EQ(link.GetStatusBlock().word0 & kModeReady, kModeReady);

    const Bytes image = simtest::MakeRawImage("070168", "1.20", 100000);
    const std::filesystem::path file = folder.Path() / "firmware.bin";
    {
        // The inner block closes the stream before the send, so the whole image is in the file by
        // then.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    EXPECT_TRUE(link.Channel().SendFileToSpooler(file.wstring(), L"firmware"));
    std::optional<RecordLine> taken =
        machine.sim.WaitFor("link-output-file", [](const RecordLine& line) { return line.True("complete"); });
    ASSERT_TRUE(taken);
    // The simulator read as many bytes as were written to the file.
    EXPECT_EQ(taken->Int("size"), static_cast<std::int64_t>(image.size()));
    std::optional<RecordLine> judged = machine.sim.WaitFor("image");
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->Get("verdict"), "accepted");
    EXPECT_EQ(link.GetStatusBlock().word0 & kModeReady, 0u) << "installing";
    std::string id;
    ASSERT_TRUE(link.GetDeviceIdText(id));
    EXPECT_NE(id.find("MODE:IPL"), std::string::npos) << id;
    ASSERT_TRUE(link.GetDeviceIdText(id));
    EXPECT_NE(id.find("VER:1.20;MODE:NORMAL"), std::string::npos) << id;
}

// A control transfer the printer cannot take is stalled: the link leaves
// it unacknowledged, so the library's transfer fails instead of being told
// that something happened. The link goes on serving afterwards.
TEST(PrinterSimLink, AVendorRequestLongerThanAnyIsRefusedNotAcknowledged)
{
    // No manual clock here: the link is driven directly, and only record lines are waited for.
    DllUsbMachine machine({"--mode-delay", "0"});
    CControllerDevice& device = machine.device;
    ASSERT_TRUE(device.OpenSimulator(0));
    auto* channel = dynamic_cast<CSimulatorChannel*>(&device.Channel());
    ASSERT_NE(channel, nullptr);
    namespace ls = controller::sim;

    // Past the channel's own limit, straight onto the link.
    EXPECT_FALSE(channel->Link().ControlOut(ls::kVendorOut, cw::kVendorRequest, 0x2602, Bytes(4090, 0x41)));
    EXPECT_TRUE(HasLine(machine, "link-control-out", "reason", "more data than a vendor request carries (stalled)"));
    EXPECT_FALSE(channel->Link().ControlOut(ls::kVendorOut, 0x77, 0x2602, Bytes(8, 0x41)))
        << "a request this printer does not know";

    // The link still serves after the refusals: a request at the limit goes through and is
    // recorded as usual.
    EXPECT_TRUE(channel->Link().ControlOut(ls::kVendorOut, cw::kVendorRequest, 0x0313, Bytes(4089, 0x41)));
    EXPECT_TRUE(HasLine(machine, "link-control-out", "command", "0x0313"));
}

TEST(PrinterSimLink, FaultsShowOnTheLink)
{
    struct Row {
        const char* name;
        std::vector<std::string> options;
        bool opens;
        std::function<void(DllUsbMachine&)> check; // after OpenSimulator
        const char* fault;                          // the fault line the record shows, or nullptr
    };
    // When the link is detached, OpenSimulator fails but the device endpoint is unaffected, so
    // Open through it succeeds.
    const Row rows[] = {
        {"detached: the library keeps its channel",
         {"--detached"},
         false,
         [](DllUsbMachine& m) { EXPECT_TRUE(m.device.Open()) << "the endpoint still answers"; },
         nullptr},
        {"no handshake", {"--no-handshake"}, false, {}, "no-handshake"},
        {"bulk-out refused",
         {"--bulk-out-refused"},
         true,
         // Bounded by the library's count of empty attempts.
         [](DllUsbMachine& m) { EXPECT_FALSE(m.device.Channel().BulkWrite(Bytes{1, 2, 3})); },
         "bulk-out-refused"},
        {"device-ID request fails",
         {"--ioctl-fail"},
         true,
         [](DllUsbMachine& m) {
             std::string id;
             EXPECT_FALSE(m.device.GetDeviceIdText(id));
         },
         "ioctl-fail"},
        {"no reply",
         {"--no-reply"},
         true,
         [](DllUsbMachine& m) {
             std::uint8_t reply[2];
             EXPECT_EQ(m.device.Query(0x6FF7, reply), -1);
         },
         "no-reply"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ManualClock clock;
        platform::ScopedClock scopedClock(clock);
        DllUsbMachine machine(row.options);
        EXPECT_EQ(machine.device.OpenSimulator(0), row.opens);
        // A failed OpenSimulator leaves the device off the link, so whether it is on the link
        // matches whether it opened.
        EXPECT_EQ(OnTheLink(machine.device), row.opens);
        // Unlike the endpoint fault test, the check runs whether or not the link opened.
        if (row.check)
            row.check(machine);
        if (row.fault) {
            const std::string fault = row.fault;
            EXPECT_TRUE(machine.sim.WaitFor("fault", [&fault](const RecordLine& l) { return l.Get("fault") == fault; }))
                << fault;
        }
    }
}

// A library side that writes byte counts beyond the simulator's areas, as a
// broken or hostile one could: the simulator acknowledges, copies nothing
// past the area, and answers the next transfers as before.
TEST(PrinterSimLink, RefusesCountsBeyondItsAreas)
{
    namespace ls = controller::sim;
    struct Row {
        ls::Exchange exchange;
        std::uint8_t requestType;
        const char* event;
    };
    const Row rows[] = {
        {ls::Exchange::BulkOut, 0, "link-bulk-out"},
        {ls::Exchange::Control, ls::kVendorOut, "link-control-out"},
    };
    platform::ManualClock clock;
    platform::ScopedClock scopedClock(clock);
    DllUsbMachine machine({});
    // The test opens the shared block the simulator created, by name, and writes the library's
    // side of a transfer into it by hand.
    auto mapping = platform::FileMapping::Open(L"IPC Memory for Corvex KX-70");
    ASSERT_TRUE(mapping);
    auto view = mapping->MapView();
    ASSERT_TRUE(view);
    const std::span<std::uint8_t> block = view->Bytes();
    std::vector<platform::Event> events;
    // The events are kept in kEventNames order, so the indexes that AcknowledgeEvent and
    // RequestEvent return select them from this vector.
    for (std::wstring_view name : ls::kEventNames) {
        auto event = platform::Event::Create(name);
        ASSERT_TRUE(event);
        events.push_back(std::move(*event));
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        // The header field holding the offset of this exchange's area. That offset is read from
        // the block rather than assumed.
        const std::size_t areaField =
            row.exchange == ls::Exchange::BulkOut ? offsetof(ls::BlockHeader, bulkOutArea) : offsetof(ls::BlockHeader, controlArea);
        const std::size_t area = ls::Get16(block, areaField);
        block[offsetof(ls::BlockHeader, requestType)] = row.requestType;
        block[area + offsetof(ls::AreaHeader, stage)] = 1;
        // 60000 is beyond the area, which ends before the next area or the block's end.
        ls::Put16(block, area + offsetof(ls::AreaHeader, count), 60000);
        // The acknowledge event is reset before the request is set, so the wait below can only be
        // satisfied by the simulator's answer to this request.
        ASSERT_TRUE(events[ls::AcknowledgeEvent(row.exchange)].Reset());
        ASSERT_TRUE(events[ls::RequestEvent(row.exchange)].Set());
        auto waited = events[ls::AcknowledgeEvent(row.exchange)].Wait(5s);
        ASSERT_TRUE(waited);
        // Object0 means the acknowledge event was signalled: the oversized data stage is
        // acknowledged, not stalled.
        EXPECT_EQ(*waited, platform::WaitResult::Object0);
        if (row.exchange == ls::Exchange::Control) {
            // The status stage of the refused transfer: stalled, so the
            // library's side hears nothing rather than a success. The record
            // line comes first; an acknowledge would follow it at once.
            block[area + offsetof(ls::AreaHeader, stage)] = 0;
            ls::Put16(block, area + offsetof(ls::AreaHeader, count), 0);
            ASSERT_TRUE(events[ls::AcknowledgeEvent(row.exchange)].Reset());
            ASSERT_TRUE(events[ls::RequestEvent(row.exchange)].Set());
        }
        EXPECT_TRUE(machine.sim.WaitFor(row.event, [](const RecordLine& line) {
            return line.Has("status") && line.Get("status") != "ok";
        }));
        if (row.exchange == ls::Exchange::Control) {
            // No acknowledge within 300 ms shows that the status stage was left stalled.
            waited = events[ls::AcknowledgeEvent(row.exchange)].Wait(300ms);
            ASSERT_TRUE(waited);
            EXPECT_EQ(*waited, platform::WaitResult::Timeout);
        }
    }
    // Afterwards the library opens the link and reads the status and a parameter as usual, showing
    // that nothing past the areas was disturbed.
    ASSERT_TRUE(machine.device.OpenSimulator(0));
    EXPECT_EQ(machine.device.GetStatusBlock().word0, 0u);
    std::uint16_t replot = 0;
    EXPECT_TRUE(machine.device.QueryExact16(0x6FF7, std::span(&replot, 1)));
    EXPECT_EQ(replot, 3);
}

TEST(PrinterSimLink, StoppingClosesTheLinksObjects)
{
    platform::ManualClock clock;
    platform::ScopedClock scopedClock(clock);
    DllUsbMachine machine({});
    const std::wstring mapping = L"IPC Memory for Corvex KX-70";
    // The mapping exists as soon as the simulator runs, before any library side opens the link.
    ASSERT_TRUE(platform::FileMapping::Open(mapping));
    ASSERT_TRUE(machine.device.OpenSimulator(0));
    machine.device.Close();
    EXPECT_TRUE(machine.sim.WaitFor("link-disconnect"));

    EXPECT_EQ(machine.sim.Stop(), 0);
    EXPECT_TRUE(machine.sim.WaitFor("link-closed"));
    // After Stop, the mapping is gone. OpenSimulator then fails too, because there is no link left
    // to open.
    EXPECT_FALSE(platform::FileMapping::Open(mapping)) << "the mapping went with the simulator";
    EXPECT_FALSE(machine.device.OpenSimulator(0));
}

} // namespace
