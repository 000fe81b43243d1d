// printer-sim as the USB printer: started as the test's child with a host
// folder in its private folder, read back through the registry loader and
// spoken to over its device endpoint with plain sockets and the endpoint
// codec, and judged by its answers and its record.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/LocalSocketCalls.h"
#include "platform/core/System.h"
#include "platform/registry/HostRegistry.h"
#include "accesscodes/AccessCodes.h"
#include "ports/Wire.h"
#include "sim/core/Sha256.h"
#include "tests/sim/EndpointClient.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/sim/TestImages.h"
#include "tests/sim/WireClient.h"

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::Sha256Of;
using simtest::EndpointClient;
using simtest::ToBytes;
using testsupport::Finished;
using testsupport::PrinterSimProcess;
using testsupport::IsAccepted;
using testsupport::RecordLine;
using testsupport::RunPrinterSim;
using testsupport::UsbPrinter;
namespace endpoint = simtest::endpoint;

// The registry key under LocalMachine whose subkeys the host-folder test expects the simulator to
// have written. The braced class identifier in it ends every device path and subkey name used
// below.
const std::string kClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
// The device path the installer opens for the default serial SIM0001. The stray-requests test
// shows the simulator also opens it when written in other letter case.
const std::string kDevicePath = "\\\\?\\USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
// The device-ID text of the printer at rest. Tests compare whole replies to it, and the 20-byte
// request in the device-ID test gets exactly its first 20 characters.
const std::string kIdle = "MFG:Corvex;CLS:PRINTER;MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:80000000;";

// Widens each char to one wchar_t without decoding. That gives the right text for ASCII, which is
// all these registry names and instance IDs use. Bytes above 127 would not be read as UTF-8.
std::wstring Wide(std::string_view text)
{
    return std::wstring(text.begin(), text.end());
}

// Copies the payload bytes unchanged into a string, so device-ID replies compare directly with the
// text constants.
std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Turns the errno carried in a reply's arg0 into its symbolic name, such as "EBUSY", which the
// tests match. When glibc knows no name for the value, its decimal number is returned instead.
std::string ErrnoName(std::uint32_t status)
{
    const char* name = strerrorname_np(static_cast<int>(status));
    return name ? name : std::to_string(status);
}

// The three update-mode entry messages of the USB port.
std::vector<Bytes> EntryMessages(const char* accessCodeMessage = accesscodes::MessageA())
{
    // The boot packet goes last, after the access-code message of kMessageLength bytes and the
    // pipe-monitor text. The install test records these three as 510, 12 and 21 bytes, 543 in all.
    const auto packet = wire::MakeBootPacket();
    return {Bytes(accessCodeMessage, accessCodeMessage + accesscodes::kMessageLength), ToBytes(wire::kPipeMonitor),
            Bytes(packet.begin(), packet.end())};
}

