#pragma once
// USB printers as the controller library's channel sees them, played
// in-process behind the device layer: each answers the driver's vendor
// I/O-control requests (status block, handshake, replies, commands), the
// device-ID request and bulk transfers from a script, in its own byte
// order, and records every request. A machine puts them together with the
// spooler's queues and the registry keys that lead from a queue's port to
// the device path, the way the USB printing driver leaves them.
//
//   ctltest::Machine machine;
//   auto& printer = machine.Add(L"KX", L"Corvex KX-70", L"USB001", L"SN1");
//   machine.Install();                 // the registry in force from here on
//   CControllerDevice device(L"Corvex KX-70", machine.printers, machine.locks);

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "controller/CrossProcessLock.h"
#include "controller/PrinterListSource.h"
#include "platform/core/WinTypes.h"
#include "platform/devices/DeviceBackend.h"
#include "platform/machine/Current.h"
#include "platform/registry/HostRegistry.h"
#include "platform/text/Unicode.h"
#include "tests/controller/InProcessSeams.h"
#include "tests/registry/RegTestSupport.h"

namespace ctltest {

using Bytes = std::vector<std::uint8_t>;

// The printer's side of the driver's requests, typed from the description
// and not taken from the library's declarations, so that a slip there
// shows against this printer instead of being agreed on.
namespace printerwire {
inline constexpr DWORD kIoctlVendorSetCommand = 0x00220038; // request, value high, value low, 0, data
inline constexpr DWORD kIoctlVendorGetCommand = 0x0022003C; // request, value high, value low
inline constexpr DWORD kIoctlQueryDeviceId = 0x0016000C;
inline constexpr std::uint8_t kVendorRequest = 1;
// Control-in values.
inline constexpr std::uint16_t kStatusBlock = 1;
inline constexpr std::uint16_t kHandshake = 2;
inline constexpr std::uint16_t kReply = 3;
// The handshake's marker, sent in the printer's order.
inline constexpr std::uint16_t kByteOrderMarker = 0x1234;
} // namespace printerwire

inline constexpr const char* kPrinterClass = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct IoRequest {
    DWORD code = 0;
    Bytes input;
    std::size_t capacity = 0;
};

struct Command {
    std::uint16_t code = 0;
    Bytes data;
    bool operator==(const Command&) const = default;
};

// As a failed expectation shows it: "0x6188 [01 02]".
inline void PrintTo(const Command& command, std::ostream* out)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", command.code);
    *out << text << " [";
    for (std::size_t i = 0; i < command.data.size(); ++i) {
        std::snprintf(text, sizeof text, i == 0 ? "%02X" : " %02X", command.data[i]);
        *out << text;
    }
    *out << ']';
}

class ScriptedUsbPrinter {
public:
    // ---- Script ----
    bool bigEndian = false;
    // The reply to the handshake request; nothing: result 0 and the marker
    // in the printer's order.
    std::optional<Bytes> handshake;
    // The status words; nothing: `word0`, and `word1` with the count of
    // `reply` in bits 24-31.
    std::function<std::pair<std::uint32_t, std::uint32_t>()> status;
    std::uint32_t word0 = 0;
    std::uint32_t word1 = 0;
    // Vendor-in requests fail (the device went away).
    bool vendorInFails = false;
    // The reply bytes waiting for ControlIn value 3.
    Bytes reply;
    // What other control-in values answer (the information block, 0x100);
    // a value not here fails the request.
    std::map<std::uint16_t, Bytes> controlIn;
    // Called for every command, after it is recorded.
    std::function<void(const Command&)> onCommand;
    // The device ID (nothing fails the request), and bytes the driver leaves
    // in the caller's buffer after those it says it returned.
    std::optional<std::string> deviceId = std::string("MFG:Corvex;MDL:KX-70;");
    Bytes deviceIdLeftover;
    // Bulk-in: each read takes from the front piece; an empty piece is one
    // read that brings nothing; nothing in a piece fails the read. With no
    // pieces left a read brings nothing.
    std::deque<std::optional<Bytes>> bulkIn;
    // Each bulk-out write takes at most this many bytes.
    std::size_t maxPerWrite = SIZE_MAX;

    // ---- Journal ----
    std::vector<IoRequest> ioctls;
    std::vector<Command> commands;
    Bytes bulkOut;
    std::vector<std::size_t> reads; // the capacity of every bulk-in read
    std::vector<std::pair<DWORD, DWORD>> opens; // access, share
    int closes = 0;
    int openNow = 0;
    DWORD openShare = 0;

