#pragma once
// One connection to a device endpoint (the USB printer's, the controller-
// library printer's, a spooler port's): one handle, spoken in the frames of
// the endpoint protocol (platform/devices/EndpointWire.h).
// Each request is answered in order; the device decides every answer. A
// stream that breaks the framing is recorded and closed, since nothing
// after a bad header can be trusted to be where it seems. A connection that
// ends without ever opening (a presence probe) is nothing to the device.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/devices/EndpointCodec.h"
#include "sim/server/Session.h"
#include "sim/server/EndpointDevice.h"

namespace sim::server {

class UsbEndpointSession : public Session {
public:
    UsbEndpointSession(SimContext& context, std::uint64_t connection, EndpointDevice& device);

    void Receive(std::span<const std::uint8_t> bytes) override;
    void End(ConnectionEnd how) override;
    std::size_t ReadLimit() const override;

private:
    void Answer(const platform::devices::Frame& request);
    void Malformed(const std::string& error);

    EndpointDevice& m_device;
    platform::devices::FrameReader m_reader;
    bool m_done = false; // Close answered, or the framing broke: nothing more is read
};

} // namespace sim::server
