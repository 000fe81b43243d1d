#pragma once
// The host folder's spooler: a queue is a key of
// HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers in the host folder's
// registry, with the values Windows keeps there ("Printer Driver", "Port",
// "Datatype"). There is no spool file: a job goes straight to the endpoint
// of the queue's port through the host folder's devices (the endpoint
// table), as StartJob, the job's bytes as writes, and EndJob
// (platform/devices/EndpointWire.h). See docs/spooler.md.

#include "platform/devices/DeviceBackend.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/SpoolerBackend.h"

namespace platform::machine {

class HostFolderSpooler final : public spooler::SpoolerBackend {
public:
    // Both must outlive the spooler.
    HostFolderSpooler(const Registry& registry, devices::DeviceBackend& devices)
        : m_registry(registry), m_devices(devices)
    {
    }

    std::vector<spooler::PrinterInfo2> LocalPrinters() override;
    std::optional<spooler::PrinterInfo2> FindPrinter(std::wstring_view printerName) override;
    spooler::SpoolerResult<std::unique_ptr<spooler::SpoolJob>> StartJob(const spooler::PrinterInfo2& queue,
                                                                        std::wstring_view documentName,
                                                                        std::wstring_view datatype) override;

private:
    std::optional<RegistryKey> PrintersKey() const;

    const Registry& m_registry;
    devices::DeviceBackend& m_devices;
};

} // namespace platform::machine
