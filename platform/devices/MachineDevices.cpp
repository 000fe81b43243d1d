/*
 * Backs device listing and opening with the machine's USB printers. PresentInterfaces and Open
 * each take a fresh printer listing and match printers by device path. Open claims the matched
 * printer's interface and wraps it in a UsbPrinterChannel. The channel turns WriteFile, ReadFile,
 * DeviceIoControl and CloseHandle into bulk and control transfers on that interface. Each failure
 * from the USB layer is renamed by AsCall to the Windows call the caller made, with the USB call
 * kept as context.
 */
#include "platform/devices/MachineDevices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/WaitLimit.h"
#include "platform/text/CaseFold.h"
#include "platform/usb/ClaimedInterface.h"
#include "platform/usb/UsbPrintWire.h"
#include "platform/usb/UsbPrinterNames.h"
#include "platform/usb/UsbPrinters.h"

namespace platform::devices {
namespace {

// The Windows call the caller made, failed the way libusb said.
SystemError AsCall(const SystemError& error, std::string_view call)
{
    // Code, name and description carry over unchanged; only the call is swapped, and the original
    // call becomes the context.
    return SystemError::Named(call, error.Code(), error.Name(), error.Description()).WithContext(error.Call());
}

// Owns the claimed interface until Close; after Close every call fails with EBADF.
class UsbPrinterChannel final : public DeviceChannel {
public:
    explicit UsbPrinterChannel(std::unique_ptr<usb::ClaimedInterface> interface) : m_interface(std::move(interface))
    {
    }

    SystemResult<DWORD> Write(std::span<const std::uint8_t> bytes) override
    {
        if (!m_interface)
            return SystemError("WriteFile", EBADF);
        // A write larger than kMaxTransfer sends only its first kMaxTransfer bytes, and the
        // returned count tells the caller how much went out.
        auto written = m_interface->BulkOut(bytes.first(std::min<std::size_t>(bytes.size(), kMaxTransfer)),
                                            CurrentWaitLimit());
        if (!written)
            return AsCall(written.Error(), "WriteFile");
        return static_cast<DWORD>(*written);
    }

    SystemResult<DWORD> Read(std::span<std::uint8_t> buffer) override
    {
        if (!m_interface)
            return SystemError("ReadFile", EBADF);
        // Reads wait usb::kBulkReadWait rather than the caller's wait limit. A timeout is reported
        // as a read of zero bytes; any other error is a ReadFile failure.
        auto read = m_interface->BulkIn(buffer.first(std::min<std::size_t>(buffer.size(), kMaxTransfer)),
                                        usb::kBulkReadWait);
        if (!read && read.Error().Code() == ETIMEDOUT)
            return DWORD{0};
        if (!read)
            return AsCall(read.Error(), "ReadFile");
        return static_cast<DWORD>(*read);
    }

    SystemResult<DWORD> IoControl(DWORD code, std::span<const std::uint8_t> input,
                                  std::span<std::uint8_t> output) override
    {
        if (!m_interface)
            return SystemError("DeviceIoControl", EBADF);
        switch (code) {
        case usb::kIoctlQueryDeviceId:
            return DeviceId(output);
        case usb::kIoctlVendorSetCommand: {
            // The first three input bytes are the request and the value, so shorter input is
            // refused; the whole input, header included, is sent as the data stage.
            if (input.size() < usb::kVendorSetHeaderBytes || input.size() > usb::kMaxControlData)
                return SystemError("DeviceIoControl", EINVAL);
            auto sent = m_interface->ControlOut(usb::kVendorOutRequestType, input[0], Value(input), Index(), input);
            if (!sent)
                return AsCall(sent.Error(), "DeviceIoControl");
            return DWORD{0};
        }
        case usb::kIoctlVendorGetCommand: {
            // The get takes exactly the three header bytes, and the reply is capped at
            // usb::kMaxControlData whatever the output size.
            if (input.size() != usb::kVendorGetInputBytes)
                return SystemError("DeviceIoControl", EINVAL);
            auto received = m_interface->ControlIn(usb::kVendorInRequestType, input[0], Value(input), Index(),
                                                   output.first(std::min(output.size(), usb::kMaxControlData)));
            if (!received)
                return AsCall(received.Error(), "DeviceIoControl");
            return static_cast<DWORD>(*received);
        }
        default:
            return SystemError("DeviceIoControl", ENOTTY);
        }
    }

