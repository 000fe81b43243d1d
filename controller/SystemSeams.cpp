/*
 * Provides the spooler-backed printer list and the named-mutex locks. The spooler listing and the
 * single-printer query each ask for the needed size first, then call again with that size. Mutex
 * wait results are mapped onto LockWait, and platform failures are reported through
 * ReportLibraryError.
 */
#include "controller/SystemSeams.h"

#include "platform/core/LibraryError.h"
#include "platform/machine/Current.h"
#include "platform/spooler/Spooler.h"
#include "platform/sync/Mutex.h"

namespace controller {
namespace spooler = platform::spooler;

namespace {

// Level 2 is the information level that gives PrinterInfo2 records.
constexpr DWORD kLevel2 = 2;

// Only the printer, driver and port names are kept.
LocalPrinter FromInfo(const spooler::PrinterInfo2& info)
{
    return LocalPrinter{info.printerName, info.driverName, info.portName};
}

class MachineLock final : public CrossProcessLock {
public:
    explicit MachineLock(platform::Mutex mutex) : m_mutex(std::move(mutex)) {}

    // A failed wait is reported to the library error channel and returned as Failed.
    LockWait Lock(std::chrono::milliseconds timeout) override
    {
        auto waited = m_mutex.Wait(timeout);
        if (!waited) {
            platform::ReportLibraryError(waited.Error());
            return LockWait::Failed;
        }
        switch (*waited) {
        case platform::WaitResult::Object0: return LockWait::Acquired;
        case platform::WaitResult::Abandoned: return LockWait::Abandoned;
        case platform::WaitResult::Timeout: return LockWait::TimedOut;
        }
        // A wait result outside the three handled values counts as Failed.
        return LockWait::Failed;
    }

    // The result of Release is discarded, so Unlock cannot report a failure.
    void Unlock() override { (void)m_mutex.Release(); }

private:
    platform::Mutex m_mutex;
};

} // namespace

std::optional<std::vector<LocalPrinter>> SpoolerPrinterList::EnumLocalPrinters()
{
    auto sized = spooler::EnumPrinters(platform::machine::CurrentSpooler(), spooler::PRINTER_ENUM_LOCAL, kLevel2, 0);
    // No printers at all need no buffer, and the size query itself succeeds:
    // that is an empty list, not a spooler that cannot list.
    if (sized)
        return std::vector<LocalPrinter>{};
    if (sized.Error().code != spooler::ERROR_INSUFFICIENT_BUFFER)
        return std::nullopt;
    // The second call is given exactly the byte count the size query asked for.
    auto filled = spooler::EnumPrinters(platform::machine::CurrentSpooler(), spooler::PRINTER_ENUM_LOCAL, kLevel2,
                                        sized.Error().bytesNeeded);
    if (!filled)
        return std::nullopt;
    std::vector<LocalPrinter> printers;
    printers.reserve(filled->size());
    for (const spooler::PrinterInfo2& info : *filled)
        printers.push_back(FromInfo(info));
    return printers;
}

std::optional<LocalPrinter> SpoolerPrinterList::GetPrinter(std::wstring_view queueName)
{
    auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), queueName);
    if (!printer)
        return std::nullopt;
    auto sized = spooler::GetPrinter(*printer, kLevel2, 0);
    // A size query that succeeds, or fails with any error other than insufficient buffer, gives no
    // printer.
    if (sized || sized.Error().code != spooler::ERROR_INSUFFICIENT_BUFFER)
        return std::nullopt;
    auto info = spooler::GetPrinter(*printer, kLevel2, sized.Error().bytesNeeded);
    if (!info)
        return std::nullopt;
    return FromInfo(*info);
}

std::unique_ptr<CrossProcessLock> MachineLocks::Create(std::wstring_view name)
{
    auto mutex = platform::Mutex::Create(name);
    if (!mutex) {
        // The channel can only fail its Open: the host learns why from
        // here (a mutex file another user made and keeps closed, say).
        platform::ReportLibraryError(mutex.Error());
        return nullptr;
    }
    // The lock takes ownership of the mutex, so the mutex lives exactly as long as the returned
    // lock.
    return std::make_unique<MachineLock>(std::move(*mutex));
}

} // namespace controller