// Concatenates the pieces in order into one buffer, as when several messages travel on a single
// handle. An empty list gives an empty buffer.
Bytes Joined(const std::vector<Bytes>& pieces)
{
    Bytes bytes;
    for (const Bytes& piece : pieces)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

// A raw image for "070168" at version "1.20". Installing it is what moves the status text's VER
// from 1.10 to 1.20 at the end of the install test.
Bytes SmallImage(std::size_t size = 10000)
{
    return simtest::MakeRawImage("070168", "1.20", size);
}

// Takes one integer field from every record line, keeping their order, so a whole run of writes
// can be checked against one expected vector.
std::vector<std::int64_t> Column(const std::vector<RecordLine>& lines, const std::string& key)
{
    std::vector<std::int64_t> values;
    for (const RecordLine& line : lines)
        values.push_back(line.Int(key));
    return values;
}

// The installer's USB port as the device sees it: every operation opens the
// device, makes its requests and closes it again.
class UsbPort {
public:
    // Points at host folder/sockets/<serial>.sock, where the simulator puts the socket for that
    // serial. The serial must be the one the simulator was started with, or the path names a
    // socket it never made.
    explicit UsbPort(const PrinterSimProcess& sim, std::string serial = "SIM0001")
        : m_socket(sim.HostFolder() / "sockets" / (serial + ".sock"))
    {
    }

    // The device ID, or "<ENAME>" for what failed.
    std::string Status()
    {
        // Every call opens a fresh handle, so each status query shows in the record as a
        // connection of its own.
        auto device = OpenDevice();
        if (!device)
            return "<" + m_failure + ">";
        // Asks with a 1024-byte buffer, more than the idle ID needs, so the reply is not cut short
        // the way the 20-byte request in the device-ID test is.
        std::optional<simtest::Frame> reply = device->IoControl(wire::kIoctlParQueryDeviceId, 1024);
        // The handle is closed before the reply is looked at, so a missing or failed reply still
        // leaves no handle open. The result of Close is not checked here.
        device->Close();
        if (!reply)
            return "<no reply>";
        // arg0 is zero on success. Any other value is shown as "<ENAME>", the form the fault tests
        // compare against.
        return reply->arg0 == 0 ? Text(reply->payload) : "<" + ErrnoName(reply->arg0) + ">";
    }

    // Pieces of at most `piece` bytes; the rest of a short write is written
    // again. A failed write, or one that takes nothing, ends it with false.
    bool Send(const Bytes& bytes, std::size_t piece = 4096)
    {
        // One open per Send. That is why each message EnterUpdateMode sends lands on its own
        // connection, as the install test's connection column 1, 2, 3, then 4 for the image shows.
        auto device = OpenDevice();
        if (!device)
            return false;
        // at moves only by what the device reports taken. The outer loop fixes each piece's end,
        // and the inner loop offers the rest of that piece again. With --short-writes 1000 and a
        // 10000-byte image, the first write offers 4096 and 1000 are taken; the next offers the
        // remaining 3096, and so on until byte 4096 is reached.
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = std::min(bytes.size(), at + piece);
            while (at < end) {
                std::optional<simtest::Frame> reply =
                    device->Write(std::span(bytes).subspan(at, end - at));
                // A success that took zero bytes would make the loop spin forever, so it ends the
                // send like a missing reply or a non-zero errno. The handle is closed before
                // returning false.
                if (!reply || reply->arg0 != 0 || reply->arg1 == 0) {
                    device->Close();
                    return false;
                }
                at += reply->arg1;
            }
        }
        // Success also needs the Close reply, since the install test shows the image is handed on
        // only when its handle closes.
        return device->Close().has_value();
    }

    // Stops at the first message the device refuses to take. A true result says only that the
    // bytes were written; whether the entry was accepted shows only in the record's entry line.
    bool EnterUpdateMode()
    {
        for (const Bytes& message : EntryMessages()) {
            if (!Send(message))
                return false;
        }
        return true;
    }

    // The defaults ask for reading and writing and share both, as the installer does; the sharing
    // test passes other pairs. On failure, no client is returned and m_failure gets the connect
    // error name, the errno name or "no reply".
    std::optional<EndpointClient> OpenDevice(std::uint32_t access = simtest::kReadWrite,
                                             std::uint32_t share = simtest::kShareReadWrite)
    {
        // A connect failure keeps its error name, for example when no socket listens at the path.
        auto client = EndpointClient::Connect(m_socket);
        if (!client) {
            m_failure = client.Error().Name();
            return std::nullopt;
        }
        std::optional<simtest::Frame> opened = client->Open(kDevicePath, access, share);
        // The Open reply's arg0 is the status; a sharing conflict shows here as EBUSY.
        if (!opened || opened->arg0 != 0) {
            m_failure = opened ? ErrnoName(opened->arg0) : "no reply";
            return std::nullopt;
        }
        // The connection is moved out, so the caller owns the open handle and is expected to Close
        // it.
        return std::move(*client);
    }

    // The reason of the latest failed OpenDevice. A later success does not clear it, so it is
    // meaningful only right after a failure.
    const std::string& Failure() const { return m_failure; }
    const std::filesystem::path& Socket() const { return m_socket; }

private:
    // Fixed at construction; every open connects to it anew.
    std::filesystem::path m_socket;
    std::string m_failure;
};

// --- the command line ---------------------------------------------------------

TEST(PrinterSimUsbCommandLine, RefusesOptionsThatDoNotFitThePortType)
{
    // Each row pairs arguments with a piece of the expected error text. Only that piece is
    // searched for in stderr, not the whole message.
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    // The rows cover four cases: USB without a host folder, network-only options given to USB,
    // USB-only options given to network port types, and values the simulator rejects. The first
    // row spells the type "usb" in lower case and still gets the USB-specific message.
    const Row rows[] = {
        {{"--port-type", "usb"}, "--host-folder is required for --port-type USB"},
        {{"--port-type", "USB", "--host-folder", "h", "--address", "127.20.0.1"},
         "--address is for the network port types, not USB"},
        {{"--port-type", "USB", "--host-folder", "h", "--lpr-nack", "job"},
         "--lpr-nack is for the network port types, not USB"},
        {{"--address", "127.20.0.1", "--port-type", "Ethernet1", "--serial", "X1"}, "--serial is for --port-type USB"},
        {{"--address", "127.20.0.1", "--port-type", "Ethernet3", "--write-fail-after", "1"},
         "--write-fail-after is for --port-type USB"},
        {{"--port-type", "USB", "--host-folder", "h", "--serial", "A#B"}, "--serial 'A#B'"},
        {{"--port-type", "USB", "--host-folder", "h", "--serial", "../up"}, "--serial '../up'"},
        {{"--port-type", "USB", "--host-folder", "h", "--usb-product-id", "10A02"}, "expected up to 4 hexadecimal"},
        {{"--port-type", "USB", "--host-folder", "h", "--stale-device", "USB#VID"}, "without '#'"},
        {{"--port-type", "USB", "--host-folder", "h", "--short-writes", "0"}, "--short-writes '0'"},
    };
    for (const Row& row : rows) {
        // Exit code 2 marks these argument errors, unlike the 1 the host-folder test expects when
        // the folder cannot be set up.
        Finished run = RunPrinterSim(row.args);
        EXPECT_EQ(run.exitCode, 2) << row.message;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << row.message << ": " << run.err;
    }
}

// --- the host folder --------------------------------------------------------------

