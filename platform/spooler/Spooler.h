#pragma once
// The print spooler's calls that the program makes: the local printers at
// level 2 (EnumPrinters, GetPrinter) and raw jobs (OpenPrinter,
// StartDocPrinter at level 1, StartPagePrinter, WritePrinter,
// EndPagePrinter, EndDocPrinter, ClosePrinter).
//
// A backing serves them (SpoolerBackend.h), for the program the one in
// force (platform/machine/Current.h): the host folder's queues (registry
// keys, jobs straight to the ports' endpoints) when TALLOW_HOST names one,
// else the machine's CUPS (CupsSpooler.h). See docs/spooler.md.
//
// Failures carry the code GetLastError would give and a message that says
// where and why ("StartDocPrinter: queue \"Corvex KX-70\": port USB001:
// CreateFile: ENOENT (...)").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"
#include "platform/core/WinTypes.h"

namespace platform::spooler {

class SpoolerBackend;

// The data type of a job whose bytes go to the printer as they are: the
// only one the spooler takes, and a queue's default.
inline constexpr std::wstring_view kRawDatatype = L"RAW";

inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;

// The codes the calls fail with, as Windows numbers them.
inline constexpr DWORD ERROR_ACCESS_DENIED = 5; // the spooler refused the user the job
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_READY = 21;   // the port's device cannot be reached or refused the job
inline constexpr DWORD ERROR_WRITE_FAULT = 29; // the device failed or refused bytes of the job
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
inline constexpr DWORD ERROR_INVALID_DATATYPE = 1804;
inline constexpr DWORD ERROR_INVALID_PRINTER_STATE = 1906;
inline constexpr DWORD ERROR_SPL_NO_STARTDOC = 3003;

struct SpoolerError {
    DWORD code = 0;
    DWORD bytesNeeded = 0; // ERROR_INSUFFICIENT_BUFFER: the buffer the call needs (pcbNeeded)
    std::string message;
};

template <typename T>
using SpoolerResult = Result<T, SpoolerError>;

// PRINTER_INFO_2W, the members this spooler fills; the others would be
// NULL or 0.
struct PrinterInfo2 {
    std::wstring printerName; // the queue name, as the registry spells its key (CUPS: blanks for underscores)
    std::wstring portName;    // empty when the queue names no port
    std::wstring driverName;
    std::wstring datatype; // the queue's default data type, "RAW" unless it says otherwise
    DWORD attributes = PRINTER_ATTRIBUTE_LOCAL;

    bool operator==(const PrinterInfo2&) const = default;
};

// The bytes an entry takes in the caller's buffer, counted as Windows
// counts them: the structure as a 64-bit process lays it out (136 bytes),
// then each text filled in UTF-16 with its terminator.
std::size_t PrinterInfo2Bytes(const PrinterInfo2& info);
inline constexpr std::size_t kPrinterInfo2StructBytes = 136;

// EnumPrintersW(flags, NULL, level, buffer, bufferBytes, ...): the local
// printers in the backing's order (the registry's, or CUPS's by name); none
// when CUPS cannot be reached. Only level 2 (ERROR_INVALID_LEVEL else);
// flags without PRINTER_ENUM_LOCAL find nothing. A buffer smaller than the
// entries need fails with ERROR_INSUFFICIENT_BUFFER and bytesNeeded, so a
// caller asks with 0 first, as on Windows; no printers at all need 0 bytes,
// and that first call then succeeds with none.
SpoolerResult<std::vector<PrinterInfo2>> EnumPrinters(SpoolerBackend& spooler, DWORD flags, DWORD level,
                                                       std::size_t bufferBytes);

// DOC_INFO_1W; an empty text stands for NULL.
struct DocInfo1 {
    std::wstring documentName;
    std::wstring outputFile;
    std::wstring datatype;
};

// The handle OpenPrinter gives; ClosePrinter when it goes. Move-only.
class PrinterHandle {
public:
    PrinterHandle() = default; // closed
    ~PrinterHandle();
    PrinterHandle(PrinterHandle&&) noexcept;
    PrinterHandle& operator=(PrinterHandle&&) noexcept;
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;

