#pragma once
// The part of the setup API that finds device interfaces:
// SetupDiGetClassDevsW(&class, NULL, NULL, DIGCF_PRESENT |
// DIGCF_DEVICEINTERFACE), SetupDiEnumDeviceInterfaces and
// SetupDiGetDeviceInterfaceDetailW, over a device backing (for the program,
// the one in force: platform/machine/Current.h).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "platform/devices/DeviceBackend.h"
#include "platform/devices/Guid.h"

namespace platform::devices {

// SP_DEVICE_INTERFACE_DATA: one interface of the set, by its place in it.
struct DeviceInterfaceData {
    Guid interfaceClass;
    std::size_t index = 0;
};

enum class DetailError {
    InsufficientBuffer, // the path does not fit the caller's buffer
    NoSuchInterface,    // the data does not belong to this set
};

// The size of SP_DEVICE_INTERFACE_DETAIL_DATA_W before its path: cbSize.
inline constexpr std::size_t kInterfaceDetailHeaderBytes = 4;

class DeviceInfoSet {
public:
    // The present interfaces of the class, as the set holds them from now on
    // (a device that goes away later stays in the set; opening it fails).
    static DeviceInfoSet GetClassDevs(DeviceBackend& devices, const Guid& interfaceClass);

    // SetupDiEnumDeviceInterfaces: nothing past the last member.
    std::optional<DeviceInterfaceData> EnumDeviceInterfaces(std::size_t index) const;

    // SetupDiGetDeviceInterfaceDetailW into a buffer of `bufferBytes`: the
    // device path, which needs kInterfaceDetailHeaderBytes plus two bytes per
    // UTF-16 code unit and two for the terminator.
    Result<std::wstring, DetailError> GetDeviceInterfaceDetail(const DeviceInterfaceData& data,
                                                               std::size_t bufferBytes) const;

private:
    Guid m_class;
    std::vector<std::wstring> m_paths;
};

} // namespace platform::devices
