#pragma once
// The USB printer behind its device interface, as every handle open on it
// sees it: the share modes of the open handles, the device-ID request, and
// the bytes written, which the printer takes as one stream across handles.
// First comes the update-mode entry (UsbEntryStream); once the printer has
// taken it, what a handle writes is the image, handed to the printer when
// that handle is closed. A handle that ends by a reset, a fault or a broken
// frame drops its partial image: the printer never installs part of one.
//
// Each call writes its record line (usb-open, usb-write, usb-read,
// usb-ioctl, usb-close), then what followed from it (fault, usb-entry,
// usb-image and the printer's own events).

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/server/EndpointDevice.h"
#include "sim/server/SimContext.h"
#include "sim/server/UsbEntryStream.h"

namespace sim::server {

class UsbDevice final : public EndpointDevice {
public:
    // `devicePath`: the path an Open must name (compared ignoring case).
    UsbDevice(SimContext& context, std::string devicePath);

    Outcome Open(std::uint64_t handle, std::span<const std::uint8_t> path, std::uint32_t access,
                 std::uint32_t share) override;
    Outcome Write(std::uint64_t handle, std::span<const std::uint8_t> bytes) override;
    Outcome Read(std::uint64_t handle, std::uint32_t maxBytes) override;
    Outcome IoControl(std::uint64_t handle, std::uint32_t code, std::uint32_t capacity,
                      std::span<const std::uint8_t> input) override;
    void Close(std::uint64_t handle, HandleEnd end) override;
    std::string_view EventPrefix() const override { return "usb"; }

    bool IsOpen(std::uint64_t handle) const { return m_handles.count(handle) != 0; }

private:
    struct Handle {
        std::uint32_t access = 0;
        std::uint32_t share = 0;
        std::uint64_t written = 0;   // bytes taken from this handle
        bool imageStarted = false;   // its bytes are the image
        std::vector<std::uint8_t> image;
        std::string dropReason;      // set: the image is lost (a failed write)
        bool ignoring = false;       // refused as an entry: the rest is ignored
        std::uint64_t ignored = 0;
    };

    Outcome Refuse(JsonObject& line, int status, std::string_view reason);
    // How many of `size` bytes the write faults let the device take now.
    std::uint64_t Allowance(std::uint64_t size) const;
    // The taken bytes into the stream: entry, image, or ignored.
    void Feed(std::uint64_t id, Handle& handle, std::span<const std::uint8_t> bytes);
    void EntryVerdict(std::uint64_t id, bool valid, std::size_t bytes, const std::string& reason);
    void Fault(std::uint64_t id, std::string_view fault, std::uint64_t bytes);
    JsonObject Line(std::string_view event, std::uint64_t id) const;
    void Write(const JsonObject& line);
    void WriteCoreEvents();
    bool AwaitingImage() const;

    SimContext& m_context;
    const std::string m_devicePath;
    std::map<std::uint64_t, Handle> m_handles;
    UsbEntryStream m_entry;
    std::uint64_t m_taken = 0; // over the run, all handles
    bool m_writeFailStruck = false;
    bool m_stallStruck = false;
};

} // namespace sim::server
