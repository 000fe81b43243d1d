#pragma once
// The device backing of the real machine: the USB printers udev lists are
// the present interfaces of the USB printing class, under the device paths
// of platform/usb/UsbPrinterNames.h; opening one claims its printer
// interface through libusb (usblp detached meanwhile) and translates the
// printing driver's requests into transfers on the bus:
//
//   WriteFile        bulk OUT
//   ReadFile         bulk IN; a printer with nothing to say reads 0 bytes
//   DeviceIoControl  0x0016000C  GET_DEVICE_ID (class request 0xA1, 0), the
//                                two length bytes stripped, as the driver does
//                    0x00220038  vendor set: control OUT 0x41, the request and
//                                value from the input's first three bytes, the
//                                whole input as the data stage
//                    0x0022003C  vendor get: control IN 0xC1, the request and
//                                value from the 3-byte input
//
// The claim is exclusive whatever share mode is asked: a second handle on
// the same printer, ours or another program's, fails with EBUSY. Errors
// name the Windows call with libusb's error name, the libusb call as
// context: "libusb_claim_interface: CreateFile: LIBUSB_ERROR_BUSY (...)".

#include "platform/devices/DeviceBackend.h"

namespace platform::devices {

class MachineDevices : public DeviceBackend {
public:
    std::vector<std::wstring> PresentInterfaces(const Guid& interfaceClass) override;
    SystemResult<std::unique_ptr<DeviceChannel>> Open(std::wstring_view path, DWORD access,
                                                      DWORD shareMode) override;
};

} // namespace platform::devices
