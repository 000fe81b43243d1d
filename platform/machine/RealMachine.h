#pragma once
// The real machine (no host folder): its USB printers through udev and
// libusb (docs/real-usb.md), its spooler through CUPS, and a registry view
// made from both (MachineRegistry.h).

#include <mutex>
#include <optional>

#include "platform/devices/MachineDevices.h"
#include "platform/machine/Machine.h"
#include "platform/spooler/CupsSpooler.h"

namespace platform::machine {

class RealMachine final : public Machine {
public:
    const Registry& RegistryView() override;
    devices::DeviceBackend& Devices() override { return m_devices; }
    spooler::SpoolerBackend& Spooler() override { return m_spooler; }

private:
    devices::MachineDevices m_devices;
    spooler::CupsSpooler m_spooler;
    std::once_flag m_registryMade;
    std::optional<Registry> m_registry;
};

} // namespace platform::machine
