#pragma once
// The device interfaces a registry lists. An interface of a class is one
// subkey of HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{class},
// named "##?#USB#VID_...#{class}": its device path "\\?\USB#VID_...#{class}"
// with its first four characters changed as Windows changes them, since a
// key name cannot hold a backslash. Keys of devices that have gone stay in
// the registry, as on Windows: whether one is present is the device
// backing's to say.

#include <string>
#include <vector>

#include "platform/devices/Guid.h"
#include "platform/registry/Registry.h"

namespace platform::machine {

// The device paths of the interfaces of `interfaceClass` in `registry`, in
// its order; keys that name no device path are left out.
std::vector<std::wstring> ListedInterfaces(const Registry& registry, const devices::Guid& interfaceClass);

} // namespace platform::machine
