#include "platform/devices/HostFolderDevices.h"

#include <cerrno>

#include "platform/registry/HostRegistry.h"

namespace platform::devices {
namespace {

constexpr std::wstring_view kDeviceClasses = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";

// The registry names an interface's key after its device path with "\\?\"
// written as "##?#", since a key name cannot hold a backslash.
constexpr std::wstring_view kKeyPrefix = L"##?#";
constexpr std::wstring_view kPathPrefix = L"\\\\?\\";

} // namespace

std::vector<std::wstring> HostFolderDevices::PresentInterfaces(const Guid& interfaceClass)
{
    std::vector<std::wstring> present;
    const std::wstring classKey = std::wstring(kDeviceClasses) + L"\\{" + FormatGuid(interfaceClass) + L"}";
    auto key = OpenRegistryKey(RegRoot::LocalMachine, classKey);
    if (!key)
        return present;
    for (std::size_t i = 0; auto name = key->EnumKey(i); ++i) {
        if (!name->starts_with(kKeyPrefix))
            continue;
        std::wstring path = std::wstring(kPathPrefix) + name->substr(kKeyPrefix.size());
        if (auto socket = m_table.Find(path); socket && EndpointAccepts(*socket))
            present.push_back(std::move(path));
    }
    return present;
}

SystemResult<std::unique_ptr<DeviceChannel>> HostFolderDevices::Open(std::wstring_view path, DWORD access,
                                                                     DWORD shareMode)
{
    auto socket = m_table.Find(path);
    if (!socket)
        return SystemError("CreateFile", ENOENT);
    return OpenEndpoint(*socket, path, access, shareMode);
}

} // namespace platform::devices
