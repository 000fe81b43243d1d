#include "platform/machine/MachineRegistry.h"

#include <string>
#include <vector>

#include "platform/machine/UsbPrinterKeys.h"
#include "platform/spooler/PrinterKeys.h"
#include "platform/usb/UsbPrinters.h"

namespace platform::machine {

MachineRegistryLoad LoadMachineRegistry()
{
    MachineRegistryLoad load;

    // The machine's CUPS queues as the spooler's printer keys
    // (HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<queue>), and
    // their ports, so that a USB printer's USBPRINT instance names the port
    // of the queue that prints to it (UsbPrintPort). No scheduler: no keys.
    const std::vector<spooler::PrinterInfo2> queues = spooler::AddCupsPrinterKeys(load.registry);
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
