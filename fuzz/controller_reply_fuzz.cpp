// What a printer sends the controller library is hostile input: the
// handshake, status blocks, replies, the device ID and the parameter frames
// of the bulk-in side.
//
// Two halves. The parsers take the input as it stands, and the frame reader
// takes it in pieces of every size, which must give the frames that one
// piece gives. Then a printer made of the input answers a connected
// device's exchanges: every I/O-control request and bulk read takes its
// reply from the input (a length byte, then up to that many bytes, never
// more than the request's buffer holds, as the device layer guarantees),
// and the exchanges must end, on the manual clock, without reading or
// writing past a buffer.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "controller/ControllerDevice.h"
#include "controller/Replies.h"
#include "platform/devices/DeviceBackend.h"
#include "platform/machine/Current.h"
#include "platform/registry/HostRegistry.h"
#include "platform/registry/RegFile.h"
#include "platform/time/Clock.h"
#include "tests/controller/InProcessSeams.h"

namespace {

namespace wire = controller::wire;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Parsers(std::span<const std::uint8_t> bytes, std::uint64_t seed)
{
    const std::string text = controller::DeviceIdText(bytes);
    Check(text.size() <= bytes.size());
    Check(std::equal(text.begin(), text.end(), bytes.begin(),
                     [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }));
    Check(text.find('\0') == std::string::npos);

    for (bool swap : {false, true}) {
        const controller::StatusBlock block = controller::ParseStatusBlock(bytes, swap);
        if (bytes.size() != 8)
            Check(block.word0 == wire::kUnreadable && block.word1 == wire::kUnreadable);
        Check(block.ReplyCount() <= 255);
    }
    if (auto handshake = controller::ParseHandshake(bytes))
        Check(bytes.size() == 4);

    controller::ParameterFrameReader whole(seed & 1);
    whole.Feed(bytes);
    controller::ParameterFrameReader pieces(seed & 1);
    for (std::size_t at = 0; at < bytes.size();) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const std::size_t piece = std::min<std::size_t>({1 + (seed >> 33) % 9, pieces.Need(), bytes.size() - at});
        Check(piece > 0);
        pieces.Feed(bytes.subspan(at, piece));
        at += piece;
    }
    Check(whole.Frames() == pieces.Frames());
    std::size_t used = 0;
    for (const controller::Parameter& frame : whole.Frames())
        used += 4 + frame.data.size();
    Check(used <= bytes.size());
}

// The printer: replies cut from the input, in order, until it runs out;
// then every request fails, as a device that went away does.
class InputPrinter final : public platform::devices::DeviceBackend {
public:
    explicit InputPrinter(std::span<const std::uint8_t> input) : m_input(input) {}

    std::vector<std::wstring> PresentInterfaces(const platform::devices::Guid&) override { return {}; }

    platform::SystemResult<std::unique_ptr<platform::devices::DeviceChannel>> Open(std::wstring_view, DWORD,
                                                                                   DWORD) override
    {
        return std::unique_ptr<platform::devices::DeviceChannel>(std::make_unique<Channel>(*this));
    }

private:
    std::optional<DWORD> Next(std::span<std::uint8_t> output)
    {
        if (m_input.empty())
            return std::nullopt;
        const std::size_t wanted = std::min<std::size_t>(m_input[0], m_input.size() - 1);
        const std::size_t count = std::min(wanted, output.size());
        std::copy_n(m_input.begin() + 1, count, output.begin());
        m_input = m_input.subspan(1 + wanted);
        return static_cast<DWORD>(count);
    }

    class Channel final : public platform::devices::DeviceChannel {
    public:
        explicit Channel(InputPrinter& printer) : m_printer(printer) {}
        platform::SystemResult<DWORD> Write(std::span<const std::uint8_t> bytes) override
        {
            return static_cast<DWORD>(bytes.size());
        }
        platform::SystemResult<DWORD> Read(std::span<std::uint8_t> buffer) override
        {
            if (auto count = m_printer.Next(buffer))
                return *count;
            return platform::SystemError("ReadFile", EIO);
        }
        platform::SystemResult<DWORD> IoControl(DWORD code, std::span<const std::uint8_t>,
                                                std::span<std::uint8_t> output) override
        {
            if (code == wire::kIoctlVendorSetCommand)
                return DWORD{0};
            if (auto count = m_printer.Next(output))
                return *count;
            return platform::SystemError("DeviceIoControl", EIO);
        }
        platform::SystemResult<void> Close() override { return {}; }

    private:
        InputPrinter& m_printer;
    };

    std::span<const std::uint8_t> m_input;
};

const platform::Registry& PrinterRegistry()
{
    static const platform::Registry registry = [] {
        platform::Registry built;
        built.Apply(platform::ParseRegFile(
            "Windows Registry Editor Version 5.00\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\KX\\7&1&0&USB001]\n"
            "\"DeviceDesc\"=\"Corvex KX-70\"\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1D6F&PID_0A02\\SN1]\n"
            "\"ParentIdPrefix\"=\"7&1&0\"\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1D6F&PID_0A02\\SN1\\Device Parameters]\n"
            "\"SymbolicName\"=\"\\\\??\\\\USB#VID_1D6F&PID_0A02#SN1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\"\n"
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
            "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\##?#USB#VID_1D6F&PID_0A02#SN1#"
            "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\#]\n"
            "\"SymbolicLink\"=\"\\\\\\\\?\\\\USB#VID_1D6F&PID_0A02#SN1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\"\n",
            "fuzz.reg"));
        return built;
    }();
    return registry;
}

void Exchanges(std::span<const std::uint8_t> input, std::uint8_t maximum)
{
    platform::ManualClock clock;
    platform::ScopedClock scopedClock(clock);
    platform::machine::ScopedRegistry scopedRegistry(PrinterRegistry());
    InputPrinter printer(input);
    platform::machine::ScopedDeviceBackend scopedBackend(printer);
    controller::FixedPrinterList printers({{L"KX", L"Corvex KX-70", L"USB001"}});
    controller::InProcessLocks locks;
    CControllerDevice device(L"Corvex KX-70", printers, locks);

    if (!device.Open())
        return;
    (void)device.GetStatusBlock();
    std::vector<std::uint8_t> reply(maximum + 16u, 0xEE);
    const int got = device.Query(0x6FF7, std::span(reply).first(maximum));
    Check(got <= static_cast<int>(maximum));
    Check(std::all_of(reply.begin() + maximum, reply.end(), [](std::uint8_t b) { return b == 0xEE; }));
    std::uint16_t values[2] = {};
    (void)device.QueryExact16(0x302, values);
    const std::uint16_t ids[] = {0x6DFF, 0x101, 0x2030};
    if (auto parameters = device.ReadParameters(ids))
        Check(parameters->size() == 3);
    std::string text;
    if (device.GetDeviceIdText(text))
        Check(text.size() <= wire::kDeviceIdOffered);
    Check(clock.Now().time_since_epoch() < std::chrono::minutes{10});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::span<const std::uint8_t> input(data, size);
    Parsers(input.subspan(1), data[0]);
    Exchanges(input.subspan(1), data[0]);
    return 0;
}
