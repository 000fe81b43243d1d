/*
 * Plays the kernel's usbfs for one fake printer under umockdev. AddPrinter writes the device and
 * its interface into the testbed's sysfs and attaches an ioctl handler to the device node.
 * umockdev then calls HandleIoctl and ClientVanished on its own thread. Ioctl handles each request
 * under m_mutex, tracking whether usblp is bound and which client holds the claim, and logs each
 * change to m_events for KernelEvents. SubmitUrb runs every transfer at once against the
 * PrinterFunction and queues the finished URB for its client until ReapUrb hands it back. The
 * destructor detaches the handler before dropping its references.
 */
#include "tests/machine/UsbfsPrinter.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace machinetest {
namespace {

// Must match the N: line and DEVNAME in AddPrinter's record: the handler is attached and detached
// by this path.
constexpr const char* kDevNode = "/dev/bus/usb/001/002";

// Device, configuration, interface (class 7, subclass 1, protocol 2:
// bidirectional) and its two bulk endpoints, as sysfs's "descriptors" holds
// them.
std::vector<std::uint8_t> Descriptors(std::uint16_t productId)
{
    // Multi-byte fields are little-endian: vendor 0x1D6F is 0x6F, 0x1D, and product 0x0A02 is
    // 0x02, 0x0A. The configuration's total length 32 is 9 + 9 + 7 + 7. The endpoints are 0x01
    // (OUT) and 0x82 (IN), both bulk (type 2) with a 512-byte (0x0200) maximum packet.
    return {
        18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x6F, 0x1D, static_cast<std::uint8_t>(productId),
        static_cast<std::uint8_t>(productId >> 8), 0x00, 0x01, 1, 2, 3, 1,
        9, 2, 32, 0, 1, 1, 0, 0xC0, 1,
        9, 4, 0, 0, 2, 7, 1, 2, 0,
        7, 5, 0x01, 2, 0x00, 0x02, 0,
        7, 5, 0x82, 2, 0x00, 0x02, 0,
    };
}

// Writes each byte as two uppercase hex digits, e.g. {18, 1} gives "1201". The three-char buffer
// holds both digits and the terminator.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", unsigned{byte});
        text += pair;
    }
    return text;
}

// Frees the GError once its text is copied, so callers can throw the result directly; a null error
// gives "<call>: failed".
std::string TakeMessage(GError* error, const char* call)
{
    std::string message = std::string(call) + ": " + (error ? error->message : "failed");
    if (error)
        g_error_free(error);
    return message;
}

// The GError is freed and discarded; callers see only the returned pointer, and SubmitUrb tests it
// for null.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error != nullptr)
        g_error_free(error);
    return resolved;
}

} // namespace

UsbfsTestbed::UsbfsTestbed()
{
    m_testbed = umockdev_testbed_new();
    // Without the preload library the testbed is a folder nobody looks at,
    // and every failure after this would be a puzzle. (The check needs the
    // testbed: the library answers it from the testbed's folder.)
    if (!umockdev_in_mock_environment()) {
        // A constructor that throws runs no destructor, so the testbed reference is dropped here.
        g_object_unref(m_testbed);
        throw std::runtime_error("not under umockdev's preload library: run through umockdev-wrapper");
    }
}

UsbfsTestbed::~UsbfsTestbed()
{
    // Only AddPrinter sets m_handler, so a testbed without a printer has nothing to detach.
    // Detaching first stops callbacks into this object before it goes.
    if (m_handler != nullptr) {
        umockdev_testbed_detach_ioctl(m_testbed, kDevNode, nullptr);
        g_object_unref(m_handler);
    }
    // Each URB still waiting to be reaped holds the reference SubmitUrb kept.
    for (const Completed& completed : m_completed)
        g_object_unref(completed.urb);
    g_object_unref(m_testbed);
}

