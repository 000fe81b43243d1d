/*
 * Plays the printer's USB device for every open handle: bytes written by all handles count toward
 * one device-wide total, and configured faults fail, zero out or stall writes at exact byte
 * counts. Before the printer awaits an image, bytes go into the update-mode entry stream. After
 * that, the bytes of each handle that started as image bytes build that handle's image, which is
 * passed to the printer on close only if nothing dropped or cut it off. The device-ID control code
 * answers with the printer's status text, cut to fit.
 */
#include "sim/server/UsbDevice.h"

#include <algorithm>
#include <cerrno>

#include "platform/devices/EndpointWire.h"
#include "sim/server/InstallerWire.h"

namespace sim::server {
namespace {

namespace dw = platform::devices::wire;

} // namespace

// The entry stream is built from the profile's access code, which the Complete verdict also names
// when entering update mode.
UsbDevice::UsbDevice(SimContext& context, std::string devicePath)
    : HandleDevice(context, HandleRules{.prefix = "usb",
                                        .name = std::move(devicePath),
                                        .otherName = "not this device's path",
                                        .what = "handle",
                                        .noHandleStatus = EINVAL,
                                        .deviceFile = true,
                                        .ioctlInputBytes = false}),
      m_entry(context.options.profile.accessCode)
{
}

UsbDevice::Outcome UsbDevice::OnWrite(JsonObject& line, std::uint64_t id, UsbTransfer& handle,
                                      std::span<const std::uint8_t> bytes)
{
    const UsbFaults& faults = Context().options.usbFaults;
    // m_taken counts bytes from every handle, and the latch makes this fault strike once. For
    // example, with --write-fail-after 100 and m_taken at 100, this write fails and later writes
    // pass.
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
    // Without a latch, every non-empty write past the threshold takes 0 bytes but reports success.
    // Empty writes skip this and get an allowance of 0.
    if (faults.zeroWriteAfter && m_taken >= *faults.zeroWriteAfter && !bytes.empty()) {
        // As with a stall: the printer stopped taking the image, so what the
        // handle holds when it ends is cut off, however the writer ends it.
        handle.dropReason = "the printer stopped taking data (--zero-write-after)";
        Record(line.Add("taken", 0).Add("status", StatusName(0)));
        Fault(id, "zero-write-after", m_taken);
        return {};
    }

    // A stall outcome makes the session send no reply and stop reading.
    if (faults.stallWriteAfter && !m_stallStruck && m_taken >= *faults.stallWriteAfter && !bytes.empty()) {
        m_stallStruck = true;
        // The printer itself broke the transfer off: whatever ends the
        // handle later, what it holds is not a whole image.
        handle.dropReason = "the printer stopped taking data (--stall-write-after)";
        Record(line.Add("taken", 0).Add("status", "stalled"));
        Fault(id, "stall-write-after", m_taken);
        return {.status = 0, .value = 0, .payload = {}, .stall = true};
    }

    const std::uint64_t taken = Allowance(bytes.size());
    const bool toImage = !handle.ignoring && (handle.imageStarted || AwaitingImage());
    // The image limit is checked before counting, so refused bytes never advance m_taken.
    if (toImage && handle.image.size() + taken > kMaxImageBytes) {
        handle.dropReason = "an image of more than " + std::to_string(kMaxImageBytes) + " bytes";
        return Refuse(line.Add("taken", 0), EIO, handle.dropReason);
    }
    m_taken += taken;
    handle.written += taken;
    Record(line.Add("taken", taken).Add("status", StatusName(0)));
    // Recorded only when the short-write limit itself did the cut, not when a fault threshold cut
    // the write shorter.
    if (faults.shortWrites && taken < bytes.size() && taken == *faults.shortWrites)
        Fault(id, "short-writes", taken);
    // Only the taken prefix is fed; the writer must send the rest again.
    Feed(id, handle, bytes.first(static_cast<std::size_t>(taken)));
    return {0, static_cast<std::uint32_t>(taken), {}};
}

// Takes the smallest of the limits. For example, with size 512, short writes 64, write-fail-after
// 100 and m_taken 80, the result is min(512, 64, 20) = 20. The next write then starts exactly at
// 100 and fails.
std::uint64_t UsbDevice::Allowance(std::uint64_t size) const
{
    const UsbFaults& faults = Context().options.usbFaults;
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

void UsbDevice::Feed(std::uint64_t id, UsbTransfer& handle, std::span<const std::uint8_t> bytes)
{
    // Tells the entry stream that its bytes begin a write; it stays true only while Take has
    // consumed nothing.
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
            // A dropped handle still marks its image as started but stores no more bytes, so
            // OnClose reports it incomplete.
            if (handle.dropReason.empty())
                handle.image.insert(handle.image.end(), bytes.begin(), bytes.end());
            return;
        }
        // Take may consume only part of the bytes; the loop goes on with the remainder.
        const UsbEntryStream::Step step = m_entry.Take(bytes, startsWrite);
        startsWrite = startsWrite && step.consumed == 0;
        bytes = bytes.subspan(step.consumed);
        switch (step.verdict) {
        case UsbEntryStream::Step::Verdict::None:
            break;
        case UsbEntryStream::Step::Verdict::Complete:
            EntryVerdict(id, true, step.entryBytes, {});
            Context().printer.EnterUpdateMode(EntryKind::AccessCodeSequence,
                                              "USB, access code " +
                                                  std::string(ToString(Context().options.profile.accessCode)));
            RecordCoreEvents();
            break;
        case UsbEntryStream::Step::Verdict::Refused:
            EntryVerdict(id, false, step.entryBytes, step.reason);
            // A refused entry silences only this handle. A GivenUp verdict below leaves it
            // feeding.
            handle.ignoring = true;
            break;
        case UsbEntryStream::Step::Verdict::GivenUp:
            EntryVerdict(id, false, step.entryBytes, step.reason);
            break;
        }
    }
}

