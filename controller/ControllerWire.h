#pragma once
// What the controller library and the printer exchange, byte for byte: the
// USB printing driver's vendor-request buffers, the device-ID request, the
// vendor control values, the status block, the command codes and the
// parameter frames of the bulk-in side.
//
// Every layout is declared here once. Multi-byte numbers of the printer
// (status words, command parameters, replies, frame headers) travel in the
// printer's byte order: little-endian unless the handshake says otherwise
// (controller/Replies.h converts). The vendor-request setup bytes are the
// driver's own and always carry the value high byte first.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/core/WinTypes.h"

namespace controller::wire {

// ---- The USB printing driver's I/O-control codes ----

// IOCTL_USBPRINT_VENDOR_SET_COMMAND: a vendor request from host to device.
inline constexpr DWORD kIoctlVendorSetCommand = 0x00220038;
// IOCTL_USBPRINT_VENDOR_GET_COMMAND: a vendor request from device to host.
inline constexpr DWORD kIoctlVendorGetCommand = 0x0022003C;
// IOCTL_PAR_QUERY_DEVICE_ID: the IEEE 1284 device ID.
inline constexpr DWORD kIoctlQueryDeviceId = 0x0016000C;

// ---- Vendor requests ----

// The input of kIoctlVendorSetCommand: this header, then the data bytes.
struct VendorOutHeader {
    std::uint8_t request;
    std::uint8_t valueHigh;
    std::uint8_t valueLow;
    std::uint8_t reserved; // zero
};
static_assert(sizeof(VendorOutHeader) == 4);
static_assert(offsetof(VendorOutHeader, request) == 0);
static_assert(offsetof(VendorOutHeader, valueHigh) == 1);
static_assert(offsetof(VendorOutHeader, valueLow) == 2);
static_assert(offsetof(VendorOutHeader, reserved) == 3);

// The most data bytes one vendor-out request carries: with its header the
// driver's buffer holds 4093 bytes.
inline constexpr std::size_t kMaxVendorOutData = 4089;
static_assert(sizeof(VendorOutHeader) + kMaxVendorOutData == 4093);

// The whole input of kIoctlVendorGetCommand; the output is the reply.
struct VendorInSetup {
    std::uint8_t request;
    std::uint8_t valueHigh;
    std::uint8_t valueLow;
};
static_assert(sizeof(VendorInSetup) == 3);
static_assert(offsetof(VendorInSetup, request) == 0);
static_assert(offsetof(VendorInSetup, valueHigh) == 1);
static_assert(offsetof(VendorInSetup, valueLow) == 2);

// The driver is never offered an output smaller than this; a shorter read
// goes through a temporary buffer of this size.
inline constexpr std::size_t kMinVendorInOutput = 3;

// The one vendor request the printer knows; the value says what it means.
inline constexpr std::uint8_t kVendorRequest = 1;

// Values of the vendor request.
enum class ControlValue : std::uint16_t {
    StatusBlock = 1, // in: the status block
    Handshake = 2,   // in: the handshake reply
    Reply = 3,       // in: the reply bytes waiting after a query
    // Out, the value is the command code (below).
};

// ---- The device ID ----

// The device-ID text is read into this many bytes, of which the driver is
// offered kDeviceIdOffered: the last bytes stay free for a terminator.
inline constexpr std::size_t kDeviceIdBufferBytes = 4096;
inline constexpr std::size_t kDeviceIdOffered = 4093;
static_assert(kDeviceIdOffered < kDeviceIdBufferBytes);

// ---- The handshake reply (ControlIn Handshake, 4 bytes) ----

struct HandshakeReply {
    std::uint8_t result[2]; // 0: connected; read as it comes (byte order does not matter for 0)
    std::uint8_t marker[2]; // kByteOrderMarker in the printer's order
};
static_assert(sizeof(HandshakeReply) == 4);
static_assert(offsetof(HandshakeReply, result) == 0);
static_assert(offsetof(HandshakeReply, marker) == 2);

// Arrives as 34 12 from a little-endian printer; anything else means the
// printer's numbers are to be swapped.
inline constexpr std::uint16_t kByteOrderMarker = 0x1234;

// The handshake's result when there is none (lock not taken, short reply).
inline constexpr std::uint16_t kNoHandshake = 0xFFFF;

// ---- The status block (ControlIn StatusBlock, 8 bytes) ----

struct StatusBlockBytes {
    std::uint8_t word0[4]; // the status word
    std::uint8_t word1[4]; // exchange state, below
};
static_assert(sizeof(StatusBlockBytes) == 8);
static_assert(offsetof(StatusBlockBytes, word0) == 0);
static_assert(offsetof(StatusBlockBytes, word1) == 4);

// Both words of a block that could not be read.
inline constexpr std::uint32_t kUnreadable = 0xFFFFFFFFu;

// Word 0.
inline constexpr std::uint32_t kStatus0ModeReady = 1u << 31; // the requested mode is in force

// Word 1.
inline constexpr std::uint32_t kStatus1Failure = 1u << 4;   // the last request failed: every wait ends
inline constexpr std::uint32_t kStatus1Settling = 1u << 5;  // a setting is still being applied
inline constexpr std::uint32_t kStatus1Busy = 1u << 6;      // the last command is still running
inline constexpr unsigned kStatus1ReplyCountShift = 24;     // bits 24-31: reply bytes waiting
inline constexpr std::uint32_t kStatus1ReplyCountMask = 0xFFu;

// ---- Command codes (ControlOut values) ----

inline constexpr std::uint16_t kCmdReadParameters = 0x313; // 16-bit words: count, then identifiers
inline constexpr std::uint16_t kCmdRequestMode = 0x2602;   // one byte: the mode
inline constexpr std::uint16_t kCmdLeaveMode = 0x2604;     // one 32-bit zero
inline constexpr std::uint16_t kCmdText101 = 0x101;        // a text reply
inline constexpr std::uint16_t kCmdReplotCount = 0x6FF7;   // reply: one 16-bit value
inline constexpr std::uint16_t kCmdSheetArea = 0x302;      // reply: four 32-bit values
inline constexpr std::uint16_t kCmdSheetMargins = 0x30B;   // reply: two 32-bit values
// The settings block (a format of the library's own around it:
// controller/SettingsFile.h).
inline constexpr std::uint16_t kCmdSettingsSize = 0x2200;   // reply: the block's length, 32 bits
inline constexpr std::uint16_t kCmdSettingsExport = 0x2201; // the block follows on bulk-in
inline constexpr std::uint16_t kCmdSettingsImport = 0x2202; // 32 bits: the length; the block follows on bulk-out
// The event log: 16 bits first entry, 16 bits count (at most 1000); on
// bulk-in a 16-bit count of the entries sent, no more than asked, then the
// entries, 32 bits each.
inline constexpr std::uint16_t kCmdReadEvents = 0x6FB9;
// A data block: its length (reply, 32 bits), then the block on bulk-in.
inline constexpr std::uint16_t kCmdBlockSize = 0x6FE4;
inline constexpr std::uint16_t kCmdBlockRead = 0x6FE5;

// The control-in value of the printer's information block (56 bytes).
inline constexpr std::uint16_t kControlInfoBlock = 0x100;

// ---- Parameter frames (bulk-in, after kCmdReadParameters) ----

struct ParameterFrameHeader {
    std::uint8_t id[2];     // the parameter's identifier
    std::uint8_t length[2]; // data bytes that follow the header
};
static_assert(sizeof(ParameterFrameHeader) == 4);
static_assert(offsetof(ParameterFrameHeader, id) == 0);
static_assert(offsetof(ParameterFrameHeader, length) == 2);

} // namespace controller::wire