TEST(PrinterSimUsbHostFolder, HoldsTheInterfaceKeysAndTheEndpoint)
{
    // Stale devices are given as backslash instance IDs. The second contains a quote, to check
    // that it comes through unchanged into both the key name and the DeviceInstance value.
    const std::string stale1 = "USB\\VID_1D6F&PID_0A01\\OLD1";
    const std::string stale2 = "USB\\VID_1D6F&PID_0A04\\Q\"2";
    // The product ID is given in lower case as "0a03" and must appear as PID_0A03 in the live
    // instance and its key.
    PrinterSimProcess sim(UsbPrinter{}, {"--serial", "SIM42", "--usb-product-id", "0a03", "--stale-device", stale1,
                                         "--stale-device", stale2});

    // Loads the registry files the simulator wrote. Each loader diagnostic fails the test without
    // stopping it.
    platform::RegistryLoad load = platform::LoadHostRegistry(sim.HostFolder().string());
    for (const auto& diagnostic : load.diagnostics)
        ADD_FAILURE() << diagnostic.Text();
    auto classKey = load.registry.OpenKey(platform::RegRoot::LocalMachine, Wide(kClassKey));
    ASSERT_TRUE(classKey);
    const std::string live = "USB\\VID_1D6F&PID_0A03\\SIM42";
    const std::vector<std::string> instances = {stale1, stale2, live};
    // Key names are the device paths with every backslash turned into '#'. They are expected in
    // the order stale1, stale2, then the live printer.
    const std::vector<std::wstring> keys = {
        L"##?#USB#VID_1D6F&PID_0A01#OLD1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
        L"##?#USB#VID_1D6F&PID_0A04#Q\"2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
        L"##?#USB#VID_1D6F&PID_0A03#SIM42#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"};
    EXPECT_EQ(classKey->SubKeyNames(), keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Each key's DeviceInstance value must hold the backslash form of the instance that key
        // was made for.
        auto value = classKey->OpenSubKey(keys[i])->QueryString(L"DeviceInstance", 256);
        ASSERT_TRUE(value) << instances[i];
        EXPECT_EQ(*value, Wide(instances[i]));
    }

    // The endpoint table leads the present printer's device path, and only
    // it, to a socket that listens.
    const std::string devicePath = "\\\\?\\USB#VID_1D6F&PID_0A03#SIM42#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    std::vector<std::string> entries;
    // Lines that are empty or start with '#' are skipped, so only real table entries are compared.
    std::istringstream table(testsupport::ReadFile(sim.HostFolder() / "endpoints"));
    for (std::string line; std::getline(table, line);) {
        if (!line.empty() && line[0] != '#')
            entries.push_back(line);
    }
    // Exactly one entry: stale devices get registry keys but no endpoint, and the socket path is
    // given relative to the host folder.
    EXPECT_EQ(entries, std::vector<std::string>{devicePath + " = sockets/SIM42.sock"});
    const std::filesystem::path socket = sim.HostFolder() / "sockets" / "SIM42.sock";
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    // The record's host-folder line repeats the live device path and lists the stale instances in
    // the order given.
    std::optional<RecordLine> written = sim.WaitFor("host-folder");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->Get("devicePath"), devicePath);
    EXPECT_EQ(written->List("stale"), (std::vector<std::string>{stale1, stale2}));

    // The device goes with the simulator; its keys stay, as Windows keeps
    // them.
    EXPECT_EQ(sim.Stop(), 0) << sim.Errors();
    // Stopping removes the socket file, while the registry file written for SIM42 stays behind.
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_TRUE(std::filesystem::exists(sim.HostFolder() / "registry" / "usb-SIM42.reg"));
}

// Leaves a socket file at `path` that nothing listens on, as a simulator
// that was killed leaves it.
void LeaveStaleSocket(const std::filesystem::path& path)
{
    // Binding a Unix socket needs its directory to exist first.
    std::filesystem::create_directories(path.parent_path());
    // The socket is bound but never listens, so the file it leaves behind looks like one from a
    // simulator that was killed.
    auto socket = platform::sys::Socket(AF_UNIX, SOCK_STREAM);
    // An ASSERT in a void helper only returns from the helper. The caller wraps it in
    // ASSERT_NO_FATAL_FAILURE so the test stops too.
    ASSERT_TRUE(socket);
    ASSERT_TRUE(platform::sys::BindLocal(socket->Get(), path.string()));
}

TEST(PrinterSimUsbHostFolder, ReplacesAStaleSocketButNothingElse)
{
    testsupport::ScratchFolder folder;
    const std::filesystem::path host = folder.Path() / "host";
    // The stale file sits exactly where the default serial's socket goes, so the simulator can
    // start only by replacing it.
    ASSERT_NO_FATAL_FAILURE(LeaveStaleSocket(host / "sockets" / "SIM0001.sock"));
    PrinterSimProcess sim(UsbPrinter{host}, {});
    // A device-ID answer proves the stale file was replaced by a socket that listens.
    EXPECT_EQ(UsbPort(sim).Status(), kIdle);

    std::filesystem::create_directories(folder.Path() / "other" / "sockets");
    // A regular file where the other host folder's socket would go. The simulator must leave it
    // alone.
    std::ofstream(folder.Path() / "other" / "sockets" / "SIM0001.sock") << "a file of someone's";
    struct Row {
        std::filesystem::path host;
        std::string message;
    };
    // The first row reuses the running simulator's host folder, so a second start finds a socket
    // that answers. The 120-character folder makes the socket path longer than the 107 bytes
    // sun_path holds before its terminator. Each row must exit with code 1.
    const Row rows[] = {
        {host, "another program listens on this socket"},
        {folder.Path() / "other", "exists and is not a socket; not replaced"},
        // Never cut short, which would make another path.
        {folder.Path() / std::string(120, 'h'), "a Unix socket's takes at most 107"},
    };
    for (const Row& row : rows) {
        Finished run = RunPrinterSim({"--port-type", "USB", "--host-folder", row.host.string()});
        EXPECT_EQ(run.exitCode, 1) << row.message;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    }
    // The file's content is unchanged after the refused start.
    EXPECT_EQ(testsupport::ReadFile(folder.Path() / "other" / "sockets" / "SIM0001.sock"), "a file of someone's");
    // The refused starts left the first simulator's socket working.
    EXPECT_EQ(UsbPort(sim).Status(), kIdle);
}

