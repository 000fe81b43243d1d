#pragma once
// The USB printers present on this machine, as udev reports them: every USB
// device with a printer-class interface. Nothing is opened to find them;
// every field is a sysfs attribute of the device or its interface.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/SystemError.h"

namespace platform::usb {

struct UsbPrinter {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;       // the iSerialNumber string; empty when the device has none
    std::string manufacturer; // iManufacturer; may be empty
    std::string product;      // iProduct; may be empty
    std::string sysName;      // the port path, "1-1.4": where the device is plugged in
    unsigned busNumber = 0;
    unsigned deviceAddress = 0;
    std::uint8_t interfaceNumber = 0;   // the first printer-class interface
    std::uint8_t alternateSetting = 0;  // of that interface
};

// In udev's order (by sysfs path). Errors name the libudev call.
SystemResult<std::vector<UsbPrinter>> ListUsbPrinters();

} // namespace platform::usb
