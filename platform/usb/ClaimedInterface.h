#pragma once
// One printer interface of a USB device, claimed through libusb-1.0 for the
// life of the object: the kernel's driver (usblp) is detached while we hold
// it and given back when we let go. The usbfs claim is exclusive, so no
// other program (nor another handle of ours) can use the interface then.
//
// Every failure is a SystemError naming the libusb call, with libusb's
// error name (LIBUSB_ERROR_BUSY) and the nearest errno (EBUSY).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/core/SystemError.h"

struct libusb_context;
struct libusb_device_handle;

namespace platform::usb {

// A libusb return code as an error of `call`.
SystemError LibusbError(const char* call, int code);

class ClaimedInterface {
public:
    // Finds the device at bus/address, opens it, detaches a kernel driver
    // from the interface and claims it, and selects the alternate setting
    // when it is not the first.
    static SystemResult<std::unique_ptr<ClaimedInterface>> Open(unsigned busNumber, unsigned deviceAddress,
                                                                std::uint8_t interfaceNumber,
                                                                std::uint8_t alternateSetting);
    ~ClaimedInterface();
    ClaimedInterface(const ClaimedInterface&) = delete;
    ClaimedInterface& operator=(const ClaimedInterface&) = delete;

    std::uint8_t InterfaceNumber() const { return m_interface; }
    std::uint8_t AlternateSetting() const { return m_alternate; }

    // Control transfers on the default pipe: the bytes received; the data
    // stage may be empty.
    SystemResult<std::size_t> ControlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                        std::uint16_t index, std::span<std::uint8_t> buffer);
    SystemResult<void> ControlOut(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                  std::uint16_t index, std::span<const std::uint8_t> data);

    // Bulk transfers on the interface's endpoints; no limit waits as long
    // as the printer takes. A limit that passes after some bytes moved is
    // not a failure: the count says how many.
    SystemResult<std::size_t> BulkOut(std::span<const std::uint8_t> bytes,
                                      std::optional<std::chrono::milliseconds> limit);
    SystemResult<std::size_t> BulkIn(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> limit);

    // Gives the interface back (and the kernel driver its device); the
    // first failure is reported, the rest still done.
    SystemResult<void> Close();

private:
    ClaimedInterface() = default;

    libusb_context* m_context = nullptr;
    libusb_device_handle* m_handle = nullptr;
    std::uint8_t m_interface = 0;
    std::uint8_t m_alternate = 0;
    std::uint8_t m_bulkOut = 0; // endpoint address; 0: none
    std::uint8_t m_bulkIn = 0;
    bool m_claimed = false;
    bool m_detached = false;
};

} // namespace platform::usb
