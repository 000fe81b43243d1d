/*
 * Simulates the printer that the controller library reaches through device-handle I/O control,
 * reads and writes, and through the simulator link's whole control and bulk transfers; both paths
 * end in the same private handlers and share one printer state. A vendor-out command goes through
 * Command, which resets the last command's state and then either leaves getter bytes in m_reply,
 * fills m_bulkIn with parameter frames, or starts the update-mode request. Vendor-in reads hand
 * out the handshake, the two status words built by Word0 and Word1, or the waiting reply bytes.
 * The device-ID request runs one status query on the printer. Multi-byte values go out in the byte
 * order set by the dllUsb bigEndian option, through Put16, Put32 and Get16.
 */
#include "sim/server/DllUsbDevice.h"

#include <algorithm>
#include <cerrno>

#include "platform/devices/EndpointWire.h"
#include "sim/server/DllUsbWire.h"
#include "sim/server/Hex.h"
#include "sim/server/LinkBlock.h"

namespace sim::server {
namespace {

namespace cw = sim::dllwire;
namespace ls = sim::link;
namespace dw = platform::devices::wire;

// Bits 24-27 of status word 0: the mode the printer is in.
constexpr std::uint32_t kModeStateMask = 0x0F000000u;
// Mode 1 shifted by 24 gives 0x01000000, which lies inside kModeStateMask.
constexpr unsigned kModeStateShift = 24;
// The one mode this printer knows: receiving firmware.
constexpr std::uint8_t kUpdateMode = 1;

// The getters the library's exports use, and what this printer answers.
constexpr std::uint16_t kGetReplotCount = 0x6FF7; // one 16-bit value
constexpr std::uint16_t kGetInkMode = 0x6187;     // one 16-bit value
constexpr std::uint16_t kGetSheetArea = 0x302;    // four 32-bit values
constexpr std::uint16_t kGetSheetMargins = 0x30B; // two 32-bit values
constexpr std::uint16_t kGetText101 = 0x101;      // a text, without a terminating zero
// The fixed answers the getters leave waiting, written through Put16 and Put32, so their byte
// order follows the bigEndian option.
constexpr std::uint16_t kReplotCount = 3;
constexpr std::uint16_t kInkMode = 2;
constexpr std::uint32_t kSheetArea[] = {0, 0, 16000, 11000};
constexpr std::uint32_t kSheetMargins[] = {200, 300};

// Parameters of a parameter read that hold text; every other identifier is
// a number.
constexpr std::uint16_t kParamModel = 0x6DFF;
// Shares its number with kGetText101, but one is a parameter identifier in a read list and the
// other a command code, so they never meet in one switch.
constexpr std::uint16_t kParamFirmware = 0x101;
constexpr std::uint16_t kParamSerial = 0x2030;
// A number parameter's data: the identifier, a filler that changes with it,
// and the value at offset 8, which the library reads.
constexpr std::size_t kNumberParamBytes = 16;
// The value fills data bytes 8 to 11 and overwrites the filler there.
constexpr std::size_t kNumberValueOffset = 8;
// Text parameters are cut or zero-padded to this size.
constexpr std::size_t kTextParamBytes = 8;
// A frame: the identifier and the data's length, 16 bits each, then the data.
constexpr std::size_t kFrameHeaderBytes = 4;

// The reply count is one byte of word 1.
constexpr std::size_t kMaxReplyCount = 0xFF;

// Only names the value for the record line; any value outside the three known ones is logged as
// "unknown".
const char* VendorInName(std::uint16_t value)
{
    switch (static_cast<cw::ControlValue>(value)) {
    case cw::ControlValue::StatusBlock:
        return "status";
    case cw::ControlValue::Handshake:
        return "handshake";
    case cw::ControlValue::Reply:
        return "reply";
    }
    return "unknown";
}

// Zero-fills to `size` and copies at most `size` bytes, so a text of `size` bytes or more carries
// no terminating zero.
std::vector<std::uint8_t> Padded(std::string_view text, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), bytes.begin());
    return bytes;
}

} // namespace

// Status word 0 starts from the configured value; only a leave-mode command changes it afterwards.
DllUsbDevice::DllUsbDevice(SimContext& context, std::string devicePath, Handshake handshake)
    : HandleDevice(context, HandleRules{.prefix = "dll",
                                        .name = std::move(devicePath),
                                        .otherName = "not this device's path",
                                        .what = "handle",
                                        .noHandleStatus = EBADF,
                                        .deviceFile = true,
                                        .ioctlInputBytes = true}),
      m_handshake(handshake), m_statusWord(context.options.dllUsb.statusWord)
{
}

