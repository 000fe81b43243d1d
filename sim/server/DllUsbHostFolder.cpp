#include "sim/server/DllUsbHostFolder.h"

#include <cstdio>

#include "sim/server/UsbHostFolder.h"

namespace sim::server {
namespace {

constexpr std::string_view kPrintersKey = "Control\\Print\\Printers\\";
// The printing driver names its device key after the printer's hardware.
constexpr std::string_view kUsbPrintDevice = "Enum\\USBPRINT\\CorvexKX-70\\";

// Windows makes the prefix from a hash of the parent's instance ID; any
// stable one serves, as long as two devices do not share it.
std::string ParentIdPrefix(std::string_view instance)
{
    std::uint32_t hash = 2166136261u;
    for (char c : instance) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char text[16];
    std::snprintf(text, sizeof text, "7&%08x&0", hash);
    return text;
}

DllUsbPrinterKeys MakePrinter(std::string_view queue, std::string_view port, std::uint16_t productId,
                              const std::string& serial)
{
    DllUsbPrinterKeys keys;
    keys.queue = queue;
    keys.port = port;
    keys.serial = serial;
    keys.instance = UsbDeviceInstance(productId, serial);
    keys.parentPrefix = ParentIdPrefix(keys.instance);
    keys.devicePath = InterfaceDevicePath(keys.instance);
    keys.socketName = "sockets/" + serial + ".sock";
    return keys;
}

// "USB\VID_1D6F&PID_0A02\SIM0001": the device key and the instance key.
std::pair<std::string, std::string> SplitInstance(const std::string& instance)
{
    const std::size_t last = instance.rfind('\\');
    const std::size_t first = instance.find('\\');
    return {instance.substr(first + 1, last - first - 1), instance.substr(last + 1)};
}

} // namespace

DllUsbHostFolder::DllUsbHostFolder(const UsbOptions& usb, const DllUsbOptions& dll)
    : m_printers{MakePrinter(kDllUsbQueue, kDllUsbPort, usb.productId, usb.serial)},
      m_portSocketName("sockets/" + std::string(kDllUsbPort) + ".sock"),
      m_files(usb.hostFolder, "dllusb-" + usb.serial + ".reg",
              "the controller library's printer " + m_printers.front().instance)
{
    // A serial of its own that the printer's does not contain either way:
    // the walk finds the interface key by the text it contains.
    if (dll.secondPrinter != DllUsbOptions::SecondPrinter::None)
        m_printers.push_back(MakePrinter(kDllUsbSecondQueue, kDllUsbSecondPort, usb.productId, "2ND" + usb.serial));
    Describe();
}

void DllUsbHostFolder::Describe()
{
    // The second printer's queue first: the spooler lists queues in the
    // order of their keys.
    for (auto it = m_printers.rbegin(); it != m_printers.rend(); ++it) {
        m_files.Key(std::string(kPrintersKey) + it->queue)
            .Value("Printer Driver", kDllUsbDriver)
            .Value("Port", it->port);
    }
    for (const DllUsbPrinterKeys& printer : m_printers) {
        const auto [device, instance] = SplitInstance(printer.instance);
        const std::string usbKey = "Enum\\USB\\" + device + "\\" + instance;
        const std::string interfaceKey = InterfaceKeyPath(printer.instance);
        // "\??\USB#VID_...#SERIAL#{class}": the kernel's name of the interface.
        const std::string symbolicName = "\\??\\" + printer.devicePath.substr(4);
        m_files.Key(std::string(kUsbPrintDevice) + printer.parentPrefix + "&" + printer.port)
            .Value("DeviceDesc", kDllUsbDriver);
        m_files.Key(usbKey).Value("ParentIdPrefix", printer.parentPrefix);
        m_files.Key(usbKey + "\\Device Parameters").Value("SymbolicName", symbolicName);
        m_files.Key(interfaceKey).Value("DeviceInstance", printer.instance);
        m_files.Key(interfaceKey + "\\#").Value("SymbolicLink", printer.devicePath);
    }

    m_files.Endpoint(Printer().devicePath, Printer().socketName);
    // The spooler delivers the port's jobs here.
    m_files.Endpoint(kDllUsbPort, m_portSocketName);
    for (std::size_t i = 1; i < m_printers.size(); ++i)
        m_files.Endpoint(m_printers[i].devicePath, m_printers[i].socketName);
}

} // namespace sim::server
