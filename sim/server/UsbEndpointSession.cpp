#include "sim/server/UsbEndpointSession.h"

#include <cerrno>

namespace sim::server {
namespace {

namespace dw = platform::devices::wire;

// Replies queued and not yet taken by the peer; past this the session stops
// reading requests, so a peer that never reads cannot make it hold more.
constexpr std::size_t kMaxQueuedReplies = 64 * 1024;

} // namespace

UsbEndpointSession::UsbEndpointSession(SimContext& context, std::uint64_t connection, EndpointDevice& device)
    : Session(context, connection), m_device(device)
{
}

std::size_t UsbEndpointSession::ReadLimit() const
{
    if (m_done || Output().size() >= kMaxQueuedReplies)
        return 0;
    return kReadChunk;
}

void UsbEndpointSession::Receive(std::span<const std::uint8_t> bytes)
{
    if (m_done)
        return;
    if (auto fed = m_reader.Feed(bytes); !fed) {
        Malformed(fed.Error());
        return;
    }
    while (std::optional<platform::devices::Frame> request = m_reader.Next()) {
        Answer(*request);
        if (m_done)
            return;
    }
    // Taking a frame also checks the header behind it; feeding nothing
    // tells whether that one was bad.
    if (auto checked = m_reader.Feed({}); !checked)
        Malformed(checked.Error());
}

void UsbEndpointSession::Answer(const platform::devices::Frame& request)
{
    EndpointDevice::Outcome outcome;
    switch (request.op) {
    case dw::Op::Open:
        outcome = m_device.Open(m_connection, request.payload, request.arg0, request.arg1);
        break;
    case dw::Op::Write:
        outcome = m_device.Write(m_connection, request.payload);
        break;
    case dw::Op::Read:
        outcome = m_device.Read(m_connection, request.arg0);
        break;
    case dw::Op::IoControl:
        outcome = m_device.IoControl(m_connection, request.arg0, request.arg1, request.payload);
        break;
    case dw::Op::StartJob:
        if (auto start = platform::devices::DecodeStartJob(request); start)
            outcome = m_device.StartJob(m_connection, start->documentName, start->dataType);
        else
            outcome.status = EINVAL;
        break;
    case dw::Op::EndJob:
        outcome = m_device.EndJob(m_connection);
        break;
    case dw::Op::Close:
        // The reply ends the conversation; the connection goes with it.
        m_device.Close(m_connection, EndpointDevice::HandleEnd::CloseRequest);
        m_done = true;
        RequestClose();
        break;
    }
    if (outcome.stall) {
        m_done = true;
        return;
    }
    Send(platform::devices::EncodeFrame(request.op, static_cast<std::uint32_t>(outcome.status), outcome.value,
                                        outcome.payload));
}

void UsbEndpointSession::Malformed(const std::string& error)
{
    Write(Line(std::string(m_device.EventPrefix()) + "-malformed").Add("error", error));
    m_device.Close(m_connection, EndpointDevice::HandleEnd::Malformed);
    m_done = true;
    RequestClose();
}

void UsbEndpointSession::End(ConnectionEnd how)
{
    switch (how) {
    case ConnectionEnd::PeerClosed:
        m_device.Close(m_connection, EndpointDevice::HandleEnd::ConnectionEnd);
        break;
    case ConnectionEnd::PeerReset:
        m_device.Close(m_connection, EndpointDevice::HandleEnd::Reset);
        break;
    case ConnectionEnd::ClosedBySimulator:
        // After a Close or a broken frame, which closed the handle already.
    case ConnectionEnd::SimulatorStopped:
        m_device.Close(m_connection, EndpointDevice::HandleEnd::Stopped);
        break;
    }
}

} // namespace sim::server
