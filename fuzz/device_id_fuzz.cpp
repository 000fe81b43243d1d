// The IEEE 1284 device ID is the printer's status on both USB port types:
// whatever bytes the device returns become the text the update driver
// reads the model, version, mode and status code from.
//
// Input: byte 0 chooses the path: even, the direct USB port asks a device
// that answers the device-ID request with the rest of the input (cut to the
// port's buffer, as the driver does); odd, the controller library's reading
// of the same bytes (text up to the first zero byte). Either way the text
// then goes through the driver's parse and readiness rule for that port
// type's status format.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "controller/Replies.h"
#include "platform/devices/DeviceBackend.h"
#include "platform/machine/Current.h"
#include "platform/registry/HostRegistry.h"
#include "platform/registry/RegFile.h"
#include "platform/text/Text.h"
#include "ports/PortType.h"
#include "ports/QR500UsbPort.h"
#include "tests/support/ScriptedDevice.h"
#include "ports/StatusFormat.h"
#include "update/StatusReply.h"
#include "update/Updater.h"

namespace {

constexpr const wchar_t* kPrinterClass = L"28d78fad-5a12-11d1-ae5b-0000f803a8c2";
constexpr const wchar_t* kPrinterPath =
    L"\\\\?\\USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// The printer's interface key, so the port's walk finds the device.
const platform::Registry& PrinterRegistry()
{
    static const platform::Registry registry = [] {
        platform::Registry built;
        built.Apply(platform::ParseRegFile(
            "Windows Registry Editor Version 5.00\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
            "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\"
            "##?#USB#VID_1D6F&PID_0A02#SIM0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}]\n"
            "\"DeviceInstance\"=\"USB\\\\VID_1D6F&PID_0A02\\\\SIM0001\"\n",
            "fuzz.reg"));
        return built;
    }();
    return registry;
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// What the driver does with a status text: every item it looks up, and the
// readiness rule, which must agree with the code it found.
void Judge(const std::wstring& text, int portType)
{
    CStatusReply reply;
    if (!reply.Parse(text))
        return;
    (void)reply.Lookup(L"MDL");
    (void)reply.Lookup(L"VER");
    (void)reply.Lookup(L"MODE");
    const int format = PortTypeOf(portType).statusFormat;
    const CHECK_RESULT readiness = JudgeReadiness(reply, format);
    // Ready means a status code was read, outside IPL mode.
    if (readiness == CHECK_OK)
        Check(!reply.IsIplMode() && !reply.GetStatusCodeText().empty());
}

void ThroughUsbPort(std::span<const std::uint8_t> bytes)
{
    platform::machine::ScopedRegistry registryScope(PrinterRegistry());
    testsupport::DeviceScript script;
    script.interfaces[kPrinterClass] = {kPrinterPath};
    script.deviceId = std::string(bytes.begin(), bytes.end());
    testsupport::ScriptedDevice device(std::move(script));
    platform::machine::ScopedDeviceBackend deviceScope(device);

    CQR500USBPort port;
    std::wstring text = L"kept";
    const BOOL answered = port.QueryStatus(text);
    // Never more characters than the bytes the buffer held, and an answer
    // exactly when there is text.
    Check(text.size() <= std::min(bytes.size(), CUSBPort::kDeviceIdBufferBytes));
    Check((answered != 0) == !text.empty());
    Check(device.Journal().opens.size() == device.Journal().closes);
    Judge(text, PORT_TYPE_USB);
}

void ThroughControllerLibrary(std::span<const std::uint8_t> bytes)
{
    const std::string text = controller::DeviceIdText(bytes);
    Check(text.size() <= bytes.size());
    Check(text.find('\0') == std::string::npos);
    Judge(platform::AnsiToWide(text), PORT_TYPE_DLL_USB);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if ((data[0] & 1) == 0)
        ThroughUsbPort(bytes);
    else
        ThroughControllerLibrary(bytes);
    return 0;
}
