/*
 * Collects one raw image connection into m_image until the peer closes. End then records it and,
 * when nothing cut it short and it is not empty, passes it to the printer. ReadLimit caps each
 * read by the read-chunk setting, the byte faults' allowance and one byte past the size limit.
 * Receive trims to that cap, counts the bytes against the faults and stops on overflow or on a
 * fault.
 */
#include "sim/server/RawImageSession.h"

#include <algorithm>

namespace sim::server {

RawImageSession::RawImageSession(SimContext& context, std::uint64_t connection)
    : Session(context, connection), m_byteFaults(context.options.faults)
{
    // A limit of 0 bytes strikes before anything is read.
    ApplyByteFault();
    // Talk runs after the fault check, so a talking printer sends its first line even when a
    // zero-byte fault has already stopped the session.
    Talk();
}

void RawImageSession::Talk()
{
    if (m_context.options.faults.talkAndReadSlowly)
        Send(std::span(reinterpret_cast<const std::uint8_t*>(kTalk.data()), kTalk.size()));
}

std::size_t RawImageSession::ReadLimit() const
{
    if (m_stopped)
        return 0;
    // One byte past the limit tells an image that is too large.
    const std::uint64_t room = kMaxImageBytes + 1 - m_image.size();
    const std::size_t chunk = m_context.options.faults.talkAndReadSlowly ? kSlowReadChunk : kReadChunk;
    return static_cast<std::size_t>(std::min<std::uint64_t>({chunk, m_byteFaults.Allowance(), room}));
}

void RawImageSession::Receive(std::span<const std::uint8_t> bytes)
{
    if (m_stopped)
        return;
    // The bytes are trimmed again here, so a delivery larger than ReadLimit allowed still cannot
    // pass the fault allowance or the size limit.
    const auto taken = bytes.first(std::min<std::size_t>(bytes.size(), ReadLimit()));
    const std::size_t before = m_image.size();
    m_image.insert(m_image.end(), taken.begin(), taken.end());
    // This talks once each time the image crosses a multiple of kTalkInterval. With an interval of
    // 1000, going from 990 to 1010 bytes talks once; going from 1010 to 1500 does not.
    if (before / kTalkInterval != m_image.size() / kTalkInterval)
        Talk();
    m_byteFaults.Count(taken.size());
    if (m_image.size() > kMaxImageBytes) {
        m_stopReason = "more than " + std::to_string(kMaxImageBytes) + " bytes";
        Write(Line("raw-error").Add("reason", "image of " + m_stopReason + " refused"));
        m_stopped = true;
        // The oversized bytes are dropped at once, so End reports size 0 with the stop reason.
        m_image = {};
        RequestClose();
        return;
    }
    ApplyByteFault();
}

void RawImageSession::ApplyByteFault()
{
    const ImageByteFaults::Due due = m_byteFaults.DueNow();
    if (due == ImageByteFaults::Due::None)
        return;
    const bool close = due == ImageByteFaults::Due::Close;
    Write(Line("fault")
              .Add("fault", close ? "close-after-bytes" : "stall-after-bytes")
              .Add("bytes", m_byteFaults.Taken()));
    m_stopReason = std::string(close ? "closed" : "stalled") + " by the simulator after " +
                   std::to_string(m_byteFaults.Taken()) + " bytes";
    m_stopped = true;
    if (close)
        RequestClose();
}

void RawImageSession::End(ConnectionEnd how)
{
    std::string incomplete = m_stopReason;
    // A reason the simulator set wins over the way the connection ended.
    if (incomplete.empty() && how == ConnectionEnd::PeerReset)
        incomplete = "the connection was reset";
    if (incomplete.empty() && how == ConnectionEnd::SimulatorStopped)
        incomplete = "the simulator stopped";

    JsonObject line = Line("raw-image");
    line.Add("size", m_image.size()).Add("complete", incomplete.empty());
    if (!incomplete.empty())
        line.Add("reason", incomplete);
    else if (m_image.empty())
        line.Add("reason", "no bytes: nothing to install");
    Write(line);
    if (incomplete.empty() && !m_image.empty())
        m_context.printer.ReceiveImage(m_image);
}

} // namespace sim::server
