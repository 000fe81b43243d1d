/*
 * Opens one USB device by bus and address through a libusb context of its own, claims one of its
 * interfaces, and moves data over the default control pipe and that interface's bulk endpoints.
 * Open builds the object step by step, setting m_context, m_handle, m_detached and m_claimed only
 * as each step succeeds. Any early return therefore hands a half-built object to the destructor,
 * whose Close undoes exactly those steps in reverse order. Each transfer checks the handle first,
 * so after Close or a failed Open it fails with ENODEV instead of reaching libusb.
 */
#include "platform/usb/ClaimedInterface.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/usb/UsbPrintWire.h"

namespace platform::usb {
namespace {

// Any code not listed here, such as LIBUSB_ERROR_OTHER, falls back to EIO.
int NearestErrno(int code)
{
    switch (code) {
    case LIBUSB_ERROR_IO: return EIO;
    case LIBUSB_ERROR_INVALID_PARAM: return EINVAL;
    case LIBUSB_ERROR_ACCESS: return EACCES;
    case LIBUSB_ERROR_NO_DEVICE: return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND: return ENOENT;
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;
    case LIBUSB_ERROR_PIPE: return EPIPE;
    case LIBUSB_ERROR_INTERRUPTED: return EINTR;
    case LIBUSB_ERROR_NO_MEM: return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED: return ENOTSUP;
    default: return EIO;
    }
}

unsigned TimeoutMs(std::optional<std::chrono::milliseconds> limit)
{
    // libusb waits for ever on 0; a limit of 0 still means "a little".
    if (!limit)
        return 0;
    // Examples: nullopt gives 0 (wait without limit), 0 ms or a negative count gives 1, and 5000
    // ms gives 5000; counts above UINT_MAX are capped there.
    return static_cast<unsigned>(std::clamp<std::chrono::milliseconds::rep>(limit->count(), 1, UINT_MAX));
}

// The bulk endpoints of one setting of one interface.
SystemResult<void> FindBulkEndpoints(libusb_device* device, std::uint8_t interfaceNumber, std::uint8_t alternate,
                                     std::uint8_t& out, std::uint8_t& in)
{
    // The descriptor is allocated by libusb; the loops below never return early, so once it is
    // obtained the free after them always runs.
    libusb_config_descriptor* config = nullptr;
    if (int rc = libusb_get_active_config_descriptor(device, &config); rc != 0)
        return LibusbError("libusb_get_active_config_descriptor", rc);
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            // A match needs both the interface number and the alternate setting; other settings of
            // the same interface are skipped.
            if (setting.bInterfaceNumber != interfaceNumber || setting.bAlternateSetting != alternate)
                continue;
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                // The direction bit picks the slot. Only the first bulk endpoint in each direction
                // is kept, because a slot is filled only while it is still 0. If none is found the
                // slot stays 0, this still succeeds, and the transfer in that direction later
                // reports ENOTSUP.
                std::uint8_t& slot = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? in : out;
                if (slot == 0)
                    slot = endpoint.bEndpointAddress;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return {};
}

} // namespace

SystemError LibusbError(const char* call, int code)
{
    return SystemError::Named(call, NearestErrno(code), libusb_error_name(code), libusb_strerror(code));
}

SystemResult<std::unique_ptr<ClaimedInterface>> ClaimedInterface::Open(unsigned busNumber, unsigned deviceAddress,
                                                                       std::uint8_t interfaceNumber,
                                                                       std::uint8_t alternateSetting)
{
    // Plain new because the constructor is private. From here on, every return drops `claimed`,
    // and its destructor cleans up whatever was set up so far.
    std::unique_ptr<ClaimedInterface> claimed(new ClaimedInterface());
    claimed->m_interface = interfaceNumber;
    claimed->m_alternate = alternateSetting;
    // Reset so that Close does not call libusb_exit on a context that was never made.
    if (int rc = libusb_init(&claimed->m_context); rc != 0) {
        claimed->m_context = nullptr;
        return LibusbError("libusb_init", rc);
    }

    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(claimed->m_context, &list);
    // A negative count is itself a libusb error code, so it is passed on as one.
    if (count < 0)
        return LibusbError("libusb_get_device_list", static_cast<int>(count));
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count && found == nullptr; ++i) {
        if (libusb_get_bus_number(list[i]) == busNumber && libusb_get_device_address(list[i]) == deviceAddress)
            found = list[i];
    }
    // `found` points into the list, so both the open and the endpoint search run before the list
    // is freed. A device absent from the list reports LIBUSB_ERROR_NO_DEVICE (ENODEV).
    int rc = found ? libusb_open(found, &claimed->m_handle) : LIBUSB_ERROR_NO_DEVICE;
    SystemResult<void> endpoints =
        found ? FindBulkEndpoints(found, interfaceNumber, alternateSetting, claimed->m_bulkOut, claimed->m_bulkIn)
              : SystemResult<void>();
    libusb_free_device_list(list, 1);
    if (rc != 0) {
        // Keeps Close from closing a handle that was never opened.
        claimed->m_handle = nullptr;
        return LibusbError("libusb_open", rc);
    }
    // An open failure is reported ahead of a failed endpoint search.
    if (!endpoints)
        return endpoints.Error();