    SystemResult<void> Close() override
    {
        if (!m_interface)
            return SystemError("CloseHandle", EBADF);
        auto closed = m_interface->Close();
        // The interface is dropped even when closing fails, so a second Close reports EBADF rather
        // than closing again.
        m_interface.reset();
        if (!closed)
            return AsCall(closed.Error(), "CloseHandle");
        return {};
    }

private:
    // One bulk transfer at a time; the callers write in pieces far smaller.
    static constexpr std::size_t kMaxTransfer = 1u << 20;

    static std::uint16_t Value(std::span<const std::uint8_t> input)
    {
        // Bytes 1 and 2 form wValue, high byte first: input {r, 0x12, 0x34} gives 0x1234.
        return static_cast<std::uint16_t>(input[1] << 8 | input[2]);
    }

    // Requests to the interface name it in wIndex.
    std::uint16_t Index() const { return m_interface->InterfaceNumber(); }

    SystemResult<DWORD> DeviceId(std::span<std::uint8_t> output)
    {
        // The reply needs room for the two length bytes ahead of the text, capped at the control
        // transfer limit.
        std::vector<std::uint8_t> reply(std::min(output.size() + usb::kDeviceIdLengthBytes, usb::kMaxControlData));
        // The class request names both the interface and the alternate setting in wIndex:
        // interface 1 with setting 0 gives 0x0100.
        const auto index = static_cast<std::uint16_t>(m_interface->InterfaceNumber() << 8 |
                                                      m_interface->AlternateSetting());
        auto received = m_interface->ControlIn(usb::kClassInRequestType, usb::kGetDeviceIdRequest, 0, index, reply);
        if (!received)
            return AsCall(received.Error(), "DeviceIoControl");
        if (*received < usb::kDeviceIdLengthBytes)
            return SystemError("DeviceIoControl", EPROTO).WithContext("device ID shorter than its length");
        // The length counts itself; a printer that claims less than it sent
        // is taken at its word, one that claims more gave what it had.
        const std::size_t declared = std::size_t{reply[0]} << 8 | reply[1];
        // Received 20 bytes with declared 16 gives total 16 and 14 text bytes. Declared 40 keeps
        // total at 20. Declared 0 or 1 is raised to the two length bytes, which leaves no text.
        std::size_t total = std::min(*received, std::max(declared, usb::kDeviceIdLengthBytes));
        // The text is cut to the output buffer, so the returned count never exceeds output.size().
        const std::size_t text = std::min(total - usb::kDeviceIdLengthBytes, output.size());
        std::memcpy(output.data(), reply.data() + usb::kDeviceIdLengthBytes, text);
        return static_cast<DWORD>(text);
    }

    std::unique_ptr<usb::ClaimedInterface> m_interface;
};

} // namespace

std::vector<std::wstring> MachineDevices::PresentInterfaces(const Guid& interfaceClass)
{
    std::vector<std::wstring> paths;
    // Only the USB printing class has present interfaces; any other class lists nothing, as does a
    // class string that fails to parse.
    auto usbPrint = UuidFromString(std::wstring(usb::kUsbPrintInterfaceClass));
    if (!usbPrint || !(*usbPrint == interfaceClass))
        return paths;
    auto printers = usb::ListUsbPrinters();
    // A failed listing is reported as no printers rather than as an error.
    if (!printers)
        return paths;
    for (const usb::UsbPrinter& printer : *printers)
        paths.push_back(usb::DevicePath(printer));
    return paths;
}

SystemResult<std::unique_ptr<DeviceChannel>> MachineDevices::Open(std::wstring_view path, DWORD, DWORD)
{
    // The printers are listed again at each open, so the path is matched against the bus as it is
    // now, ignoring case.
    auto printers = usb::ListUsbPrinters();
    if (!printers)
        return AsCall(printers.Error(), "CreateFile");
    for (const usb::UsbPrinter& printer : *printers) {
        if (!EqualIgnoringCase(usb::DevicePath(printer), path))
            continue;
        auto claimed = usb::ClaimedInterface::Open(printer.busNumber, printer.deviceAddress, printer.interfaceNumber,
                                                   printer.alternateSetting);
        if (!claimed)
            return AsCall(claimed.Error(), "CreateFile");
        return std::unique_ptr<DeviceChannel>(std::make_unique<UsbPrinterChannel>(std::move(*claimed)));
    }
    // No listed printer has this path.
    return SystemError("CreateFile", ENOENT);
}

} // namespace platform::devices
