#pragma once
// The two files of a host folder as one simulator writes them: its registry
// file under registry/ (a .reg file the host folder's registry loads) and
// the endpoint table, which leads device paths and port names to the
// simulator's sockets. The printer's kind says which keys, values and
// endpoints there are; this says how they are written, so the USB printer
// and the controller library's printer write alike.
//
// The folder belongs to one simulator: its endpoint table is replaced
// whole. Registry files of other names are left alone.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace sim::server {

// A quoted string of a .reg file: backslashes and quotes escaped, as the
// registry loader takes them.
std::string RegQuoted(std::string_view text);

class HostFolderFiles {
public:
    // `folder` is made absolute: a socket path is checked against sun_path
    // as the installer will reach it, not as we were told it. `registryName`
    // names the registry file; `about` says whose files they are at the head
    // of both ("the USB printer USB\VID_...").
    HostFolderFiles(const std::filesystem::path& folder, std::string registryName, std::string_view about);

    const std::filesystem::path& Folder() const { return m_folder; }
    std::filesystem::path RegistryFile() const { return m_folder / "registry" / m_registryName; }
    // `socketName` is relative to the folder: "sockets/SIM0001.sock".
    std::filesystem::path SocketPath(const std::string& socketName) const { return m_folder / socketName; }

    // A key below HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet, in the order
    // the registry lists them; the values that follow are its own.
    HostFolderFiles& Key(std::string_view path);
    HostFolderFiles& Value(std::string_view name, std::string_view text);
    // A line of the endpoint table: a device path or port name, and its
    // socket relative to the folder.
    HostFolderFiles& Endpoint(std::string_view name, std::string_view socketName);

    const std::string& RegistryText() const { return m_registry; }
    const std::string& EndpointsText() const { return m_endpoints; }

    // Creates registry/ and sockets/ and writes both files whole. The error
    // names the file or folder.
    platform::Result<void, std::string> Write() const;

private:
    std::filesystem::path m_folder;
    std::string m_registryName;
    std::string m_registry;
    std::string m_endpoints;
};

} // namespace sim::server