DllUsbDevice::Outcome DllUsbDevice::OnWrite(JsonObject& line, std::uint64_t id, DllUsbHandle&,
                                            std::span<const std::uint8_t> bytes)
{
    // The outcome's value is the number of bytes taken: 0 under the bulk-out-refused fault,
    // otherwise all of them.
    const std::size_t taken = BulkOut(line, id, bytes);
    return {0, static_cast<std::uint32_t>(taken), {}};
}

std::size_t DllUsbDevice::BulkOut(JsonObject& line, std::uint64_t id, std::span<const std::uint8_t> bytes)
{
    // An empty write is never refused: it is recorded as taking 0 bytes without a fault line.
    if (Context().options.dllUsbFaults.bulkOutRefused && !bytes.empty()) {
        Record(line.Add("taken", 0).Add("status", StatusName(0)));
        Fault(id, "bulk-out-refused");
        return 0;
    }
    // The printer has no use for bulk-out data outside the exchanges it
    // knows; it takes the bytes so that a writer is not held up.
    Record(line.Add("taken", bytes.size()).Add("status", StatusName(0)));
    return bytes.size();
}

DllUsbDevice::Outcome DllUsbDevice::OnRead(JsonObject& line, std::uint64_t, DllUsbHandle&, std::uint32_t maxBytes)
{
    // A handle read is a plain stream: byPiece is false, so it may run across frame boundaries, up
    // to the wire's payload limit.
    return {0, 0, BulkIn(line, std::min<std::size_t>(maxBytes, dw::kMaxPayload), false)};
}

std::vector<std::uint8_t> DllUsbDevice::BulkIn(JsonObject& line, std::size_t maxBytes, bool byPiece)
{
    // Never more than what is left, so m_bulkInTaken cannot pass m_bulkIn's size; once everything
    // has been taken, a read returns no bytes.
    std::size_t count = std::min(m_bulkIn.size() - m_bulkInTaken, maxBytes);
    if (byPiece) {
        // upper_bound finds the first piece end after the read position: with ends {4, 20, 24, 40}
        // and 4 bytes already taken, it picks 20, so at most 16 bytes go out.
        const auto end = std::upper_bound(m_pieceEnds.begin(), m_pieceEnds.end(), m_bulkInTaken);
        if (end != m_pieceEnds.end())
            count = std::min(count, *end - m_bulkInTaken);
    }
    const auto from = m_bulkIn.begin() + static_cast<std::ptrdiff_t>(m_bulkInTaken);
    std::vector<std::uint8_t> bytes(from, from + static_cast<std::ptrdiff_t>(count));
    m_bulkInTaken += count;
    Record(line.Add("size", count).Add("status", StatusName(0)));
    return bytes;
}

std::vector<std::uint8_t> DllUsbDevice::LinkControlIn(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                                                      std::uint16_t length)
{
    JsonObject line = Line("link-control-in", kLink);
    line.Add("type", "0x" + HexByte(type)).Add("length", length);
    // The IEEE 1284 device-ID request on interface-class control, value 0.
    if (type == ls::kClassIn && request == ls::kGetDeviceId && value == 0) {
        if (length < ls::kDeviceIdLengthBytes) {
            Refuse(line, EPIPE, "no room for the device ID's length (stalled)");
            return {};
        }
        // Two bytes of `length` are kept back for the length prefix, so prefix plus text fit the
        // transfer.
        Outcome text = DeviceId(line, kLink, length - ls::kDeviceIdLengthBytes);
        if (text.status != 0)
            return {};
        // The IEEE 1284 length counts its own two bytes, high byte first.
        const std::size_t total = text.payload.size() + ls::kDeviceIdLengthBytes;
        // A 30-byte text gives a total of 32, so the prefix is 0x00 0x20.
        std::vector<std::uint8_t> reply = {static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total)};
        reply.insert(reply.end(), text.payload.begin(), text.payload.end());
        return reply;
    }
    if (type == ls::kVendorIn && request == cw::kVendorRequest)
        return VendorIn(line, kLink, value, length).payload;
    Refuse(line.Add("request", request).Add("value", value), EPIPE, "not a request this printer knows (stalled)");
    return {};
}

