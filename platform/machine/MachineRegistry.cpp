#include "platform/machine/MachineRegistry.h"

#include <string>
#include <vector>

#include "platform/machine/PrinterKeys.h"
#include "platform/machine/UsbPrinterKeys.h"
#include "platform/usb/UsbPrinters.h"

namespace platform::machine {

MachineRegistryLoad LoadMachineRegistry(std::span<const spooler::PrinterInfo2> queues)
{
    MachineRegistryLoad load;

    // The queues as the spooler's printer keys
    // (HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<queue>), and
    // their ports, so that a USB printer's USBPRINT instance names the port
    // of the queue that prints to it (UsbPrintPort).
    AddPrinterKeys(load.registry, queues);
    std::vector<std::wstring> spoolerPorts;
    for (const spooler::PrinterInfo2& queue : queues)
        spoolerPorts.push_back(queue.portName);

    auto printers = usb::ListUsbPrinters();
    if (!printers) {
        load.diagnostics.push_back("udev: " + printers.Error().Message());
        return load;
    }
    load.registry.Apply(UsbPrinterKeys(*printers, spoolerPorts));
    return load;
}

} // namespace platform::machine
