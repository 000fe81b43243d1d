#pragma once
// libcups, wrapped once: a connection to the CUPS scheduler that libcups is
// set up for (CUPS_SERVER, client.conf, else the local socket or
// localhost), its local queues, and a raw job sent as Create-Job and one
// Send-Document streamed in pieces.
//
// Every wait for the scheduler is bounded: connecting, and each wait for it
// to take or answer bytes, give up after the limit the connection was
// opened with. Each failure names the libcups call and keeps the IPP or
// HTTP status and cupsLastErrorString's text.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

struct _http_s; // libcups's http_t

namespace platform::cups {

struct CupsError {
    // What the caller may tell apart; the rest is in the message.
    enum class Kind {
        Unreachable,  // no scheduler answered (connecting, or a wait ran out)
        NoSuchQueue,  // client-error-not-found
        Refused,      // the user may not (forbidden, not authorized or authenticated)
        NotAccepting, // the queue takes no jobs now
        Other,
    };
    Kind kind = Kind::Other;
    std::string call;   // "cupsCreateJob"
    std::string status; // "client-error-not-found", "ENOENT"
    std::string text;   // cupsLastErrorString, or the system's words

    // "cupsCreateJob: client-error-not-found (The printer or class does not exist.)"
    std::string Message() const;
};

template <typename T>
using CupsResult = Result<T, CupsError>;

// A local queue as the scheduler lists it.
struct CupsQueue {
    std::string name;         // printer-name
    std::string makeAndModel; // printer-make-and-model
    std::string deviceUri;    // device-uri
    std::string info;         // printer-info

    bool operator==(const CupsQueue&) const = default;
};

// One connection to the scheduler. Move-only; closes with the object.
class CupsConnection {
public:
    // httpConnect2 to cupsServer() on ippPort(), blocking, with `limit` for
    // the connection and for every later wait on it.
    static CupsResult<CupsConnection> Open(std::chrono::milliseconds limit);

    ~CupsConnection();
    CupsConnection(CupsConnection&& other) noexcept;
    CupsConnection& operator=(CupsConnection&& other) noexcept;
    CupsConnection(const CupsConnection&) = delete;
    CupsConnection& operator=(const CupsConnection&) = delete;

    // httpClose now, whatever request is under way; every later call fails.
    void Close();

    // CUPS-Get-Printers: the queues of this scheduler, neither classes nor
    // remote ones, in the scheduler's order (by name). None is an empty list.
    CupsResult<std::vector<CupsQueue>> LocalQueues();

    // cupsCreateJob with the title: the job id.
    CupsResult<int> CreateJob(const std::string& queue, const std::string& title);
    // cupsStartDocument: the job's one document, CUPS_FORMAT_RAW, named
    // `documentName` (no name when empty).
    CupsResult<void> StartDocument(const std::string& queue, int jobId, const std::string& documentName);
    // cupsWriteRequestData: the next bytes of the document.
    CupsResult<void> WriteRequestData(std::span<const std::uint8_t> bytes);
    // cupsFinishDocument: the scheduler has the document whole and answers
    // whether it took the job.
    CupsResult<void> FinishDocument(const std::string& queue);
    // cupsCancelJob2.
    CupsResult<void> CancelJob(const std::string& queue, int jobId);

private:
    explicit CupsConnection(_http_s* http) : m_http(http) {}

    _http_s* m_http = nullptr;
};

} // namespace platform::cups
