/*
 * Serves the Windows print calls over a SpoolerBackend. OpenPrinter asks the backend for the queue
 * and stores its info, the backend and a context text in a heap State owned by the handle; a null
 * State means closed, and each call then fails with ERROR_INVALID_HANDLE. StartDocPrinter asks the
 * backend for a SpoolJob, WritePrinter feeds it bytes and marks it broken on the first failure,
 * and EndDocPrinter takes the job out and either abandons or ends it. ClosePrinter, also run by
 * the destructor and move assignment, abandons any job still open.
 */
#include "platform/spooler/Spooler.h"

#include "platform/spooler/SpoolerBackend.h"
#include "platform/text/CaseFold.h"
#include "platform/text/Unicode.h"

namespace platform::spooler {
namespace {

// The message is "call: detail"; bytesNeeded stays 0 unless the caller sets it.
SpoolerError Fail(DWORD code, std::string_view call, const std::string& detail)
{
    return SpoolerError{code, 0, std::string(call) + ": " + detail};
}

// A backing's failure, with the call and the queue in front of its detail.
SpoolerError Fail(std::string_view call, const std::string& context, const SpoolerError& error)
{
    // Keeps the backing's own code, so a CUPS queue that is gone stays ERROR_INVALID_PRINTER_NAME;
    // only the call and the queue are put in front of its message.
    return Fail(error.code, call, context + ": " + error.message);
}

std::string Quoted(std::wstring_view name)
{
    return "\"" + WideToUtf8(name) + "\"";
}

std::size_t TextBytes(const std::wstring& text)
{
    // Two bytes per UTF-16 unit plus a two-byte terminator, which an empty text needs too: L"RAW"
    // takes 2 * (3 + 1) = 8 bytes and L"" takes 2.
    return 2 * (Utf16Length(text) + 1);
}

} // namespace

// Built only by OpenPrinter; context is fixed there, so every later message names the queue the
// same way.
struct PrinterHandle::State {
    PrinterInfo2 info;
    SpoolerBackend* backend = nullptr;  // the backing that found the queue serves its jobs
    std::unique_ptr<SpoolJob> job;      // while a document is open
    bool jobBroken = false;             // a write failed: the job is not whole
    std::string context;                // "queue \"name\""
};

PrinterHandle::PrinterHandle(std::unique_ptr<State> state) : m_state(std::move(state)) {}

PrinterHandle::~PrinterHandle()
{
    // The result is dropped: a destructor cannot report that a still-open job was abandoned.
    if (m_state)
        (void)ClosePrinter(*this);
}

PrinterHandle::PrinterHandle(PrinterHandle&& other) noexcept : m_state(std::move(other.m_state)) {}

PrinterHandle& PrinterHandle::operator=(PrinterHandle&& other) noexcept
{
    if (this != &other) {
        // The handle being overwritten is closed first, so its open job is abandoned and not
        // leaked; the self-move check keeps a handle from closing itself.
        if (m_state)
            (void)ClosePrinter(*this);
        m_state = std::move(other.m_state);
    }
    return *this;
}

std::size_t PrinterInfo2Bytes(const PrinterInfo2& info)
{
    // For example, name L"Corvex KX-70" (26), port L"USB001" (14), an empty driver (2) and L"RAW"
    // (8) give 136 + 50 = 186 bytes.
    return kPrinterInfo2StructBytes + TextBytes(info.printerName) + TextBytes(info.portName) +
           TextBytes(info.driverName) + TextBytes(info.datatype);
}

SpoolerResult<std::vector<PrinterInfo2>> EnumPrinters(SpoolerBackend& spooler, DWORD flags, DWORD level,
                                                       std::size_t bufferBytes)
{
    // The level is checked before the flags, so a wrong level fails even when nothing would be
    // listed.
    if (level != 2)
        return Fail(ERROR_INVALID_LEVEL, "EnumPrinters", "level " + std::to_string(level) + ", only 2 is built");
    std::vector<PrinterInfo2> printers;
    // Without the local flag the backend is never asked; the empty list needs 0 bytes and passes
    // any buffer.
    if ((flags & PRINTER_ENUM_LOCAL) == 0)
        return printers;
    printers = spooler.LocalPrinters();
    // An empty list sums to 0, so a first call with a 0-byte buffer succeeds with no printers.
    std::size_t needed = 0;
    for (const PrinterInfo2& info : printers)
        needed += PrinterInfo2Bytes(info);
    if (bufferBytes < needed) {
        SpoolerError error = Fail(ERROR_INSUFFICIENT_BUFFER, "EnumPrinters",
                                  std::to_string(needed) + " bytes needed, " + std::to_string(bufferBytes) + " given");
        // Narrowed to DWORD as pcbNeeded is.
        error.bytesNeeded = static_cast<DWORD>(needed);
        return error;
    }
    return printers;
}

SpoolerResult<PrinterHandle> OpenPrinter(SpoolerBackend& spooler, std::wstring_view printerName)
{
    // An empty name never reaches the backend.
    std::optional<PrinterInfo2> queue = printerName.empty() ? std::nullopt : spooler.FindPrinter(printerName);
    if (!queue)
        return Fail(ERROR_INVALID_PRINTER_NAME, "OpenPrinter", "no local queue " + Quoted(printerName));
    auto state = std::make_unique<PrinterHandle::State>();
    state->info = std::move(*queue);
    // A plain pointer: the backend must outlive the handle, which uses it for every job.
    state->backend = &spooler;
    state->context = "queue " + Quoted(state->info.printerName);
    return PrinterHandle(std::move(state));
}

SpoolerResult<PrinterInfo2> GetPrinter(const PrinterHandle& printer, DWORD level, std::size_t bufferBytes)
{
    if (!printer.m_state)
        return Fail(ERROR_INVALID_HANDLE, "GetPrinter", "the handle is closed");
    if (level != 2)
        return Fail(ERROR_INVALID_LEVEL, "GetPrinter", "level " + std::to_string(level) + ", only 2 is built");
    // Same buffer rule as EnumPrinters, for the one entry.
    const std::size_t needed = PrinterInfo2Bytes(printer.m_state->info);
    if (bufferBytes < needed) {
        SpoolerError error = Fail(ERROR_INSUFFICIENT_BUFFER, "GetPrinter",
                                  std::to_string(needed) + " bytes needed, " + std::to_string(bufferBytes) + " given");
        error.bytesNeeded = static_cast<DWORD>(needed);
        return error;
    }
    return printer.m_state->info;
}

SpoolerResult<DWORD> StartDocPrinter(PrinterHandle& printer, DWORD level, const DocInfo1& doc)
{
    constexpr std::string_view kCall = "StartDocPrinter";
    PrinterHandle::State* state = printer.m_state.get();
    if (!state)
        return Fail(ERROR_INVALID_HANDLE, kCall, "the handle is closed");
    if (level != 1)
        return Fail(ERROR_INVALID_LEVEL, kCall, "level " + std::to_string(level) + ", only 1 is built");
    // Checked before the data type and the backend, so a second document never starts a second
    // job.
    if (state->job)
        return Fail(ERROR_INVALID_PRINTER_STATE, kCall, state->context + ": a document is already started");
    // An empty data type falls back to the queue's; the resolved one is what the backend gets.
    const std::wstring& datatype = doc.datatype.empty() ? state->info.datatype : doc.datatype;
    if (!EqualIgnoringCase(datatype, kRawDatatype))
        return Fail(ERROR_INVALID_DATATYPE, kCall, state->context + ": data type " + Quoted(datatype) + ", only RAW is built");
    if (!doc.outputFile.empty())
        return Fail(ERROR_NOT_SUPPORTED, kCall, state->context + ": printing to a file is not built");
    auto job = state->backend->StartJob(state->info, doc.documentName, datatype);
    // On failure state->job stays empty, so the caller may try StartDocPrinter again on the same
    // handle.
    if (!job)
        return Fail(kCall, state->context, job.Error());
    state->job = std::move(*job);
    // A new job starts whole, whatever the last one's writes did.
    state->jobBroken = false;
    return state->job->Id();
}

SpoolerResult<void> StartPagePrinter(PrinterHandle& printer)
{
    if (!printer.m_state)
        return Fail(ERROR_INVALID_HANDLE, "StartPagePrinter", "the handle is closed");
    // Nothing reaches the job: these only check that a document is started.
    if (!printer.m_state->job)
        return Fail(ERROR_SPL_NO_STARTDOC, "StartPagePrinter", printer.m_state->context + ": no document started");
    return {};
}

SpoolerResult<void> EndPagePrinter(PrinterHandle& printer)
{
    if (!printer.m_state)
        return Fail(ERROR_INVALID_HANDLE, "EndPagePrinter", "the handle is closed");
    if (!printer.m_state->job)
        return Fail(ERROR_SPL_NO_STARTDOC, "EndPagePrinter", printer.m_state->context + ": no document started");
    return {};
}

SpoolerResult<DWORD> WritePrinter(PrinterHandle& printer, std::span<const std::uint8_t> bytes)
{
    constexpr std::string_view kCall = "WritePrinter";
    PrinterHandle::State* state = printer.m_state.get();
    if (!state)
        return Fail(ERROR_INVALID_HANDLE, kCall, "the handle is closed");
    if (!state->job)
        return Fail(ERROR_SPL_NO_STARTDOC, kCall, state->context + ": no document started");
    // Keeps the DWORD result exact; a larger span fails before it is sent.
    if (bytes.size() > UINT32_MAX)
        return Fail(ERROR_NOT_SUPPORTED, kCall, state->context + ": more than 4 GiB in one write");
    // Once one write has failed, later ones fail here without reaching the job, so no bytes follow
    // a gap.
    if (state->jobBroken)
        return Fail(ERROR_WRITE_FAULT, kCall, state->context + ": an earlier write of the job failed");
    if (auto written = state->job->Write(bytes); !written) {
        state->jobBroken = true;
        return Fail(kCall, state->context, written.Error());
    }
    // Success reports the whole span as written.
    return static_cast<DWORD>(bytes.size());
}

SpoolerResult<void> EndDocPrinter(PrinterHandle& printer)
{
    constexpr std::string_view kCall = "EndDocPrinter";
    PrinterHandle::State* state = printer.m_state.get();
    if (!state)
        return Fail(ERROR_INVALID_HANDLE, kCall, "the handle is closed");
    if (!state->job)
        return Fail(ERROR_SPL_NO_STARTDOC, kCall, state->context + ": no document started");
    // Moved out first so the handle holds no job whatever follows; the job is destroyed on return,
    // and a failed End still leaves the handle ready for the next document.
    std::unique_ptr<SpoolJob> job = std::move(state->job);
    if (state->jobBroken) {
        // Nothing may take a job with bytes missing for a whole one.
        job->Abandon();
        return Fail(ERROR_WRITE_FAULT, kCall, state->context + ": a write of the job failed; the job is cut off");
    }
    if (auto ended = job->End(); !ended)
        return Fail(kCall, state->context, ended.Error());
    return {};
}

SpoolerResult<void> ClosePrinter(PrinterHandle& printer)
{
    if (!printer.m_state)
        return Fail(ERROR_INVALID_HANDLE, "ClosePrinter", "the handle is closed");
    // A document still open ends unfinished.
    if (printer.m_state->job)
        printer.m_state->job->Abandon();
    printer.m_state.reset();
    return {};
}

} // namespace platform::spooler
