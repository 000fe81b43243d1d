#include "platform/devices/SetupApi.h"

#include "platform/text/Unicode.h"

namespace platform::devices {

DeviceInfoSet DeviceInfoSet::GetClassDevs(DeviceBackend& devices, const Guid& interfaceClass)
{
    DeviceInfoSet set;
    set.m_class = interfaceClass;
    set.m_paths = devices.PresentInterfaces(interfaceClass);
    return set;
}

std::optional<DeviceInterfaceData> DeviceInfoSet::EnumDeviceInterfaces(std::size_t index) const
{
    if (index >= m_paths.size())
        return std::nullopt;
    return DeviceInterfaceData{m_class, index};
}

Result<std::wstring, DetailError> DeviceInfoSet::GetDeviceInterfaceDetail(const DeviceInterfaceData& data,
                                                                          std::size_t bufferBytes) const
{
    if (data.interfaceClass != m_class || data.index >= m_paths.size())
        return DetailError::NoSuchInterface;
    const std::wstring& path = m_paths[data.index];
    // Windows stores the path as UTF-16 with its terminator after the
    // structure's size field; a character beyond U+FFFF takes two units.
    const std::size_t needed = kInterfaceDetailHeaderBytes + 2 * (Utf16Length(path) + 1);
    if (bufferBytes < needed)
        return DetailError::InsufficientBuffer;
    return path;
}

} // namespace platform::devices
