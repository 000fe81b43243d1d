#pragma once
// Everything the printer-sim command line sets: which printer it plays, where
// it listens, what it records, and how its transports misbehave. The faults
// that show in the printer's replies and decisions live in the core's
// `Faults` (inside `printer`); the ones on the wire are here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/server/InstallerWire.h"
#include "sim/core/PrinterConfig.h"
#include "sim/server/PortProfile.h"

namespace sim::server {

// The most image bytes one connection (9100) or one LPR job may carry; more
// is refused rather than held in memory. The installer's image is ~1.3 MB.
inline constexpr std::uint64_t kMaxImageBytes = 64ull * 1024 * 1024;

// A point of the LPR exchange where an acknowledgement is due, counted over
// the simulator's run from 1: the Nth receive-job command, the subcommand of
// the Nth data file, or the Nth data file's terminating zero byte. The first
// job of an update carries data files 1 to 3, the image job 4 onwards.
struct LprStep {
    enum class Kind { Job, Subcommand, Data };
    Kind kind = Kind::Job;
    std::uint64_t number = 1;

    bool operator==(const LprStep&) const = default;
    // "job:1", "subcommand:2", "data:4": what ParseLprStep reads.
    std::string ToString() const;
};

// "job", "subcommand" or "data", optionally ":N" (N >= 1, default 1).
std::optional<LprStep> ParseLprStep(std::string_view text);

struct TransportFaults {
    // Not listened on, so connections (or datagrams) are refused.
    std::vector<std::uint16_t> refusedPorts;
    // A nonzero acknowledgement (0x01) at these steps.
    std::vector<LprStep> lprNack;
    // The connection closed instead of acknowledging at these steps.
    std::vector<LprStep> lprClose;
    // What a positive acknowledgement consists of; the first byte is 0x00.
    std::vector<std::uint8_t> lprAck = {wire::kLprAcknowledge};
    // Every image connection (9100, or an LPR job that starts while the
    // printer waits for an image) is closed after this many image bytes...
    std::optional<std::uint64_t> closeAfterBytes;
    // ... or is no longer read from after this many.
    std::optional<std::uint64_t> stallAfterBytes;
    // The printer talks while it takes an image (a status line on 9100 when
    // the connection opens and after every kTalkInterval image bytes, one
    // after the 00 of each LPR acknowledgement) and reads it slowly: at
    // most kSlowReadChunk bytes at a time.
    bool talkAndReadSlowly = false;
    // Every SNMP answer goes out this long after its request came: an agent
    // slower than the installer's 200 ms.
    std::chrono::milliseconds snmpDelay{0};

