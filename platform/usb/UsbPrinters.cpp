/*
 * Lists the USB printers present by asking libudev for every device in the usb subsystem whose
 * DEVTYPE is usb_interface. FromInterface turns each printer-class interface into a UsbPrinter,
 * reading the interface's own sysfs attributes and those of its parent USB device; Number parses
 * those attributes. Only the first interface seen per device is kept. UdevPtr holds the context,
 * the enumeration and each listed interface, while each parent device is only borrowed from its
 * interface.
 */
#include "platform/usb/UsbPrinters.h"

#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/usb/UsbPrintWire.h"

namespace platform::usb {
namespace {

// Each overload releases its reference with the matching libudev unref, so one deleter type serves
// every UdevPtr.
struct UdevDeleter {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// A missing attribute becomes empty text: Number rejects it, and the string fields simply stay
// empty.
std::string Attribute(udev_device* device, const char* name)
{
    const char* value = udev_device_get_sysattr_value(device, name);
    return value ? std::string(value) : std::string();
}

// sysfs writes the numbers in hexadecimal (idVendor, bInterfaceClass) or
// decimal (busnum, devnum), without a prefix.
std::optional<unsigned> Number(const std::string& text, int base)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value, base);
    // Empty or non-numeric text fails here, but trailing characters after the digits are ignored:
    // "12x" in base 10 gives 12.
    if (error != std::errc() || last == text.data())
        return std::nullopt;
    return value;
}

// A printer-class interface and the USB device it belongs to; nothing when
// udev's view of either is incomplete (a device going away while listed).
std::optional<UsbPrinter> FromInterface(udev_device* interface)
{
    const auto interfaceClass = Number(Attribute(interface, "bInterfaceClass"), 16);
    // An empty optional compares unequal to 0x07, so an unreadable class also rejects the
    // interface.
    if (interfaceClass != kPrinterInterfaceClass)
        return std::nullopt;
    // The parent is owned by the child: no reference of our own.
    udev_device* device = udev_device_get_parent_with_subsystem_devtype(interface, "usb", "usb_device");
    if (device == nullptr)
        return std::nullopt;
    const auto vendor = Number(Attribute(device, "idVendor"), 16);
    const auto product = Number(Attribute(device, "idProduct"), 16);
    const auto bus = Number(Attribute(device, "busnum"), 10);
    const auto address = Number(Attribute(device, "devnum"), 10);
    const auto number = Number(Attribute(interface, "bInterfaceNumber"), 16);
    const auto alternate = Number(Attribute(interface, "bAlternateSetting"), 16);
    const char* sysName = udev_device_get_sysname(device);
    if (!vendor || !product || !bus || !address || !number || sysName == nullptr)
        return std::nullopt;
    UsbPrinter printer;
    // The casts keep only the low bits, so a parsed 0x1FFFF would become 0xFFFF.
    printer.vendorId = static_cast<std::uint16_t>(*vendor);
    printer.productId = static_cast<std::uint16_t>(*product);
    printer.serial = Attribute(device, "serial");
    printer.manufacturer = Attribute(device, "manufacturer");
    printer.product = Attribute(device, "product");
    printer.sysName = sysName;
    printer.busNumber = *bus;
    printer.deviceAddress = *address;
    printer.interfaceNumber = static_cast<std::uint8_t>(*number);
    // bAlternateSetting alone is optional: when it is absent or unreadable it becomes 0, while any
    // other missing number drops the interface.
    printer.alternateSetting = static_cast<std::uint8_t>(alternate.value_or(0));
    return printer;
}

} // namespace

SystemResult<std::vector<UsbPrinter>> ListUsbPrinters()
{
    UdevPtr<udev> context(udev_new());
    if (!context)
        return SystemError::FromErrno("udev_new");
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate)
        return SystemError::FromErrno("udev_enumerate_new");
    // These libudev calls report failure as a negative errno, which is negated into SystemError's
    // code.
    if (int rc = udev_enumerate_add_match_subsystem(enumerate.get(), "usb"); rc < 0)
        return SystemError("udev_enumerate_add_match_subsystem", -rc);
    if (int rc = udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_interface"); rc < 0)
        return SystemError("udev_enumerate_add_match_property", -rc);
    if (int rc = udev_enumerate_scan_devices(enumerate.get()); rc < 0)
        return SystemError("udev_enumerate_scan_devices", -rc);

    std::vector<UsbPrinter> printers;
    udev_list_entry* entry = nullptr;
    // udev_list_entry_foreach is a macro that walks the list, assigning `entry` to each node in
    // turn.
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        // Each interface's reference is dropped at the end of its iteration, together with the
        // borrowed parent that FromInterface read from it.
        UdevPtr<udev_device> interface(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!interface)
            continue; // gone since the scan
        std::optional<UsbPrinter> printer = FromInterface(interface.get());
        if (!printer)
            continue;
        // A device with several printer interfaces (or settings) is one
        // printer: the first interface listed speaks for it.
        const bool known = std::any_of(printers.begin(), printers.end(),
                                       [&](const UsbPrinter& seen) { return seen.sysName == printer->sysName; });
        if (!known)
            printers.push_back(std::move(*printer));
    }
    // Finding no printer is a success with an empty vector; only a failing libudev call is an
    // error.
    return printers;
}

} // namespace platform::usb
