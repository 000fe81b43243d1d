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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/server/HandleDevice.h"
#include "sim/server/SimContext.h"
#include "sim/server/UsbEntryStream.h"

namespace sim::server {

// What one handle has written.
struct UsbTransfer {
    std::uint64_t written = 0; // bytes taken from this handle
    bool imageStarted = false; // its bytes are the image
    std::vector<std::uint8_t> image;
    std::string dropReason; // set: the image is lost (a failed write)
    bool ignoring = false;  // refused as an entry: the rest is ignored
    std::uint64_t ignored = 0;
};

class UsbDevice final : public HandleDevice<UsbTransfer> {
public:
    // `devicePath`: the path an Open must name (compared ignoring case).
    UsbDevice(SimContext& context, std::string devicePath);

private:
    Outcome OnWrite(JsonObject& line, std::uint64_t id, UsbTransfer& handle,
                    std::span<const std::uint8_t> bytes) override;
    Outcome OnRead(JsonObject& line, std::uint64_t id, UsbTransfer& handle, std::uint32_t maxBytes) override;
    Outcome OnIoControl(JsonObject& line, std::uint64_t id, UsbTransfer& handle, std::uint32_t code,
                        std::uint32_t capacity, std::span<const std::uint8_t> input) override;
    void OnClose(std::uint64_t id, UsbTransfer handle, HandleEnd end) override;

    // How many of `size` bytes the write faults let the device take now.
    std::uint64_t Allowance(std::uint64_t size) const;
    // The taken bytes into the stream: entry, image, or ignored.
    void Feed(std::uint64_t id, UsbTransfer& handle, std::span<const std::uint8_t> bytes);
    void EntryVerdict(std::uint64_t id, bool valid, std::size_t bytes, const std::string& reason);
    // A fault that struck after `bytes` bytes over the run.
    void Fault(std::uint64_t id, std::string_view fault, std::uint64_t bytes);
    bool AwaitingImage() const;

    UsbEntryStream m_entry;
    std::uint64_t m_taken = 0; // over the run, all handles
    bool m_writeFailStruck = false;
    bool m_stallStruck = false;
};

} // namespace sim::server