void UsbfsTestbed::AddPrinter(const TestbedPrinter& printer, PrinterFunction& function)
{
    // Kept by pointer: the function must outlive the testbed, since every transfer and claim calls
    // into it.
    m_function = &function;
    m_usblpBound = printer.usblpBound;
    char productId[8];
    // sysfs idProduct is four lowercase hex digits, e.g. 0x0A02 gives "0a02".
    std::snprintf(productId, sizeof productId, "%04x", unsigned{printer.productId});
    const std::string descriptors = Hex(Descriptors(printer.productId));
    // umockdev makes a device node only for a device described in its
    // record format, with an N: line; the node holds the descriptors, as
    // usbfs's does. The interface is a child of the device in sysfs, where
    // udev and libusb look for its class.
    const std::string record = "P: /devices/1-1\n"
                               "N: bus/usb/001/002=" + descriptors + "\n"
                               "E: DEVNAME=/dev/bus/usb/001/002\n"
                               "E: SUBSYSTEM=usb\n"
                               "E: DEVTYPE=usb_device\n"
                               "E: BUSNUM=001\n"
                               "E: DEVNUM=002\n"
                               "A: idVendor=1d6f\n"
                               "A: idProduct=" + productId + "\n"
                               "A: serial=" + printer.serial + "\n"
                               "A: manufacturer=" + printer.manufacturer + "\n"
                               "A: product=" + printer.product + "\n"
                               "A: busnum=1\n"
                               "A: devnum=2\n"
                               "A: speed=480\n"
                               "A: bConfigurationValue=1\n"
                               "A: bNumInterfaces= 1\n"
                               "A: bDeviceClass=00\n"
                               "H: descriptors=" + descriptors + "\n"
                               "\n"
                               "P: /devices/1-1/1-1:1.0\n"
                               "E: SUBSYSTEM=usb\n"
                               "E: DEVTYPE=usb_interface\n"
                               "E: INTERFACE=7/1/2\n"
                               "A: bInterfaceClass=07\n"
                               "A: bInterfaceSubClass=01\n"
                               "A: bInterfaceProtocol=02\n"
                               "A: bInterfaceNumber=00\n"
                               "A: bAlternateSetting= 0\n"
                               "A: bNumEndpoints=02\n";
    GError* error = nullptr;
    // The record must be in the testbed before the ioctl handler is attached, since the attach
    // needs the device node it creates.
    if (!umockdev_testbed_add_from_string(m_testbed, record.c_str(), &error))
        throw std::runtime_error(TakeMessage(error, "umockdev_testbed_add_from_string"));

    m_handler = umockdev_ioctl_base_new();
    // Both signals carry this object as user data; the static callbacks cast it back.
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&UsbfsTestbed::HandleIoctl), this);
    g_signal_connect(m_handler, "client-vanished", G_CALLBACK(&UsbfsTestbed::ClientVanished), this);
    if (!umockdev_testbed_attach_ioctl(m_testbed, kDevNode, m_handler, &error))
        throw std::runtime_error(TakeMessage(error, "umockdev_testbed_attach_ioctl"));
}

std::vector<std::string> UsbfsTestbed::KernelEvents() const
{
    // Returns a copy under the lock, since events are appended on umockdev's thread.
    std::lock_guard lock(m_mutex);
    return m_events;
}

bool UsbfsTestbed::UsblpBound() const
{
    std::lock_guard lock(m_mutex);
    return m_usblpBound;
}

int UsbfsTestbed::HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    // TRUE tells umockdev the request was handled. Ioctl returns true on every path, completing
    // even refusals itself.
    return static_cast<UsbfsTestbed*>(self)->Ioctl(client) ? TRUE : FALSE;
}

void UsbfsTestbed::ClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    // Runs when a client closes the node. Only the claim holder's close releases anything; usblp's
    // state is left as it is.
    auto* testbed = static_cast<UsbfsTestbed*>(self);
    std::lock_guard lock(testbed->m_mutex);
    // Closing the node gives up its claim, as the kernel does.
    if (testbed->m_claimedBy == client) {
        testbed->m_claimedBy = nullptr;
        testbed->m_events.push_back("release on close");
        testbed->m_function->Released();
    }
}

