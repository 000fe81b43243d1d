#include "sim/server/DllUsbHostFolder.h"

#include <cstdio>
#include <system_error>

#include "sim/server/InstallerWire.h"
#include "sim/server/UsbHostFolder.h"
#include "sim/server/WholeFile.h"

namespace sim::server {
namespace {

constexpr std::string_view kHklm = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\";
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

std::string Key(std::string_view path)
{
    return "\n[" + std::string(kHklm) + std::string(path) + "]\n";
}

std::string Value(std::string_view name, std::string_view text)
{
    return RegQuoted(name) + "=" + RegQuoted(text) + "\n";
}

} // namespace

DllUsbHostFolder::DllUsbHostFolder(const UsbOptions& usb, const DllUsbOptions& dll)
    : m_folder(std::filesystem::absolute(usb.hostFolder).lexically_normal()),
      m_portSocketName("sockets/" + std::string(kDllUsbPort) + ".sock")
{
    m_printers.push_back(MakePrinter(kDllUsbQueue, kDllUsbPort, usb.productId, usb.serial));
    // A serial of its own that the printer's does not contain either way:
    // the walk finds the interface key by the text it contains.
    if (dll.secondPrinter != DllUsbOptions::SecondPrinter::None)
        m_printers.push_back(MakePrinter(kDllUsbSecondQueue, kDllUsbSecondPort, usb.productId, "2ND" + usb.serial));
}

std::filesystem::path DllUsbHostFolder::RegistryFile() const
{
    return m_folder / "registry" / ("dllusb-" + Printer().serial + ".reg");
}

std::string DllUsbHostFolder::RegistryText() const
{
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    text += "; Written by printer-sim: the controller library's printer " + Printer().instance + ".\n";
    // The second printer's queue first: the spooler lists queues in the
    // order of their keys.
    for (auto it = m_printers.rbegin(); it != m_printers.rend(); ++it) {
        text += Key(std::string(kPrintersKey) + it->queue);
        text += Value("Printer Driver", kDllUsbDriver) + Value("Port", it->port);
    }
    const std::string classInBraces = "{" + std::string(wire::kUsbPrintInterfaceClass) + "}";
    for (const DllUsbPrinterKeys& printer : m_printers) {
        const auto [device, instance] = SplitInstance(printer.instance);
        const std::string usbKey = "Enum\\USB\\" + device + "\\" + instance;
        const std::string interfaceKey = "Control\\DeviceClasses\\" + classInBraces + "\\" +
                                         InterfaceKeyName(printer.instance);
        // "\??\USB#VID_...#SERIAL#{class}": the kernel's name of the interface.
        const std::string symbolicName = "\\??\\" + printer.devicePath.substr(4);
        text += Key(std::string(kUsbPrintDevice) + printer.parentPrefix + "&" + printer.port);
        text += Value("DeviceDesc", kDllUsbDriver);
        text += Key(usbKey) + Value("ParentIdPrefix", printer.parentPrefix);
        text += Key(usbKey + "\\Device Parameters") + Value("SymbolicName", symbolicName);
        text += Key(interfaceKey) + Value("DeviceInstance", printer.instance);
        text += Key(interfaceKey + "\\#") + Value("SymbolicLink", printer.devicePath);
    }
    return text;
}

std::string DllUsbHostFolder::EndpointsText() const
{
    std::string text = "# Written by printer-sim: the controller library's printer " + Printer().instance + ".\n";
    text += Printer().devicePath + " = " + Printer().socketName + "\n";
    // The spooler delivers the port's jobs here.
    text += std::string(kDllUsbPort) + " = " + m_portSocketName + "\n";
    for (std::size_t i = 1; i < m_printers.size(); ++i)
        text += m_printers[i].devicePath + " = " + m_printers[i].socketName + "\n";
    return text;
}

platform::Result<void, std::string> DllUsbHostFolder::Write() const
{
    for (const std::filesystem::path& folder : {m_folder / "registry", m_folder / "sockets"}) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return "cannot create " + folder.string() + ": " + error.message();
    }
    if (auto written = WriteWholeFile(RegistryFile(), RegistryText()); !written)
        return written;
    return WriteWholeFile(m_folder / "endpoints", EndpointsText());
}

} // namespace sim::server
