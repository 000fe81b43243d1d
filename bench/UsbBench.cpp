// The direct USB port against a device endpoint, side by side with a plain
// Unix-socket send of the same bytes, in one run:
//   BM_PlainUnixSend   connect, send the payload in 4096-byte writes, close
//   BM_UsbSend         CQR500USBPort::SendData of the payload: the registry
//                      walk, the setup API, one open, a Write frame per
//                      4096-byte piece answered by the device, close
//   BM_MinimalUnixExchange  the same frames as BM_UsbSend written as plainly
//                      as possible: open, each piece sent and its reply
//                      awaited on a blocking socket, close; no registry, no
//                      setup API, no port
//   BM_UsbFindDevice   OpenDevice with 500 interface keys of other devices
//                      ahead of the printer's: walk, list, probe, open
// Each send ends when the receiver (a thread of this process) has read its
// connection to the end. Targets: UsbSend within 1.5x of PlainUnixSend;
// UsbFindDevice under 2 ms. A device answers every write with the count it
// took, so a send is some 320 round trips where the plain send streams:
// MinimalUnixExchange shows what those round trips cost by themselves.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/FirmwarePayload.h"
#include "image/PufImage.h"
#include "platform/core/LocalSocketCalls.h"
#include "platform/core/StreamCalls.h"
#include "platform/core/System.h"
#include "platform/devices/EndpointCodec.h"
#include "platform/devices/HostFolderDevices.h"
#include "platform/machine/Current.h"
#include "platform/machine/InterfaceKeys.h"
#include "platform/registry/HostRegistry.h"
#include "platform/registry/RegFile.h"
#include "ports/QR500UsbPort.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
namespace devices = platform::devices;

constexpr std::size_t kPiece = 4096;
const std::wstring kPrinterPath = L"\\\\?\\USB#VID_1D6F&PID_0A02#BENCH#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// A receiver on a Unix socket that reads every connection to its end and
// keeps nothing: as a plain stream, or as a device that answers every
// request of the endpoint protocol with success and every byte taken.
class Receiver {
public:
    enum class Mode { Stream, Device };

    Receiver(fs::path socket, Mode mode) : m_socket(std::move(socket)), m_mode(mode), m_stop(::eventfd(0, EFD_CLOEXEC))
    {
        auto listener = platform::sys::Socket(AF_UNIX, SOCK_STREAM);
        if (!listener || !platform::sys::BindLocal(listener->Get(), m_socket.native()) ||
            !platform::sys::Listen(listener->Get(), 16))
            throw std::runtime_error("cannot listen on " + m_socket.native());
        m_listener = std::move(*listener);
        m_thread = std::thread([this] { Serve(); });
    }

    ~Receiver()
    {
        const std::uint64_t one = 1;
        (void)!::write(m_stop.Get(), &one, sizeof one);
        m_thread.join();
    }

    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Waits until `count` connections that carried data have ended.
    bool WaitForEnded(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_ended >= count; });
    }

