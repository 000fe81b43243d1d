#pragma once
// The host folder's spooler: a queue is a key of
// HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers in the registry in
// force, with the values Windows keeps there ("Printer Driver", "Port",
// "Datatype"). There is no spool file: a job goes straight to the endpoint
// of the queue's port through the device backing in force (the endpoint
// table), as StartJob, the job's bytes as writes, and EndJob
// (platform/devices/EndpointWire.h). See docs/spooler.md.

#include "platform/spooler/SpoolerBackend.h"

namespace platform::spooler {

class HostFolderSpooler final : public SpoolerBackend {
public:
    std::vector<PrinterInfo2> LocalPrinters() override;
    std::optional<PrinterInfo2> FindPrinter(std::wstring_view printerName) override;
    SpoolerResult<std::unique_ptr<SpoolJob>> StartJob(const PrinterInfo2& queue, std::wstring_view documentName,
                                                      std::wstring_view datatype) override;
};

} // namespace platform::spooler
