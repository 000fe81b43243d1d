#include "sim/server/UsbDevice.h"

#include <algorithm>
#include <cerrno>

#include "platform/devices/EndpointWire.h"
#include "sim/server/InstallerWire.h"

namespace sim::server {
namespace {

namespace dw = platform::devices::wire;

} // namespace

UsbDevice::UsbDevice(SimContext& context, std::string devicePath)
    : m_context(context), m_devicePath(std::move(devicePath)), m_entry(context.options.profile.accessCode)
{
}

UsbDevice::Outcome UsbDevice::Open(std::uint64_t handle, std::span<const std::uint8_t> path, std::uint32_t access,
                                   std::uint32_t share)
{
    JsonObject line = Line("usb-open", handle);
    line.Add("path", std::string_view(reinterpret_cast<const char*>(path.data()), path.size()))
        .Add("access", Hex32(access))
        .Add("share", share);
    if (IsOpen(handle))
        return Refuse(line, EINVAL, "a handle is open on this connection already");
    if (!EqualIgnoringAsciiCase(path, m_devicePath))
        return Refuse(line, ENOENT, "not this device's path");
    if (m_context.options.usbFaults.deviceBusy) {
        Outcome refused = Refuse(line, EBUSY, "held by another program (--device-busy)");
        Fault(handle, "device-busy", 0);
        return refused;
    }
    for (const auto& [id, held] : m_handles) {
        if (!SharingAllows(held.access, held.share, access, share))
            return Refuse(line, EBUSY, "sharing refused: connection " + std::to_string(id) + " holds access " +
                                           Hex32(held.access) + " with share mode " + std::to_string(held.share));
    }
    Handle& opened = m_handles[handle];
    opened.access = access;
    opened.share = share;
    Write(line.Add("status", StatusName(0)));
    return {};
}

UsbDevice::Outcome UsbDevice::Write(std::uint64_t id, std::span<const std::uint8_t> bytes)
{
    JsonObject line = Line("usb-write", id);
    line.Add("size", bytes.size());
    auto found = m_handles.find(id);
    if (found == m_handles.end())
        return Refuse(line.Add("taken", 0), EINVAL, "no open handle");
    Handle& handle = found->second;
    if (!WritesData(handle.access))
        return Refuse(line.Add("taken", 0), EACCES, "the handle was opened without write access");

    const UsbFaults& faults = m_context.options.usbFaults;
    if (faults.writeFailAfter && !m_writeFailStruck && m_taken >= *faults.writeFailAfter) {
        m_writeFailStruck = true;
        handle.dropReason = "a write failed (--write-fail-after)";
        Outcome failed = Refuse(line.Add("taken", 0), EIO, "--write-fail-after");
        Fault(id, "write-fail-after", m_taken);
        // The printer saw its input break off: a partial entry is gone.
        if (m_entry.Pending() > 0) {
            EntryVerdict(id, false, m_entry.Pending(),
                         "a write failed after " + std::to_string(m_entry.Pending()) + " bytes of the entry");
            m_entry.Reset();
        }
        return failed;
    }
    if (faults.zeroWriteAfter && m_taken >= *faults.zeroWriteAfter && !bytes.empty()) {
        // As with a stall: the printer stopped taking the image, so what the
        // handle holds when it ends is cut off, however the writer ends it.
        handle.dropReason = "the printer stopped taking data (--zero-write-after)";
        Write(line.Add("taken", 0).Add("status", StatusName(0)));
        Fault(id, "zero-write-after", m_taken);
        return {};
    }

    if (faults.stallWriteAfter && !m_stallStruck && m_taken >= *faults.stallWriteAfter && !bytes.empty()) {
        m_stallStruck = true;
        // The printer itself broke the transfer off: whatever ends the
        // handle later, what it holds is not a whole image.
        handle.dropReason = "the printer stopped taking data (--stall-write-after)";
        Write(line.Add("taken", 0).Add("status", "stalled"));
        Fault(id, "stall-write-after", m_taken);
        return {.status = 0, .value = 0, .payload = {}, .stall = true};
    }

    const std::uint64_t taken = Allowance(bytes.size());
    const bool toImage = !handle.ignoring && (handle.imageStarted || AwaitingImage());
    if (toImage && handle.image.size() + taken > kMaxImageBytes) {
        handle.dropReason = "an image of more than " + std::to_string(kMaxImageBytes) + " bytes";
        return Refuse(line.Add("taken", 0), EIO, handle.dropReason);
    }
    m_taken += taken;
    handle.written += taken;
    Write(line.Add("taken", taken).Add("status", StatusName(0)));
    if (faults.shortWrites && taken < bytes.size() && taken == *faults.shortWrites)
        Fault(id, "short-writes", taken);
    Feed(id, handle, bytes.first(static_cast<std::size_t>(taken)));
    return {0, static_cast<std::uint32_t>(taken), {}};
}

std::uint64_t UsbDevice::Allowance(std::uint64_t size) const
{
    const UsbFaults& faults = m_context.options.usbFaults;
    std::uint64_t allowed = size;
    if (faults.shortWrites)
        allowed = std::min(allowed, *faults.shortWrites);
    // Never past a count at which a fault strikes, so that it strikes at
    // exactly that many bytes however the writes are cut.
    if (faults.writeFailAfter && !m_writeFailStruck)
        allowed = std::min(allowed, *faults.writeFailAfter - m_taken);
    if (faults.zeroWriteAfter)
        allowed = std::min(allowed, *faults.zeroWriteAfter - m_taken);
    if (faults.stallWriteAfter && !m_stallStruck)
        allowed = std::min(allowed, *faults.stallWriteAfter - m_taken);
    return allowed;
}

void UsbDevice::Feed(std::uint64_t id, Handle& handle, std::span<const std::uint8_t> bytes)
{
    bool startsWrite = true;
    while (!bytes.empty()) {
        if (handle.ignoring) {
            handle.ignored += bytes.size();
            return;
        }
        // A handle whose first bytes were image bytes stays an image job,
        // whatever another handle does meanwhile.
        if (handle.imageStarted || AwaitingImage()) {
            handle.imageStarted = true;
            if (handle.dropReason.empty())
                handle.image.insert(handle.image.end(), bytes.begin(), bytes.end());
            return;
        }
        const UsbEntryStream::Step step = m_entry.Take(bytes, startsWrite);
        startsWrite = startsWrite && step.consumed == 0;
        bytes = bytes.subspan(step.consumed);
        switch (step.verdict) {
        case UsbEntryStream::Step::Verdict::None:
            break;
        case UsbEntryStream::Step::Verdict::Complete:
            EntryVerdict(id, true, step.entryBytes, {});
            m_context.printer.EnterUpdateMode(EntryKind::AccessCodeSequence,
                                              "USB, access code " +
                                                  std::string(ToString(m_context.options.profile.accessCode)));
            WriteCoreEvents();
            break;
        case UsbEntryStream::Step::Verdict::Refused:
            EntryVerdict(id, false, step.entryBytes, step.reason);
            handle.ignoring = true;
            break;
        case UsbEntryStream::Step::Verdict::GivenUp:
            EntryVerdict(id, false, step.entryBytes, step.reason);
            break;
        }
    }
}

UsbDevice::Outcome UsbDevice::Read(std::uint64_t id, std::uint32_t maxBytes)
{
    JsonObject line = Line("usb-read", id);
    line.Add("max", maxBytes);
    auto found = m_handles.find(id);
    if (found == m_handles.end())
        return Refuse(line, EINVAL, "no open handle");
    if (!ReadsData(found->second.access))
        return Refuse(line, EACCES, "the handle was opened without read access");
    // The printer has nothing to say on its back channel.
    Write(line.Add("size", 0).Add("status", StatusName(0)));
    return {};
}

UsbDevice::Outcome UsbDevice::IoControl(std::uint64_t id, std::uint32_t code, std::uint32_t capacity,
                                        std::span<const std::uint8_t> input)
{
    JsonObject line = Line("usb-ioctl", id);
    line.Add("code", Hex32(code)).Add("capacity", capacity).Add("input", input.size());
    if (!IsOpen(id))
        return Refuse(line, EINVAL, "no open handle");
    if (code != wire::kIoctlParQueryDeviceId)
        return Refuse(line, EINVAL, "unknown control code");
    if (m_context.options.usbFaults.ioctlFail) {
        Outcome failed = Refuse(line, EIO, "--ioctl-fail");
        Fault(id, "ioctl-fail", 0);
        return failed;
    }
    // Every request is one status query, also when the printer stays
    // silent: the installation advances by them.
    const std::optional<std::string> reply = m_context.printer.QueryStatus();
    if (!reply) {
        Outcome failed = Refuse(line, EIO, "the printer does not answer");
        WriteCoreEvents();
        return failed;
    }
    const std::size_t size = std::min<std::size_t>({reply->size(), capacity, dw::kMaxPayload});
    Outcome outcome{0, static_cast<std::uint32_t>(size), std::vector<std::uint8_t>(reply->begin(), reply->begin() + static_cast<std::ptrdiff_t>(size))};
    Write(line.Add("size", size).Add("status", StatusName(0)));
    WriteCoreEvents();
    return outcome;
}

void UsbDevice::Close(std::uint64_t id, HandleEnd end)
{
    auto found = m_handles.find(id);
    if (found == m_handles.end())
        return;
    Handle handle = std::move(found->second);
    m_handles.erase(found);

    JsonObject line = Line("usb-close", id);
    line.Add("by", EndName(end)).Add("written", handle.written);
    if (handle.ignored > 0)
        line.Add("ignored", handle.ignored);
    Write(line);
    if (!handle.imageStarted)
        return;

    std::string incomplete = handle.dropReason;
    if (incomplete.empty() && end == HandleEnd::Reset)
        incomplete = "the connection was reset";
    if (incomplete.empty() && end == HandleEnd::Malformed)
        incomplete = "the requests were malformed";
    if (incomplete.empty() && end == HandleEnd::Stopped)
        incomplete = "the simulator stopped";
    JsonObject image = Line("usb-image", id);
    image.Add("size", handle.image.size()).Add("complete", incomplete.empty());
    if (!incomplete.empty()) {
        Write(image.Add("reason", incomplete));
        return;
    }
    Write(image);
    m_context.printer.ReceiveImage(handle.image);
    WriteCoreEvents();
}

UsbDevice::Outcome UsbDevice::Refuse(JsonObject& line, int status, std::string_view reason)
{
    Write(line.Add("status", StatusName(status)).Add("reason", reason));
    return {status, 0, {}};
}

void UsbDevice::EntryVerdict(std::uint64_t id, bool valid, std::size_t bytes, const std::string& reason)
{
    JsonObject line = Line("usb-entry", id);
    line.Add("bytes", bytes).Add("valid", valid);
    if (!valid)
        line.Add("reason", reason);
    Write(line);
}

void UsbDevice::Fault(std::uint64_t id, std::string_view fault, std::uint64_t bytes)
{
    JsonObject line = Line("fault", id);
    line.Add("fault", fault);
    if (fault != "device-busy" && fault != "ioctl-fail")
        line.Add("bytes", bytes);
    Write(line);
}

JsonObject UsbDevice::Line(std::string_view event, std::uint64_t id) const
{
    JsonObject line = m_context.recorder.Line(event);
    line.Add("connection", id);
    return line;
}

void UsbDevice::Write(const JsonObject& line)
{
    m_context.recorder.Write(line);
}

void UsbDevice::WriteCoreEvents()
{
    m_context.recorder.WriteCoreEvents(m_context.printer.Log());
}

bool UsbDevice::AwaitingImage() const
{
    return m_context.printer.GetPhase() == Printer::Phase::AwaitingImage;
}

} // namespace sim::server