// --- the device endpoint ------------------------------------------------------------

TEST(PrinterSimUsb, AnswersTheDeviceIdRequestWithTheStatusText)
{
    PrinterSimProcess sim(UsbPrinter{}, {});
    UsbPort port(sim);
    // Status uses connection 1; the handle opened next is connection 2, whose close is awaited
    // below.
    EXPECT_EQ(port.Status(), kIdle);

    auto device = port.OpenDevice();
    ASSERT_TRUE(device);
    // Never more than the caller's buffer holds.
    std::optional<simtest::Frame> cut = device->IoControl(wire::kIoctlParQueryDeviceId, 20);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->arg0, 0u);
    EXPECT_EQ(Text(cut->payload), kIdle.substr(0, 20));
    EXPECT_EQ(cut->arg1, 20u);
    // A control code the device does not know gets EINVAL and no payload. It is still recorded as
    // a usb-ioctl, with a reason.
    std::optional<simtest::Frame> other = device->IoControl(0x00220000, 1024);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->arg0, static_cast<std::uint32_t>(EINVAL));
    EXPECT_TRUE(other->payload.empty());
    // A read succeeds with an empty payload.
    std::optional<simtest::Frame> read = device->Call(endpoint::Op::Read, 64);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->arg0, 0u);
    EXPECT_TRUE(read->payload.empty());
    ASSERT_TRUE(device->Close());

    // One status query of the printer per device-ID request, no more.
    ASSERT_TRUE(sim.WaitFor("usb-close", [](const RecordLine& l) { return l.Int("connection") == 2; }));
    // Two status queries for the two device-ID requests, 1024 and 20 bytes. The unknown code and
    // the read caused none.
    EXPECT_EQ(sim.Events("status").size(), 2u);
    const RecordLine open = sim.Events("usb-open").at(0);
    EXPECT_EQ(open.Get("path"), kDevicePath);
    // c0000000 is the generic read and write bits together, and share 3 is read plus write
    // sharing: OpenDevice's defaults.
    EXPECT_EQ(open.Get("access"), "c0000000");
    EXPECT_EQ(open.Int("share"), 3);
    std::vector<RecordLine> requests = sim.Events("usb-ioctl");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Get("code"), "0016000c");
    // Capacities in request order: Status's 1024, the cut request's 20, then the unknown code's
    // 1024.
    EXPECT_EQ(Column(requests, "capacity"), (std::vector<std::int64_t>{1024, 20, 1024}));
    EXPECT_EQ(requests[2].Get("reason"), "unknown control code");
}

TEST(PrinterSimUsb, InstallsTheImageWrittenAsTheInstallerWritesIt)
{
    // With --install-polls 1, the first status query after the image shows MODE:IPL and the second
    // shows the new version, as the end of this test checks.
    PrinterSimProcess sim(UsbPrinter{}, {"--install-polls", "1"});
    UsbPort port(sim);
    ASSERT_TRUE(port.EnterUpdateMode());
    // The simulator runs as another process, so its judgements are awaited in its record rather
    // than read at once.
    std::optional<RecordLine> entry = sim.WaitFor("entry");
    ASSERT_TRUE(entry) << sim.RecordText();
    EXPECT_TRUE(entry->True("accepted"));
    EXPECT_EQ(entry->Get("kind"), "access-code sequence");
    // The detail names the port and access code A, which EntryMessages sends by default.
    EXPECT_EQ(entry->Get("detail"), "USB, access code A");

    const Bytes image = SmallImage(10000);
    ASSERT_TRUE(port.Send(image));
    std::optional<RecordLine> received = sim.WaitFor("image");
    ASSERT_TRUE(received) << sim.RecordText();
    EXPECT_EQ(received->Get("sha256"), Sha256Of(image));
    EXPECT_EQ(received->Get("verdict"), "accepted");

    // Each message on a handle of its own, the image in pieces of 4096 on
    // one more, handed on when that handle closed.
    const std::vector<RecordLine> writes = sim.Events("usb-write");
    // 510, 12 and 21 are the three entry messages; the 10000-byte image goes as 4096 + 4096 +
    // 1808.
    EXPECT_EQ(Column(writes, "size"), (std::vector<std::int64_t>{510, 12, 21, 4096, 4096, 1808}));
    // By default every write is taken in full.
    EXPECT_EQ(Column(writes, "taken"), Column(writes, "size"));
    EXPECT_EQ(Column(writes, "connection"), (std::vector<std::int64_t>{1, 2, 3, 4, 4, 4}));
    const RecordLine judged = sim.Events("usb-entry").at(0);
    EXPECT_TRUE(judged.True("valid"));
    // The entry is judged once all 543 bytes are in, which happens on connection 3, the boot
    // packet's handle.
    EXPECT_EQ(judged.Int("bytes"), 543);
    EXPECT_EQ(judged.Int("connection"), 3);
    // The image is handed on whole: 10000 bytes, complete, from connection 4.
    const RecordLine handed = sim.Events("usb-image").at(0);
    EXPECT_EQ(handed.Int("size"), 10000);
    EXPECT_TRUE(handed.True("complete"));
    EXPECT_EQ(handed.Int("connection"), 4);

    // Two queries in turn: first the printer in IPL mode with status 00000000 while installing,
    // then back in NORMAL at the image's version 1.20.
    EXPECT_EQ(port.Status(), "MFG:Corvex;CLS:PRINTER;MDL:KX-70;VER:1.10;MODE:IPL;STATUS:00000000;");
    EXPECT_EQ(port.Status(), "MFG:Corvex;CLS:PRINTER;MDL:KX-70;VER:1.20;MODE:NORMAL;STATUS:80000000;");
}

