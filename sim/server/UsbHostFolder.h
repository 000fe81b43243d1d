#pragma once
// The host folder of the USB printer the simulator plays, laid out as a
// Windows machine holds it: under the USB printing class in the registry,
// the device-interface key of the printer and of devices plugged in once
// and gone since; in the endpoint table, the line that leads the printer's
// device path to the simulator's socket; and the socket itself.
//
// The folder belongs to one simulator: its endpoint table is replaced
// whole. Registry files of other names are left alone.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"
#include "sim/server/SimOptions.h"

namespace sim::server {

// Windows' limit on one key name.
inline constexpr std::size_t kMaxKeyName = 255;

// "USB\VID_1D6F&PID_0A02\SIM0001".
std::string UsbDeviceInstance(std::uint16_t productId, std::string_view serial);

// The interface key of a device of the USB printing class below the class
// key: "##?#USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-...}".
std::string InterfaceKeyName(std::string_view instance);

// The device path the setup API gives for that interface:
// "\\?\USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-...}".
std::string InterfaceDevicePath(std::string_view instance);

// A quoted string of a .reg file: backslashes and quotes escaped, as the
// registry loader takes them.
std::string RegQuoted(std::string_view text);

class UsbHostFolder {
public:
    // The folder is made absolute: the socket path is checked against
    // sun_path as the installer will reach it, not as we were told it.
    explicit UsbHostFolder(const UsbOptions& options);

    const std::filesystem::path& Folder() const { return m_folder; }
    const std::string& DeviceInstance() const { return m_instance; }
    std::string DevicePath() const { return InterfaceDevicePath(m_instance); }
    // As the endpoint table names it, relative to the folder:
    // "sockets/SIM0001.sock".
    const std::string& SocketName() const { return m_socketName; }
    std::filesystem::path SocketPath() const { return m_folder / m_socketName; }
    std::filesystem::path RegistryFile() const;

    // The .reg file: the class's interface keys, the stale devices' first.
    std::string RegistryText() const;
    // The endpoint table: the printer's device path and nothing else.
    std::string EndpointsText() const;

    // Creates registry/ and sockets/ and writes both files whole. The error
    // names the file or folder.
    platform::Result<void, std::string> Write() const;

private:
    std::filesystem::path m_folder;
    std::string m_serial;
    std::string m_instance;
    std::string m_socketName;
    std::vector<std::string> m_staleDevices;
};

} // namespace sim::server
