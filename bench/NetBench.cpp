// Sending the embedded firmware payload over loopback TCP, side by side in
// one run so their ratios can be read:
//   BM_PlainSocketSend  a blocking socket: connect, send every byte, close
//   BM_RawSend          CVantaNetworkPort::SendData: the same, through the
//                       port (pieces of 102400 bytes, poll-slice waits, and
//                       the end of the send waited for)
//   BM_MinimalLprSend   the LPR exchange written as plainly as it can be,
//                       on a blocking socket: connect, receive-job command,
//                       13 data files with two acknowledgements each, end
//                       of stream, the receiver's close
//   BM_LprSend          CLprNetworkPort::SendData: the same exchange through
//                       the port
// Every iteration includes its connection's setup and close, and ends when
// the receiver (a thread of this process) has read the connection to its
// end: without that wait the sender only fills socket buffers, runs ahead of
// the receiver, and stalls on a full accept queue. The LPR exchange costs 27
// acknowledgement round trips, which swing with the machine's scheduling far
// more than our code does, so LprSend is held against MinimalLprSend, not
// against the plain send. Targets: RawSend within 1.2x of PlainSocketSend,
// LprSend within 1.2x of MinimalLprSend. Read them from one run with
// interleaved repetitions (medians):
//   tallow-bench --benchmark_filter='Send' --benchmark_repetitions=15
//       --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "bench/FirmwarePayload.h"
#include "image/PufImage.h"
#include "platform/core/StreamCalls.h"
#include "platform/core/System.h"
#include "ports/LprNetworkPort.h"
#include "ports/VantaNetworkPort.h"
#include "ports/Wire.h"
#include "tests/support/LoopbackAddress.h"
#include "tests/support/ScriptedLpd.h"
#include "tests/support/ScriptedTcpPeer.h"

namespace {

using testsupport::ScriptedTcpPeer;

constexpr std::uint16_t kImagePort = 9100;
constexpr std::uint16_t kLpdPort = 515;

// A receiver that reads each connection to its end and keeps nothing.
std::unique_ptr<ScriptedTcpPeer> TcpReceiver(benchmark::State& state, std::uint32_t address, std::uint16_t port,
                                          testsupport::PeerScript script)
{
    try {
        return std::make_unique<ScriptedTcpPeer>(address, port, std::move(script), ScriptedTcpPeer::Recording::Off);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return nullptr;
    }
}

bool PlainSend(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> bytes)
{
    auto socket = platform::sys::Socket(AF_INET, SOCK_STREAM);
    if (!socket || !platform::sys::Connect(socket->Get(), platform::sys::MakeSockAddr(address, port)))
        return false;
    while (!bytes.empty()) {
        auto sent = platform::sys::Send(socket->Get(), bytes);
        if (!sent)
            return false;
        bytes = bytes.subspan(*sent);
    }
    return true;
}

// The LPR exchange as plainly as it can be written: one blocking socket,
// one read per acknowledgement, nothing checked but the first byte.
bool MinimalLprSend(std::uint32_t address, std::span<const std::uint8_t> payload)
{
    auto socket = platform::sys::Socket(AF_INET, SOCK_STREAM);
    if (!socket || !platform::sys::Connect(socket->Get(), platform::sys::MakeSockAddr(address, 515)))
        return false;
    const int fd = socket->Get();
    // As the port does: the zero byte after each file must not wait for
    // the receiver's delayed ACK.
    (void)platform::sys::SetSockOptInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    auto sendAll = [fd](std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            auto sent = platform::sys::Send(fd, bytes);
            if (!sent)
                return false;
            bytes = bytes.subspan(*sent);
        }
        return true;
    };
    std::uint8_t reply[64];
    auto acknowledged = [fd, &reply] {
        auto got = platform::sys::Recv(fd, reply);
        return got && *got > 0 && reply[0] == 0;
    };
    if (!sendAll(wire::kLprReceiveJob) || !acknowledged())
        return false;
    constexpr std::size_t kPiece = 102400;
    const std::uint8_t end = 0;
    for (std::size_t at = 0; at < payload.size(); at += kPiece) {
        const auto piece = payload.subspan(at, std::min(kPiece, payload.size() - at));
        const std::string subcommand = "\x03" + std::to_string(piece.size()) + " x\n";
        if (!sendAll({reinterpret_cast<const std::uint8_t*>(subcommand.data()), subcommand.size()}) ||
            !acknowledged() || !sendAll(piece) || !sendAll({&end, 1}) || !acknowledged())
            return false;
    }
    // The same end as the port's: end of stream, then the receiver's close.
    if (!platform::sys::ShutdownWrite(fd))
        return false;
    for (;;) {
        auto got = platform::sys::Recv(fd, reply);
        if (!got)
            return false;
        if (*got == 0)
            return true;
    }
}

using PayloadSender = std::function<bool(std::uint32_t address, std::span<const std::uint8_t> payload)>;

// Every send benchmark: connect, send the payload, close, and wait until the
// receiver has read that connection to its end, so no sender runs ahead of
// its reader into full socket buffers.
void RunSendBenchmark(benchmark::State& state, std::uint8_t lane, std::uint16_t port,
                      testsupport::PeerScript script, const PayloadSender& send)
{
    const CPufImage* image = bench::FirmwarePayload();
    if (!image) {
        state.SkipWithError("the firmware does not load");
        return;
    }
    const std::uint32_t address = testsupport::LoopbackAddress(lane);
    auto receiver = TcpReceiver(state, address, port, std::move(script));
    if (!receiver)
        return;
    const std::span<const std::uint8_t> payload(image->m_pData.get(), image->m_nSize);
    std::size_t sent = 0;
    for (auto _ : state) {
        ++sent;
        if (!send(address, payload) || receiver->WaitForEnded(sent) != sent) {
            state.SkipWithError("send failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image->m_nSize);
}

void BM_PlainSocketSend(benchmark::State& state)
{
    RunSendBenchmark(state, 40, kImagePort, nullptr, [](std::uint32_t address, std::span<const std::uint8_t> payload) {
        return PlainSend(address, kImagePort, payload);
    });
}
BENCHMARK(BM_PlainSocketSend)->Unit(benchmark::kMicrosecond);

void BM_RawSend(benchmark::State& state)
{
    RunSendBenchmark(state, 40, kImagePort, nullptr, [](std::uint32_t address, std::span<const std::uint8_t> payload) {
        CVantaNetworkPort port(address);
        return port.SendData(payload.data(), static_cast<DWORD>(payload.size()), 0) != 0;
    });
}
BENCHMARK(BM_RawSend)->Unit(benchmark::kMicrosecond);

void BM_MinimalLprSend(benchmark::State& state)
{
    RunSendBenchmark(state, 41, kLpdPort, testsupport::LpdReceiver(), MinimalLprSend);
}
BENCHMARK(BM_MinimalLprSend)->Unit(benchmark::kMicrosecond);

void BM_LprSend(benchmark::State& state)
{
    RunSendBenchmark(state, 41, kLpdPort, testsupport::LpdReceiver(),
                     [](std::uint32_t address, std::span<const std::uint8_t> payload) {
                         CLprNetworkPort port(address, 0);
                         return port.SendData(payload.data(), static_cast<DWORD>(payload.size()), 0) != 0;
                     });
}
BENCHMARK(BM_LprSend)->Unit(benchmark::kMicrosecond);

} // namespace