bool UsbfsTestbed::Ioctl(UMockdevIoctlClient* client)
{
    // The lock is held across the whole request, including SubmitUrb, ReapUrb and the
    // PrinterFunction calls, so those never overlap with each other or with KernelEvents and
    // UsblpBound.
    std::lock_guard lock(m_mutex);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        // Reports only the no-packet-size-limit capability, written as a 32-bit value into the
        // client's memory.
        UMockdevIoctlData* caps = Resolve(arg, 0, sizeof(std::uint32_t));
        const std::uint32_t value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        std::memcpy(caps->data, &value, sizeof value);
        g_object_unref(caps);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_GETDRIVER: {
        // The driver name is "usblp" when bound, else "usbfs" while a client holds the claim. With
        // neither, the buffer is left as it was and the call fails with ENODATA.
        UMockdevIoctlData* driver = Resolve(arg, 0, sizeof(usbdevfs_getdriver));
        auto* answer = reinterpret_cast<usbdevfs_getdriver*>(driver->data);
        if (m_usblpBound)
            std::strcpy(answer->driver, "usblp");
        else if (m_claimedBy != nullptr)
            std::strcpy(answer->driver, "usbfs");
        g_object_unref(driver);
        const bool any = m_usblpBound || m_claimedBy != nullptr;
        umockdev_ioctl_client_complete(client, any ? 0 : -1, any ? 0 : ENODATA);
        return true;
    }
    case USBDEVFS_IOCTL: {
        UMockdevIoctlData* command = Resolve(arg, 0, sizeof(usbdevfs_ioctl));
        // Only the wrapped command code is read; its interface number is ignored, as the device
        // has only one interface.
        const int code = reinterpret_cast<usbdevfs_ioctl*>(command->data)->ioctl_code;
        g_object_unref(command);
        // The kernel answers a connect with the number of drivers it bound:
        // libusb takes 0 for "no driver wanted the interface".
        long result = 0;
        int error = 0;
        // A disconnect detaches usblp; with nothing bound it fails with ENODATA and logs no event.
        if (code == static_cast<int>(USBDEVFS_DISCONNECT)) {
            if (m_usblpBound) {
                m_usblpBound = false;
                m_events.push_back("detach usblp");
            } else {
                error = ENODATA;
            }
        } else if (code == static_cast<int>(USBDEVFS_CONNECT)) {
            // usblp cannot take the interface back while a client holds the claim, so a connect
            // then fails with EBUSY.
            if (m_claimedBy != nullptr) {
                error = EBUSY;
            } else {
                m_usblpBound = true;
                m_events.push_back("attach usblp");
                result = 1;
            }
        } else {
            // Any other wrapped command is refused with ENOTTY.
            error = ENOTTY;
        }
        // An error wins over the result: e.g. a connect while claimed completes with -1 and EBUSY.
        umockdev_ioctl_client_complete(client, error ? -1 : result, error);
        return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
        // Refused while usblp is bound or another client holds the claim. The holder claiming
        // again succeeds, logs "claim" again and calls Claimed again.
        if (m_usblpBound || (m_claimedBy != nullptr && m_claimedBy != client)) {
            m_events.push_back("claim refused");
            umockdev_ioctl_client_complete(client, -1, EBUSY);
            return true;
        }
        m_claimedBy = client;
        m_events.push_back("claim");
        m_function->Claimed();
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    case USBDEVFS_RELEASEINTERFACE:
        // A release by a client that does not hold the claim fails with EINVAL and logs nothing.
        if (m_claimedBy != client) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return true;
        }
        m_claimedBy = nullptr;
        m_events.push_back("release");
        m_function->Released();
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    case USBDEVFS_SUBMITURB:
        SubmitUrb(client);
        return true;
    case USBDEVFS_REAPURB:
    // Both reap forms act alike: nothing is ever pending, so an empty queue gives EAGAIN even for
    // the blocking REAPURB.
    case USBDEVFS_REAPURBNDELAY:
        ReapUrb(client);
        return true;
    case USBDEVFS_DISCARDURB:
        // Every transfer completes as it is submitted: none is pending.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    // Accepted without changing any state.
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
}