private:
    void Serve()
    {
        std::vector<std::uint8_t> buffer(64 * 1024);
        for (;;) {
            pollfd entries[2] = {{m_listener.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
            if (!platform::sys::Poll(entries, std::chrono::milliseconds(1000)) || entries[1].revents != 0)
                return;
            if (entries[0].revents == 0)
                continue;
            auto accepted = platform::sys::AcceptLocal(m_listener.Get());
            if (!accepted)
                continue;
            bool carried = m_mode == Mode::Stream ? Drain(accepted->Get(), buffer) : Answer(accepted->Get(), buffer);
            if (carried) {
                std::lock_guard lock(m_mutex);
                ++m_ended;
                m_changed.notify_all();
            }
        }
    }

    static bool Drain(int fd, std::vector<std::uint8_t>& buffer)
    {
        std::size_t total = 0;
        for (;;) {
            auto count = platform::sys::Recv(fd, buffer);
            if (!count || *count == 0)
                return total > 0;
            total += *count;
        }
    }

    // The device's side: true when the connection opened the device (the
    // presence probe connects and leaves without a word).
    static bool Answer(int fd, std::vector<std::uint8_t>& buffer)
    {
        devices::FrameReader reader;
        bool opened = false;
        for (;;) {
            auto count = platform::sys::Recv(fd, buffer);
            if (!count || *count == 0 || !reader.Feed(std::span(buffer).first(*count)))
                return opened;
            while (std::optional<devices::Frame> request = reader.Next()) {
                opened = opened || request->op == devices::wire::Op::Open;
                const std::uint32_t value =
                    request->op == devices::wire::Op::Write ? static_cast<std::uint32_t>(request->payload.size()) : 0;
                const std::vector<std::uint8_t> reply = devices::EncodeFrame(request->op, 0, value);
                std::span<const std::uint8_t> rest(reply);
                while (!rest.empty()) {
                    auto sent = platform::sys::Send(fd, rest);
                    if (!sent)
                        return opened;
                    rest = rest.subspan(*sent);
                }
                if (request->op == devices::wire::Op::Close)
                    return opened;
            }
        }
    }

    fs::path m_socket;
    Mode m_mode;
    platform::UniqueFd m_stop;
    platform::UniqueFd m_listener;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_ended = 0;
    std::thread m_thread;
};

// The printer's interface key, after `others` keys of other devices of the
// same class (none of them present), as .reg text.
std::string DeviceClasses(std::size_t others)
{
    const std::string classes = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                                "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\";
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    for (std::size_t i = 0; i < others; ++i) {
        const std::string serial = "OTHER" + std::to_string(i);
        text += "[" + classes + "##?#USB#VID_04B8&PID_0005#" + serial +
                "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}]\n\"DeviceInstance\"=\"USB\\\\VID_04B8&PID_0005\\\\" +
                serial + "\"\n";
    }
    text += "[" + classes + "##?#USB#VID_1D6F&PID_0A02#BENCH#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}]\n"
            "\"DeviceInstance\"=\"USB\\\\VID_1D6F&PID_0A02\\\\BENCH\"\n";
    return text;
}

// The machine the port sees: the registry's device classes and the endpoint
// table leading the printer's path to the receiver.
struct UsbMachine {
    explicit UsbMachine(std::size_t others, Receiver::Mode mode)
        : socket(folder.Path() / "usb.sock"), receiver(socket, mode),
          backend(devices::EndpointTable({{kPrinterPath, socket}}),
                  [this](const platform::devices::Guid& interfaceClass) {
                      return platform::machine::ListedInterfaces(registry, interfaceClass);
                  })
    {
        registry.Apply(platform::ParseRegFile(DeviceClasses(others), "bench.reg"));
    }

    testsupport::ScratchFolder folder;
    fs::path socket;
    Receiver receiver;
    platform::Registry registry;
    devices::HostFolderDevices backend;
    platform::machine::ScopedRegistry registryScope{registry};
    platform::machine::ScopedDeviceBackend backendScope{backend};
};

bool PlainUnixSend(const fs::path& socket, std::span<const std::uint8_t> bytes)
{
    auto fd = platform::sys::Socket(AF_UNIX, SOCK_STREAM);
    if (!fd || !platform::sys::ConnectLocal(fd->Get(), socket.native()))
        return false;
    while (!bytes.empty()) {
        const std::span<const std::uint8_t> piece = bytes.first(std::min(bytes.size(), kPiece));
        auto sent = platform::sys::Send(fd->Get(), piece);
        if (!sent)
            return false;
        bytes = bytes.subspan(*sent);
    }
    return true;
}

void BM_PlainUnixSend(benchmark::State& state)
{
    const CPufImage* image = bench::FirmwarePayload();
    if (!image) {
        state.SkipWithError("the firmware does not load");
        return;
    }
    testsupport::ScratchFolder folder;
    Receiver receiver(folder.Path() / "plain.sock", Receiver::Mode::Stream);
    const std::span<const std::uint8_t> payload(image->m_pData.get(), image->m_nSize);
    std::size_t sent = 0;
    for (auto _ : state) {
        if (!PlainUnixSend(folder.Path() / "plain.sock", payload) || !receiver.WaitForEnded(++sent)) {
            state.SkipWithError("send failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image->m_nSize);
}
BENCHMARK(BM_PlainUnixSend)->Unit(benchmark::kMicrosecond);

void BM_UsbSend(benchmark::State& state)
{
    const CPufImage* image = bench::FirmwarePayload();
    if (!image) {
        state.SkipWithError("the firmware does not load");
        return;
    }
    UsbMachine machine(0, Receiver::Mode::Device);
    CQR500USBPort port;
    std::size_t sent = 0;
    for (auto _ : state) {
        if (!port.SendData(image->m_pData.get(), image->m_nSize, 0) || !machine.receiver.WaitForEnded(++sent)) {
            state.SkipWithError("send failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image->m_nSize);
}
BENCHMARK(BM_UsbSend)->Unit(benchmark::kMicrosecond);

bool SendFrame(int fd, std::span<const std::uint8_t> frame)
{
    while (!frame.empty()) {
        auto sent = platform::sys::Send(fd, frame);
        if (!sent)
            return false;
        frame = frame.subspan(*sent);
    }
    return true;
}

bool AwaitReply(int fd)
{
    std::uint8_t reply[devices::wire::kHeaderSize];
    std::size_t have = 0;
    while (have < sizeof reply) {
        auto count = platform::sys::Recv(fd, std::span(reply).subspan(have));
        if (!count || *count == 0)
            return false;
        have += *count;
    }
    return true;
}

bool MinimalExchange(const fs::path& socket, std::span<const std::uint8_t> bytes)
{
    namespace wire = devices::wire;
    auto fd = platform::sys::Socket(AF_UNIX, SOCK_STREAM);
    if (!fd || !platform::sys::ConnectLocal(fd->Get(), socket.native()))
        return false;
    const int f = fd->Get();
    if (!SendFrame(f, devices::EncodeFrame(wire::Op::Open, wire::kGenericRead | wire::kGenericWrite, 3)) ||
        !AwaitReply(f))
        return false;
    std::vector<std::uint8_t> frame(wire::kHeaderSize + kPiece);
    while (!bytes.empty()) {
        const std::span<const std::uint8_t> piece = bytes.first(std::min(bytes.size(), kPiece));
        frame = devices::EncodeFrame(wire::Op::Write, 0, 0, piece);
        if (!SendFrame(f, frame) || !AwaitReply(f))
            return false;
        bytes = bytes.subspan(piece.size());
    }
    return SendFrame(f, devices::EncodeFrame(wire::Op::Close, 0, 0)) && AwaitReply(f);
}

void BM_MinimalUnixExchange(benchmark::State& state)
{
    const CPufImage* image = bench::FirmwarePayload();
    if (!image) {
        state.SkipWithError("the firmware does not load");
        return;
    }
    testsupport::ScratchFolder folder;
    Receiver receiver(folder.Path() / "device.sock", Receiver::Mode::Device);
    const std::span<const std::uint8_t> payload(image->m_pData.get(), image->m_nSize);
    std::size_t sent = 0;
    for (auto _ : state) {
        if (!MinimalExchange(folder.Path() / "device.sock", payload) || !receiver.WaitForEnded(++sent)) {
            state.SkipWithError("send failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image->m_nSize);
}
BENCHMARK(BM_MinimalUnixExchange)->Unit(benchmark::kMicrosecond);

void BM_UsbFindDevice(benchmark::State& state)
{
    UsbMachine machine(500, Receiver::Mode::Device);
    CQR500USBPort port;
    std::size_t opened = 0;
    for (auto _ : state) {
        if (!port.OpenDevice() || !port.m_hDevice.Close() || !machine.receiver.WaitForEnded(++opened)) {
            state.SkipWithError("the printer was not found");
            return;
        }
    }
}
BENCHMARK(BM_UsbFindDevice)->Unit(benchmark::kMicrosecond);

} // namespace