TEST(PrinterSimUsb, TakesTheEntryHoweverTheWritesCutIt)
{
    // 543 bytes in all: 510 + 12 + 21.
    const Bytes entry = Joined(EntryMessages());
    const Bytes image = SmallImage(5000);
    struct Row {
        const char* name;
        std::vector<std::vector<std::size_t>> handles; // the write sizes on each handle in turn
        bool imageFollows = false;                       // the image right behind the entry, same handle
    };
    // Each row's sizes must add up to the stream. For example, 7 + 500 + 3 + 33 = 543 across three
    // handles, or 5543 in one write when the 5000-byte image follows.
    const Row rows[] = {
        {"one write", {{543}}},
        {"byte by byte", {std::vector<std::size_t>(543, 1)}},
        {"odd cuts across handles", {{7}, {500, 3}, {33}}},
        {"the messages on one handle", {{510, 12, 21}}},
        {"the image in the same write", {{543 + 5000}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh simulator per row, so no row starts with part of an entry left over from the one
        // before.
        PrinterSimProcess sim(UsbPrinter{}, {});
        UsbPort port(sim);
        Bytes stream = entry;
        if (row.imageFollows)
            stream.insert(stream.end(), image.begin(), image.end());
        std::size_t at = 0;
        for (const std::vector<std::size_t>& writes : row.handles) {
            auto device = port.OpenDevice();
            ASSERT_TRUE(device);
            for (std::size_t size : writes) {
                // Writes go straight through the client, not through Send, so the row decides the
                // exact cuts and handles. Each write must be taken in full.
                std::optional<simtest::Frame> reply = device->Write(std::span(stream).subspan(at, size));
                ASSERT_TRUE(reply);
                ASSERT_EQ(reply->arg1, size);
                at += size;
            }
            ASSERT_TRUE(device->Close());
        }
        // Checks the row itself: its sizes must cover the stream exactly.
        ASSERT_EQ(at, stream.size());
        ASSERT_TRUE(sim.WaitFor("entry", IsAccepted)) << sim.RecordText();
        // However the entry is cut, it is judged exactly once.
        EXPECT_EQ(sim.Events("usb-entry").size(), 1u) << sim.RecordText();
        // When the image shares a write with the boot packet, the bytes after 543 are still
        // received as the image.
        if (row.imageFollows) {
            std::optional<RecordLine> received = sim.WaitFor("image");
            ASSERT_TRUE(received) << sim.RecordText();
            EXPECT_EQ(received->Get("sha256"), Sha256Of(image));
            EXPECT_EQ(received->Get("verdict"), "accepted");
        }
    }
}

TEST(PrinterSimUsb, RefusesBytesThatAreNoEntryAndStillTakesOneAfterwards)
{
    PrinterSimProcess sim(UsbPrinter{}, {});
    UsbPort port(sim);
    const std::vector<Bytes> right = EntryMessages();
    // A correct entry whose last byte, the boot packet's check byte, is set to 0xE9, where the
    // reason names 0xE8 as expected.
    Bytes badCheck = Joined(right);
    badCheck.back() = 0xE9;
    struct Row {
        const char* name;
        Bytes bytes; // on one handle
        std::string reason;
    };
    // Reasons are matched as prefixes, because the image row's reason quotes only the start of the
    // image.
    const Row rows[] = {
        {"access code B", EntryMessages(accesscodes::MessageB())[0],
         "message 1 is access code B, this printer takes access code A"},
        {"an image without an entry", SmallImage(), "message 1 is not an access-code message: \"PUF1070168"},
        {"another second message", Joined({right[0], ToBytes("PIPE MONITOX"), right[2]}),
         "message 2 is \"PIPE MONITOX\", not \"PIPE MONITOR\""},
        {"a wrong check byte", badCheck, "boot packet check byte 0xe9, expected 0xe8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The printer takes the bytes; it only does not act on them.
        ASSERT_TRUE(port.Send(row.bytes));
        // Only an invalid judgement with this row's reason counts, so an earlier row's line cannot
        // be taken for this one.
        std::optional<RecordLine> judged = sim.WaitFor("usb-entry", [&](const RecordLine& line) {
            return !line.True("valid") && line.Get("reason").starts_with(row.reason);
        });
        EXPECT_TRUE(judged) << sim.RecordText();
    }
    // What followed a wrong byte on its handle was ignored, not judged again.
    EXPECT_EQ(sim.Events("usb-entry").size(), std::size(rows));
    // The second close belongs to the image row. Once its first message failed, the rest of its
    // bytes were counted as ignored.
    EXPECT_GT(sim.Events("usb-close").at(1).Int("ignored"), 0);
    // None of these rows led to an accepted entry or a received image.
    EXPECT_TRUE(sim.Events("entry").empty());
    EXPECT_TRUE(sim.Events("image").empty());

    // An entry left unfinished gives way to one that starts anew.
    ASSERT_TRUE(port.Send(Bytes(right[0].begin(), right[0].begin() + 100)));
    ASSERT_TRUE(port.EnterUpdateMode());
    ASSERT_TRUE(sim.WaitFor("entry", IsAccepted)) << sim.RecordText();
    // The unfinished entry gets a judgement of its own, numbered after the rows, naming 100 of 543
    // bytes. The fresh entry that follows is then accepted.
    EXPECT_EQ(sim.Events("usb-entry").at(std::size(rows)).Get("reason"),
              "the entry stopped after 100 of 543 bytes; the next write starts anew");
}

TEST(PrinterSimUsb, SharesTheDeviceAsWindowsDoes)
{
    PrinterSimProcess sim(UsbPrinter{}, {});
    UsbPort port(sim);
    constexpr std::uint32_t kRead = endpoint::kGenericRead;
    constexpr std::uint32_t kWrite = endpoint::kGenericWrite;
    constexpr std::uint32_t kRw = simtest::kReadWrite;
    constexpr std::uint32_t kShareR = endpoint::kFileShareRead;
    constexpr std::uint32_t kShareRw = simtest::kShareReadWrite;
    struct Row {
        const char* name;
        std::uint32_t heldAccess, heldShare, access, share;
        bool opens;
    };
    // A second open must have its access allowed by the first handle's share mode, and must itself
    // share what the first already has. In the last row, access 0 asks for no data access, so it
    // opens even next to a handle that shares nothing.
    const Row rows[] = {
        {"both share reading and writing", kRw, kShareRw, kRw, kShareRw, true},
        {"the first shares nothing", kRw, 0, kRead, kShareRw, false},
        {"readers sharing reading", kRead, kShareR, kRead, kShareR, true},
        {"the first does not share writing", kRead, kShareR, kRw, kShareRw, false},
        {"the second does not share the first's writing", kWrite, kShareRw, kRead, kShareR, false},
        {"a handle without data access next to one sharing nothing", kRw, 0, 0, kShareRw, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first handle stays open while the second tries.
        auto held = port.OpenDevice(row.heldAccess, row.heldShare);
        ASSERT_TRUE(held) << port.Failure();
        auto second = port.OpenDevice(row.access, row.share);
        EXPECT_EQ(second.has_value(), row.opens);
        if (!row.opens) {
            // A sharing conflict comes back as EBUSY in Failure.
            EXPECT_EQ(port.Failure(), "EBUSY");
            // Refused only while the first is open.
            ASSERT_TRUE(held->Close());
            // Reset as well as closed, so the cleanup loop below does not close it a second time.
            held.reset();
            second = port.OpenDevice(row.access, row.share);
            EXPECT_TRUE(second) << port.Failure();
        }
        // Closed by request, so the next row meets no handle of this one.
        for (auto* device : {&held, &second}) {
            if (*device) {
                EXPECT_TRUE((*device)->Close());
            }
        }
    }
    // The record's refusal reason names the connection the new open conflicted with.
    std::optional<RecordLine> refused =
        sim.WaitFor("usb-open", [](const RecordLine& line) { return line.Get("status") == "EBUSY"; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Get("reason").rfind("sharing refused: connection ", 0), 0u) << refused->Text();
}

TEST(PrinterSimUsb, ToleratesProbesAndStrayRequestsAndClosesOnBrokenFrames)
{
    PrinterSimProcess sim(UsbPrinter{}, {});
    UsbPort port(sim);

    // The device layer's presence probe: connect, close, nothing sent.
    ASSERT_TRUE(EndpointClient::Connect(port.Socket()));
    // Recorded as a plain close by the peer with zero bytes received, and with no usb-close, since
    // no device was opened.
    std::optional<RecordLine> probe = sim.WaitFor("close");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->Get("by"), "peer");
    EXPECT_EQ(probe->Int("received"), 0);
    EXPECT_TRUE(sim.Events("usb-close").empty());

    auto client = EndpointClient::Connect(port.Socket());
    ASSERT_TRUE(client);
    struct Row {
        const char* name;
        std::function<std::optional<simtest::Frame>()> request;
        int status;
    };
    const Bytes some = ToBytes("abc");
    // The rows run in order on one connection. "Opening twice" fails because the letter-case row
    // already opened the device on it.
    const Row rows[] = {
        {"a write before opening", [&] { return client->Write(some); }, EINVAL},
        {"another device's path", [&] { return client->Open("\\\\?\\USB#VID_1D6F&PID_0A01#X#{x}"); }, ENOENT},
        {"the path in other letter case", [&] { return client->Open("\\\\?\\usb#vid_1d6f&pid_0a02#sim0001#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}"); }, 0},
        {"opening twice", [&] { return client->Open(kDevicePath); }, EINVAL},
    };
    for (const Row& row : rows) {
        std::optional<simtest::Frame> reply = row.request();
        ASSERT_TRUE(reply) << row.name;
        EXPECT_EQ(reply->arg0, static_cast<std::uint32_t>(row.status)) << row.name;
    }

    // A header that cannot be one ends the connection; so does a length
    // past the limit, before its payload is waited for.
    Bytes unknownOp = platform::devices::EncodeFrame(endpoint::Op::Write, 0, 0);
    unknownOp[4] = 9;
    Bytes tooLong = platform::devices::EncodeFrame(endpoint::Op::Write, 0, 0);
    tooLong[3] = 0x01; // 16 MiB
    const std::pair<Bytes, std::string> broken[] = {
        {unknownOp, "frame header: unknown operation 9"},
        {tooLong, "payload of 16777216 bytes, at most 1048576 allowed"},
    };
    for (const auto& [bytes, wanted] : broken) {
        auto connection = EndpointClient::Connect(port.Socket());
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->SendRaw(bytes));
        // The simulator ends the connection without waiting for payload, so the end is seen right
        // after the header.
        EXPECT_TRUE(connection->Ended()) << wanted;
        // Clang 14 cannot capture a structured binding; the lambda copies it.
        EXPECT_TRUE(sim.WaitFor("usb-malformed", [&, error = wanted](const RecordLine& line) {
            return line.Get("error").find(error) != std::string::npos;
        })) << sim.RecordText();
    }
    // Broken frames on other connections did not stop the device.
    EXPECT_EQ(port.Status(), kIdle);
}

TEST(PrinterSimUsb, HandsTheImageOnOnlyFromAHandleClosedInGoodOrder)
{
    enum class Ending { CloseRequest, Disconnect, Reset, BrokenFrame };
    struct Row {
        const char* name;
        Ending ending;
        std::string incomplete; // empty: the image was handed on
    };
    // Only an orderly end hands the image on: Close or a plain disconnect. A reset or a malformed
    // frame drops what was written, with the reason recorded.
    const Row rows[] = {
        {"Close", Ending::CloseRequest, ""},
        {"the connection ends", Ending::Disconnect, ""},
        {"the connection is reset", Ending::Reset, "the connection was reset"},
        {"a broken frame", Ending::BrokenFrame, "the requests were malformed"},
    };
    const Bytes image = SmallImage(6000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrinterSimProcess sim(UsbPrinter{}, {});
        UsbPort port(sim);
        ASSERT_TRUE(port.EnterUpdateMode());
        auto device = port.OpenDevice();
        ASSERT_TRUE(device);
        switch (row.ending) {
        case Ending::CloseRequest:
            ASSERT_TRUE(device->Write(image));
            ASSERT_TRUE(device->Close());
            break;
        case Ending::Disconnect:
            ASSERT_TRUE(device->Write(image));
            device->Disconnect();
            break;
        case Ending::Reset:
            // Going away with a reply unread resets a Unix-domain stream.
            ASSERT_TRUE(device->SendRaw(platform::devices::EncodeFrame(endpoint::Op::Write, 0, 0, image)));
            ASSERT_TRUE(device->Readable());
            device->Disconnect();
            break;
        case Ending::BrokenFrame: {
            ASSERT_TRUE(device->Write(image));
            Bytes broken = platform::devices::EncodeFrame(endpoint::Op::Close, 0, 0);
            broken[6] = 1; // a reserved byte
            ASSERT_TRUE(device->SendRaw(broken));
            EXPECT_TRUE(device->Ended());
            break;
        }
        }
        // Every ending gives one usb-image line for the 6000 bytes taken, marked complete or not.
        std::optional<RecordLine> handed = sim.WaitFor("usb-image");
        ASSERT_TRUE(handed) << sim.RecordText();
        EXPECT_EQ(handed->Int("size"), 6000);
        EXPECT_EQ(handed->True("complete"), row.incomplete.empty());
        if (row.incomplete.empty()) {
            std::optional<RecordLine> received = sim.WaitFor("image");
            ASSERT_TRUE(received);
            EXPECT_EQ(received->Get("sha256"), Sha256Of(image));
        } else {
            EXPECT_EQ(handed->Get("reason"), row.incomplete);
            EXPECT_TRUE(sim.Events("image").empty());
        }
    }
}

// --- faults -----------------------------------------------------------------------

TEST(PrinterSimUsbFaults, EachShowsInTheDevicesAnswers)
{
    const Bytes image = SmallImage(10000);
    struct Row {
        std::vector<std::string> args;
        std::function<void(PrinterSimProcess&, UsbPort&)> check;
        bool faultLine = true; // a fault line says when it struck
    };
    const Row rows[] = {
        {{"--device-gone"},
         [](PrinterSimProcess& sim, UsbPort& port) {
             // The endpoints table is still written, but no socket is made, so opening fails with
             // ENOENT and no fault line follows.
             EXPECT_EQ(port.Status(), "<ENOENT>");
             EXPECT_TRUE(std::filesystem::exists(sim.HostFolder() / "endpoints"));
             EXPECT_EQ(sim.Events("listening").at(0).Get("socket"), "null");
         },
         false},
        {{"--device-busy"},
         [](PrinterSimProcess& sim, UsbPort& port) {
             EXPECT_EQ(port.Status(), "<EBUSY>");
             // The fault line is awaited here; the loop checks it again by name.
             EXPECT_TRUE(sim.WaitFor("fault", [](const RecordLine& l) { return l.Get("fault") == "device-busy"; }));
         }},
        {{"--ioctl-fail"},
         [](PrinterSimProcess& sim, UsbPort& port) {
             EXPECT_EQ(port.Status(), "<EIO>");
             ASSERT_TRUE(sim.WaitFor("fault"));
             // The device failed the request; the printer was never asked.
             EXPECT_TRUE(sim.Events("status").empty());
         }},
        {{"--silent"},
         [](PrinterSimProcess& sim, UsbPort& port) {
             // The printer gives no reply to the status query, recorded as null, and the device
             // reports EIO.
             EXPECT_EQ(port.Status(), "<EIO>");
             std::optional<RecordLine> status = sim.WaitFor("status");
             ASSERT_TRUE(status);
             EXPECT_EQ(status->Get("reply"), "null");
         },
         false},
        {{"--not-ready"},
         [](PrinterSimProcess& sim, UsbPort& port) {
             // Status bits are 00000000 while the mode is NORMAL. The entry is still judged, but
             // it is not accepted.
             EXPECT_EQ(port.Status(), "MFG:Corvex;CLS:PRINTER;MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:00000000;");
             ASSERT_TRUE(port.EnterUpdateMode());
             std::optional<RecordLine> entry = sim.WaitFor("entry");
             ASSERT_TRUE(entry);
             EXPECT_FALSE(entry->True("accepted"));
         },
         false},
        {{"--write-fail-after", "600"},
         [&image](PrinterSimProcess& sim, UsbPort& port) {
             // 543 entry bytes go on three handles. The image's first write then takes 600 - 543 =
             // 57, and the next write fails with EIO, so there are 5 writes in all.
             ASSERT_TRUE(port.EnterUpdateMode());
             EXPECT_FALSE(port.Send(image));
             std::optional<RecordLine> dropped = sim.WaitFor("usb-image");
             ASSERT_TRUE(dropped);
             EXPECT_EQ(dropped->Get("reason"), "a write failed (--write-fail-after)");
             const std::vector<RecordLine> writes = sim.Events("usb-write");
             ASSERT_EQ(writes.size(), 5u);
             EXPECT_EQ(writes[3].Int("taken"), 600 - 543);
             EXPECT_EQ(writes[4].Get("status"), "EIO");
             std::optional<RecordLine> fault = sim.WaitFor("fault");
             ASSERT_TRUE(fault);
             EXPECT_EQ(fault->Int("bytes"), 600);
             // Once: the installer's next attempt goes through.
             EXPECT_TRUE(port.Send(image));
             std::optional<RecordLine> received = sim.WaitFor("image");
             ASSERT_TRUE(received);
             EXPECT_EQ(received->Get("sha256"), Sha256Of(image));
         }},
        {{"--short-writes", "1000"},
         [&image](PrinterSimProcess& sim, UsbPort& port) {
             // Each write takes at most 1000 bytes, so Send offers the rest of a 4096 piece again
             // as 3096.
             ASSERT_TRUE(port.EnterUpdateMode());
             ASSERT_TRUE(port.Send(image));
             std::optional<RecordLine> received = sim.WaitFor("image");
             ASSERT_TRUE(received);
             EXPECT_EQ(received->Get("sha256"), Sha256Of(image));
             const std::vector<RecordLine> writes = sim.Events("usb-write");
             ASSERT_GE(writes.size(), 5u);
             EXPECT_EQ(Column({writes[3], writes[4]}, "size"), (std::vector<std::int64_t>{4096, 3096}));
             EXPECT_EQ(Column({writes[3], writes[4]}, "taken"), (std::vector<std::int64_t>{1000, 1000}));
         }},
        {{"--zero-write-after", "543"},
         [&image](PrinterSimProcess& sim, UsbPort& port) {
             // After the entry's 543 bytes, the first image write of 4096 reports success with 0
             // taken, which Send treats as failure.
             ASSERT_TRUE(port.EnterUpdateMode());
             ASSERT_TRUE(sim.WaitFor("entry", IsAccepted));
             EXPECT_FALSE(port.Send(image));
             std::optional<RecordLine> write = sim.WaitFor("usb-write", [](const RecordLine& l) {
                 return l.Int("size") == 4096;
             });
             ASSERT_TRUE(write);
             EXPECT_EQ(write->Int("taken"), 0);
             EXPECT_EQ(write->Get("status"), "ok");
             std::optional<RecordLine> fault = sim.WaitFor("fault");
             ASSERT_TRUE(fault);
             EXPECT_EQ(fault->Int("bytes"), 543);
         }},
        // Struck part-way through the image: what the handle took is cut
        // off, never installed, however the writer ends the handle.
        {{"--zero-write-after", "5000"},
         [&image](PrinterSimProcess& sim, UsbPort& port) {
             ASSERT_TRUE(port.EnterUpdateMode());
             EXPECT_FALSE(port.Send(image));
             std::optional<RecordLine> cut = sim.WaitFor("usb-image");
             ASSERT_TRUE(cut) << sim.RecordText();
             // complete is read as text here, so it is compared against "false".
             EXPECT_EQ(cut->Get("complete"), "false");
             EXPECT_EQ(cut->Get("reason"), "the printer stopped taking data (--zero-write-after)");
             EXPECT_TRUE(sim.Events("image").empty());
         }},
    };
    // Each row starts its own simulator. Rows with faultLine then expect a fault line named after
    // the option without its dashes: "--device-busy" gives "device-busy".
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        PrinterSimProcess sim(UsbPrinter{}, row.args);
        UsbPort port(sim);
        // A fatal failure inside check stops the whole test at that row, not just the row.
        ASSERT_NO_FATAL_FAILURE(row.check(sim, port));
        if (row.faultLine) {
            std::optional<RecordLine> fault = sim.WaitFor("fault");
            ASSERT_TRUE(fault) << sim.RecordText();
            EXPECT_EQ(fault->Get("fault"), row.args[0].substr(2));
        }
    }
}

} // namespace
