#include "sim/server/UsbHostFolder.h"

#include <cstdio>
#include <vector>

#include "sim/server/InstallerWire.h"

namespace sim::server {
namespace {

std::string ClassInBraces()
{
    return "{" + std::string(wire::kUsbPrintInterfaceClass) + "}";
}

// The instance ID with its separators turned into '#', as Windows builds
// interface names from it.
std::string Hashed(std::string_view instance)
{
    std::string text(instance);
    for (char& c : text) {
        if (c == '\\')
            c = '#';
    }
    return text;
}

} // namespace

std::string UsbDeviceInstance(std::uint16_t productId, std::string_view serial)
{
    char hardwareId[32];
    std::snprintf(hardwareId, sizeof hardwareId, "USB\\VID_%04X&PID_%04X\\", unsigned{wire::kUsbVendorId},
                  unsigned{productId});
    return hardwareId + std::string(serial);
}

std::string InterfaceKeyName(std::string_view instance)
{
    return "##?#" + Hashed(instance) + "#" + ClassInBraces();
}

std::string InterfaceKeyPath(std::string_view instance)
{
    return "Control\\DeviceClasses\\" + ClassInBraces() + "\\" + InterfaceKeyName(instance);
}

std::string InterfaceDevicePath(std::string_view instance)
{
    return "\\\\?\\" + Hashed(instance) + "#" + ClassInBraces();
}

UsbHostFolder::UsbHostFolder(const UsbOptions& options)
    : m_instance(UsbDeviceInstance(options.productId, options.serial)),
      m_socketName("sockets/" + options.serial + ".sock"),
      m_files(options.hostFolder, "usb-" + options.serial + ".reg", "the USB printer " + m_instance)
{
    // Devices that have gone were plugged in first; the walk meets their
    // keys before the present printer's.
    std::vector<std::string> instances = options.staleDevices;
    instances.push_back(m_instance);
    for (const std::string& instance : instances)
        m_files.Key(InterfaceKeyPath(instance)).Value("DeviceInstance", instance);
    m_files.Endpoint(DevicePath(), m_socketName);
}

} // namespace sim::server