UsbDevice::Outcome UsbDevice::OnRead(JsonObject& line, std::uint64_t, UsbTransfer&, std::uint32_t)
{
    // The printer has nothing to say on its back channel.
    Record(line.Add("size", 0).Add("status", StatusName(0)));
    return {};
}

UsbDevice::Outcome UsbDevice::OnIoControl(JsonObject& line, std::uint64_t id, UsbTransfer&, std::uint32_t code,
                                          std::uint32_t capacity, std::span<const std::uint8_t>)
{
    // Only the device-ID query is served; any other code gets EINVAL.
    if (code != wire::kIoctlParQueryDeviceId)
        return Refuse(line, EINVAL, "unknown control code");
    if (Context().options.usbFaults.ioctlFail) {
        Outcome failed = Refuse(line, EIO, "--ioctl-fail");
        Record(FaultLine(id, "ioctl-fail"));
        return failed;
    }
    // Every request is one status query, also when the printer stays
    // silent: the installation advances by them.
    const std::optional<std::string> reply = Context().printer.QueryStatus();
    if (!reply) {
        Outcome failed = Refuse(line, EIO, "the printer does not answer");
        RecordCoreEvents();
        return failed;
    }
    // The reply is cut to the smallest of the caller's capacity and the wire maximum. For example,
    // 300 status bytes into a capacity of 256 yields 256, or fewer if kMaxPayload is smaller.
    const std::size_t size = std::min<std::size_t>({reply->size(), capacity, dw::kMaxPayload});
    Outcome outcome{0, static_cast<std::uint32_t>(size), std::vector<std::uint8_t>(reply->begin(), reply->begin() + static_cast<std::ptrdiff_t>(size))};
    Record(line.Add("size", size).Add("status", StatusName(0)));
    RecordCoreEvents();
    return outcome;
}

void UsbDevice::OnClose(std::uint64_t id, UsbTransfer handle, HandleEnd end)
{
    // The close line is always recorded; a handle that never started an image ends here.
    JsonObject line = CloseLine(id, end);
    line.Add("written", handle.written);
    if (handle.ignored > 0)
        line.Add("ignored", handle.ignored);
    Record(line);
    if (!handle.imageStarted)
        return;

    std::string incomplete = handle.dropReason;
    // Without a drop reason, CutOffBy decides whether the way the handle ended cuts the image off;
    // an empty result means it is whole.
    if (incomplete.empty())
        incomplete = CutOffBy(end);
    JsonObject image = Line("usb-image", id);
    image.Add("size", handle.image.size()).Add("complete", incomplete.empty());
    if (!incomplete.empty()) {
        Record(image.Add("reason", incomplete));
        return;
    }
    Record(image);
    // Only a whole image reaches the printer, followed by the events it raised.
    Context().printer.ReceiveImage(handle.image);
    RecordCoreEvents();
}

// Records whether an entry was accepted and how many bytes it spanned; the reason is written only
// for an invalid one.
void UsbDevice::EntryVerdict(std::uint64_t id, bool valid, std::size_t bytes, const std::string& reason)
{
    JsonObject line = Line("usb-entry", id);
    line.Add("bytes", bytes).Add("valid", valid);
    if (!valid)
        line.Add("reason", reason);
    Record(line);
}

void UsbDevice::Fault(std::uint64_t id, std::string_view fault, std::uint64_t bytes)
{
    Record(FaultLine(id, fault).Add("bytes", bytes));
}

bool UsbDevice::AwaitingImage() const
{
    return Context().printer.GetPhase() == Printer::Phase::AwaitingImage;
}

} // namespace sim::server
