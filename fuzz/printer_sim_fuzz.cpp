// Arbitrary bytes as what a peer sends to printer-sim's TCP ports (LPD in
// both of its modes, the boot frame, the raw image stream), to its USB
// device endpoint, to the controller-library printer's device endpoint
// (vendor requests, parameter frames, the mode request) and to its spooler
// port, cut into reads the way the server makes them, and as an
// SNMP datagram to its agent. The sessions must stay inside the bytes, take
// no more than they ask for, answer LPR with nothing but one-byte
// acknowledgements 00 or 01, and answer the endpoint with whole frames only.
//
// The first byte chooses the port and the faults; the second the size of
// the reads.
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "sim/core/Printer.h"
#include "sim/server/BootFrameSession.h"
#include "sim/server/DllUsbDevice.h"
#include "sim/server/LprSession.h"
#include "sim/server/RawImageSession.h"
#include "sim/server/Recorder.h"
#include "sim/server/SnmpResponder.h"
#include "sim/server/SpoolerPort.h"
#include "sim/server/UsbDevice.h"
#include "sim/server/UsbEndpointSession.h"

using namespace sim::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t choice = data[0];
    const std::size_t readSize = std::size_t{data[1]} + 1;
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);

    SimOptions options;
    options.profile = *FindPortProfile((choice & 0x10) ? "Ethernet2" : "Ethernet1");
    if (choice & 0x20)
        options.faults.closeAfterBytes = 100;
    if (choice & 0x40)
        options.faults.stallAfterBytes = 50;
    if (choice & 0x80) {
        options.faults.lprNack.push_back({LprStep::Kind::Data, 2});
        options.faults.lprClose.push_back({LprStep::Kind::Subcommand, 3});
    }
    if (choice & 0x08) {
        options.usbFaults.shortWrites = 7;
        options.usbFaults.writeFailAfter = 600;
        options.dllUsb.bigEndian = true;
    }
    // The controller-library printer reports a mode at once, so that a
    // request the fuzzer makes up reaches the report within one input.
    options.dllUsb.modeDelay = std::chrono::milliseconds(0);
    options.dllUsbFaults.noReply = (choice & 0x20) != 0;
    options.dllUsbFaults.neverSettle = (choice & 0x20) != 0;
    options.dllUsbFaults.failBit = (choice & 0x40) != 0;
    options.dllUsbFaults.modeNeverReported = (choice & 0x40) != 0;
    options.dllUsbFaults.bulkOutRefused = (choice & 0x80) != 0;
    sim::Printer printer(options.printer);
    Recorder recorder;
    SimContext context{printer, recorder, options};

    // A one-letter device path, so that an Open the fuzzer makes up can
    // name the device and reach the writes behind it.
    UsbDevice device(context, "D");
    DllUsbDevice dllDevice(context, "D", {});
    SpoolerPort spoolerPort(context, "D");
    std::unique_ptr<Session> session;
    switch (choice & 0x07) {
    case 0:
        session = std::make_unique<LprSession>(context, 1);
        break;
    case 1:
        // The printer waits for an image, so the job is one.
        printer.EnterUpdateMode(sim::EntryKind::BootFrame);
        session = std::make_unique<LprSession>(context, 1);
        break;
    case 2:
        session = std::make_unique<BootFrameSession>(context, 1, 9101);
        break;
    case 3:
        printer.EnterUpdateMode(sim::EntryKind::BootFrame);
        session = std::make_unique<RawImageSession>(context, 1);
        break;
    case 4:
        session = std::make_unique<UsbEndpointSession>(context, 1, device);
        break;
    case 5:
        session = std::make_unique<UsbEndpointSession>(context, 1, dllDevice);
        break;
    case 6:
        // The printer waits for an image, so the job is one.
        printer.EnterUpdateMode(sim::EntryKind::ModeRequest);
        session = std::make_unique<UsbEndpointSession>(context, 1, spoolerPort);
        break;
    default: {
        SnmpResponder responder(context);
        (void)responder.Answer(bytes, sockaddr_in{});
        return 0;
    }
    }
    const bool lpr = (choice & 0x07) <= 1;
    const bool usb = (choice & 0x07) >= 4 && (choice & 0x07) <= 6;
    platform::devices::FrameReader replies;

    std::size_t at = 0;
    while (at < bytes.size() && !session->CloseRequested()) {
        const std::size_t limit = session->ReadLimit();
        if (limit == 0)
            break;
        const std::size_t take = std::min({readSize, limit, bytes.size() - at});
        session->Receive(bytes.subspan(at, take));
        at += take;
        for (std::uint8_t answer : session->Output()) {
            if (lpr && answer != 0x00 && answer != 0x01)
                __builtin_trap();
        }
        if (usb && !replies.Feed(session->Output()))
            __builtin_trap();
        session->Output().clear();
    }
    session->End(session->CloseRequested() ? ConnectionEnd::ClosedBySimulator : ConnectionEnd::PeerClosed);
    // Replies go out whole: nothing is left half-sent in the stream.
    while (usb && replies.Next()) {
    }
    if (usb && replies.Pending() != 0)
        __builtin_trap();
    return 0;
}