void UsbfsTestbed::SubmitUrb(UMockdevIoctlClient* client)
{
    // Resolves the URB struct first, then its buffer through the offset of its buffer field, so
    // umockdev follows that pointer into the client's memory.
    UMockdevIoctlData* urbData = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_urb));
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    // A negative buffer_length is taken as zero.
    const std::size_t length = static_cast<std::size_t>(std::max(urb->buffer_length, 0));
    UMockdevIoctlData* bufferData =
        Resolve(urbData, reinterpret_cast<std::uint8_t*>(&urb->buffer) - urbData->data, length);
    // If the buffer cannot be resolved, the span is empty: a bulk transfer then moves nothing, and
    // a control transfer fails the size check and ends in the EINVAL branch.
    std::span<std::uint8_t> buffer(bufferData ? bufferData->data : nullptr, bufferData ? length : 0);
    // Cleared first, so every branch starts from success with nothing moved.
    urb->status = 0;
    urb->actual_length = 0;
    // Only bulk transfers need the claim; control transfers pass without it.
    if (m_claimedBy != client && urb->type == USBDEVFS_URB_TYPE_BULK) {
        // usbfs claims the interface on the first transfer to it; here the
        // claim is always explicit, and a transfer without it fails.
        urb->status = -EBUSY;
    } else if (urb->type == USBDEVFS_URB_TYPE_CONTROL && buffer.size() >= 8) {
        // The first eight bytes are the setup packet: bmRequestType, bRequest, then little-endian
        // wValue, wIndex and wLength. E.g. bytes 0x02, 0x01 at [2] and [3] give value 0x0102.
        const std::uint8_t type = buffer[0];
        const std::uint8_t request = buffer[1];
        const auto value = static_cast<std::uint16_t>(buffer[2] | buffer[3] << 8);
        const auto index = static_cast<std::uint16_t>(buffer[4] | buffer[5] << 8);
        const auto wLength = static_cast<std::uint16_t>(buffer[6] | buffer[7] << 8);
        // The data stage is limited by both wLength and the buffer: wLength 1024 with a 100-byte
        // buffer gives 92 bytes.
        std::span<std::uint8_t> data = buffer.subspan(8, std::min<std::size_t>(wLength, buffer.size() - 8));
        if (type & 0x80) {
            auto answer = m_function->ControlIn(type, request, value, index, wLength);
            // No answer is a stall, reported as -EPIPE in the URB's status.
            if (!answer) {
                urb->status = -EPIPE;
            } else {
                // A longer answer is cut to the data stage. actual_length counts data bytes only,
                // not the setup packet.
                const std::size_t count = std::min(answer->size(), data.size());
                std::copy_n(answer->begin(), count, data.begin());
                urb->actual_length = static_cast<int>(count);
            }
        } else if (m_function->ControlOut(type, request, value, index, data)) {
            // An accepted OUT stage counts as fully sent.
            urb->actual_length = static_cast<int>(data.size());
        } else {
            urb->status = -EPIPE;
        }
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & 0x80)) {
        std::vector<std::uint8_t> bytes = m_function->BulkIn(buffer.size());
        const std::size_t count = std::min(bytes.size(), buffer.size());
        std::copy_n(bytes.begin(), count, buffer.begin());
        urb->actual_length = static_cast<int>(count);
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
        // The length reported is whatever BulkOut says it took.
        urb->actual_length = static_cast<int>(m_function->BulkOut(buffer));
    } else {
        if (bufferData)
            g_object_unref(bufferData);
        g_object_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    if (bufferData)
        g_object_unref(bufferData);
    // The URB stays ours until it is reaped; its memory goes back then.
    m_completed.push_back({client, urbData});
    // The submit itself always succeeds once queued; a stall or EBUSY shows only in the status the
    // client reads at reap time.
    umockdev_ioctl_client_complete(client, 0, 0);
}

void UsbfsTestbed::ReapUrb(UMockdevIoctlClient* client)
{
    // Takes this client's oldest completed URB: entries are appended, and find_if scans from the
    // front.
    auto found = std::find_if(m_completed.begin(), m_completed.end(),
                              [&](const Completed& completed) { return completed.client == client; });
    if (found == m_completed.end()) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return;
    }
    UMockdevIoctlData* urb = found->urb;
    m_completed.erase(found);
    // The reap argument is a slot for a pointer. set_ptr points it at the URB, so the client gets
    // back its URB with the status and length written above.
    UMockdevIoctlData* slot = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
    umockdev_ioctl_data_set_ptr(slot, 0, urb);
    g_object_unref(slot);
    // Drops the reference taken at submit; the slot keeps its own.
    g_object_unref(urb);
    umockdev_ioctl_client_complete(client, 0, 0);
}

} // namespace machinetest