    bool IsOpen() const { return m_state != nullptr; }

private:
    struct State;
    explicit PrinterHandle(std::unique_ptr<State> state);

    friend SpoolerResult<PrinterHandle> OpenPrinter(SpoolerBackend& spooler, std::wstring_view printerName);
    friend SpoolerResult<PrinterInfo2> GetPrinter(const PrinterHandle& printer, DWORD level, std::size_t bufferBytes);
    friend SpoolerResult<DWORD> StartDocPrinter(PrinterHandle& printer, DWORD level, const DocInfo1& doc);
    friend SpoolerResult<void> StartPagePrinter(PrinterHandle& printer);
    friend SpoolerResult<DWORD> WritePrinter(PrinterHandle& printer, std::span<const std::uint8_t> bytes);
    friend SpoolerResult<void> EndPagePrinter(PrinterHandle& printer);
    friend SpoolerResult<void> EndDocPrinter(PrinterHandle& printer);
    friend SpoolerResult<void> ClosePrinter(PrinterHandle& printer);

    std::unique_ptr<State> m_state;
};

// OpenPrinterW(name, &handle, NULL): a local queue, its name compared
// ignoring case. An unknown (or empty) name is ERROR_INVALID_PRINTER_NAME.
// Nothing is reached yet: a queue whose port leads nowhere opens. The
// handle's jobs go through `spooler`, which must outlive it.
SpoolerResult<PrinterHandle> OpenPrinter(SpoolerBackend& spooler, std::wstring_view printerName);

// GetPrinterW(handle, level, buffer, bufferBytes, ...): only level 2, with
// the buffer rule of EnumPrinters.
SpoolerResult<PrinterInfo2> GetPrinter(const PrinterHandle& printer, DWORD level, std::size_t bufferBytes);

// StartDocPrinterW(handle, 1, &doc): the job id. Only level 1; only the
// data type "RAW" (ignoring case; empty means the queue's), else
// ERROR_INVALID_DATATYPE; an output file is ERROR_NOT_SUPPORTED; a second
// document before EndDocPrinter is ERROR_INVALID_PRINTER_STATE. The job
// starts now: at the port's endpoint, where a queue without a port, a port
// without an endpoint, and a device that cannot be reached or refuses the
// job are ERROR_NOT_READY; or as a CUPS job, where a spooler that cannot be
// reached or a queue that takes no jobs is ERROR_NOT_READY, a queue gone
// ERROR_INVALID_PRINTER_NAME and a refused user ERROR_ACCESS_DENIED.
SpoolerResult<DWORD> StartDocPrinter(PrinterHandle& printer, DWORD level, const DocInfo1& doc);

// StartPagePrinter, EndPagePrinter: a raw job has no pages to mark; they
// need a document started (ERROR_SPL_NO_STARTDOC).
SpoolerResult<void> StartPagePrinter(PrinterHandle& printer);
SpoolerResult<void> EndPagePrinter(PrinterHandle& printer);

// WritePrinter: every byte, in order, in as many writes as the device
// wants; the result is the bytes written, all of them. A device (or CUPS)
// that fails a write or takes none of it is ERROR_WRITE_FAULT, and the job
// is broken: later writes fail, and so does EndDocPrinter. Without a document: ERROR_SPL_NO_STARTDOC.
SpoolerResult<DWORD> WritePrinter(PrinterHandle& printer, std::span<const std::uint8_t> bytes);

// EndDocPrinter: the job ends at the device, which answers once it has it
// whole, or CUPS has spooled all of it and queued it for the printer (it
// does not wait for the printer); ERROR_WRITE_FAULT when not. The handle is
// ready for the next document either way.
SpoolerResult<void> EndDocPrinter(PrinterHandle& printer);

// ClosePrinter. A document still open ends unfinished: the device sees the
// handle close without EndJob; CUPS cancels the job. A closed handle is ERROR_INVALID_HANDLE, for
// this and every other call.
SpoolerResult<void> ClosePrinter(PrinterHandle& printer);

} // namespace platform::spooler
