#pragma once
// What answers the requests of one device endpoint (EndpointWire.h): the
// USB printer's device interface, the controller-library printer's device
// interface, or a spooler port. A session moves frames; the device decides
// every answer and writes the record lines. What the three share (the open
// handles, sharing, refusals) is HandleDevice.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::server {

class EndpointDevice {
public:
    virtual ~EndpointDevice() = default;

    // What a request gets: status 0 or an errno value, the reply's value
    // and payload.
    struct Outcome {
        int status = 0;
        std::uint32_t value = 0;
        std::vector<std::uint8_t> payload;
        // No answer, and nothing more read on this connection until it
        // ends: the device stopped taking requests.
        bool stall = false;
    };

    enum class HandleEnd {
        CloseRequest,  // the Close request: a clean close
        ConnectionEnd, // the connection ended without one: a clean close too
        Reset,         // the connection failed
        Malformed,     // the peer broke the framing
        Stopped,       // the simulator is stopping
    };

    // `handle` numbers the connection that carries it; one handle each.
    virtual Outcome Open(std::uint64_t handle, std::span<const std::uint8_t> path, std::uint32_t access,
                         std::uint32_t share) = 0;
    virtual Outcome Write(std::uint64_t handle, std::span<const std::uint8_t> bytes) = 0;
    virtual Outcome Read(std::uint64_t handle, std::uint32_t maxBytes) = 0;
    virtual Outcome IoControl(std::uint64_t handle, std::uint32_t code, std::uint32_t capacity,
                              std::span<const std::uint8_t> input) = 0;
    // A print job's start (the document name and data type) and end, as
    // the spooler frames a job to a port. A device file takes no jobs.
    virtual Outcome StartJob(std::uint64_t handle, std::string_view documentName, std::string_view dataType);
    virtual Outcome EndJob(std::uint64_t handle);
    // Closes the handle if it is open; nothing otherwise.
    virtual void Close(std::uint64_t handle, HandleEnd end) = 0;

    // The record's name for this kind of endpoint, in front of its events:
    // "usb" gives "usb-malformed".
    virtual std::string_view EventPrefix() const = 0;
};

// Windows' rules for the access a handle asks for and what it shares, as a
// device applies them to a second handle.
bool ReadsData(std::uint32_t access);
bool WritesData(std::uint32_t access);
bool SharingAllows(std::uint32_t heldAccess, std::uint32_t heldShare, std::uint32_t access, std::uint32_t share);

// Device paths and port names compare as Windows compares them.
bool EqualIgnoringAsciiCase(std::span<const std::uint8_t> bytes, std::string_view text);

// "0016000c".
std::string Hex32(std::uint32_t value);
// "ok", or the errno's symbol ("EBUSY").
std::string StatusName(int status);
// "request", "peer", "reset", "malformed", "stopped".
const char* EndName(EndpointDevice::HandleEnd end);

} // namespace sim::server
