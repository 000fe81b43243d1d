#pragma once
// The registry keys Windows keeps for present USB printers, made from what
// udev reports (docs/real-usb.md):
//
//   Control\DeviceClasses\{28d78fad-...}\##?#USB#<device>#<instance>#{28d78fad-...}
//       DeviceInstance   USB\<device>\<instance>
//       #\SymbolicLink   the device path
//   Enum\USB\<device>\<instance>
//       ParentIdPrefix   7&xxxxxxxx&0
//       Device Parameters\SymbolicName   \??\USB#<device>#<instance>#{28d78fad-...}
//   Enum\USBPRINT\<manufacturer and product, no blanks>\<prefix>&<port>
//       DeviceDesc       "<manufacturer> <product>"
//
// all under HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet.

#include <span>
#include <string>

#include "platform/registry/RegFile.h"
#include "platform/usb/UsbPrinters.h"

namespace platform::machine {

// The port a printer's USBPRINT instance names: the spooler port of a
// queue that prints to it (a "usb:" device URI whose serial= is the
// printer's serial number), else "USB001", "USB002", ... by the printer's
// place in the list, as Windows numbers its USB ports.
std::wstring UsbPrintPort(const usb::UsbPrinter& printer, std::size_t index,
                          std::span<const std::wstring> spoolerPorts);

// The keys of every printer in `printers`, as changes to apply to a
// registry.
RegFileContents UsbPrinterKeys(std::span<const usb::UsbPrinter> printers,
                               std::span<const std::wstring> spoolerPorts);

} // namespace platform::machine