    // usblp holds every printer interface it knows; it gets it back when we
    // are done, so the printer keeps printing through the system's queues.
    rc = libusb_kernel_driver_active(claimed->m_handle, interfaceNumber);
    // 1 means a kernel driver is bound and 0 means none. LIBUSB_ERROR_NOT_SUPPORTED means the
    // platform cannot tell, and the claim is tried anyway.
    if (rc == 1) {
        if (rc = libusb_detach_kernel_driver(claimed->m_handle, interfaceNumber); rc != 0)
            return LibusbError("libusb_detach_kernel_driver", rc);
        // Set only after a successful detach, so Close reattaches only a driver this object
        // removed.
        claimed->m_detached = true;
    } else if (rc < 0 && rc != LIBUSB_ERROR_NOT_SUPPORTED) {
        return LibusbError("libusb_kernel_driver_active", rc);
    }
    if (rc = libusb_claim_interface(claimed->m_handle, interfaceNumber); rc != 0)
        return LibusbError("libusb_claim_interface", rc);
    // Set before the alternate setting is chosen, so a failure there still releases the claim.
    claimed->m_claimed = true;
    // Setting 0 is in effect after the claim, so it needs no request.
    if (alternateSetting != 0) {
        if (rc = libusb_set_interface_alt_setting(claimed->m_handle, interfaceNumber, alternateSetting); rc != 0)
            return LibusbError("libusb_set_interface_alt_setting", rc);
    }
    return claimed;
}

ClaimedInterface::~ClaimedInterface()
{
    (void)Close();
}

SystemResult<std::size_t> ClaimedInterface::ControlIn(std::uint8_t requestType, std::uint8_t request,
                                                      std::uint16_t value, std::uint16_t index,
                                                      std::span<std::uint8_t> buffer)
{
    // The handle is null after Close or after an Open that failed.
    if (m_handle == nullptr)
        return LibusbError("libusb_control_transfer", LIBUSB_ERROR_NO_DEVICE);
    // A longer buffer is silently shortened, so the count returned is never more than
    // kMaxControlData.
    if (buffer.size() > kMaxControlData)
        buffer = buffer.first(kMaxControlData);
    const int rc = libusb_control_transfer(m_handle, requestType, request, value, index, buffer.data(),
                                           static_cast<std::uint16_t>(buffer.size()),
                                           static_cast<unsigned>(kControlTimeout.count()));
    // A non-negative rc is the number of bytes received, which may be fewer than the buffer holds.
    if (rc < 0)
        return LibusbError("libusb_control_transfer", rc);
    return static_cast<std::size_t>(rc);
}

SystemResult<void> ClaimedInterface::ControlOut(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                                std::uint16_t index, std::span<const std::uint8_t> data)
{
    if (m_handle == nullptr)
        return LibusbError("libusb_control_transfer", LIBUSB_ERROR_NO_DEVICE);
    // Unlike ControlIn, data that is too large is refused with EINVAL rather than cut.
    if (data.size() > kMaxControlData)
        return LibusbError("libusb_control_transfer", LIBUSB_ERROR_INVALID_PARAM);
    // libusb takes a writable buffer for both directions; an OUT transfer
    // only reads it.
    const int rc = libusb_control_transfer(m_handle, requestType, request, value, index,
                                           const_cast<std::uint8_t*>(data.data()),
                                           static_cast<std::uint16_t>(data.size()),
                                           static_cast<unsigned>(kControlTimeout.count()));
    if (rc < 0)
        return LibusbError("libusb_control_transfer", rc);
    return {};
}

