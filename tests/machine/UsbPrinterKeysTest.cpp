// The names the real machine's view gives a USB printer, and the port its
// USBPRINT key names: what the registry walks match on.

#include <gtest/gtest.h>

#include "platform/machine/UsbPrinterKeys.h"
#include "platform/usb/UsbPrinterNames.h"

namespace {

using platform::usb::UsbPrinter;

// Vendor 0x1D6F, product 0x0A02 and sysName "3-1.4" are fixed, so rows differ only in serial,
// manufacturer and product; every "PORT_3-1.4" expected below comes from that sysName.
UsbPrinter Printer(std::string serial, std::string manufacturer = "Corvex", std::string product = "KX-70")
{
    UsbPrinter printer;
    printer.vendorId = 0x1D6F;
    printer.productId = 0x0A02;
    printer.serial = std::move(serial);
    printer.manufacturer = std::move(manufacturer);
    printer.product = std::move(product);
    printer.sysName = "3-1.4";
    return printer;
}

TEST(UsbPrinterNames, SerialIsTheInstanceWhenWindowsWouldTakeItElseThePortPath)
{
    struct Row {
        const char* serial;
        const wchar_t* instance;
    };
    // A serial stays the instance only when it is plain ASCII with no blank, '#', ',' or '{';
    // otherwise the instance is "PORT_" plus the port path, e.g. "KX 70" gives "PORT_3-1.4".
    const Row rows[] = {
        {"KX70S0001", L"KX70S0001"},
        {"", L"PORT_3-1.4"},           // no serial
        {"KX 70", L"PORT_3-1.4"},      // a blank
        {"A#B", L"PORT_3-1.4"},        // would split the device path
        {"A,B", L"PORT_3-1.4"},        // Windows refuses a comma
        {"S{1}", L"PORT_3-1.4"},       // would be taken for the class
        {"\xc3\xa9t\xc3\xa9", L"PORT_3-1.4"}, // not ASCII
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.serial);
        const UsbPrinter printer = Printer(row.serial);
        EXPECT_EQ(platform::usb::InstanceName(printer), row.instance);
        // The device path is built from the instance: for serial "KX70S0001" it is
        // \\?\USB#VID_1D6F&PID_0A02#KX70S0001# followed by the braced GUID.
        EXPECT_EQ(platform::usb::DevicePath(printer), L"\\\\?\\USB#VID_1D6F&PID_0A02#" + std::wstring(row.instance) +
                                                          L"#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    }
    // Printers differing only in serial must get different parent id prefixes.
    EXPECT_NE(platform::usb::ParentIdPrefix(Printer("A")), platform::usb::ParentIdPrefix(Printer("B")));
}

TEST(UsbPrinterNames, DescriptionJoinsManufacturerAndProductOnce)
{
    EXPECT_EQ(platform::usb::Description(Printer("S")), L"Corvex KX-70");
    // When the product already starts with the manufacturer, the manufacturer is not written
    // twice; with an empty manufacturer the product stands alone.
    EXPECT_EQ(platform::usb::Description(Printer("S", "Corvex", "Corvex KX-70")), L"Corvex KX-70");
    EXPECT_EQ(platform::usb::Description(Printer("S", "", "KX-70")), L"KX-70");
}

TEST(UsbPrintPort, TheQueuePrintingToTheSerialGivesThePortElseWindowsNumbering)
{
    const std::vector<std::wstring> ports = {L"socket://127.0.0.1:9100", L"usb://Corvex/KX-70?serial=OTHER",
                                             L"USB://Corvex/KX-70?interface=0&serial=KX70S0001"};
    // The scheme is matched in any case and other query parameters are ignored; only the serial
    // has to match.
    EXPECT_EQ(platform::machine::UsbPrintPort(Printer("KX70S0001"), 0, ports), ports[2]);
    // With no matching queue the name comes from the index plus one, in three digits: index 1
    // gives "USB002", index 0 gives "USB001". An empty serial never matches.
    EXPECT_EQ(platform::machine::UsbPrintPort(Printer("KX70S"), 1, ports), L"USB002") << "a prefix is no match";
    EXPECT_EQ(platform::machine::UsbPrintPort(Printer(""), 0, ports), L"USB001");
}

} // namespace
