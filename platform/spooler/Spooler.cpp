#include "platform/spooler/Spooler.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/devices/DeviceBackend.h"
#include "platform/devices/EndpointWire.h"
#include "platform/registry/HostRegistry.h"
#include "platform/text/CaseFold.h"
#include "platform/text/Unicode.h"

namespace platform::spooler {
namespace {

namespace wire = devices::wire;

constexpr std::wstring_view kPrintersKey = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr std::wstring_view kRawDatatype = L"RAW";
// Registry values hold at most 1 MiB; a buffer that size reads any of them.
constexpr std::size_t kValueBufferBytes = (1u << 20) + 2;

// A job's port handle neither shares reading nor writing: a job has the
// port to itself until it ends.
constexpr DWORD kPortAccess = wire::kGenericWrite;
constexpr DWORD kPortShare = 0;

std::atomic<DWORD> g_lastJobId{0};

SpoolerError Fail(DWORD code, std::string_view call, const std::string& detail)
{
    return SpoolerError{code, 0, std::string(call) + ": " + detail};
}

std::string Quoted(std::wstring_view name)
{
    return "\"" + WideToUtf8(name) + "\"";
}

std::wstring StringValue(const RegistryKey& key, std::wstring_view name, std::wstring_view fallback = {})
{
    auto text = key.QueryString(name, kValueBufferBytes);
    return text ? std::move(*text) : std::wstring(fallback);
}

PrinterInfo2 ReadQueue(const RegistryKey& queue)
{
    PrinterInfo2 info;
    info.printerName = queue.Name();
    info.driverName = StringValue(queue, L"Printer Driver");
    info.portName = StringValue(queue, L"Port");
    info.datatype = StringValue(queue, L"Datatype", kRawDatatype);
    if (info.datatype.empty())
        info.datatype = kRawDatatype;
    return info;
}

std::optional<RegistryKey> PrintersKey()
{
    return OpenRegistryKey(RegRoot::LocalMachine, kPrintersKey);
}

std::size_t TextBytes(const std::wstring& text)
{
    return 2 * (Utf16Length(text) + 1);
}

} // namespace

struct PrinterHandle::State {
    PrinterInfo2 info;
    std::unique_ptr<devices::DeviceChannel> job; // the port's handle while a document is open
    bool jobBroken = false;                      // a write failed: the device does not have the job whole
    std::string context;                         // "queue \"name\""
};

PrinterHandle::PrinterHandle(std::unique_ptr<State> state) : m_state(std::move(state)) {}

PrinterHandle::~PrinterHandle()
{
    if (m_state)
        (void)ClosePrinter(*this);
}

PrinterHandle::PrinterHandle(PrinterHandle&& other) noexcept : m_state(std::move(other.m_state)) {}

PrinterHandle& PrinterHandle::operator=(PrinterHandle&& other) noexcept
{
    if (this != &other) {
        if (m_state)
            (void)ClosePrinter(*this);
        m_state = std::move(other.m_state);
    }
    return *this;
}

std::size_t PrinterInfo2Bytes(const PrinterInfo2& info)
{
    return kPrinterInfo2StructBytes + TextBytes(info.printerName) + TextBytes(info.portName) +
           TextBytes(info.driverName) + TextBytes(info.datatype);
}

SpoolerResult<std::vector<PrinterInfo2>> EnumPrinters(DWORD flags, DWORD level, std::size_t bufferBytes)
{
    if (level != 2)
        return Fail(ERROR_INVALID_LEVEL, "EnumPrinters", "level " + std::to_string(level) + ", only 2 is built");
    std::vector<PrinterInfo2> printers;
    if ((flags & PRINTER_ENUM_LOCAL) == 0)
        return printers;
    if (auto key = PrintersKey()) {
        for (std::size_t i = 0; auto name = key->EnumKey(i); ++i) {
            if (auto queue = key->OpenSubKey(*name))
                printers.push_back(ReadQueue(*queue));
        }
    }
    std::size_t needed = 0;
    for (const PrinterInfo2& info : printers)
        needed += PrinterInfo2Bytes(info);
    if (bufferBytes < needed) {
        SpoolerError error = Fail(ERROR_INSUFFICIENT_BUFFER, "EnumPrinters",
                                  std::to_string(needed) + " bytes needed, " + std::to_string(bufferBytes) + " given");
        error.bytesNeeded = static_cast<DWORD>(needed);
        return error;
    }
    return printers;
}

SpoolerResult<PrinterHandle> OpenPrinter(std::wstring_view printerName)
{
    std::optional<RegistryKey> queue;
    // An empty name would open the key of all printers itself.
    if (auto key = PrintersKey(); key && !printerName.empty() && printerName.find(L'\\') == std::wstring_view::npos)
        queue = key->OpenSubKey(printerName);
    if (!queue)
        return Fail(ERROR_INVALID_PRINTER_NAME, "OpenPrinter", "no local queue " + Quoted(printerName));
    auto state = std::make_unique<PrinterHandle::State>();
    state->info = ReadQueue(*queue);
    state->context = "queue " + Quoted(state->info.printerName);
    return PrinterHandle(std::move(state));
}

SpoolerResult<PrinterInfo2> GetPrinter(const PrinterHandle& printer, DWORD level, std::size_t bufferBytes)
{
    if (!printer.m_state)
        return Fail(ERROR_INVALID_HANDLE, "GetPrinter", "the handle is closed");
    if (level != 2)
        return Fail(ERROR_INVALID_LEVEL, "GetPrinter", "level " + std::to_string(level) + ", only 2 is built");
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
    if (state->job)
        return Fail(ERROR_INVALID_PRINTER_STATE, kCall, state->context + ": a document is already started");
    const std::wstring& datatype = doc.datatype.empty() ? state->info.datatype : doc.datatype;
    if (!EqualIgnoringCase(datatype, kRawDatatype))
        return Fail(ERROR_INVALID_DATATYPE, kCall, state->context + ": data type " + Quoted(datatype) + ", only RAW is built");
    if (!doc.outputFile.empty())
        return Fail(ERROR_NOT_SUPPORTED, kCall, state->context + ": printing to a file is not built");
    const std::string documentName = WideToUtf8(doc.documentName);
    if (documentName.size() > wire::kMaxDocumentNameBytes)
        return Fail(ERROR_NOT_SUPPORTED, kCall,
                    state->context + ": a document name of " + std::to_string(documentName.size()) + " bytes");
    const std::wstring& port = state->info.portName;
    if (port.empty())
        return Fail(ERROR_NOT_READY, kCall, state->context + ": the queue names no port");

    const std::string where = state->context + ": port " + WideToUtf8(port);
    auto channel = devices::CurrentDeviceBackend().Open(port, kPortAccess, kPortShare);
    if (!channel)
        return Fail(ERROR_NOT_READY, kCall, where + ": " + channel.Error().Message());
    // The data type goes as the caller spelled it (the queue's when none):
    // the device sees what a spooler would have handed the port.
    if (auto started = (*channel)->StartJob(documentName, WideToUtf8(datatype)); !started) {
        (void)(*channel)->Close();
        return Fail(ERROR_NOT_READY, kCall, where + ": " + started.Error().Message());
    }
    state->job = std::move(*channel);
    state->jobBroken = false;
    return ++g_lastJobId;
}

SpoolerResult<void> StartPagePrinter(PrinterHandle& printer)
{
    if (!printer.m_state)
        return Fail(ERROR_INVALID_HANDLE, "StartPagePrinter", "the handle is closed");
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
    if (bytes.size() > UINT32_MAX)
        return Fail(ERROR_NOT_SUPPORTED, kCall, state->context + ": more than 4 GiB in one write");
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto taken = state->job->Write(bytes.subspan(written));
        if (!taken || *taken == 0) {
            state->jobBroken = true;
            const std::string why = taken ? "the device took none of " + std::to_string(bytes.size() - written) +
                                                 " bytes"
                                          : taken.Error().Message();
            return Fail(ERROR_WRITE_FAULT, kCall,
                        state->context + ": " + std::to_string(written) + " of " + std::to_string(bytes.size()) +
                            " bytes written: " + why);
        }
        written += std::min<std::size_t>(*taken, bytes.size() - written);
    }
    return static_cast<DWORD>(written);
}