SystemResult<std::size_t> ClaimedInterface::BulkOut(std::span<const std::uint8_t> bytes,
                                                    std::optional<std::chrono::milliseconds> limit)
{
    if (m_handle == nullptr)
        return LibusbError("libusb_bulk_transfer", LIBUSB_ERROR_NO_DEVICE);
    // No bulk OUT endpoint was found for the setting, so this reports ENOTSUP.
    if (m_bulkOut == 0)
        return LibusbError("libusb_bulk_transfer", LIBUSB_ERROR_NOT_SUPPORTED);
    // libusb takes an int length. A larger span is cut, and the returned count tells the caller
    // how much still remains to send.
    if (bytes.size() > INT_MAX)
        bytes = bytes.first(INT_MAX);
    int transferred = 0;
    const int rc = libusb_bulk_transfer(m_handle, m_bulkOut, const_cast<std::uint8_t*>(bytes.data()),
                                        static_cast<int>(bytes.size()), &transferred, TimeoutMs(limit));
    // A timeout after some bytes have moved returns their count. A timeout with nothing moved
    // fails with ETIMEDOUT.
    if (rc != 0 && !(rc == LIBUSB_ERROR_TIMEOUT && transferred > 0))
        return LibusbError("libusb_bulk_transfer", rc);
    return static_cast<std::size_t>(transferred);
}

SystemResult<std::size_t> ClaimedInterface::BulkIn(std::span<std::uint8_t> buffer,
                                                   std::optional<std::chrono::milliseconds> limit)
{
    if (m_handle == nullptr)
        return LibusbError("libusb_bulk_transfer", LIBUSB_ERROR_NO_DEVICE);
    if (m_bulkIn == 0)
        return LibusbError("libusb_bulk_transfer", LIBUSB_ERROR_NOT_SUPPORTED);
    if (buffer.size() > INT_MAX)
        buffer = buffer.first(INT_MAX);
    int transferred = 0;
    const int rc = libusb_bulk_transfer(m_handle, m_bulkIn, buffer.data(), static_cast<int>(buffer.size()),
                                        &transferred, TimeoutMs(limit));
    // Example: a 512-byte buffer with 64 bytes arriving before the limit returns 64, not an error.
    if (rc != 0 && !(rc == LIBUSB_ERROR_TIMEOUT && transferred > 0))
        return LibusbError("libusb_bulk_transfer", rc);
    return static_cast<std::size_t>(transferred);
}

SystemResult<void> ClaimedInterface::Close()
{
    std::optional<SystemError> first;
    // Each flag is cleared before its call, so a second Close (the destructor after an explicit
    // Close) does not repeat the step.
    if (m_claimed) {
        m_claimed = false;
        // LIBUSB_ERROR_NO_DEVICE is ignored: once the device is unplugged there is nothing left to
        // give back.
        if (int rc = libusb_release_interface(m_handle, m_interface); rc != 0 && rc != LIBUSB_ERROR_NO_DEVICE)
            first = LibusbError("libusb_release_interface", rc);
    }
    // Runs after the release, so the interface is free again when the kernel driver is reattached.
    if (m_detached) {
        m_detached = false;
        if (int rc = libusb_attach_kernel_driver(m_handle, m_interface);
            rc != 0 && rc != LIBUSB_ERROR_NO_DEVICE && !first)
            first = LibusbError("libusb_attach_kernel_driver", rc);
    }
    if (m_handle != nullptr) {
        libusb_close(m_handle);
        m_handle = nullptr;
    }
    // The context goes last, after the handle opened within it has been closed.
    if (m_context != nullptr) {
        libusb_exit(m_context);
        m_context = nullptr;
    }
    if (first)
        return *first;
    return {};
}

} // namespace platform::usb
