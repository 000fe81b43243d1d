#pragma once
// The registry of the real machine (no host folder): a view made from what
// is present, so the registry walks of the ports and the controller library
// find a real printer the way they would on Windows. Every value comes from
// a device (or a queue) that exists; nothing is stored.

#include <span>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/spooler/Spooler.h"

namespace platform::machine {

struct MachineRegistryLoad {
    Registry registry;
    // What could not be read ("udev: udev_enumerate_scan_devices: ..."):
    // the part stays empty and the rest is there.
    std::vector<std::string> diagnostics;
};

// The view of the machine's USB printers and of `queues`, its spooler's
// (the machine's CUPS queues; none when no scheduler answers).
MachineRegistryLoad LoadMachineRegistry(std::span<const spooler::PrinterInfo2> queues);

} // namespace platform::machine
