/*
 * Turns the USB printers udev reports into registry operations: for each printer, an interface key
 * under DeviceClasses, a USB enumeration key and a USBPRINT key, each value a REG_SZ preceded by a
 * CreateKey of its key. UsbPrintPort picks the port the USBPRINT instance names, preferring a
 * queue port that carries the printer's serial.
 */
#include "platform/machine/UsbPrinterKeys.h"

#include <cstdio>
#include <cwctype>
#include <string_view>

#include "platform/text/AsciiCase.h"
#include "platform/text/Unicode.h"
#include "platform/usb/UsbPrintWire.h"
#include "platform/usb/UsbPrinterNames.h"

namespace platform::machine {
namespace {

constexpr std::wstring_view kControlSet = L"SYSTEM\\CurrentControlSet";

// Splits each part at backslashes and drops empty names, so Path({L"A\\B", L"C"}) gives A, B, C,
// and a leading, trailing or doubled backslash adds nothing.
std::vector<std::wstring> Path(std::initializer_list<std::wstring_view> parts)
{
    std::vector<std::wstring> names;
    for (std::wstring_view part : parts) {
        std::size_t start = 0;
        while (start <= part.size()) {
            const std::size_t end = part.find(L'\\', start);
            const std::wstring_view name = part.substr(start, end == std::wstring_view::npos ? end : end - start);
            if (!name.empty())
                names.emplace_back(name);
            if (end == std::wstring_view::npos)
                break;
            start = end + 1;
        }
    }
    return names;
}

class KeyWriter {
public:
    explicit KeyWriter(RegFileContents& contents) : m_contents(contents) {}

    void String(const std::vector<std::wstring>& key, std::wstring_view name, std::wstring_view text)
    {
        RegOperation operation;
        operation.kind = RegOperation::Kind::SetValue;
        operation.key.root = RegRoot::LocalMachine;
        operation.key.names = key;
        operation.valueName = name;
        operation.value.type = REG_SZ;
        operation.value.data = WideToUtf16Le(text);
        operation.value.data.append(2, '\0');
        // Each value is preceded by a CreateKey of its key, so the key exists when the value is
        // set; a key with several values is thus created several times.
        RegOperation create = operation;
        create.kind = RegOperation::Kind::CreateKey;
        m_contents.operations.push_back(std::move(create));
        m_contents.operations.push_back(std::move(operation));
    }

private:
    RegFileContents& m_contents;
};

// The value of `name` in a URI's query ("usb://A/B?serial=X&interface=0").
std::wstring_view QueryParameter(std::wstring_view uri, std::wstring_view name)
{
    const std::size_t query = uri.find(L'?');
    if (query == std::wstring_view::npos)
        return {};
    std::wstring_view rest = uri.substr(query + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find(L'&');
        const std::wstring_view item = rest.substr(0, end);
        // The name must be followed by '=', so asking for "serial" skips "serialno=1"; a missing
        // query or parameter gives an empty view.
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == L'=')
            return item.substr(name.size() + 1);
        if (end == std::wstring_view::npos)
            break;
        rest = rest.substr(end + 1);
    }
    return {};
}

std::wstring WithoutBlanks(std::wstring text)
{
    // Drops every wide whitespace character, e.g. "Ab Cd 5" becomes "AbCd5".
    std::erase_if(text, [](wchar_t c) { return std::iswspace(static_cast<std::wint_t>(c)); });
    return text;
}

} // namespace

std::wstring UsbPrintPort(const usb::UsbPrinter& printer, std::size_t index, std::span<const std::wstring> spoolerPorts)
{
    // A printer with no serial never matches a queue, since an empty serial would equal the empty
    // result for any usb: port that has no serial= parameter.
    if (!printer.serial.empty()) {
        const std::wstring serial = Utf8ToWide(printer.serial);
        for (const std::wstring& port : spoolerPorts) {
            if (StartsWithIgnoringAsciiCase(port, L"usb:") &&
                QueryParameter(port, L"serial") == serial)
                return port;
        }
    }
    wchar_t text[16];
    // Numbers from one with three digits: the printer at index 0 gets USB001, index 11 gets
    // USB012.
    std::swprintf(text, std::size(text), L"USB%03zu", index + 1);
    return text;
}

RegFileContents UsbPrinterKeys(std::span<const usb::UsbPrinter> printers, std::span<const std::wstring> spoolerPorts)
{
    RegFileContents contents;
    KeyWriter keys(contents);
    const std::wstring classInBraces = L"{" + std::wstring(usb::kUsbPrintInterfaceClass) + L"}";
    for (std::size_t i = 0; i < printers.size(); ++i) {
        const usb::UsbPrinter& printer = printers[i];
        const std::wstring device = usb::DeviceKeyName(printer);
        const std::wstring instance = usb::InstanceName(printer);
        const std::wstring path = usb::DevicePath(printer);
        const std::wstring prefix = usb::ParentIdPrefix(printer);
        // A key name cannot hold a backslash: "\\?\" becomes "##?#".
        const std::wstring interfaceKey = L"##?#" + path.substr(4);

        // The interface key sits under the class's braced GUID, and its "#" subkey holds
        // SymbolicLink, the device path itself.
        const auto interface = Path({kControlSet, L"Control\\DeviceClasses", classInBraces, interfaceKey});
        keys.String(interface, L"DeviceInstance", usb::InstanceId(printer));
        auto link = interface;
        link.push_back(L"#");
        keys.String(link, L"SymbolicLink", path);

        const auto usbKey = Path({kControlSet, L"Enum\\USB", device, instance});
        keys.String(usbKey, L"ParentIdPrefix", prefix);
        auto parameters = usbKey;
        parameters.push_back(L"Device Parameters");
        keys.String(parameters, L"SymbolicName", L"\\??\\" + path.substr(4));

        const std::wstring description = usb::Description(printer);
        // The printing driver names its device key after the printer's
        // identity and the instance after the parent and the port.
        const std::wstring printDevice = WithoutBlanks(description).empty() ? device : WithoutBlanks(description);
        // The instance is the parent id prefix, an ampersand and the port, e.g. prefix P at index
        // 0 with no matching queue gives P&USB001.
        keys.String(Path({kControlSet, L"Enum\\USBPRINT", printDevice,
                          prefix + L"&" + UsbPrintPort(printer, i, spoolerPorts)}),
                    L"DeviceDesc", description);
    }
    return contents;
}

} // namespace platform::machine
