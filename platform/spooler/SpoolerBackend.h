#pragma once
// What backs the spooler: the local queues and a raw job on one of them.
// The host folder is one backing (platform/machine/HostFolderSpooler.h),
// CUPS the other (CupsSpooler.h); the machine chooses (platform/machine) and
// the spooler's calls (Spooler.h) never know which serves.
//
// A backing reports failures with the Windows code and a detail that says
// where beyond the queue ("port USB009: CreateFile: ENOENT (...)"); the
// spooler's calls put the call's name and the queue in front.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler/Spooler.h"

namespace platform::spooler {

// One raw job, started and not yet ended.
class SpoolJob {
public:
    virtual ~SpoolJob() = default;
    // The job id StartDocPrinter gives.
    virtual DWORD Id() const = 0;
    // Every byte, in order, or the failure (ERROR_WRITE_FAULT); after a
    // failure the job is broken and only Abandon remains.
    virtual SpoolerResult<void> Write(std::span<const std::uint8_t> bytes) = 0;
    // The job is whole: the backing has taken all of it.
    virtual SpoolerResult<void> End() = 0;
    // The job ends unfinished: whatever has its bytes drops them.
    virtual void Abandon() = 0;
};

class SpoolerBackend {
public:
    virtual ~SpoolerBackend() = default;

    // The local queues, in the backing's order; none when it has none or
    // cannot be reached.
    virtual std::vector<PrinterInfo2> LocalPrinters() = 0;

    // The queue OpenPrinter names (compared ignoring case); nothing when
    // there is none.
    virtual std::optional<PrinterInfo2> FindPrinter(std::wstring_view printerName) = 0;

    // A raw job on `queue` (as FindPrinter gave it), with the document name
    // and the data type (RAW, as the caller spelled it) already checked.
    virtual SpoolerResult<std::unique_ptr<SpoolJob>> StartJob(const PrinterInfo2& queue,
                                                              std::wstring_view documentName,
                                                              std::wstring_view datatype) = 0;
};

} // namespace platform::spooler