bool DllUsbDevice::LinkControlOut(std::uint8_t type, std::span<const std::uint8_t> transfer)
{
    JsonObject line = Line("link-control-out", kLink);
    line.Add("type", "0x" + HexByte(type)).Add("size", transfer.size());
    // The size test comes before any indexing, and || stops at the first failing test.
    if (type != ls::kVendorOut || transfer.size() < ls::kControlOutPrefix || transfer[0] != cw::kVendorRequest ||
        transfer[3] != 0) {
        Refuse(line, EPIPE, "not a vendor request this printer knows (stalled)");
        return false;
    }
    const std::span<const std::uint8_t> data = transfer.subspan(ls::kControlOutPrefix);
    if (data.size() > cw::kMaxVendorOutData) {
        Refuse(line, EPIPE, "more data than a vendor request carries (stalled)");
        return false;
    }
    // The command code is read high byte first, whatever the bigEndian option says.
    VendorOut(line, kLink, static_cast<std::uint16_t>(transfer[1] << 8 | transfer[2]), data);
    return true;
}

std::size_t DllUsbDevice::LinkBulkOut(std::span<const std::uint8_t> bytes)
{
    JsonObject line = Line("link-bulk-out", kLink);
    // Link bulk-out follows the handle path, including the refusal fault; the line also records
    // the size offered.
    return BulkOut(line.Add("size", bytes.size()), kLink, bytes);
}

std::vector<std::uint8_t> DllUsbDevice::LinkBulkIn(std::size_t maxBytes)
{
    JsonObject line = Line("link-bulk-in", kLink);
    // The link reads piece by piece, so no read passes the end of a frame header or frame data.
    return BulkIn(line.Add("max", maxBytes), maxBytes, true);
}

DllUsbDevice::Outcome DllUsbDevice::OnIoControl(JsonObject& line, std::uint64_t id, DllUsbHandle&, std::uint32_t code,
                                                std::uint32_t capacity, std::span<const std::uint8_t> input)
{
    // The counter only grows while the fault is configured. With stallAt 3, the third I/O-control
    // request stalls and later ones go through, because the count moves past 3.
    if (const auto stallAt = Context().options.dllUsbFaults.stallRequest; stallAt && ++m_requests == *stallAt) {
        Record(line.Add("status", "stalled"));
        Fault(id, "stall-request");
        return {.status = 0, .value = 0, .payload = {}, .stall = true};
    }
    switch (code) {
    case cw::kIoctlQueryDeviceId:
        return DeviceId(line, id, capacity);
    case cw::kIoctlVendorGetCommand:
        // request, value high byte, value low byte
        if (input.size() != sizeof(cw::VendorInSetup) || input[0] != cw::kVendorRequest)
            return Refuse(line, EPIPE, "not a vendor request this printer knows (stalled)");
        // Bytes 1 and 2 give the value high byte first, as in the link path.
        return VendorIn(line, id, static_cast<std::uint16_t>(input[1] << 8 | input[2]), capacity);
    case cw::kIoctlVendorSetCommand:
        if (input.size() < sizeof(cw::VendorOutHeader) || input[0] != cw::kVendorRequest || input[3] != 0)
            return Refuse(line, EPIPE, "not a vendor request this printer knows (stalled)");
        // The subtraction cannot wrap: the test above has already made sure the header fits.
        if (input.size() - sizeof(cw::VendorOutHeader) > cw::kMaxVendorOutData)
            return Refuse(line, EPIPE, "more data than a vendor request carries (stalled)");
        return VendorOut(line, id, static_cast<std::uint16_t>(input[1] << 8 | input[2]),
                         input.subspan(sizeof(cw::VendorOutHeader)));
    default:
        return Refuse(line, ENOTTY, "unknown control code");
    }
}

