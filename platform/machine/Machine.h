#pragma once
// The machine the process runs on: the host folder that TALLOW_HOST names,
// or without one the real machine. It makes the three backings that stand
// for a Windows machine's parts, the registry view, the devices and the
// spooler, and hands each what it needs of the others, so that those
// facilities never reach one another. The choice is made once per process
// (ProcessMachine); callers use the backings in force (Current.h) and never
// know which machine serves them.

#include <memory>
#include <optional>
#include <string>

#include "platform/devices/DeviceBackend.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/SpoolerBackend.h"

namespace platform::machine {

// Each part is made at its first use and kept for the machine's life, so a
// program that never asks for devices never reads the endpoint table, and
// one that never asks for the registry never asks CUPS. Diagnostics of a
// part go to standard error when it is made ("tallow: registry: ...",
// "tallow: endpoints: ..."), since nothing else would ever tell whoever set
// the machine up why a key or a device is missing.
class Machine {
public:
    virtual ~Machine() = default;
    virtual const Registry& RegistryView() = 0;
    virtual devices::DeviceBackend& Devices() = 0;
    virtual spooler::SpoolerBackend& Spooler() = 0;
};

// The machine for a host folder, or the real machine when there is none.
std::unique_ptr<Machine> MakeMachine(const std::optional<std::string>& hostFolder);

// The process's machine: made at first use from the TALLOW_HOST of that
// moment, then kept for the life of the process.
Machine& ProcessMachine();

} // namespace platform::machine