    // Numbers in the printer's order.
    Bytes Number16(std::uint16_t value) const
    {
        Bytes bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        if (bigEndian)
            std::reverse(bytes.begin(), bytes.end());
        return bytes;
    }
    Bytes Number32(std::uint32_t value) const
    {
        Bytes bytes;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        if (bigEndian)
            std::reverse(bytes.begin(), bytes.end());
        return bytes;
    }
    // A parameter frame: identifier, length, data.
    Bytes Frame(std::uint16_t id, const Bytes& data) const
    {
        Bytes bytes = Number16(id);
        const Bytes length = Number16(static_cast<std::uint16_t>(data.size()));
        bytes.insert(bytes.end(), length.begin(), length.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    }
    // The vendor-in requests (status reads, handshakes, replies) of one
    // value, named in whichever enumeration of the values the test speaks.
    template <typename Value>
    std::size_t VendorInCount(Value value) const
    {
        return static_cast<std::size_t>(std::count_if(ioctls.begin(), ioctls.end(), [&](const IoRequest& r) {
            return r.code == printerwire::kIoctlVendorGetCommand && r.input.size() == 3 &&
                   r.input[2] == static_cast<std::uint8_t>(value);
        }));
    }

    // ---- The device's side ----
    platform::SystemResult<DWORD> IoControl(DWORD code, std::span<const std::uint8_t> input,
                                            std::span<std::uint8_t> output)
    {
        ioctls.push_back({code, Bytes(input.begin(), input.end()), output.size()});
        switch (code) {
        case printerwire::kIoctlVendorSetCommand: {
            if (input.size() < 4 || input[0] != printerwire::kVendorRequest || input[3] != 0)
                return platform::SystemError("DeviceIoControl", EINVAL);
            Command command{static_cast<std::uint16_t>(input[1] << 8 | input[2]), Bytes(input.begin() + 4, input.end())};
            commands.push_back(command);
            if (onCommand)
                onCommand(command);
            return DWORD{0};
        }
        case printerwire::kIoctlVendorGetCommand: {
            if (input.size() != 3 || input[0] != printerwire::kVendorRequest)
                return platform::SystemError("DeviceIoControl", EINVAL);
            if (vendorInFails)
                return platform::SystemError("DeviceIoControl", EIO);
            return VendorIn(static_cast<std::uint16_t>(input[1] << 8 | input[2]), output);
        }
        case printerwire::kIoctlQueryDeviceId: {
            if (!deviceId)
                return platform::SystemError("DeviceIoControl", EIO);
            const std::size_t count = std::min(deviceId->size(), output.size());
            std::copy_n(deviceId->begin(), count, output.begin());
            const std::size_t leftover = std::min(deviceIdLeftover.size(), output.size() - count);
            std::copy_n(deviceIdLeftover.begin(), leftover, output.begin() + static_cast<std::ptrdiff_t>(count));
            return static_cast<DWORD>(count);
        }
        default:
            return platform::SystemError("DeviceIoControl", ENOTTY);
        }
    }

    platform::SystemResult<DWORD> Read(std::span<std::uint8_t> buffer)
    {
        reads.push_back(buffer.size());
        if (bulkIn.empty())
            return DWORD{0};
        if (!bulkIn.front()) {
            bulkIn.pop_front();
            return platform::SystemError("ReadFile", EIO);
        }
        Bytes& piece = *bulkIn.front();
        const std::size_t count = std::min(piece.size(), buffer.size());
        std::copy_n(piece.begin(), count, buffer.begin());
        piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
        if (piece.empty())
            bulkIn.pop_front();
        return static_cast<DWORD>(count);
    }

    platform::SystemResult<DWORD> Write(std::span<const std::uint8_t> bytes)
    {
        const std::size_t taken = std::min(bytes.size(), maxPerWrite);
        bulkOut.insert(bulkOut.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        return static_cast<DWORD>(taken);
    }

private:
    platform::SystemResult<DWORD> VendorIn(std::uint16_t value, std::span<std::uint8_t> output)
    {
        Bytes answer;
        switch (value) {
        case printerwire::kStatusBlock: {
            std::pair<std::uint32_t, std::uint32_t> words = status
                ? status()
                : std::pair{word0, word1 | (static_cast<std::uint32_t>(std::min<std::size_t>(reply.size(), 255)) << 24)};
            answer = Number32(words.first);
            const Bytes second = Number32(words.second);
            answer.insert(answer.end(), second.begin(), second.end());
            break;
        }
        case printerwire::kHandshake:
            if (handshake) {
                answer = *handshake;
            } else {
                answer = {0, 0};
                const Bytes marker = Number16(printerwire::kByteOrderMarker);
                answer.insert(answer.end(), marker.begin(), marker.end());
            }
            break;
        case printerwire::kReply: {
            const std::size_t count = std::min(reply.size(), output.size());
            answer.assign(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(count));
            reply.erase(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(count));
            break;
        }
        default: {
            const auto found = controlIn.find(value);
            if (found == controlIn.end())
                return platform::SystemError("DeviceIoControl", EIO);
            answer = found->second;
            break;
        }
        }
        const std::size_t count = std::min(answer.size(), output.size());
        std::copy_n(answer.begin(), count, output.begin());
        return static_cast<DWORD>(count);
    }
};

// The device layer's backing: device paths that lead to scripted printers.
// Sharing is enforced as the device side of the endpoint protocol does.
class ScriptedUsbBus final : public platform::devices::DeviceBackend {
public:
    void Attach(std::wstring path, ScriptedUsbPrinter& printer) { m_printers[std::move(path)] = &printer; }

    std::vector<std::wstring> PresentInterfaces(const platform::devices::Guid&) override { return {}; }

    platform::SystemResult<std::unique_ptr<platform::devices::DeviceChannel>> Open(std::wstring_view path,
                                                                                   DWORD access,
                                                                                   DWORD share) override
    {
        auto found = m_printers.find(std::wstring(path));
        if (found == m_printers.end())
            return platform::SystemError("CreateFile", ENOENT);
        ScriptedUsbPrinter& printer = *found->second;
        if (printer.openNow > 0 && (share == 0 || printer.openShare == 0))
            return platform::SystemError("CreateFile", EBUSY);
        printer.opens.emplace_back(access, share);
        ++printer.openNow;
        printer.openShare = share;
        return std::unique_ptr<platform::devices::DeviceChannel>(std::make_unique<Channel>(printer));
    }

private:
    class Channel final : public platform::devices::DeviceChannel {
    public:
        explicit Channel(ScriptedUsbPrinter& printer) : m_printer(printer) {}
        platform::SystemResult<DWORD> Write(std::span<const std::uint8_t> bytes) override
        {
            return m_printer.Write(bytes);
        }
        platform::SystemResult<DWORD> Read(std::span<std::uint8_t> buffer) override { return m_printer.Read(buffer); }
        platform::SystemResult<DWORD> IoControl(DWORD code, std::span<const std::uint8_t> input,
                                                std::span<std::uint8_t> output) override
        {
            return m_printer.IoControl(code, input, output);
        }
        platform::SystemResult<void> Close() override
        {
            ++m_printer.closes;
            --m_printer.openNow;
            return {};
        }

    private:
        ScriptedUsbPrinter& m_printer;
    };

    std::map<std::wstring, ScriptedUsbPrinter*> m_printers;
};

// .reg text for one printer: its USBPRINT instance (port `port`, described
// as `driver`), its USB device `VID_1D6F&PID_0A02\<serial>` with the parent
// prefix the instance carries, and the printer-class interface whose "#"
// subkey holds the device path.
inline std::string PrinterKeys(const std::string& driver, const std::string& port, const std::string& serial)
{
    const std::string hklm = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\";
    const std::string prefix = "7&1f" + serial + "&0";
    const std::string device = "USB#VID_1D6F&PID_0A02#" + serial + "#" + kPrinterClass;
    return hklm + "Enum\\USBPRINT\\CorvexKX-70\\" + prefix + "&" + port + "]\n" + "\"DeviceDesc\"=\"" + driver +
           "\"\n" + hklm + "Enum\\USB\\VID_1D6F&PID_0A02\\" + serial + "]\n" + "\"ParentIdPrefix\"=\"" + prefix +
           "\"\n" + hklm + "Enum\\USB\\VID_1D6F&PID_0A02\\" + serial + "\\Device Parameters]\n" +
           "\"SymbolicName\"=\"\\\\??\\\\" + device + "\"\n" + hklm + "Control\\DeviceClasses\\" + kPrinterClass +
           "\\##?#" + device + "\\#]\n" + "\"SymbolicLink\"=\"\\\\\\\\?\\\\" + device + "\"\n";
}

// The device path PrinterKeys leads to.
inline std::wstring PrinterPath(const std::string& serial)
{
    return platform::Utf8ToWide("\\\\?\\USB#VID_1D6F&PID_0A02#" + serial + "#" + kPrinterClass);
}

// The spooler's queues, the registry and the printers of one machine.
class Machine {
public:
    ScriptedUsbPrinter& Add(const std::wstring& queue, const std::wstring& driver, const std::wstring& port,
                            const std::string& serial)
    {
        printers.Printers().push_back({queue, driver, port});
        m_reg += PrinterKeys(platform::WideToUtf8(driver), platform::WideToUtf8(port), serial);
        m_devices.push_back(std::make_unique<ScriptedUsbPrinter>());
        bus.Attach(PrinterPath(serial), *m_devices.back());
        return *m_devices.back();
    }

    // The registry of the printers added so far, in force until the machine ends.
    void Install()
    {
        m_scoped.reset();
        m_registry = regtest::FromReg(m_reg);
        m_scoped.emplace(m_registry);
    }

    controller::FixedPrinterList printers;
    controller::InProcessLocks locks;
    ScriptedUsbBus bus;

private:
    std::string m_reg;
    std::vector<std::unique_ptr<ScriptedUsbPrinter>> m_devices;
    platform::Registry m_registry;
    std::optional<platform::machine::ScopedRegistry> m_scoped;
    platform::machine::ScopedDeviceBackend m_backend{bus};
};

} // namespace ctltest