SpoolerResult<void> EndDocPrinter(PrinterHandle& printer)
{
    constexpr std::string_view kCall = "EndDocPrinter";
    PrinterHandle::State* state = printer.m_state.get();
    if (!state)
        return Fail(ERROR_INVALID_HANDLE, kCall, "the handle is closed");
    if (!state->job)
        return Fail(ERROR_SPL_NO_STARTDOC, kCall, state->context + ": no document started");
    std::unique_ptr<devices::DeviceChannel> job = std::move(state->job);
    if (state->jobBroken) {
        // The device must not take a job with bytes missing for a whole one:
        // the handle closes without EndJob.
        (void)job->Close();
        return Fail(ERROR_WRITE_FAULT, kCall, state->context + ": a write of the job failed; the job is cut off");
    }
    auto ended = job->EndJob();
    auto closed = job->Close();
    if (!ended)
        return Fail(ERROR_WRITE_FAULT, kCall, state->context + ": " + ended.Error().Message());
    if (!closed)
        return Fail(ERROR_WRITE_FAULT, kCall, state->context + ": " + closed.Error().Message());
    return {};
}

SpoolerResult<void> ClosePrinter(PrinterHandle& printer)
{
    if (!printer.m_state)
        return Fail(ERROR_INVALID_HANDLE, "ClosePrinter", "the handle is closed");
    // A document still open ends unfinished: the port's handle closes
    // without EndJob, and the device drops the job.
    if (printer.m_state->job)
        (void)printer.m_state->job->Close();
    printer.m_state.reset();
    return {};
}

} // namespace platform::spooler
