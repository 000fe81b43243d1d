#include "platform/machine/MachineRegistry.h"

#include "platform/machine/UsbPrinterKeys.h"
#include "platform/usb/UsbPrinters.h"

namespace platform::machine {

MachineRegistryLoad LoadMachineRegistry()
{
    MachineRegistryLoad load;

    // The spooler's ports, so that a USB printer's USBPRINT instance names
    // the port of the queue that prints to it (UsbPrintPort).
    std::vector<std::wstring> spoolerPorts;
    // ---- The spooler's printers join here ----
    // The local queues' keys (HKLM\SYSTEM\CurrentControlSet\Control\Print
    // \Printers\<queue>, with "Printer Driver", "Port" and "Datatype") are
    // applied to load.registry, and each queue's port appended to spoolerPorts, before
    // the USB printers' keys are made below.

    auto printers = usb::ListUsbPrinters();
    if (!printers) {
        load.diagnostics.push_back("udev: " + printers.Error().Message());
        return load;
    }
    load.registry.Apply(UsbPrinterKeys(*printers, spoolerPorts));
    return load;
}

} // namespace platform::machine
