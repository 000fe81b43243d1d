#pragma once
// What the installer's ports put on the printer's wires, as the printer
// expects it: the update-mode entry's messages, the boot frame, the LPR
// framing, the TCP ports and the USB printer's identity. Written from the
// description of the ports and docs/ports-and-update.md, for the simulator
// alone: the installer has its declarations (ports/Wire.h) and the
// simulator these, so a slip on either side shows as a refused entry
// instead of being agreed on. tests/sim/WireLiteralsTest.cpp holds both
// to the description's bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim::wire {

// ---- The update-mode entry of the LPR and USB ports ----

// Message 2, without a terminator.
inline constexpr std::string_view kPipeMonitor = "PIPE MONITOR";

// The boot command, one line feed at its end, no terminator.
inline constexpr std::string_view kBootText = "BOOT_UpdateMain 0\n";

// Message 3: a big-endian length word (18), the boot command, a check byte.
struct BootPacket {
    std::uint8_t length[2];
    char text[18];
    std::uint8_t check; // (the sum of bytes 0 to 19, plus 1) modulo 256
};
static_assert(sizeof(BootPacket) == 21);
static_assert(offsetof(BootPacket, length) == 0);
static_assert(offsetof(BootPacket, text) == 2);
static_assert(offsetof(BootPacket, check) == 20);
static_assert(sizeof(BootPacket::text) == kBootText.size());

constexpr std::uint8_t BootPacketCheck(const std::uint8_t* bytes, std::size_t count)
{
    unsigned sum = 1;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

// The packet never changes: these are its bytes.
inline constexpr std::array<std::uint8_t, 21> kBootPacket = {
    0x00, 0x12, 'B', 'O', 'O', 'T', '_', 'U', 'p', 'd', 'a', 't', 'e', 'M', 'a', 'i', 'n', ' ', '0', '\n', 0xE8,
};
static_assert(BootPacketCheck(kBootPacket.data(), offsetof(BootPacket, check)) == kBootPacket[20]);

// ---- The boot frame of the Vanta and Quill ports ----

// A start byte, a big-endian length (the bytes from the type word through
// check byte A), a big-endian type word, the boot command and two check
// bytes: A over the text, B making all 25 bytes sum to 0xFF.
struct BootFrame {
    std::uint8_t start;
    std::uint8_t length[2];
    std::uint8_t type[2];
    char text[18];
    std::uint8_t checkA; // (the sum of bytes 5 to 22, plus 1) modulo 256
    std::uint8_t checkB; // (0xFF minus the sum of bytes 0 to 23) modulo 256
};
static_assert(sizeof(BootFrame) == 25);
static_assert(offsetof(BootFrame, length) == 1);
static_assert(offsetof(BootFrame, type) == 3);
static_assert(offsetof(BootFrame, text) == 5);
static_assert(offsetof(BootFrame, checkA) == 23);
static_assert(offsetof(BootFrame, checkB) == 24);

inline constexpr std::uint8_t kBootFrameStart = 0x80;
inline constexpr std::uint16_t kBootFrameLength = 21;
inline constexpr std::uint16_t kBootFrameType = 6;

// ---- LPR (a receive-job command and data files only) ----

inline constexpr std::uint16_t kLprDefaultPort = 515;
// Receive a job for the queue "%lp1 x"; the percent sign is part of the name.
inline constexpr std::array<std::uint8_t, 8> kLprReceiveJob = {0x02, '%', 'l', 'p', '1', ' ', 'x', 0x0A};
// A data file: 0x03, the count in decimal, " x", a line feed; then the
// count's bytes and a zero byte.
inline constexpr std::uint8_t kLprDataFileCommand = 0x03;
inline constexpr char kLprDataFileName = 'x';
inline constexpr std::uint8_t kLprEndOfFile = 0x00;
// The first byte of an acknowledgement that lets the installer go on.
inline constexpr std::uint8_t kLprAcknowledge = 0x00;
// The installer reads each acknowledgement in one read of at most this
// many bytes.
inline constexpr std::size_t kLprReplyBufferSize = 64;

// ---- TCP ports of the Vanta and Quill printers ----

inline constexpr std::uint16_t kImagePort = 9100;
inline constexpr std::uint16_t kVantaBootPort = 9101;
inline constexpr std::uint16_t kQuillBootPort = 9500;

// ---- The USB printer ----

// The device-interface class of USB printers, as the setup API names it.
inline constexpr std::string_view kUsbPrintInterfaceClass = "28d78fad-5a12-11d1-ae5b-0000f803a8c2";
// IOCTL_PAR_QUERY_DEVICE_ID: no input; the IEEE 1284 device ID comes back.
inline constexpr std::uint32_t kIoctlParQueryDeviceId = 0x0016000Cu;
// The maker's USB vendor ID ("USB\VID_1D6F&PID_...").
inline constexpr std::uint16_t kUsbVendorId = 0x1D6F;

} // namespace sim::wire
