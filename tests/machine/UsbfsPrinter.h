#pragma once
// A USB printer on an umockdev testbed: the device and its printer-class
// interface in the testbed's sysfs, and its usbfs node answered in this
// process, so udev, libusb and everything above them run unchanged. The
// transfers go to a PrinterFunction; the kernel side (usblp bound to the
// interface, who holds the claim) is played here and recorded.
//
// The process must run under umockdev's preload library (umockdev-wrapper).

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace machinetest {

// What the printer does with each transfer. Called on umockdev's thread,
// one at a time.
class PrinterFunction {
public:
    virtual ~PrinterFunction() = default;
    // The data stage of a control IN transfer; nothing stalls it.
    virtual std::optional<std::vector<std::uint8_t>> ControlIn(std::uint8_t type, std::uint8_t request,
                                                               std::uint16_t value, std::uint16_t index,
                                                               std::uint16_t length) = 0;
    // false stalls it.
    virtual bool ControlOut(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            std::span<const std::uint8_t> data) = 0;
    // The bytes taken.
    virtual std::size_t BulkOut(std::span<const std::uint8_t> bytes) = 0;
    virtual std::vector<std::uint8_t> BulkIn(std::size_t maxBytes) = 0;
    virtual void Claimed() {}
    virtual void Released() {}
};

struct TestbedPrinter {
    std::string serial = "KX70S0001";
    std::string manufacturer = "Corvex";
    std::string product = "KX-70";
    std::uint16_t productId = 0x0A02;
    bool usblpBound = true; // the kernel's driver holds the interface at first
};

class UsbfsTestbed {
public:
    // An empty testbed: no devices at all.
    UsbfsTestbed();
    ~UsbfsTestbed();
    UsbfsTestbed(const UsbfsTestbed&) = delete;
    UsbfsTestbed& operator=(const UsbfsTestbed&) = delete;

    // Adds the printer at bus 1, address 2 (port 1-1), interface 0 of class
    // 7 with a bulk OUT and a bulk IN endpoint, answered by `function`.
    void AddPrinter(const TestbedPrinter& printer, PrinterFunction& function);

    // What the kernel side saw, in order: "detach usblp", "claim",
    // "release", "attach usblp", "claim refused".
    std::vector<std::string> KernelEvents() const;
    bool UsblpBound() const;

private:
    static int HandleIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* self);
    static void ClientVanished(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* self);
    bool Ioctl(UMockdevIoctlClient* client);
    void SubmitUrb(UMockdevIoctlClient* client);
    void ReapUrb(UMockdevIoctlClient* client);

    UMockdevTestbed* m_testbed = nullptr;
    UMockdevIoctlBase* m_handler = nullptr;
    PrinterFunction* m_function = nullptr;

    mutable std::mutex m_mutex;
    bool m_usblpBound = false;
    UMockdevIoctlClient* m_claimedBy = nullptr;
    std::vector<std::string> m_events;
    struct Completed {
        UMockdevIoctlClient* client;
        UMockdevIoctlData* urb; // a reference of our own
    };
    std::vector<Completed> m_completed;
};

} // namespace machinetest
