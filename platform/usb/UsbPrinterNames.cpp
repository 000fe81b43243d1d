#include "platform/usb/UsbPrinterNames.h"

#include <cstdio>

#include "platform/text/Unicode.h"
#include "platform/usb/UsbPrintWire.h"

namespace platform::usb {
namespace {

// Windows takes a serial as the instance only when it is plain printable
// ASCII without a comma; '#' and '\' would also break the key and path
// shapes, and braces the class lookup that reads from the last '{'.
bool UsableSerial(const std::string& serial)
{
    if (serial.empty() || serial.size() > 126)
        return false;
    for (unsigned char c : serial) {
        if (c <= 0x20 || c >= 0x7F || c == ',' || c == '#' || c == '\\' || c == '{' || c == '}')
            return false;
    }
    return true;
}

} // namespace

std::wstring DeviceKeyName(const UsbPrinter& printer)
{
    wchar_t text[32];
    std::swprintf(text, std::size(text), L"VID_%04X&PID_%04X", unsigned{printer.vendorId},
                  unsigned{printer.productId});
    return text;
}

std::wstring InstanceName(const UsbPrinter& printer)
{
    if (UsableSerial(printer.serial))
        return Utf8ToWide(printer.serial);
    return L"PORT_" + Utf8ToWide(printer.sysName);
}

std::wstring InstanceId(const UsbPrinter& printer)
{
    return L"USB\\" + DeviceKeyName(printer) + L"\\" + InstanceName(printer);
}

std::wstring DevicePath(const UsbPrinter& printer)
{
    return L"\\\\?\\USB#" + DeviceKeyName(printer) + L"#" + InstanceName(printer) + L"#{" +
           std::wstring(kUsbPrintInterfaceClass) + L"}";
}

std::wstring ParentIdPrefix(const UsbPrinter& printer)
{
    std::uint32_t hash = 2166136261u;
    for (wchar_t c : InstanceId(printer)) {
        hash ^= static_cast<std::uint32_t>(c);
        hash *= 16777619u;
    }
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"7&%08x&0", hash);
    return text;
}

std::wstring Description(const UsbPrinter& printer)
{
    const std::wstring manufacturer = Utf8ToWide(printer.manufacturer);
    const std::wstring product = Utf8ToWide(printer.product);
    if (manufacturer.empty() || product.starts_with(manufacturer))
        return product;
    if (product.empty())
        return manufacturer;
    return manufacturer + L" " + product;
}

} // namespace platform::usb
