#pragma once
// The spooler's local printers as the machine's registry lists them: one
// key per queue under HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers,
// with the values "Printer Driver" and "Port". This is where the spooler
// keeps them, and the host folder's registry holds the same keys, so the
// library finds the printer without a spooler facility of its own.

#include <string_view>

#include "controller/PrinterListSource.h"

namespace controller {

class RegistryPrinterList final : public PrinterListSource {
public:
    static constexpr std::wstring_view kPrintersKey = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

    // In the registry's order; nothing when the key is missing (no spooler).
    // A queue without a driver or a port value lists with an empty one.
    std::optional<std::vector<LocalPrinter>> EnumLocalPrinters() override;
    // The queue of that name (without regard to case, as the registry
    // compares), with the name as the registry writes it.
    std::optional<LocalPrinter> GetPrinter(std::wstring_view queueName) override;
};

} // namespace controller
