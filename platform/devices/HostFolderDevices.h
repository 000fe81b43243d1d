#pragma once
// The device backing of the host folder. An interface of a class is
// present when the machine lists it (its registry's device-interface keys,
// platform/machine/InterfaceKeys.h), the endpoint table lists its device
// path and the socket there accepts a connection. Opening connects to the
// socket and speaks the endpoint protocol (EndpointWire.h).

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/devices/DeviceBackend.h"
#include "platform/devices/EndpointTable.h"

namespace platform::devices {

// The endpoint client: one connected socket, one open handle. Errors name
// the Windows call (DeviceFile.h) with the errno of the system or of the
// device; they carry no device path (the device file adds it).
SystemResult<std::unique_ptr<DeviceChannel>> OpenEndpoint(const std::filesystem::path& socket,
                                                          std::wstring_view path, DWORD access, DWORD shareMode);

// Whether something listens at `socket`: a connection is made and closed at
// once, without an Open request, which the device takes as nothing.
bool EndpointAccepts(const std::filesystem::path& socket);

class HostFolderDevices : public DeviceBackend {
public:
    // The device paths of the interfaces of a class that the machine lists,
    // present or not, in its order; asked at each listing.
    using ListedInterfaces = std::function<std::vector<std::wstring>(const Guid& interfaceClass)>;

    HostFolderDevices(EndpointTable table, ListedInterfaces listed)
        : m_table(std::move(table)), m_listed(std::move(listed))
    {
    }

    std::vector<std::wstring> PresentInterfaces(const Guid& interfaceClass) override;
    SystemResult<std::unique_ptr<DeviceChannel>> Open(std::wstring_view path, DWORD access,
                                                      DWORD shareMode) override;

private:
    EndpointTable m_table;
    ListedInterfaces m_listed;
};

} // namespace platform::devices
