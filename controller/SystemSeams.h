#pragma once
// The spooler's printer list and the machine-wide mutex as the platform
// gives them: what the library uses outside tests.

#include "controller/CrossProcessLock.h"
#include "controller/PrinterListSource.h"

namespace controller {

// The platform spooler (platform/spooler): EnumPrinters and GetPrinter at
// level 2, each asked for its size first and then given that buffer.
class SpoolerPrinterList final : public PrinterListSource {
public:
    std::optional<std::vector<LocalPrinter>> EnumLocalPrinters() override;
    std::optional<LocalPrinter> GetPrinter(std::wstring_view queueName) override;
};

// Named mutexes of the platform's sync facility (platform/sync/Mutex.h):
// robust, re-entrant for the owning thread, handed to the next waiter as
// abandoned when their holder dies.
class MachineLocks final : public CrossProcessLocks {
public:
    std::unique_ptr<CrossProcessLock> Create(std::wstring_view name) override;
};

} // namespace controller
