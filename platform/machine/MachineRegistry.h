#pragma once
// The registry of the real machine (no host folder): a view made from what
// is present, so the registry walks of the ports and the controller library
// find a real printer the way they would on Windows. Every value comes from
// a device (or a queue) that exists; nothing is stored.

#include <string>
#include <vector>

#include "platform/registry/Registry.h"

namespace platform::machine {

struct MachineRegistryLoad {
    Registry registry;
    // What could not be read ("udev: udev_enumerate_scan_devices: ..."):
    // the part stays empty and the rest is there.
    std::vector<std::string> diagnostics;
};

MachineRegistryLoad LoadMachineRegistry();

} // namespace platform::machine