DllUsbDevice::Outcome DllUsbDevice::DeviceId(JsonObject& line, std::uint64_t id, std::uint32_t capacity)
{
    // This fault flag lives among the general USB faults, not the DLL-specific ones.
    if (Context().options.usbFaults.ioctlFail) {
        Outcome failed = Refuse(line, EIO, "--ioctl-fail");
        Fault(id, "ioctl-fail");
        return failed;
    }
    // Every request is one status query, also when the printer stays
    // silent: the installation advances by them.
    const std::optional<std::string> reply = Context().printer.QueryStatus();
    if (!reply) {
        Outcome failed = Refuse(line, EIO, "the printer does not answer");
        // Core events are recorded whether or not the printer answered the query.
        RecordCoreEvents();
        return failed;
    }
    // The status text is cut to whichever is smallest: its own size, the caller's capacity or the
    // wire's payload limit.
    const std::size_t size = std::min<std::size_t>({reply->size(), capacity, dw::kMaxPayload});
    Outcome outcome{0, 0, std::vector<std::uint8_t>(reply->begin(), reply->begin() + static_cast<std::ptrdiff_t>(size))};
    Record(line.Add("request", "device-id").Add("size", size).Add("status", StatusName(0)));
    RecordCoreEvents();
    return outcome;
}

DllUsbDevice::Outcome DllUsbDevice::VendorIn(JsonObject& line, std::uint64_t id, std::uint16_t value,
                                             std::uint32_t capacity)
{
    line.Add("request", "vendor-in").Add("value", value).Add("name", VendorInName(value));
    std::vector<std::uint8_t> answer;
    switch (static_cast<cw::ControlValue>(value)) {
    case cw::ControlValue::Handshake:
        // The reason tells the configured fault apart from a handshake set up to fail; only the
        // fault writes a fault line.
        if (m_handshake.fails) {
            const bool fault = Context().options.dllUsbFaults.noHandshake;
            Outcome failed = Refuse(line, EIO, fault ? "--no-handshake" : "the second printer does not answer");
            if (fault)
                Fault(id, "no-handshake");
            return failed;
        }
        // The result as it is (0 reads alike in both orders); the marker in
        // the printer's order, which is how the library learns it.
        Put16(answer, m_handshake.result);
        // The marker is written through Put16 like the result, so its byte order is the one the
        // library compares against.
        Put16(answer, cw::kByteOrderMarker);
        break;
    case cw::ControlValue::StatusBlock: {
        // Both words are built before the busy count drops, so the read that takes m_busyReads
        // from 1 to 0 still shows busy. With busyReads 2, two status reads show the busy bits and
        // the third shows them clear.
        const std::uint32_t word0 = Word0(id);
        const std::uint32_t word1 = Word1();
        if (m_busyReads > 0)
            --m_busyReads;
        Put32(answer, word0);
        Put32(answer, word1);
        line.Add("word0", Hex32(word0)).Add("word1", Hex32(word1));
        break;
    }
    case cw::ControlValue::Reply: {
        // What the caller takes is gone; the rest waits for the next read.
        const std::size_t count = std::min<std::size_t>(m_reply.size(), capacity);
        answer.assign(m_reply.begin(), m_reply.begin() + static_cast<std::ptrdiff_t>(count));
        m_reply.erase(m_reply.begin(), m_reply.begin() + static_cast<std::ptrdiff_t>(count));
        break;
    }
    default:
        return Refuse(line, EPIPE, "a value this printer does not answer (stalled)");
    }
    // The handshake and status block are cut here when the capacity is too small, and the cut
    // bytes are not kept for later, unlike reply bytes.
    if (answer.size() > capacity)
        answer.resize(capacity);
    Record(line.Add("bytes", Hex(answer)).Add("status", StatusName(0)));
    return {0, 0, std::move(answer)};
}

DllUsbDevice::Outcome DllUsbDevice::VendorOut(JsonObject& line, std::uint64_t id, std::uint16_t code,
                                              std::span<const std::uint8_t> data)
{
    line.Add("request", "vendor-out").Add("command", "0x" + Hex32(code).substr(4)).Add("data", Hex(data, 64));
    const std::optional<std::string> refused = Command(id, code, data);
    line.Add("taken", !refused.has_value());
    if (refused)
        line.Add("reason", *refused);
    // The request itself went through: the printer's verdict is in word 1.
    Record(line.Add("status", StatusName(0)));
    RecordCoreEvents();
    // An empty outcome means success even when the command was refused: the refusal only shows in
    // word 1's failure bit and in the record line.
    return {};
}