    bool Refuses(std::uint16_t port) const;
    // Whether the image ports (9100, 515) listen with a receive buffer of
    // kSmallReceiveBuffer bytes. Then what a peer has handed to its own
    // system can run ahead of what the printer took by no more than the
    // two buffers, however the system would tune them: a printer that
    // stalls or closes mid-image is seen as one by the peer, not as one
    // that took it all.
    bool SmallReceiveBuffer() const { return talkAndReadSlowly || closeAfterBytes || stallAfterBytes; }
};

inline constexpr int kSmallReceiveBuffer = 8 * 1024;
inline constexpr std::size_t kSlowReadChunk = 1024;
inline constexpr std::size_t kTalkInterval = 64 * 1024;
// What the talking printer says; short enough to follow an LPR
// acknowledgement within the 64 bytes the installer reads.
inline constexpr std::string_view kTalk = "STATUS RECEIVING\n";
static_assert(1 + kTalk.size() <= wire::kLprReplyBufferSize);

// The USB printer: who it is and the host folder it writes for itself.
struct UsbOptions {
    std::filesystem::path hostFolder;
    std::uint16_t productId = 0x0A02;
    std::string serial = "SIM0001";
    // Instance IDs of devices plugged in once and gone since: their
    // interface keys stay in the registry, as Windows keeps them.
    std::vector<std::string> staleDevices;
};

// How the USB device (rather than the printer behind it) misbehaves.
struct UsbFaults {
    // The keys and the endpoint line are written, but nothing listens.
    bool deviceGone = false;
    // Every open is refused with EBUSY, as when another program holds the
    // device without sharing it.
    bool deviceBusy = false;
    // The device-ID request fails with EIO (the printer is not asked).
    bool ioctlFail = false;
    // Once this many bytes were taken over the run, the next write fails
    // with EIO (once); a write never takes bytes past the count.
    std::optional<std::uint64_t> writeFailAfter;
    // Each write takes at most this many bytes and says so.
    std::optional<std::uint64_t> shortWrites;
    // Once this many bytes were taken, every write succeeds with 0 bytes
    // taken; a write never takes bytes past the count.
    std::optional<std::uint64_t> zeroWriteAfter;
    // Once this many bytes were taken over the run, the next write gets no
    // answer and nothing more is read from its handle (once): a printer
    // that stopped taking data, holding the writer in its call.
    std::optional<std::uint64_t> stallWriteAfter;
};

// The controller library's printer (DLL_USB): how it answers the vendor
// requests. Its device is named by UsbOptions (serial, product ID).
struct DllUsbOptions {
    // Numbers (handshake marker, status words, values, frame headers) in
    // big-endian order; the library learns it from the handshake.
    bool bigEndian = false;
    // How long after an accepted mode request bit 31 of status word 0
    // shows; measured on the real clock from the request.
    std::chrono::milliseconds modeDelay{500};
    // Status word 0 outside a reported mode request (bit 31 clear: the
    // library's host keeps the device ID; bit 31 with state 6 in bits 24-27:
    // the host sends LeaveMode).
    std::uint32_t statusWord = 0;
    // Status reads after each command during which word 1 shows it running
    // (bit 6) and settling (bit 5).
    std::uint32_t busyReads = 1;

    // Another queue with the same driver, ahead of the printer's in the
    // spooler's order, on a device of its own.
    enum class SecondPrinter {
        None,
        Silent,  // its handshake request fails
        Refuses, // its handshake answers a nonzero result
        Answers, // its handshake answers 0: it is the one the library takes
    };
    SecondPrinter secondPrinter = SecondPrinter::None;
};

// How the controller library's printer misbehaves on its device endpoint
// (besides UsbFaults' device-gone, device-busy and ioctl-fail).
struct DllUsbFaults {
    // The handshake request fails (EIO).
    bool noHandshake = false;
    // The handshake answers this result instead of 0.
    std::uint16_t handshakeResult = 0;
    // Word 1 bit 4 (the last request failed) in every status block.
    bool failBit = false;
    // Word 1 bit 5 (settling) in every status block.
    bool neverSettle = false;
    // No reply bytes and no parameter frames: the reply count stays 0.
    bool noReply = false;
    // Every bulk-out write takes 0 bytes.
    bool bulkOutRefused = false;
    // An accepted mode request puts the printer in update mode, but status
    // word 0 never shows bit 31.
    bool modeNeverReported = false;
    // The simulator link's block says no printer is attached (byte 1 bit 0
    // clear): the library's OpenSimulator fails and it keeps its channel.
    bool detached = false;
    // The Nth I/O-control request of the run (1-based) gets no answer and
    // nothing more is read from its handle (once): a printer that hangs in
    // the middle of the library's exchange.
    std::optional<std::uint64_t> stallRequest;
    // The spooler's port refuses each job at its end (EIO) and drops it,
    // whole as its bytes may be: a printer that will not take the job.
    bool refuseJobEnd = false;
};

struct SimOptions {
    std::uint32_t address = 0; // network byte order
    PortProfile profile;
    PrinterConfig printer;
    TransportFaults faults;
    UsbOptions usb;
    UsbFaults usbFaults;
    DllUsbOptions dllUsb;
    DllUsbFaults dllUsbFaults;
    std::optional<std::filesystem::path> recordFile;
    std::optional<std::filesystem::path> readyFile;
    bool printReady = false;
};

} // namespace sim::server
