// The installer's network ports against the real printer-sim: a send is
// reported done only once the printer holds the whole image, whatever the
// printer says meanwhile, and a printer that cuts or stalls the image fails
// the send every time.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/TcpConnection.h"
#include "ports/LprNetworkPort.h"
#include "ports/VantaNetworkPort.h"
#include "sim/core/Sha256.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/sim/TestImages.h"
#include "tests/support/ScriptedTcpPeer.h"

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using testsupport::PrinterSimProcess;
using testsupport::RecordLine;

constexpr std::uint8_t kPortsLane = 21;

struct PortKind {
    const char* portType;
    std::function<std::unique_ptr<CPort>(DWORD address)> make;
};

const PortKind kLpr{"Ethernet1", [](DWORD address) { return std::make_unique<CLprNetworkPort>(address, 0); }};
const PortKind kVanta{"Ethernet3", [](DWORD address) { return std::make_unique<CVantaNetworkPort>(address); }};

// The port's way into update mode, which an image needs before the
// printer takes it.
std::unique_ptr<CPort> EnterUpdateMode(const PortKind& kind, const PrinterSimProcess& sim)
{
    std::unique_ptr<CPort> port = kind.make(sim.Address());
    EXPECT_EQ(port->EnterUpdateMode(), 1);
    EXPECT_TRUE(sim.WaitFor("entry", [](const RecordLine& line) { return line.True("accepted"); }))
        << sim.RecordText();
    return port;
}

// The printer sends status lines while it reads the image in small pieces.
// A sender that closes right after its last write (with those lines unread)
// resets the connection, and the printer drops the image. The image is
// larger than the system lets a sender buffer, so the printer is still
// reading when the sender's last write returns.
TEST(NetworkPortsThroughSim, TalkingSlowReaderReceivesTheWholeImage)
{
    const Bytes image = simtest::MakeRawImage("070168", "1.20", 16 * 1024 * 1024);
    for (const PortKind* kind : {&kVanta, &kLpr}) {
        SCOPED_TRACE(kind->portType);
        PrinterSimProcess sim(kPortsLane, {"--port-type", kind->portType, "--talk-and-read-slowly"});
        std::unique_ptr<CPort> port = EnterUpdateMode(*kind, sim);
        testsupport::WaitWatchdog watchdog;

        EXPECT_EQ(port->SendData(image.data(), static_cast<DWORD>(image.size()), 0), 1);

        std::optional<RecordLine> received = sim.WaitFor("image");
        ASSERT_TRUE(received) << sim.RecordText();
        EXPECT_EQ(received->Get("sha256"), sim::ToHex(sim::ComputeSha256(image)));
        EXPECT_EQ(received->Get("verdict"), "accepted");
    }
}

// An image the size of the installer's, which the sender's system could
// buffer whole: a printer that closes or stops reading part-way through
// fails the send on every try, never looks like one that took it all.
TEST(NetworkPortsThroughSim, ImageCutOrStalledMidwayFailsTheSendEveryTime)
{
    struct Row {
        const PortKind* kind;
        const char* fault;
    };
    const Row rows[] = {
        {&kVanta, "--close-after-bytes"},
        {&kVanta, "--stall-after-bytes"},
        {&kLpr, "--close-after-bytes"},
        {&kLpr, "--stall-after-bytes"},
    };
    const Bytes image = simtest::MakeRawImage("070168", "1.20", 1300000);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind->portType) + " " + row.fault);
        PrinterSimProcess sim(kPortsLane, {"--port-type", row.kind->portType, row.fault, "100000"});
        std::unique_ptr<CPort> port = EnterUpdateMode(*row.kind, sim);
        // A printer that stops reading is given up on by the stall limit;
        // any limit does, the wait would otherwise last for ever.
        platform::ScopedSocketStallLimit limit(300ms);
        testsupport::WaitWatchdog watchdog;
        for (int run = 1; run <= 10; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            EXPECT_EQ(port->SendData(image.data(), static_cast<DWORD>(image.size()), 0), 0);
        }
        EXPECT_TRUE(sim.Events("image").empty()) << sim.RecordText();
        EXPECT_EQ(sim.Events("fault").size(), 10u) << sim.RecordText();
    }
}

} // namespace
