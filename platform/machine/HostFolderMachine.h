#pragma once
// The machine a host folder stands for (docs/host-folder.md): the registry
// of its registry/*.reg files; the devices of its endpoint table, present
// as that registry lists their interfaces; the spooler of that registry's
// queues, whose jobs go to the endpoints of their ports.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/devices/HostFolderDevices.h"
#include "platform/machine/HostFolderSpooler.h"
#include "platform/machine/Machine.h"

namespace platform::machine {

class HostFolderMachine final : public Machine {
public:
    explicit HostFolderMachine(std::string folder) : m_folder(std::move(folder)) {}

    const Registry& RegistryView() override;
    devices::DeviceBackend& Devices() override;
    spooler::SpoolerBackend& Spooler() override;

private:
    std::string m_folder;
    std::once_flag m_registryMade;
    std::optional<Registry> m_registry;
    std::once_flag m_devicesMade;
    std::optional<devices::HostFolderDevices> m_devices;
    std::once_flag m_spoolerMade;
    std::optional<HostFolderSpooler> m_spooler;
};

} // namespace platform::machine
