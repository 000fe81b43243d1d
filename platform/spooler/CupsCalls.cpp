#include "platform/spooler/CupsCalls.h"


#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/core/SystemError.h"
#include "platform/spooler/CupsLibrary.h"

namespace platform::cups {
namespace {

// libcups, once a connection was opened: Open loads it, and nothing else
// runs without a connection.
const CupsFunctions& Lib()
{
    return **Cups();
}

// Attributes CUPS-Get-Printers is asked for: only what a queue is made of.
constexpr const char* kQueueAttributes[] = {"printer-name", "printer-make-and-model", "device-uri", "printer-info",
                                            "printer-type"};

CupsError::Kind KindOf(ipp_status_t status)
{
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND: return CupsError::Kind::NoSuchQueue;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED: return CupsError::Kind::Refused;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: return CupsError::Kind::NotAccepting;
    // What libcups reports when the scheduler went away or a wait ran out.
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_TIMEOUT: return CupsError::Kind::Unreachable;
    default: return CupsError::Kind::Other;
    }
}

// The failure of an IPP exchange, as libcups last recorded it.
CupsError LastIppError(std::string_view call)
{
    const ipp_status_t status = Lib().cupsLastError();
    return CupsError{KindOf(status), std::string(call), Lib().ippErrorString(status), Lib().cupsLastErrorString()};
}

// The failure of a streamed HTTP step: its status, and libcups's words.
CupsError HttpError(std::string_view call, http_t* http, http_status_t status)
{
    const int error = Lib().httpError(http);
    CupsError failure{CupsError::Kind::Other, std::string(call), Lib().httpStatus(status), Lib().cupsLastErrorString()};
    if (error == ETIMEDOUT || error == EPIPE || error == ECONNRESET)
        failure.kind = CupsError::Kind::Unreachable;
    if (error != 0)
        failure.text += " (" + SystemError(call, error).Name() + ")";
    return failure;
}

// A wait that ran out is over: the scheduler made no progress for the
// connection's whole limit. (Returning 1 would wait again, for ever.)
int GiveUp(http_t*, void*)
{
    return 0;
}

// The program has no way to ask for a password (the window cannot, and
// libcups's own prompt would block a run on the terminal): a queue that
// wants one refuses the job instead.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

// libcups takes a null connection for its own default one: a closed
// connection must never reach it.
CupsError Closed(std::string_view call)
{
    return CupsError{CupsError::Kind::Other, std::string(call), "closed", "the connection is closed"};
}

std::string StringOf(ipp_attribute_t* attribute)
{
    const char* text = Lib().ippGetString(attribute, 0, nullptr);
    return text ? text : "";
}

} // namespace

std::string CupsError::Message() const
{
    std::string message = call + ": " + status;
    if (!text.empty())
        message += " (" + text + ")";
    return message;
}

CupsResult<CupsConnection> CupsConnection::Open(std::chrono::milliseconds limit)
{
    // Without libcups there is no scheduler to reach, as with one that is
    // not running.
    if (auto loaded = Cups(); !loaded)
        return CupsError{CupsError::Kind::Unreachable, "dlopen", kCupsLibraryName, loaded.Error()};
    Lib().cupsSetPasswordCB2(NoPassword, nullptr);
    const char* server = Lib().cupsServer();
    errno = 0;
    http_t* http = Lib().httpConnect2(server, Lib().ippPort(), nullptr, AF_UNSPEC, Lib().cupsEncryption(), 1,
                                static_cast<int>(limit.count()), nullptr);
    if (!http) {
        const int error = errno != 0 ? errno : ECONNREFUSED;
        const SystemError system("httpConnect2", error);
        return CupsError{CupsError::Kind::Unreachable, "httpConnect2", system.Name(),
                         std::string(server) + ": " + system.Message()};
    }
    Lib().httpSetTimeout(http, std::chrono::duration<double>(limit).count(), GiveUp, nullptr);
    return CupsConnection(http);
}

CupsConnection::~CupsConnection()
{
    if (m_http)
        Lib().httpClose(m_http);
}

void CupsConnection::Close()
{
    if (m_http)
        Lib().httpClose(std::exchange(m_http, nullptr));
}

CupsConnection::CupsConnection(CupsConnection&& other) noexcept : m_http(std::exchange(other.m_http, nullptr)) {}

