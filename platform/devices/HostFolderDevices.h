#pragma once
// The device backing of the host folder. An interface of a class is one
// subkey of HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{class}
// (named "##?#USB#VID_...#{class}", the device path "\\?\USB#VID_...#{class}"
// with its first four characters changed as Windows changes them). It is
// present when the endpoint table lists its device path and the socket there
// accepts a connection; keys of devices that have gone stay in the registry,
// as on Windows. Opening connects to the socket and speaks the endpoint
// protocol (EndpointWire.h).

#include <filesystem>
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
    // The registry is the one in force (HostRegistry.h) at each call.
    explicit HostFolderDevices(EndpointTable table) : m_table(std::move(table)) {}

    std::vector<std::wstring> PresentInterfaces(const Guid& interfaceClass) override;
    SystemResult<std::unique_ptr<DeviceChannel>> Open(std::wstring_view path, DWORD access,
                                                      DWORD shareMode) override;

private:
    EndpointTable m_table;
};

} // namespace platform::devices
