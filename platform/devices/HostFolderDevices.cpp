/*
 * Answers the backend's listing and opening through the endpoint table. A listed path counts as
 * present only when the table maps it to a socket that accepts a connection. Opening hands that
 * mapped socket to the endpoint client.
 */
#include "platform/devices/HostFolderDevices.h"

#include <cerrno>

namespace platform::devices {

std::vector<std::wstring> HostFolderDevices::PresentInterfaces(const Guid& interfaceClass)
{
    std::vector<std::wstring> present;
    for (std::wstring& path : m_listed(interfaceClass)) {
        if (auto socket = m_table.Find(path); socket && EndpointAccepts(*socket))
            present.push_back(std::move(path));
    }
    return present;
}

SystemResult<std::unique_ptr<DeviceChannel>> HostFolderDevices::Open(std::wstring_view path, DWORD access,
                                                                     DWORD shareMode)
{
    auto socket = m_table.Find(path);
    // A path the table does not know fails the way a missing file does.
    if (!socket)
        return SystemError("CreateFile", ENOENT);
    return OpenEndpoint(*socket, path, access, shareMode);
}

} // namespace platform::devices