std::optional<std::string> DllUsbDevice::Command(std::uint64_t id, std::uint16_t code,
                                                 std::span<const std::uint8_t> data)
{
    const DllUsbFaults& faults = Context().options.dllUsbFaults;
    // A new command replaces what the last one left.
    m_failed = false;
    m_busyReads = Context().options.dllUsb.busyReads;
    // m_reply is cleared for every command, but bulk-in data is cleared only by a new parameter
    // read.
    m_reply.clear();
    auto refuse = [this](std::string reason) {
        m_failed = true;
        return std::optional<std::string>(std::move(reason));
    };

    switch (code) {
    case cw::kCmdRequestMode: {
        if (data.size() != 1)
            return refuse("a mode request carries one byte, not " + std::to_string(data.size()));
        if (data[0] != kUpdateMode)
            return refuse("mode " + std::to_string(data[0]) + " is not one this printer knows");
        if (!Context().printer.EnterUpdateMode(EntryKind::ModeRequest, "controller library, mode 1"))
            return refuse("the printer refused update mode");
        // Asked again while it waits, the printer keeps the first request's
        // time: the report is not put off.
        if (!m_modeTaken) {
            m_modeTaken = std::chrono::steady_clock::now();
            m_mode = data[0];
            m_modeReported = false;
        }
        // The request is still taken; Word0 checks this fault flag and never reports the mode.
        if (faults.modeNeverReported)
            Fault(id, "mode-never-reported");
        return std::nullopt;
    }
    case cw::kCmdLeaveMode:
        if (data.size() != 4)
            return refuse("leaving a mode carries a 32-bit value, not " + std::to_string(data.size()) + " bytes");
        // Only the ready bit and the mode bits go; the other configured bits of word 0 stay.
        m_statusWord &= ~(cw::kStatus0ModeReady | kModeStateMask);
        m_modeTaken.reset();
        return std::nullopt;
    case cw::kCmdReadParameters: {
        // The number of identifiers, then the identifiers, 16 bits each.
        if (data.size() < 2 || data.size() % 2 != 0)
            return refuse("a parameter read is a list of 16-bit words");
        const std::size_t count = Get16(data.data());
        if (count != data.size() / 2 - 1)
            return refuse("the list names " + std::to_string(count) + " identifiers and holds " +
                          std::to_string(data.size() / 2 - 1));
        m_bulkIn.clear();
        m_bulkInTaken = 0;
        m_pieceEnds.clear();
        // Bulk-in is already empty, so a reader finds nothing, yet the command counts as taken.
        if (faults.noReply) {
            Fault(id, "no-reply");
            return std::nullopt;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::vector<std::uint8_t> frame = ParameterFrame(Get16(data.data() + 2 + 2 * i));
            // Two ends per frame, after the header and after the data. A first number frame (4 +
            // 16 bytes) gives ends 4 and 20, the next one 24 and 40.
            m_pieceEnds.push_back(m_bulkIn.size() + kFrameHeaderBytes);
            m_bulkIn.insert(m_bulkIn.end(), frame.begin(), frame.end());
            m_pieceEnds.push_back(m_bulkIn.size());
        }
        return std::nullopt;
    }
    default:
        break;
    }
    // The code is checked before the data, so an unknown code that carries data is refused as
    // unknown.
    std::optional<std::vector<std::uint8_t>> reply = GetterReply(code);
    if (!reply)
        return refuse("a command this printer does not know");
    if (!data.empty())
        return refuse("a getter carries no parameters");
    // The reply stays empty, so word 1's reply count reads 0.
    if (faults.noReply) {
        Fault(id, "no-reply");
        return std::nullopt;
    }
    m_reply = std::move(*reply);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> DllUsbDevice::GetterReply(std::uint16_t code) const
{
    std::vector<std::uint8_t> reply;
    switch (code) {
    case kGetReplotCount:
        Put16(reply, kReplotCount);
        return reply;
    case kGetInkMode:
        Put16(reply, kInkMode);
        return reply;
    case kGetSheetArea:
        for (std::uint32_t value : kSheetArea)
            Put32(reply, value);
        return reply;
    case kGetSheetMargins:
        for (std::uint32_t value : kSheetMargins)
            Put32(reply, value);
        return reply;
    case kGetText101: {
        const PrinterConfig& printer = Context().options.printer;
        // Model and version joined by one space; a missing part is an empty string, so with
        // neither set the text is a single space.
        const std::string text = printer.model.value_or("") + " " + printer.version.value_or("");
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    default:
        return std::nullopt;
    }
}

std::vector<std::uint8_t> DllUsbDevice::ParameterFrame(std::uint16_t id) const
{
    const PrinterConfig& printer = Context().options.printer;
    std::vector<std::uint8_t> data;
    switch (id) {
    case kParamModel:
        data = Padded(printer.model.value_or(""), kTextParamBytes);
        break;
    case kParamFirmware:
        data = Padded(printer.version.value_or(""), kTextParamBytes);
        break;
    case kParamSerial:
        data = Padded(Context().options.usb.serial, kTextParamBytes);
        break;
    default:
        // For id 0x1234, the data is the id, then filler bytes id+i cut to 8 bits (i = 2 gives
        // 0x36), with 0x00000234 written at offset 8.
        Put16(data, id);
        for (std::size_t i = data.size(); i < kNumberParamBytes; ++i)
            data.push_back(static_cast<std::uint8_t>(id + i));
        // The value the library reads from offset 8, in the printer's order.
        std::vector<std::uint8_t> value;
        Put32(value, id & 0x0FFFu);
        std::copy(value.begin(), value.end(), data.begin() + kNumberValueOffset);
        break;
    }
    // Header fields use Put16, so the identifier and length follow the configured byte order.
    std::vector<std::uint8_t> frame;
    Put16(frame, id);
    Put16(frame, static_cast<std::uint16_t>(data.size()));
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

std::uint32_t DllUsbDevice::Word0(std::uint64_t id)
{
    const Printer::Phase phase = Context().printer.GetPhase();
    if (phase == Printer::Phase::Installing)
        return m_statusWord & ~cw::kStatus0ModeReady;
    if (phase != Printer::Phase::AwaitingImage) {
        // The image came, or another entry was undone: the request is spent.
        m_modeTaken.reset();
        return m_statusWord;
    }
    if (!m_modeTaken || Context().options.dllUsbFaults.modeNeverReported)
        return m_statusWord;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              *m_modeTaken);
    // Below the configured delay, the base word goes out unchanged.
    if (waited < Context().options.dllUsb.modeDelay)
        return m_statusWord;
    if (!m_modeReported) {
        m_modeReported = true;
        Record(Line("dll-mode", id).Add("mode", m_mode).Add("afterMs", waited.count()));
    }
    // The reported word replaces the configured word: it holds only the ready bit and the mode,
    // e.g. mode 1 gives the ready bit with 0x01000000.
    return cw::kStatus0ModeReady | (static_cast<std::uint32_t>(m_mode) << kModeStateShift & kModeStateMask);
}

std::uint32_t DllUsbDevice::Word1() const
{
    const DllUsbFaults& faults = Context().options.dllUsbFaults;
    std::uint32_t word = 0;
    // The failure bit follows only the last command's refusal or the fail-bit fault.
    if (m_failed || faults.failBit)
        word |= cw::kStatus1Failure;
    if (m_busyReads > 0 || faults.neverSettle)
        word |= cw::kStatus1Settling;
    if (m_busyReads > 0)
        word |= cw::kStatus1Busy;
    // The count is capped at one byte's range: 300 waiting bytes report 255.
    word |= static_cast<std::uint32_t>(std::min(m_reply.size(), kMaxReplyCount)) << cw::kStatus1ReplyCountShift;
    return word;
}

void DllUsbDevice::Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) const
{
    const bool big = Context().options.dllUsb.bigEndian;
    // 0x1234 is written 12 34 in big-endian order and 34 12 otherwise.
    bytes.push_back(static_cast<std::uint8_t>(big ? value >> 8 : value));
    bytes.push_back(static_cast<std::uint8_t>(big ? value : value >> 8));
}

void DllUsbDevice::Put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) const
{
    const bool big = Context().options.dllUsb.bigEndian;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * (big ? 3 - i : i))));
}

// The mirror of Put16; it reads two bytes, so the caller must make sure both are there.
std::uint16_t DllUsbDevice::Get16(const std::uint8_t* bytes) const
{
    if (Context().options.dllUsb.bigEndian)
        return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    return static_cast<std::uint16_t>(bytes[1] << 8 | bytes[0]);
}

void DllUsbDevice::OnClose(std::uint64_t id, DllUsbHandle, HandleEnd end)
{
    // The empty handle holds nothing to release, so closing only writes the record line.
    Record(CloseLine(id, end));
}

void DllUsbDevice::Fault(std::uint64_t id, std::string_view fault)
{
    // Fault lines go next to the request's own line, under the same connection number.
    Record(FaultLine(id, fault));
}

} // namespace sim::server
