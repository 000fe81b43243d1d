#pragma once
// Stand-ins for the controller library's two ways out to the machine, for
// tests and fuzz targets that drive the library's device access in-process:
// a spooler with a fixed printer list and machine-wide locks kept in a
// table of the process's own. The library itself uses the platform's
// (controller/SystemSeams.h).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/CrossProcessLock.h"
#include "controller/PrinterListSource.h"

namespace controller {

// A spooler that knows a fixed list.
// Queue names compare without regard to case, as OpenPrinter compares them.
class FixedPrinterList final : public PrinterListSource {
public:
    FixedPrinterList() = default;
    explicit FixedPrinterList(std::vector<LocalPrinter> printers) : m_printers(std::move(printers)) {}

    std::optional<std::vector<LocalPrinter>> EnumLocalPrinters() override;
    std::optional<LocalPrinter> GetPrinter(std::wstring_view queueName) override;

    std::vector<LocalPrinter>& Printers() { return m_printers; }
    // The spooler does not answer: enumeration and GetPrinter fail.
    void SetFailing(bool failing) { m_failing = failing; }

private:
    std::vector<LocalPrinter> m_printers;
    bool m_failing = false;
};

// Named locks within one process and one thread. Every object of a name
// shares one lock; a lock held by another object cannot be released while
// its holder waits, so the wait sleeps the whole time-out on the platform
// clock (instant on a manual clock) and times out. Names compare exactly:
// the sync facility's escaping rule decides more for the real ones.
class InProcessLocks final : public CrossProcessLocks {
public:
    InProcessLocks();
    ~InProcessLocks() override;
    InProcessLocks(const InProcessLocks&) = delete;
    InProcessLocks& operator=(const InProcessLocks&) = delete;

    std::unique_ptr<CrossProcessLock> Create(std::wstring_view name) override;

    // What tests look at and arrange.
    // Objects of the name that are open now.
    int OpenCount(std::wstring_view name) const;
    // How deep the lock of the name is held, by whichever object.
    int Depth(std::wstring_view name) const;
    // Another holder takes the lock (Hold) and keeps it, or ends while
    // holding it (Abandon): the next Lock reports Abandoned once.
    void HoldElsewhere(std::wstring_view name);
    void AbandonElsewhere(std::wstring_view name);
    // Create fails from now on.
    void SetRefusing(bool refusing) { m_refusing = refusing; }

    struct State;

private:
    std::map<std::wstring, std::shared_ptr<State>, std::less<>> m_states;
    bool m_refusing = false;
};

} // namespace controller
