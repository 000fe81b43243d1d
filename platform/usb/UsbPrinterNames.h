#pragma once
// The names Windows would give a USB printer, made from what udev reports,
// so the registry walks and the device backing agree on one spelling:
//
//   device key     VID_1D6F&PID_0A02
//   instance       the serial number ("KX70S0001"), or PORT_<port path>
//                  ("PORT_1-1.4") for a device without a usable serial
//   instance ID    USB\VID_1D6F&PID_0A02\KX70S0001
//   device path    \\?\USB#VID_1D6F&PID_0A02#KX70S0001#{28d78fad-...}
//
// A device path leads back to its device by these names: the backing lists
// the present printers again and opens the one whose path it is.

#include <string>

#include "platform/usb/UsbPrinters.h"

namespace platform::usb {

std::wstring DeviceKeyName(const UsbPrinter& printer);
std::wstring InstanceName(const UsbPrinter& printer);
std::wstring InstanceId(const UsbPrinter& printer);
std::wstring DevicePath(const UsbPrinter& printer);

// Windows derives the prefix from its parent's instance; any stable text
// serves, as long as two devices do not share it.
std::wstring ParentIdPrefix(const UsbPrinter& printer);

// "Corvex KX-70": the manufacturer and product strings, the manufacturer
// left out when the product already starts with it.
std::wstring Description(const UsbPrinter& printer);

} // namespace platform::usb
