#include "platform/machine/HostFolderSpooler.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/devices/EndpointWire.h"
#include "platform/text/Unicode.h"

namespace platform::machine {
namespace {

namespace wire = devices::wire;
using spooler::ERROR_NOT_READY;
using spooler::ERROR_NOT_SUPPORTED;
using spooler::ERROR_WRITE_FAULT;
using spooler::kRawDatatype;
using spooler::PrinterInfo2;
using spooler::SpoolerError;
using spooler::SpoolerResult;
using spooler::SpoolJob;

constexpr std::wstring_view kPrintersKey = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
// Registry values hold at most 1 MiB; a buffer that size reads any of them.
constexpr std::size_t kValueBufferBytes = (1u << 20) + 2;

// A job's port handle neither shares reading nor writing: a job has the
// port to itself until it ends.
constexpr DWORD kPortAccess = wire::kGenericWrite;
constexpr DWORD kPortShare = 0;

// Job ids are counted in the process, as there is no spooler to count them.
std::atomic<DWORD> g_lastJobId{0};

SpoolerError Fail(DWORD code, std::string detail)
{
    return SpoolerError{code, 0, std::move(detail)};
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

// The port's handle while the job runs.
class EndpointJob final : public SpoolJob {
public:
    EndpointJob(std::unique_ptr<devices::DeviceChannel> channel, DWORD id) : m_channel(std::move(channel)), m_id(id)
    {
    }
    ~EndpointJob() override
    {
        if (m_channel)
            Abandon();
    }

    DWORD Id() const override { return m_id; }

    SpoolerResult<void> Write(std::span<const std::uint8_t> bytes) override
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            auto taken = m_channel->Write(bytes.subspan(written));
            if (!taken || *taken == 0) {
                const std::string why = taken ? "the device took none of " + std::to_string(bytes.size() - written) +
                                                     " bytes"
                                              : taken.Error().Message();
                return Fail(ERROR_WRITE_FAULT, std::to_string(written) + " of " + std::to_string(bytes.size()) +
                                                   " bytes written: " + why);
            }
            written += std::min<std::size_t>(*taken, bytes.size() - written);
        }
        return {};
    }

    SpoolerResult<void> End() override
    {
        std::unique_ptr<devices::DeviceChannel> channel = std::move(m_channel);
        auto ended = channel->EndJob();
        auto closed = channel->Close();
        if (!ended)
            return Fail(ERROR_WRITE_FAULT, ended.Error().Message());
        if (!closed)
            return Fail(ERROR_WRITE_FAULT, closed.Error().Message());
        return {};
    }

    // The handle closes without EndJob: the device must not take a job with
    // bytes missing for a whole one, and drops it.
    void Abandon() override
    {
        if (m_channel)
            (void)std::exchange(m_channel, nullptr)->Close();
    }

private:
    std::unique_ptr<devices::DeviceChannel> m_channel;
    DWORD m_id;
};

} // namespace

std::optional<RegistryKey> HostFolderSpooler::PrintersKey() const
{
    return m_registry.OpenKey(RegRoot::LocalMachine, kPrintersKey);
}

std::vector<PrinterInfo2> HostFolderSpooler::LocalPrinters()
{
    std::vector<PrinterInfo2> printers;
    if (auto key = PrintersKey()) {
        for (std::size_t i = 0; auto name = key->EnumKey(i); ++i) {
            if (auto queue = key->OpenSubKey(*name))
                printers.push_back(ReadQueue(*queue));
        }
    }
    return printers;
}

std::optional<PrinterInfo2> HostFolderSpooler::FindPrinter(std::wstring_view printerName)
{
    // An empty name would open the key of all printers itself.
    if (printerName.empty() || printerName.find(L'\\') != std::wstring_view::npos)
        return std::nullopt;
    auto key = PrintersKey();
    if (!key)
        return std::nullopt;
    auto queue = key->OpenSubKey(printerName);
    if (!queue)
        return std::nullopt;
    return ReadQueue(*queue);
}

SpoolerResult<std::unique_ptr<SpoolJob>> HostFolderSpooler::StartJob(const PrinterInfo2& queue,
                                                                     std::wstring_view documentName,
                                                                     std::wstring_view datatype)
{
    const std::string name = WideToUtf8(documentName);
    if (name.size() > wire::kMaxDocumentNameBytes)
        return Fail(ERROR_NOT_SUPPORTED, "a document name of " + std::to_string(name.size()) + " bytes");
    const std::wstring& port = queue.portName;
    if (port.empty())
        return Fail(ERROR_NOT_READY, "the queue names no port");

    const std::string where = "port " + WideToUtf8(port);
    auto channel = m_devices.Open(port, kPortAccess, kPortShare);
    if (!channel)
        return Fail(ERROR_NOT_READY, where + ": " + channel.Error().Message());
    // The data type goes as the caller spelled it (the queue's when none):
    // the device sees what a spooler would have handed the port.
    if (auto started = (*channel)->StartJob(name, WideToUtf8(datatype)); !started) {
        (void)(*channel)->Close();
        return Fail(ERROR_NOT_READY, where + ": " + started.Error().Message());
    }
    return std::unique_ptr<SpoolJob>(std::make_unique<EndpointJob>(std::move(*channel), ++g_lastJobId));
}

} // namespace platform::machine
