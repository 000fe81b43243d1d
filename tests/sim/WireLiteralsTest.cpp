// The values the installer's side and the simulated printer each declare
// for themselves (ports/Wire.h, controller/ControllerWire.h and
// controller/SimulatorBlock.h on one side; sim/server/InstallerWire.h,
// DllUsbWire.h and LinkBlock.h on the other), each held to the number, the
// bytes or the name the description gives, typed here. Were the two sides
// to share a slip, every exchange between them would still agree; against
// a literal, each slip shows.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/ControllerWire.h"
#include "controller/SimulatorBlock.h"
#include "ports/Wire.h"
#include "sim/server/DllUsbWire.h"
#include "sim/server/InstallerWire.h"
#include "sim/server/LinkBlock.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

namespace cw = controller::wire;
namespace cb = controller::sim;
namespace pw = ::wire;
namespace sw = sim::wire;
namespace sd = sim::dllwire;
namespace sl = sim::link;

// Copies any range of byte-sized values (a fixed array, a std::array, a string) into a vector, so
// a single EXPECT_EQ compares whole contents and prints both sides when they differ.
template <typename Container>
Bytes BytesOf(const Container& bytes)
{
    return Bytes(std::begin(bytes), std::end(bytes));
}

// Takes exactly the characters of the view, so a literal's terminating null never enters a
// comparison and both sides are measured on their visible text alone.
Bytes Text(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Each numeric constant of both sides is held against a number typed here: request codes, command
// codes, status bits, struct sizes and field offsets, ports and the USB vendor.
TEST(WireLiterals, NumbersOfBothSidesAreTheDescriptions)
{
    // One fact per row, widened to 64 bits so that enum values, sizeof results, offsetof results
    // and 32-bit request codes all fit one table and one comparison.
    struct Row {
        const char* what;
        std::uint64_t literal;
        std::uint64_t product;
        std::optional<std::uint64_t> printer; // nothing: the simulator has no use for it
    };
    // The offsetof and sizeof rows pin layout as well as values: a reordered field or added
    // padding moves an offset or a size even when every named constant is unchanged.
    const Row rows[] = {
        // The USB printing driver's requests and the controller library's printer.
        {"IOCTL_USBPRINT_VENDOR_SET_COMMAND", 0x00220038, cw::kIoctlVendorSetCommand, sd::kIoctlVendorSetCommand},
        {"IOCTL_USBPRINT_VENDOR_GET_COMMAND", 0x0022003C, cw::kIoctlVendorGetCommand, sd::kIoctlVendorGetCommand},
        {"IOCTL_PAR_QUERY_DEVICE_ID (library)", 0x0016000C, cw::kIoctlQueryDeviceId, sd::kIoctlQueryDeviceId},
        {"IOCTL_PAR_QUERY_DEVICE_ID (USB port)", 0x0016000C, pw::kIoctlParQueryDeviceId, sw::kIoctlParQueryDeviceId},
        {"vendor request", 1, cw::kVendorRequest, sd::kVendorRequest},
        {"vendor-out header bytes", 4, sizeof(cw::VendorOutHeader), sizeof(sd::VendorOutHeader)},
        {"vendor-in setup bytes", 3, sizeof(cw::VendorInSetup), sizeof(sd::VendorInSetup)},
        {"most vendor-out data bytes", 4089, cw::kMaxVendorOutData, sd::kMaxVendorOutData},
        {"control value: status block", 1, static_cast<std::uint64_t>(cw::ControlValue::StatusBlock),
         static_cast<std::uint64_t>(sd::ControlValue::StatusBlock)},
        {"control value: handshake", 2, static_cast<std::uint64_t>(cw::ControlValue::Handshake),
         static_cast<std::uint64_t>(sd::ControlValue::Handshake)},
        {"control value: reply", 3, static_cast<std::uint64_t>(cw::ControlValue::Reply),
         static_cast<std::uint64_t>(sd::ControlValue::Reply)},
        {"control value: information block", 0x100, cw::kControlInfoBlock, std::nullopt},
        {"byte-order marker", 0x1234, cw::kByteOrderMarker, sd::kByteOrderMarker},
        {"word 0 bit 31: mode", 0x80000000u, cw::kStatus0ModeReady, sd::kStatus0ModeReady},
        {"word 1 bit 4: failure", 0x10, cw::kStatus1Failure, sd::kStatus1Failure},
        {"word 1 bit 5: settling", 0x20, cw::kStatus1Settling, sd::kStatus1Settling},
        {"word 1 bit 6: busy", 0x40, cw::kStatus1Busy, sd::kStatus1Busy},
        {"word 1 bits 24-31: reply count", 24, cw::kStatus1ReplyCountShift, sd::kStatus1ReplyCountShift},
        {"mode request", 0x2602, cw::kCmdRequestMode, sd::kCmdRequestMode},
        {"leave mode", 0x2604, cw::kCmdLeaveMode, sd::kCmdLeaveMode},
        {"parameter read", 0x313, cw::kCmdReadParameters, sd::kCmdReadParameters},
        {"text 0x101", 0x101, cw::kCmdText101, std::nullopt},
        {"replot count", 0x6FF7, cw::kCmdReplotCount, std::nullopt},
        {"sheet size: four values", 0x302, cw::kCmdSheetArea, std::nullopt},
        {"sheet size: two values", 0x30B, cw::kCmdSheetMargins, std::nullopt},
        {"block length", 0x6FE4, cw::kCmdBlockSize, std::nullopt},
        {"block data", 0x6FE5, cw::kCmdBlockRead, std::nullopt},
        {"event log", 0x6FB9, cw::kCmdReadEvents, std::nullopt},

        // The simulator link's block.
        {"flags set by the simulator (bulk-out refused)", 0, offsetof(cb::BlockHeader, flags0),
         offsetof(sl::BlockHeader, flags0)},
        {"flags set by the simulator (attached)", 1, offsetof(cb::BlockHeader, flags1),
         offsetof(sl::BlockHeader, flags1)},
        {"host window", 12, offsetof(cb::BlockHeader, hostWindow), offsetof(sl::BlockHeader, hostWindow)},
        {"notification window", 16, offsetof(cb::BlockHeader, notifyWindow), offsetof(sl::BlockHeader, notifyWindow)},
        {"setting up", 20, offsetof(cb::BlockHeader, settingUp), offsetof(sl::BlockHeader, settingUp)},
        {"request type", 21, offsetof(cb::BlockHeader, requestType), offsetof(sl::BlockHeader, requestType)},
        {"request", 22, offsetof(cb::BlockHeader, request), offsetof(sl::BlockHeader, request)},
        {"value", 24, offsetof(cb::BlockHeader, value), offsetof(sl::BlockHeader, value)},
        {"index", 26, offsetof(cb::BlockHeader, index), offsetof(sl::BlockHeader, index)},
        {"length", 28, offsetof(cb::BlockHeader, length), offsetof(sl::BlockHeader, length)},
        {"control area offset", 30, offsetof(cb::BlockHeader, controlArea), offsetof(sl::BlockHeader, controlArea)},
        {"bulk-out area offset", 32, offsetof(cb::BlockHeader, bulkOutArea), offsetof(sl::BlockHeader, bulkOutArea)},
        {"bulk-in area offset", 34, offsetof(cb::BlockHeader, bulkInArea), offsetof(sl::BlockHeader, bulkInArea)},
        {"output file path", 36, cb::kOutputPathOffset, sl::kOutputPathOffset},
        {"area: maximum packet size", 0, offsetof(cb::AreaHeader, maxPacket), offsetof(sl::AreaHeader, maxPacket)},
        {"area: capacity", 2, offsetof(cb::AreaHeader, capacity), offsetof(sl::AreaHeader, capacity)},
        {"area: byte count", 4, offsetof(cb::AreaHeader, count), offsetof(sl::AreaHeader, count)},
        {"area: stage flag", 6, offsetof(cb::AreaHeader, stage), offsetof(sl::AreaHeader, stage)},
        {"area: data", 7, sizeof(cb::AreaHeader), sizeof(sl::AreaHeader)},
        {"byte 0 bit 7: bulk-out refused", 0x80, cb::kBulkOutRefused, sl::kBulkOutRefused},
        {"byte 1 bit 0: attached", 0x01, cb::kAttached, sl::kAttached},
        {"request type bit 7: device to host", 0x80, cb::kDeviceToHost, sl::kDeviceToHost},
        {"request type: vendor out", 0x41, cb::kVendorOut, sl::kVendorOut},
        {"request type: vendor in", 0xC1, cb::kVendorIn, sl::kVendorIn},
        {"request type: device ID", 0xA1, cb::kClassIn, sl::kClassIn},
        {"request: device ID", 0, cb::kGetDeviceId, sl::kGetDeviceId},
        {"control-out prefix: request, value high, value low, 0", 4, cb::kControlOutPrefix, sl::kControlOutPrefix},
        {"device-ID length bytes", 2, cb::kDeviceIdLengthBytes, sl::kDeviceIdLengthBytes},
        {"disconnect event", 8, cb::kDisconnectEvent, sl::kDisconnectEvent},

        // The network ports and the USB port.
        {"LPD port", 515, pw::kLprDefaultPort, sw::kLprDefaultPort},
        {"image port", 9100, pw::kImagePort, sw::kImagePort},
        {"Vanta boot-frame port", 9101, pw::kVantaBootPort, sw::kVantaBootPort},
        {"Quill boot-frame port", 9500, pw::kQuillBootPort, sw::kQuillBootPort},
        {"LPR data-file subcommand", 0x03, pw::kLprDataFileCommand, sw::kLprDataFileCommand},
        {"LPR end of a data file", 0x00, pw::kLprEndOfFile, sw::kLprEndOfFile},
        {"LPR acknowledgement", 0x00, pw::kLprAcknowledge, sw::kLprAcknowledge},
        {"LPR acknowledgement read", 64, pw::kLprReplyBufferSize, sw::kLprReplyBufferSize},
        {"boot packet bytes", 21, sizeof(pw::BootPacket), sizeof(sw::BootPacket)},
        {"boot frame bytes", 25, sizeof(pw::BootFrame), sizeof(sw::BootFrame)},
        {"boot frame start", 0x80, pw::kBootFrameStart, sw::kBootFrameStart},
        {"boot frame length", 21, pw::kBootFrameLength, sw::kBootFrameLength},
        {"boot frame type", 6, pw::kBootFrameType, sw::kBootFrameType},
        {"USB vendor", 0x1D6F, pw::kUsbVendorId, sw::kUsbVendorId},
    };
    // EXPECT rather than ASSERT, so one run reports every mismatching row; each message names the
    // row and the side it came from.
    for (const Row& row : rows) {
        EXPECT_EQ(row.product, row.literal) << row.what << ", installer's side";
        // Rows whose printer value is nullopt check only the installer's side.
        if (row.printer) {
            EXPECT_EQ(*row.printer, row.literal) << row.what << ", simulator's side";
        }
    }
}

// The byte strings and names of both sides are held against bytes and text assembled here, then
// the event-object names, the mapping prefix and which event each exchange signals.
TEST(WireLiterals, BytesAndNamesOfBothSidesAreTheDescriptions)
{
    // Both expected byte strings below are assembled around this same text, which is 18 characters
    // including the newline.
    const Bytes bootText = Text("BOOT_UpdateMain 0\n");
    // The expected packet is 2 bytes, then the 18 text bytes, then 1 byte: 2 + 18 + 1 = 21, the
    // boot packet size the first test requires of both sides' struct.
    Bytes bootPacket = {0x00, 0x12};
    bootPacket.insert(bootPacket.end(), bootText.begin(), bootText.end());
    bootPacket.push_back(0xE8);
    // The expected frame is 5 bytes, the 18 text bytes and 2 bytes after them: 5 + 18 + 2 = 25,
    // the boot frame size required above.
    Bytes bootFrame = {0x80, 0x00, 0x15, 0x00, 0x06};
    bootFrame.insert(bootFrame.end(), bootText.begin(), bootText.end());
    bootFrame.insert(bootFrame.end(), {0xD6, 0xB9});

    // Same shape as the numeric table, with byte vectors in place of numbers; an empty printer
    // value again means only the installer's side is checked.
    struct Row {
        const char* what;
        Bytes literal;
        Bytes product;
        std::optional<Bytes> printer;
    };
    // Products built at run time (MakeBootPacket, MakeBootFrame) are compared against the literal
    // as well as constants, so the code that builds the bytes is checked, not only their declared
    // layout.
    const Row rows[] = {
        {"entry message 2", Text("PIPE MONITOR"), Text(pw::kPipeMonitor), Text(sw::kPipeMonitor)},
        {"boot command", bootText, Text(pw::kBootText), Text(sw::kBootText)},
        {"boot packet", bootPacket, BytesOf(pw::MakeBootPacket()), BytesOf(sw::kBootPacket)},
        // The simulator checks a frame field by field (its sizes and
        // values above); it builds none.
        {"boot frame", bootFrame, BytesOf(pw::MakeBootFrame()), std::nullopt},
        {"LPR receive job", {0x02, '%', 'l', 'p', '1', ' ', 'x', 0x0A}, BytesOf(pw::kLprReceiveJob),
         BytesOf(sw::kLprReceiveJob)},
        {"LPR data file name", Text("x"), Bytes{static_cast<std::uint8_t>(pw::kLprDataFileName)},
         Bytes{static_cast<std::uint8_t>(sw::kLprDataFileName)}},
        {"USB printer interface class", Text("28d78fad-5a12-11d1-ae5b-0000f803a8c2"),
         Text(pw::kUsbPrintInterfaceClass), Text(sw::kUsbPrintInterfaceClass)},
    };
    // Every row is reported, side by side, as in the numeric test.
    for (const Row& row : rows) {
        EXPECT_EQ(row.product, row.literal) << row.what << ", installer's side";
        if (row.printer) {
            EXPECT_EQ(*row.printer, row.literal) << row.what << ", simulator's side";
        }
    }

    // The link's object names, in the order of the link's members.
    const std::wstring_view events[] = {
        L"USB Simulator Control Request",     L"USB Simulator Control Acknowledge",
        L"USB Simulator BulkOut Request",     L"USB Simulator BulkOut Acknowledge",
        L"USB Simulator BulkIn Request",      L"USB Simulator BulkIn Acknowledge",
        L"USB Simulator Output File Request", L"USB Simulator Output File Acknowledge",
        L"USB Simulator Disconnect",
    };
    // ASSERT, not EXPECT: the loop below indexes both name lists by the length of the list typed
    // here, so a shorter list would be read past its end.
    ASSERT_EQ(cb::kEventNames.size(), std::size(events));
    ASSERT_EQ(sl::kEventNames.size(), std::size(events));
    // Comparing by index checks order as well as spelling, which matters because RequestEvent and
    // AcknowledgeEvent return positions in these lists.
    for (std::size_t i = 0; i < std::size(events); ++i) {
        EXPECT_EQ(cb::kEventNames[i], events[i]) << "event " << i << ", library's side";
        EXPECT_EQ(sl::kEventNames[i], events[i]) << "event " << i << ", simulator's side";
    }
    EXPECT_EQ(cb::kMappingPrefix, L"IPC Memory for ");
    EXPECT_EQ(sl::kMappingPrefix, L"IPC Memory for ");

    // Each exchange's request event, then its acknowledge.
    struct Exchange {
        // The same exchange as the library names it.
        cb::Exchange library;
        // The same exchange as the simulator names it.
        sl::Exchange simulator;
        // Index of the exchange's request event in the name list above; its acknowledge is the
        // next index.
        std::size_t request;
    };
    // Request events sit at 0, 2, 4 and 6 with each acknowledge directly after; index 8, the
    // disconnect event, belongs to no exchange and is not checked here.
    const Exchange exchanges[] = {
        {cb::Exchange::Control, sl::Exchange::Control, 0},
        {cb::Exchange::BulkOut, sl::Exchange::BulkOut, 2},
        {cb::Exchange::BulkIn, sl::Exchange::BulkIn, 4},
        {cb::Exchange::OutputFile, sl::Exchange::OutputFile, 6},
    };
    // Both sides' mapping functions are checked against the same indices, so library and simulator
    // signal and wait on the same named objects for each exchange.
    for (const Exchange& exchange : exchanges) {
        EXPECT_EQ(cb::RequestEvent(exchange.library), exchange.request);
        EXPECT_EQ(cb::AcknowledgeEvent(exchange.library), exchange.request + 1);
        EXPECT_EQ(sl::RequestEvent(exchange.simulator), exchange.request);
        EXPECT_EQ(sl::AcknowledgeEvent(exchange.simulator), exchange.request + 1);
    }
}

} // namespace
