#pragma once
// The backings in force, which the program's calls go through: a test's
// (installed for a scope), else the process's machine's (Machine.h).

#include <optional>
#include <string_view>

#include "platform/core/ScopedOverride.h"
#include "platform/devices/DeviceBackend.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/SpoolerBackend.h"

namespace platform::machine {

const Registry& CurrentRegistry();
devices::DeviceBackend& CurrentDevices();
spooler::SpoolerBackend& CurrentSpooler();

// RegOpenKeyEx on the registry in force.
std::optional<RegistryKey> OpenRegistryKey(RegRoot root, std::wstring_view subKey);

OverrideSeat<const Registry>& RegistrySeat();
OverrideSeat<devices::DeviceBackend>& DevicesSeat();
OverrideSeat<spooler::SpoolerBackend>& SpoolerSeat();
using ScopedRegistry = ScopedOverride<&RegistrySeat>;
using ScopedDeviceBackend = ScopedOverride<&DevicesSeat>;
using ScopedSpoolerBackend = ScopedOverride<&SpoolerSeat>;

} // namespace platform::machine
