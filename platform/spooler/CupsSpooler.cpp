#include "platform/spooler/CupsSpooler.h"

#include <algorithm>
#include <utility>

#include "platform/core/WaitLimit.h"
#include "platform/spooler/CupsCalls.h"
#include "platform/spooler/CupsQueueNames.h"
#include "platform/text/CaseFold.h"
#include "platform/text/Unicode.h"

namespace platform::spooler {
namespace {

using cups::CupsConnection;
using cups::CupsError;

std::chrono::milliseconds WaitLimit()
{
    return CurrentWaitLimit().value_or(kCupsWaitLimit);
}

// The Windows code a job's start fails with.
DWORD StartCode(const CupsError& error)
{
    switch (error.kind) {
    case CupsError::Kind::NoSuchQueue: return ERROR_INVALID_PRINTER_NAME;
    case CupsError::Kind::Refused: return ERROR_ACCESS_DENIED;
    default: return ERROR_NOT_READY;
    }
}

SpoolerError Fail(DWORD code, const std::string& where, const CupsError& error)
{
    return SpoolerError{code, 0, where + ": " + error.Message()};
}

PrinterInfo2 FromQueue(const cups::CupsQueue& queue)
{
    return PrinterInfo2{SpoolerQueueName(queue.name), Utf8ToWide(queue.deviceUri), Utf8ToWide(queue.makeAndModel),
                        std::wstring(kRawDatatype)};
}

class CupsJob final : public SpoolJob {
public:
    CupsJob(CupsConnection connection, std::string queue, int id)
        : m_connection(std::move(connection)), m_queue(std::move(queue)), m_id(id)
    {
    }
    ~CupsJob() override
    {
        if (m_open)
            Abandon();
    }

    DWORD Id() const override { return static_cast<DWORD>(m_id); }

    cups::CupsResult<void> StartDocument(const std::string& documentName)
    {
        return m_connection.StartDocument(m_queue, m_id, documentName);
    }

    SpoolerResult<void> Write(std::span<const std::uint8_t> bytes) override
    {
        if (bytes.empty())
            return {};
        if (auto written = m_connection.WriteRequestData(bytes); !written)
            return Fail(ERROR_WRITE_FAULT, Where(), written.Error());
        return {};
    }

    SpoolerResult<void> End() override
    {
        if (auto finished = m_connection.FinishDocument(m_queue); !finished) {
            // Whatever the scheduler made of a document it did not take,
            // the printer must not get it.
            Abandon();
            return Fail(ERROR_WRITE_FAULT, Where(), finished.Error());
        }
        m_open = false;
        return {};
    }

    // The connection carrying the document goes first, so the scheduler
    // never sees the document end; then the job is cancelled over a fresh
    // one, or it would wait for its document until the scheduler's own
    // time-out.
    void Abandon() override
    {
        m_open = false;
        m_connection.Close();
        if (auto fresh = CupsConnection::Open(WaitLimit()))
            (void)fresh->CancelJob(m_queue, m_id);
    }

private:
    std::string Where() const { return "CUPS job " + std::to_string(m_id); }

    CupsConnection m_connection;
    std::string m_queue;
    int m_id;
    bool m_open = true;
};

} // namespace

std::vector<PrinterInfo2> CupsSpooler::LocalPrinters()
{
    auto connection = CupsConnection::Open(WaitLimit());
    if (!connection)
        return {};
    auto queues = connection->LocalQueues();
    if (!queues)
        return {};
    std::vector<PrinterInfo2> printers;
    for (const cups::CupsQueue& queue : *queues)
        printers.push_back(FromQueue(queue));
    return printers;
}

std::optional<PrinterInfo2> CupsSpooler::FindPrinter(std::wstring_view printerName)
{
    // CUPS compares queue names ignoring case too.
    const std::wstring wanted = SpoolerQueueName(CupsQueueName(printerName));
    for (PrinterInfo2& printer : LocalPrinters()) {
        if (EqualIgnoringCase(printer.printerName, wanted))
            return std::move(printer);
    }
    return std::nullopt;
}

SpoolerResult<std::unique_ptr<SpoolJob>> CupsSpooler::StartJob(const PrinterInfo2& queue,
                                                               std::wstring_view documentName, std::wstring_view)
{
    const std::string name = CupsQueueName(queue.printerName);
    const std::string where = "CUPS queue " + name;
    auto connection = CupsConnection::Open(WaitLimit());
    if (!connection)
        return Fail(StartCode(connection.Error()), where, connection.Error());
    const std::string document = WideToUtf8(documentName);
    auto jobId = connection->CreateJob(name, document);
    if (!jobId) {
        // libcups finds the queue before it asks for the job, and reports
        // one that has gone since OpenPrinter as an internal error.
        if (jobId.Error().kind == CupsError::Kind::Other) {
            auto queues = connection->LocalQueues();
            if (queues && std::none_of(queues->begin(), queues->end(),
                                       [&](const cups::CupsQueue& q) { return EqualIgnoringCase(Utf8ToWide(q.name), Utf8ToWide(name)); }))
                return Fail(ERROR_INVALID_PRINTER_NAME, where + ": the queue is gone", jobId.Error());
        }
        return Fail(StartCode(jobId.Error()), where, jobId.Error());
    }
    // The job exists from here on: one whose document cannot start is
    // cancelled as it goes.
    auto job = std::make_unique<CupsJob>(std::move(*connection), name, *jobId);
    if (auto started = job->StartDocument(document); !started)
        return Fail(ERROR_NOT_READY, where, started.Error());
    return std::unique_ptr<SpoolJob>(std::move(job));
}

} // namespace platform::spooler
