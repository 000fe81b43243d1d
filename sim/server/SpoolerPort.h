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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/server/HandleDevice.h"
#include "sim/server/SimContext.h"

namespace sim::server {

// The job one connection delivers.
struct SpoolerJob {
    std::vector<std::uint8_t> bytes;
    std::string dropReason; // set: the job is lost
    bool framed = false;    // began with StartJob: only EndJob completes it
    bool ended = false;     // EndJob taken: the job is judged
};

class SpoolerPort final : public HandleDevice<SpoolerJob> {
public:
    // `portName`: what an Open must name (compared ignoring case).
    SpoolerPort(SimContext& context, std::string portName);

    Outcome StartJob(std::uint64_t handle, std::string_view documentName, std::string_view dataType) override;
    Outcome EndJob(std::uint64_t handle) override;

private:
    Outcome OnWrite(JsonObject& line, std::uint64_t id, SpoolerJob& job, std::span<const std::uint8_t> bytes) override;
    Outcome OnRead(JsonObject& line, std::uint64_t id, SpoolerJob& job, std::uint32_t maxBytes) override;
    Outcome OnIoControl(JsonObject& line, std::uint64_t id, SpoolerJob& job, std::uint32_t code,
                        std::uint32_t capacity, std::span<const std::uint8_t> input) override;
    void OnClose(std::uint64_t id, SpoolerJob job, HandleEnd end) override;

    // Records the job's end and hands a whole job to the printer.
    void Finish(std::uint64_t handle, const SpoolerJob& job, std::string_view by, std::string incomplete);
};

} // namespace sim::server
