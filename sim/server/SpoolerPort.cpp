#include "sim/server/SpoolerPort.h"

#include <cerrno>

#include "sim/server/Hex.h"

namespace sim::server {

// The spooler sends one job at a time to a port; two at once is the
// spooler's business, and each is judged on its own: a port is no device
// file, with no access or sharing rules between its handles.
SpoolerPort::SpoolerPort(SimContext& context, std::string portName)
    : HandleDevice(context, HandleRules{.prefix = "dll-port",
                                        .name = std::move(portName),
                                        .otherName = "not this port's name",
                                        .what = "job",
                                        .noHandleStatus = EBADF,
                                        .deviceFile = false,
                                        .ioctlInputBytes = true})
{
}

EndpointDevice::Outcome SpoolerPort::OnWrite(JsonObject& line, std::uint64_t, SpoolerJob& job,
                                             std::span<const std::uint8_t> bytes)
{
    if (job.ended)
        return Refuse(line.Add("taken", 0), EBADF, "the job has ended");
    if (!job.dropReason.empty())
        return Refuse(line.Add("taken", 0), EIO, job.dropReason);
    if (job.bytes.size() + bytes.size() > kMaxImageBytes) {
        job.dropReason = "a job of more than " + std::to_string(kMaxImageBytes) + " bytes";
        return Refuse(line.Add("taken", 0), EIO, job.dropReason);
    }
    job.bytes.insert(job.bytes.end(), bytes.begin(), bytes.end());
    Record(line.Add("taken", bytes.size()).Add("status", StatusName(0)));
    return {0, static_cast<std::uint32_t>(bytes.size()), {}};
}

EndpointDevice::Outcome SpoolerPort::OnRead(JsonObject& line, std::uint64_t, SpoolerJob&, std::uint32_t)
{
    // A port has nothing to say back to the spooler.
    Record(line.Add("size", 0).Add("status", StatusName(0)));
    return {};
}

EndpointDevice::Outcome SpoolerPort::OnIoControl(JsonObject& line, std::uint64_t, SpoolerJob&, std::uint32_t,
                                                 std::uint32_t, std::span<const std::uint8_t>)
{
    return Refuse(line, ENOTTY, "a spooler port takes no control codes");
}

EndpointDevice::Outcome SpoolerPort::StartJob(std::uint64_t id, std::string_view documentName,
                                              std::string_view dataType)
{
    JsonObject line = OperationLine("job-start", id);
    line.Add("document", documentName).Add("datatype", dataType);
    SpoolerJob* job = Find(id);
    if (!job)
        return Refuse(line, EBADF, "no open handle");
    if (job->framed || !job->bytes.empty())
        return Refuse(line, EBUSY, "a job is under way on this handle");
    // The printer reads its data as it comes: only raw bytes are an image.
    if (!EqualIgnoringAsciiCase({reinterpret_cast<const std::uint8_t*>(dataType.data()), dataType.size()}, "RAW"))
        return Refuse(line, EINVAL, "not a raw job");
    job->framed = true;
    Record(line.Add("status", StatusName(0)));
    return {};
}

EndpointDevice::Outcome SpoolerPort::EndJob(std::uint64_t id)
{
    JsonObject line = OperationLine("job-end", id);
    SpoolerJob* job = Find(id);
    if (!job || !job->framed || job->ended)
        return Refuse(line, EBADF, "no job started on this handle");
    job->ended = true;
    if (job->dropReason.empty() && Context().options.dllUsbFaults.refuseJobEnd)
        job->dropReason = "the printer refused the job at its end";
    if (!job->dropReason.empty()) {
        Refuse(line, EIO, job->dropReason);
        Finish(id, *job, "end", job->dropReason);
        return {EIO, 0, {}};
    }
    Record(line.Add("status", StatusName(0)));
    Finish(id, *job, "end", {});
    return {};
}

void SpoolerPort::OnClose(std::uint64_t id, SpoolerJob job, HandleEnd end)
{
    if (job.ended)
        return;
    std::string incomplete = job.dropReason;
    if (incomplete.empty())
        incomplete = CutOffBy(end);
    if (incomplete.empty() && job.framed)
        incomplete = "the handle closed before the job's end";
    Finish(id, job, EndName(end), std::move(incomplete));
}

void SpoolerPort::Finish(std::uint64_t id, const SpoolerJob& job, std::string_view by, std::string incomplete)
{
    JsonObject line = Line("dll-job", id);
    line.Add("by", by).Add("size", job.bytes.size()).Add("complete", incomplete.empty());
    if (!incomplete.empty()) {
        Record(line.Add("reason", incomplete));
        return;
    }
    if (job.bytes.empty()) {
        // The spooler opens a port for a job that has no bytes at times; it
        // is nothing to the printer.
        Record(line.Add("reason", "an empty job"));
        return;
    }
    Record(line.Add("head", Hex(job.bytes, 16)));
    Context().printer.ReceiveImage(job.bytes);
    RecordCoreEvents();
}

} // namespace sim::server
