#pragma once
// The machine's spooler: CUPS, through libcups (CupsCalls.h). A queue is a
// local CUPS queue: its name by the rule of CupsQueueNames.h, its
// make-and-model as the driver, its device URI as the port, RAW as its data
// type. A job is a CUPS job of one raw document (CUPS_FORMAT_RAW), streamed
// to the scheduler as WritePrinter gives the bytes; it ends once the
// scheduler has all of it and has queued it for the printer. Nothing waits
// for the printer to print it: the printer itself says how it went (the
// update engine asks it). See docs/spooler.md.
//
// Every exchange with the scheduler is bounded by the thread's wait limit
// (platform/core/WaitLimit.h), or by kCupsWaitLimit when none is set.

#include <chrono>

#include "platform/spooler/SpoolerBackend.h"

namespace platform::spooler {

inline constexpr std::chrono::milliseconds kCupsWaitLimit{std::chrono::seconds(10)};

class CupsSpooler final : public SpoolerBackend {
public:
    // No scheduler, or one that will not list its queues, is a machine
    // without printers.
    std::vector<PrinterInfo2> LocalPrinters() override;
    std::optional<PrinterInfo2> FindPrinter(std::wstring_view printerName) override;
    SpoolerResult<std::unique_ptr<SpoolJob>> StartJob(const PrinterInfo2& queue, std::wstring_view documentName,
                                                      std::wstring_view datatype) override;
};

} // namespace platform::spooler
