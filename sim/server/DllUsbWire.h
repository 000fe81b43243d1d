#pragma once
// The controller library's printer as the simulator plays it: the USB
// printing driver's vendor-request buffers, the control values, the status
// block's bits and the commands this printer knows. Written from the
// description of the library's device access and docs/controller.md, for
// the simulator alone (the library has controller/ControllerWire.h), so a
// slip on either side shows on the wire. tests/sim/WireLiteralsTest.cpp
// holds both to the description's values.

#include <cstddef>
#include <cstdint>

namespace sim::dllwire {

// ---- The driver's I/O-control codes ----

inline constexpr std::uint32_t kIoctlVendorSetCommand = 0x00220038; // IOCTL_USBPRINT_VENDOR_SET_COMMAND
inline constexpr std::uint32_t kIoctlVendorGetCommand = 0x0022003C; // IOCTL_USBPRINT_VENDOR_GET_COMMAND
inline constexpr std::uint32_t kIoctlQueryDeviceId = 0x0016000C;    // IOCTL_PAR_QUERY_DEVICE_ID

// The input of a vendor set: this, then the data.
struct VendorOutHeader {
    std::uint8_t request;
    std::uint8_t valueHigh;
    std::uint8_t valueLow;
    std::uint8_t reserved; // zero
};
static_assert(sizeof(VendorOutHeader) == 4);

// The whole input of a vendor get.
struct VendorInSetup {
    std::uint8_t request;
    std::uint8_t valueHigh;
    std::uint8_t valueLow;
};
static_assert(sizeof(VendorInSetup) == 3);

// The one vendor request; its value says what is meant.
inline constexpr std::uint8_t kVendorRequest = 1;
// The most data one vendor set carries.
inline constexpr std::size_t kMaxVendorOutData = 4089;

// Control-in values. Out, the value is the command's code.
enum class ControlValue : std::uint16_t {
    StatusBlock = 1, // two 32-bit words
    Handshake = 2,   // a 16-bit result, then the marker
    Reply = 3,       // the reply bytes waiting
};

// The handshake's marker, in the printer's order: 34 12 from a
// little-endian printer.
inline constexpr std::uint16_t kByteOrderMarker = 0x1234;

// ---- The status block ----

inline constexpr std::uint32_t kStatus0ModeReady = 0x80000000u; // word 0 bit 31: the requested mode is in force
inline constexpr std::uint32_t kStatus1Failure = 0x10;          // word 1 bit 4: the last request failed
inline constexpr std::uint32_t kStatus1Settling = 0x20;         // word 1 bit 5: a setting is being applied
inline constexpr std::uint32_t kStatus1Busy = 0x40;             // word 1 bit 6: the last command runs
inline constexpr unsigned kStatus1ReplyCountShift = 24;         // word 1 bits 24-31: reply bytes waiting

// ---- Commands this printer acts on (the getters it answers are its own) ----

inline constexpr std::uint16_t kCmdRequestMode = 0x2602;   // one byte: the mode
inline constexpr std::uint16_t kCmdLeaveMode = 0x2604;     // a 32-bit value
inline constexpr std::uint16_t kCmdReadParameters = 0x313; // 16-bit words: the count, then the identifiers

} // namespace sim::dllwire
