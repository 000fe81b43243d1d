#include "sim/server/SpoolerPort.h"

#include <cerrno>

#include "sim/server/Hex.h"

namespace sim::server {

SpoolerPort::SpoolerPort(SimContext& context, std::string portName)
    : m_context(context), m_portName(std::move(portName))
{
}

EndpointDevice::Outcome SpoolerPort::Open(std::uint64_t id, std::span<const std::uint8_t> path, std::uint32_t access,
                                          std::uint32_t share)
{
    JsonObject line = Line("dll-port-open", id);
    line.Add("path", std::string_view(reinterpret_cast<const char*>(path.data()), path.size()))
        .Add("access", Hex32(access))
        .Add("share", share);
    if (m_jobs.count(id) != 0)
        return Refuse(line, EBADF, "a job is open on this connection already");
    if (!EqualIgnoringAsciiCase(path, m_portName))
        return Refuse(line, ENOENT, "not this port's name");
    // The spooler sends one job at a time to a port; two at once is the
    // spooler's business, and each is judged on its own.
    m_jobs[id];
    m_context.recorder.Write(line.Add("status", StatusName(0)));
    return {};
}

EndpointDevice::Outcome SpoolerPort::Write(std::uint64_t id, std::span<const std::uint8_t> bytes)
{
    JsonObject line = Line("dll-port-write", id);
    line.Add("size", bytes.size());
    auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        return Refuse(line.Add("taken", 0), EBADF, "no open job");
    Job& job = found->second;
    if (job.ended)
        return Refuse(line.Add("taken", 0), EBADF, "the job has ended");
    if (!job.dropReason.empty())
        return Refuse(line.Add("taken", 0), EIO, job.dropReason);
    if (job.bytes.size() + bytes.size() > kMaxImageBytes) {
        job.dropReason = "a job of more than " + std::to_string(kMaxImageBytes) + " bytes";
        return Refuse(line.Add("taken", 0), EIO, job.dropReason);
    }
    job.bytes.insert(job.bytes.end(), bytes.begin(), bytes.end());
    m_context.recorder.Write(line.Add("taken", bytes.size()).Add("status", StatusName(0)));
    return {0, static_cast<std::uint32_t>(bytes.size()), {}};
}

EndpointDevice::Outcome SpoolerPort::Read(std::uint64_t id, std::uint32_t maxBytes)
{
    JsonObject line = Line("dll-port-read", id);
    line.Add("max", maxBytes);
    if (m_jobs.count(id) == 0)
        return Refuse(line, EBADF, "no open job");
    // A port has nothing to say back to the spooler.
    m_context.recorder.Write(line.Add("size", 0).Add("status", StatusName(0)));
    return {};
}

EndpointDevice::Outcome SpoolerPort::IoControl(std::uint64_t id, std::uint32_t code, std::uint32_t capacity,
                                               std::span<const std::uint8_t> input)
{
    JsonObject line = Line("dll-port-ioctl", id);
    line.Add("code", Hex32(code)).Add("capacity", capacity).Add("input", Hex(input, 16));
    if (m_jobs.count(id) == 0)
        return Refuse(line, EBADF, "no open job");
    return Refuse(line, ENOTTY, "a spooler port takes no control codes");
}

EndpointDevice::Outcome SpoolerPort::StartJob(std::uint64_t id, std::string_view documentName,
                                              std::string_view dataType)
{
    JsonObject line = Line("dll-port-job-start", id);
    line.Add("document", documentName).Add("datatype", dataType);
    auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        return Refuse(line, EBADF, "no open handle");
    Job& job = found->second;
    if (job.framed || !job.bytes.empty())
        return Refuse(line, EBUSY, "a job is under way on this handle");
    // The printer reads its data as it comes: only raw bytes are an image.
    if (!EqualIgnoringAsciiCase({reinterpret_cast<const std::uint8_t*>(dataType.data()), dataType.size()}, "RAW"))
        return Refuse(line, EINVAL, "not a raw job");
    job.framed = true;
    m_context.recorder.Write(line.Add("status", StatusName(0)));
    return {};
}

EndpointDevice::Outcome SpoolerPort::EndJob(std::uint64_t id)
{
    JsonObject line = Line("dll-port-job-end", id);
    auto found = m_jobs.find(id);
    if (found == m_jobs.end() || !found->second.framed || found->second.ended)
        return Refuse(line, EBADF, "no job started on this handle");
    Job& job = found->second;
    job.ended = true;
    if (job.dropReason.empty() && m_context.options.dllUsbFaults.refuseJobEnd)
        job.dropReason = "the printer refused the job at its end";
    if (!job.dropReason.empty()) {
        Refuse(line, EIO, job.dropReason);
        Finish(id, job, "end", job.dropReason);
        return {EIO, 0, {}};
    }
    m_context.recorder.Write(line.Add("status", StatusName(0)));
    Finish(id, job, "end", {});
    return {};
}

void SpoolerPort::Close(std::uint64_t id, HandleEnd end)
{
    auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        return;
    Job job = std::move(found->second);
    m_jobs.erase(found);
    if (job.ended)
        return;

    std::string incomplete = job.dropReason;
    if (incomplete.empty() && end == HandleEnd::Reset)
        incomplete = "the connection was reset";
    if (incomplete.empty() && end == HandleEnd::Malformed)
        incomplete = "the requests were malformed";
    if (incomplete.empty() && end == HandleEnd::Stopped)
        incomplete = "the simulator stopped";
    if (incomplete.empty() && job.framed)
        incomplete = "the handle closed before the job's end";
    Finish(id, job, EndName(end), std::move(incomplete));
}

void SpoolerPort::Finish(std::uint64_t id, const Job& job, std::string_view by, std::string incomplete)
{
    JsonObject line = Line("dll-job", id);
    line.Add("by", by).Add("size", job.bytes.size()).Add("complete", incomplete.empty());
    if (!incomplete.empty()) {
        m_context.recorder.Write(line.Add("reason", incomplete));
        return;
    }
    if (job.bytes.empty()) {
        // The spooler opens a port for a job that has no bytes at times; it
        // is nothing to the printer.
        m_context.recorder.Write(line.Add("reason", "an empty job"));
        return;
    }
    m_context.recorder.Write(line.Add("head", Hex(job.bytes, 16)));
    m_context.printer.ReceiveImage(job.bytes);
    m_context.recorder.WriteCoreEvents(m_context.printer.Log());
}

EndpointDevice::Outcome SpoolerPort::Refuse(JsonObject& line, int status, std::string_view reason)
{
    m_context.recorder.Write(line.Add("status", StatusName(status)).Add("reason", reason));
    return {status, 0, {}};
}

JsonObject SpoolerPort::Line(std::string_view event, std::uint64_t id) const
{
    JsonObject line = m_context.recorder.Line(event);
    line.Add("connection", id);
    return line;
}

} // namespace sim::server
