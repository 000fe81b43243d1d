#pragma once
// The USB printing class as the Windows printing driver presents it to its
// callers (device-interface class, I/O-control codes, vendor-request
// buffers) and as the printer sees it on the bus (class and vendor control
// transfers). The real machine's device backing translates one into the
// other; both shapes are declared here once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::usb {

// bInterfaceClass of a printer interface.
inline constexpr std::uint8_t kPrinterInterfaceClass = 0x07;

// GUID_DEVINTERFACE_USBPRINT, as the registry spells it (no braces).
inline constexpr std::wstring_view kUsbPrintInterfaceClass = L"28d78fad-5a12-11d1-ae5b-0000f803a8c2";

// The I/O-control requests the callers make on an opened interface.
inline constexpr std::uint32_t kIoctlQueryDeviceId = 0x0016000Cu;     // IOCTL_PAR_QUERY_DEVICE_ID
inline constexpr std::uint32_t kIoctlVendorSetCommand = 0x00220038u; // IOCTL_USBPRINT_VENDOR_SET_COMMAND
inline constexpr std::uint32_t kIoctlVendorGetCommand = 0x0022003Cu; // IOCTL_USBPRINT_VENDOR_GET_COMMAND

// The input of a vendor set: request, value high byte, value low byte, a
// zero byte, then the data. The driver sends the whole buffer as the
// transfer's data stage, so the printer sees these four bytes in front.
inline constexpr std::size_t kVendorSetHeaderBytes = 4;
// The input of a vendor get: request, value high byte, value low byte.
inline constexpr std::size_t kVendorGetInputBytes = 3;

// bmRequestType of the transfers on the bus.
inline constexpr std::uint8_t kVendorOutRequestType = 0x41; // host to device, vendor, interface
inline constexpr std::uint8_t kVendorInRequestType = 0xC1;  // device to host, vendor, interface
inline constexpr std::uint8_t kClassInRequestType = 0xA1;   // device to host, class, interface

// The printer class's GET_DEVICE_ID: wValue the configuration index (0),
// wIndex the interface number in its high byte and the alternate setting
// in its low byte. The reply starts with the ID's length, high byte first,
// counting those two bytes, which the Windows driver strips.
inline constexpr std::uint8_t kGetDeviceIdRequest = 0;
inline constexpr std::size_t kDeviceIdLengthBytes = 2;

// A control transfer's data stage carries at most this many bytes.
inline constexpr std::size_t kMaxControlData = 0xFFFF;

// Control requests are answered by the printer at once; a printer that does
// not answer one within this time is not going to.
inline constexpr std::chrono::milliseconds kControlTimeout{5000};

// A read returns what the printer sends within this time; nothing is not a
// failure but an empty read, as the printing driver's read returns 0 bytes
// when the printer has nothing to say (the controller library drains the
// bulk-in side that way).
inline constexpr std::chrono::milliseconds kBulkReadWait{200};

} // namespace platform::usb
