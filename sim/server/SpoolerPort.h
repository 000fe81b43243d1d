#pragma once
// The printer's spooler port (USB001), where the spooler delivers the raw
// jobs of the printer's queue: one connection, one job. Each Write carries
// the job's next bytes, in order. The spooler frames a job: StartJob with
// its document name and data type (RAW only), the bytes, EndJob; the printer
// judges the bytes as an image at EndJob, as the other transports hand
// theirs over. A handle closed before EndJob cuts the job off. Bytes written
// without a StartJob form a job that ends with the handle.
//
// A job cut short (the connection reset, broken frames, the simulator
// stopping, more than the image limit) is dropped, never judged; an empty
// one is recorded and nothing more.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/server/EndpointDevice.h"
#include "sim/server/SimContext.h"

namespace sim::server {

class SpoolerPort final : public EndpointDevice {
public:
    // `portName`: what an Open must name (compared ignoring case).
    SpoolerPort(SimContext& context, std::string portName);

    Outcome Open(std::uint64_t handle, std::span<const std::uint8_t> path, std::uint32_t access,
                 std::uint32_t share) override;
    Outcome Write(std::uint64_t handle, std::span<const std::uint8_t> bytes) override;
    Outcome Read(std::uint64_t handle, std::uint32_t maxBytes) override;
    Outcome IoControl(std::uint64_t handle, std::uint32_t code, std::uint32_t capacity,
                      std::span<const std::uint8_t> input) override;
    Outcome StartJob(std::uint64_t handle, std::string_view documentName, std::string_view dataType) override;
    Outcome EndJob(std::uint64_t handle) override;
    void Close(std::uint64_t handle, HandleEnd end) override;
    std::string_view EventPrefix() const override { return "dll-port"; }

private:
    struct Job {
        std::vector<std::uint8_t> bytes;
        std::string dropReason; // set: the job is lost
        bool framed = false;    // began with StartJob: only EndJob completes it
        bool ended = false;     // EndJob taken: the job is judged
    };

    // Records the job's end and hands a whole job to the printer.
    void Finish(std::uint64_t handle, const Job& job, std::string_view by, std::string incomplete);
    Outcome Refuse(JsonObject& line, int status, std::string_view reason);
    JsonObject Line(std::string_view event, std::uint64_t id) const;

    SimContext& m_context;
    const std::string m_portName;
    std::map<std::uint64_t, Job> m_jobs;
};

} // namespace sim::server
