#pragma once
// The host folder of the printer that the controller library reaches, laid
// out as a Windows machine with the printer installed holds it: the spooler
// queue with the printer's driver and its USB port, the printing driver's
// instance of that port under Enum\USBPRINT, the USB device under Enum\USB
// whose children carry the instance's parent-ID prefix, and the printer-
// class interface under DeviceClasses whose "#" subkey holds the device
// path. The endpoint table leads the device path to the device endpoint and
// the port name to the port's endpoint, where the spooler delivers jobs.
//
// With a second printer, its queue (same driver, port USB002) comes first
// in every enumeration, on a device of its own. HostFolderFiles writes them.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "sim/server/HostFolderFiles.h"
#include "sim/server/SimOptions.h"

namespace sim::server {

// The driver and queue names the controller library looks for.
inline constexpr std::string_view kDllUsbDriver = "Corvex KX-70";
inline constexpr std::string_view kDllUsbQueue = "Corvex KX-70";
inline constexpr std::string_view kDllUsbPort = "USB001";
// The second printer's queue sorts ahead of the first by name as well as by
// the order of its keys, so it comes first however the spooler lists them.
inline constexpr std::string_view kDllUsbSecondQueue = "Back Office KX-70";
inline constexpr std::string_view kDllUsbSecondPort = "USB002";

// One printer of the folder: its queue, port and USB device.
struct DllUsbPrinterKeys {
    std::string queue;
    std::string port;
    std::string serial;
    std::string instance;     // "USB\VID_1D6F&PID_0A02\SIM0001"
    std::string parentPrefix; // "7&1c9d2e3f&0": the USBPRINT instance's ID before "&USB001"
    std::string devicePath;   // "\\?\USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-...}"
    std::string socketName;   // "sockets/SIM0001.sock"
};

class DllUsbHostFolder {
public:
    DllUsbHostFolder(const UsbOptions& usb, const DllUsbOptions& dll);

    const std::filesystem::path& Folder() const { return m_files.Folder(); }
    // The printer's, then the second printer's when there is one.
    const std::vector<DllUsbPrinterKeys>& Printers() const { return m_printers; }
    const DllUsbPrinterKeys& Printer() const { return m_printers.front(); }
    // The port's endpoint, relative to the folder: "sockets/USB001.sock".
    const std::string& PortSocketName() const { return m_portSocketName; }
    std::filesystem::path SocketPath(const std::string& socketName) const { return m_files.SocketPath(socketName); }
    std::filesystem::path RegistryFile() const { return m_files.RegistryFile(); }

    // Creates registry/ and sockets/ and writes both files whole. The error
    // names the file or folder.
    platform::Result<void, std::string> Write() const { return m_files.Write(); }

private:
    // The keys of every printer, and the endpoints.
    void Describe();

    std::vector<DllUsbPrinterKeys> m_printers;
    std::string m_portSocketName;
    HostFolderFiles m_files;
};

} // namespace sim::server
