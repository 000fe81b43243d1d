#pragma once
// The host folder of the USB printer the simulator plays, laid out as a
// Windows machine holds it: under the USB printing class in the registry,
// the device-interface key of the printer and of devices plugged in once
// and gone since; in the endpoint table, the line that leads the printer's
// device path to the simulator's socket; and the socket itself
// (HostFolderFiles writes them).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/Result.h"
#include "sim/server/HostFolderFiles.h"
#include "sim/server/SimOptions.h"

namespace sim::server {

// Windows' limit on one key name.
inline constexpr std::size_t kMaxKeyName = 255;

// "USB\VID_1D6F&PID_0A02\SIM0001".
std::string UsbDeviceInstance(std::uint16_t productId, std::string_view serial);

// The interface key of a device of the USB printing class below the class
// key: "##?#USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-...}".
std::string InterfaceKeyName(std::string_view instance);

// That key below the control set: "Control\DeviceClasses\{28d78fad-...}\##?#USB#...".
std::string InterfaceKeyPath(std::string_view instance);

// The device path the setup API gives for that interface:
// "\\?\USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-...}".
std::string InterfaceDevicePath(std::string_view instance);

class UsbHostFolder {
public:
    // The registry file holds the class's interface keys, the stale
    // devices' first; the endpoint table the printer's device path and
    // nothing else.
    explicit UsbHostFolder(const UsbOptions& options);

    const std::filesystem::path& Folder() const { return m_files.Folder(); }
    const std::string& DeviceInstance() const { return m_instance; }
    std::string DevicePath() const { return InterfaceDevicePath(m_instance); }
    // As the endpoint table names it, relative to the folder:
    // "sockets/SIM0001.sock".
    const std::string& SocketName() const { return m_socketName; }
    std::filesystem::path SocketPath() const { return m_files.SocketPath(m_socketName); }
    std::filesystem::path RegistryFile() const { return m_files.RegistryFile(); }

    // Creates registry/ and sockets/ and writes both files whole. The error
    // names the file or folder.
    platform::Result<void, std::string> Write() const { return m_files.Write(); }

private:
    std::string m_instance;
    std::string m_socketName;
    HostFolderFiles m_files;
};

} // namespace sim::server
