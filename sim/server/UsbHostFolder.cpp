#include "sim/server/UsbHostFolder.h"

#include <cstdio>
#include <system_error>

#include "sim/server/InstallerWire.h"
#include "sim/server/WholeFile.h"

namespace sim::server {
namespace {

constexpr std::string_view kDeviceClassesKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";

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

// The loader takes \\ and \" only.
std::string RegQuoted(std::string_view text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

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

std::string InterfaceDevicePath(std::string_view instance)
{
    return "\\\\?\\" + Hashed(instance) + "#" + ClassInBraces();
}

UsbHostFolder::UsbHostFolder(const UsbOptions& options)
    : m_folder(std::filesystem::absolute(options.hostFolder).lexically_normal()),
      m_serial(options.serial),
      m_instance(UsbDeviceInstance(options.productId, options.serial)),
      m_socketName("sockets/" + options.serial + ".sock"),
      m_staleDevices(options.staleDevices)
{
}

std::filesystem::path UsbHostFolder::RegistryFile() const
{
    return m_folder / "registry" / ("usb-" + m_serial + ".reg");
}

std::string UsbHostFolder::RegistryText() const
{
    const std::string classKey = std::string(kDeviceClassesKey) + "\\" + ClassInBraces();
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    text += "; Written by printer-sim: the USB printer " + m_instance + ".\n";
    // Devices that have gone were plugged in first; the walk meets their
    // keys before the present printer's.
    std::vector<std::string> instances = m_staleDevices;
    instances.push_back(m_instance);
    for (const std::string& instance : instances) {
        text += "\n[" + classKey + "\\" + InterfaceKeyName(instance) + "]\n";
        text += "\"DeviceInstance\"=" + RegQuoted(instance) + "\n";
    }
    return text;
}

std::string UsbHostFolder::EndpointsText() const
{
    return "# Written by printer-sim: the USB printer " + m_instance + ".\n" + DevicePath() + " = " + m_socketName +
           "\n";
}

platform::Result<void, std::string> UsbHostFolder::Write() const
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