CupsConnection& CupsConnection::operator=(CupsConnection&& other) noexcept
{
    if (this != &other) {
        if (m_http)
            Lib().httpClose(m_http);
        m_http = std::exchange(other.m_http, nullptr);
    }
    return *this;
}

CupsResult<std::vector<CupsQueue>> CupsConnection::LocalQueues()
{
    if (!m_http)
        return Closed("cupsDoRequest(CUPS-Get-Printers)");
    ipp_t* request = Lib().ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    Lib().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
    ipp_t* response = Lib().cupsDoRequest(m_http, request, "/");
    if (!response || Lib().ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        const bool none = response && Lib().ippGetStatusCode(response) == IPP_STATUS_ERROR_NOT_FOUND;
        Lib().ippDelete(response);
        if (none)
            return std::vector<CupsQueue>{}; // the scheduler's answer when it has no queues
        return LastIppError("cupsDoRequest(CUPS-Get-Printers)");
    }

    std::vector<CupsQueue> queues;
    CupsQueue queue;
    int type = 0;
    bool inPrinter = false;
    const auto endPrinter = [&] {
        if (inPrinter && !queue.name.empty() && (type & (CUPS_PRINTER_CLASS | CUPS_PRINTER_REMOTE)) == 0)
            queues.push_back(std::move(queue));
        queue = {};
        type = 0;
        inPrinter = false;
    };
    // The printers' groups follow one another, parted by a separator (an
    // attribute without a name).
    for (ipp_attribute_t* attribute = Lib().ippFirstAttribute(response); attribute;
         attribute = Lib().ippNextAttribute(response)) {
        const char* name = Lib().ippGetName(attribute);
        if (Lib().ippGetGroupTag(attribute) != IPP_TAG_PRINTER || !name) {
            endPrinter();
            continue;
        }
        inPrinter = true;
        const std::string_view attributeName = name;
        if (attributeName == "printer-name")
            queue.name = StringOf(attribute);
        else if (attributeName == "printer-make-and-model")
            queue.makeAndModel = StringOf(attribute);
        else if (attributeName == "device-uri")
            queue.deviceUri = StringOf(attribute);
        else if (attributeName == "printer-info")
            queue.info = StringOf(attribute);
        else if (attributeName == "printer-type")
            type = Lib().ippGetInteger(attribute, 0);
    }
    endPrinter();
    Lib().ippDelete(response);
    return queues;
}

CupsResult<int> CupsConnection::CreateJob(const std::string& queue, const std::string& title)
{
    if (!m_http)
        return Closed("cupsCreateJob");
    const int jobId = Lib().cupsCreateJob(m_http, queue.c_str(), title.empty() ? nullptr : title.c_str(), 0, nullptr);
    if (jobId <= 0)
        return LastIppError("cupsCreateJob");
    return jobId;
}

CupsResult<void> CupsConnection::StartDocument(const std::string& queue, int jobId, const std::string& documentName)
{
    if (!m_http)
        return Closed("cupsStartDocument");
    const http_status_t status = Lib().cupsStartDocument(m_http, queue.c_str(), jobId,
                                                   documentName.empty() ? nullptr : documentName.c_str(),
                                                   CUPS_FORMAT_RAW, 1);
    if (status != HTTP_STATUS_CONTINUE)
        return HttpError("cupsStartDocument", m_http, status);
    return {};
}

CupsResult<void> CupsConnection::WriteRequestData(std::span<const std::uint8_t> bytes)
{
    if (!m_http)
        return Closed("cupsWriteRequestData");
    const http_status_t status =
        Lib().cupsWriteRequestData(m_http, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (status != HTTP_STATUS_CONTINUE)
        return HttpError("cupsWriteRequestData", m_http, status);
    return {};
}

CupsResult<void> CupsConnection::FinishDocument(const std::string& queue)
{
    if (!m_http)
        return Closed("cupsFinishDocument");
    if (Lib().cupsFinishDocument(m_http, queue.c_str()) > IPP_STATUS_OK_CONFLICTING)
        return LastIppError("cupsFinishDocument");
    return {};
}

CupsResult<void> CupsConnection::CancelJob(const std::string& queue, int jobId)
{
    if (!m_http)
        return Closed("cupsCancelJob2");
    if (Lib().cupsCancelJob2(m_http, queue.c_str(), jobId, 0) > IPP_STATUS_OK_CONFLICTING)
        return LastIppError("cupsCancelJob2");
    return {};
}

} // namespace platform::cups
