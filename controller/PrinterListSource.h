#pragma once
// What the device access needs from the spooler: the local printers with
// their queue, driver and port names (EnumPrinters and GetPrinter at level
// 2). The library reads the platform's spooler through it (SystemSeams.h);
// the tests give it a fixed list (tests/controller/InProcessSeams.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace controller {

struct LocalPrinter {
    std::wstring queueName;  // pPrinterName
    std::wstring driverName; // pDriverName
    std::wstring portName;   // pPortName, such as "USB001"

    bool operator==(const LocalPrinter&) const = default;
};

class PrinterListSource {
public:
    virtual ~PrinterListSource() = default;

    // EnumPrinters(PRINTER_ENUM_LOCAL, level 2), size query first, then the
    // filled buffer: the local printers in the spooler's order. Nothing when
    // the spooler cannot list them (the size query did not ask for a
    // buffer, or the second call failed).
    virtual std::optional<std::vector<LocalPrinter>> EnumLocalPrinters() = 0;

    // OpenPrinter(queueName) and GetPrinter at level 2; nothing when no
    // such queue opens or its information cannot be read.
    virtual std::optional<LocalPrinter> GetPrinter(std::wstring_view queueName) = 0;
};

} // namespace controller
