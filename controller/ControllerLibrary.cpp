/*
 * Each operation of the table expands into a call of the Run overload for its row's shape, and the
 * rest have bodies of their own, all over the one m_device. A Run overload checks the caller's
 * buffer or size, encodes parameters in the printer's byte order through the device's swap flag,
 * and sends a command, waits for a reply or reads bulk or control data. Because that flag comes
 * from the handshake, numbers are encoded correctly only after Open or Connect has succeeded.
 * Exchanges that must not be split by another process take the channel's lock around several
 * device calls. m_names and m_info keep what PrinterName and ReadInfoBlock hand out.
 */
#include "controller/ControllerLibrary.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "controller/SettingsFile.h"
#include "platform/text/Text.h"
#include "platform/time/Clock.h"

namespace wire = controller::wire;
using controller::kSlotTable;

namespace {

// The room a caller offers, as a span; empty for a null buffer or a size
// below 1.
template <typename T>
std::span<T> Room(T* buffer, int size)
{
    // The size is cast to size_t only after the size <= 0 check, so a negative int never turns
    // into a huge span length.
    if (buffer == nullptr || size <= 0)
        return {};
    return std::span<T>(buffer, static_cast<std::size_t>(size));
}

// The copy rule of the text operations: a null buffer asks for the room
// needed; a buffer without room for the text and its zero gets -1.
int CopyText(const std::string& text, char* buffer, int size)
{
    // The room needed counts the zero: for "abc" it is 4, so a null buffer gets 4, size 3 gets -1,
    // and size 4 gets the copy and 4.
    const int needed = static_cast<int>(text.size()) + 1;
    if (buffer == nullptr)
        return needed;
    if (size < needed)
        return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return needed;
}

// A text from reply bytes: up to the first zero, never past what came.
std::string TextOf(std::span<const std::uint8_t> bytes)
{
    // The same truncation rule as the device ID: the text stops at the first zero byte, or at the
    // last byte that came.
    return controller::DeviceIdText(bytes);
}

// Query's reply count is one byte: no reply is longer.
constexpr std::size_t kMaxReply = 255;

} // namespace

// The device holds the printer list source by reference, so that source must outlive the library.
CControllerLibrary::CControllerLibrary(controller::PrinterListSource& printers, controller::CrossProcessLocks& locks)
    : m_device(kDriverName, printers, locks)
{
}

CControllerLibrary::~CControllerLibrary()
{
    // Close makes the USB channel current again and closes it, so a simulator channel left current
    // is closed as well.
    m_device.Close();
}

// ---- The table's operations: each the shape function of its row ----

#define KX70_EXPAND(...) __VA_ARGS__
// Each table row becomes an override that passes kSlotTable[slot] and the method's own arguments
// to the Run overload picked by the row's shape. args is parenthesised, and KX70_EXPAND unwraps it
// after the row. code, size and settle go unused here because Run reads them from the row.
#define KX70_DEFINE_T(slot, result, name, params, args, kind, code, size, settle)                                     \
    result CControllerLibrary::name params                                                                             \
    {                                                                                                                  \
        return Run(ShapeTag<Shape::kind>{}, kSlotTable[slot] KX70_EXPAND args);                                        \
    }
// Rows with bodies of their own expand to nothing here; their definitions come further down.
#define KX70_DEFINE_H(slot, result, name, params, code)
KX70_CONTROLLER_SLOTS(KX70_DEFINE_T, KX70_DEFINE_H)
#undef KX70_DEFINE_T
#undef KX70_DEFINE_H
#undef KX70_EXPAND

// ---- Shapes ----

bool CControllerLibrary::Send(const Row& row, WORD code, std::span<const std::uint8_t> data)
{
    // The lock covers both the command and the settling wait, so another process's status reads
    // cannot come between them. SendCommand takes it again nested, and the channel counts.
    CControllerDevice::ScopedLock lock(m_device);
    if (!lock || !m_device.SendCommand(code, data))
        return false;
    // A row without settle succeeds once the command has run; with settle, the settling wait must
    // succeed too.
    return !row.settle || m_device.WaitSettled();
}

bool CControllerLibrary::Run(ShapeTag<Shape::Command>, const Row& row)
{
    return Send(row, row.code, {});
}

bool CControllerLibrary::Run(ShapeTag<Shape::CommandSwitch>, const Row& row, bool on)
{
    // On sends the row's code and off sends the next one: for a row code of 0x40, on sends 0x40
    // and off sends 0x41.
    return Send(row, on ? row.code : static_cast<WORD>(row.code + 1), {});
}

bool CControllerLibrary::Run(ShapeTag<Shape::CommandByte>, const Row& row, BYTE value)
{
    return Send(row, row.code, std::span(&value, 1));
}

bool CControllerLibrary::Run(ShapeTag<Shape::CommandTenths>, const Row& row, int tenths)
{
    // The printer takes tens in one byte; everything above 2500 is its
    // largest setting, 2550. A negative argument counts as 0.
    const int clamped = tenths > 2500 ? 2550 : std::max(tenths, 0);
    // For example, 1234 tenths sends 123, exactly 2500 sends 250, 2501 becomes 2550 and sends 255,
    // and -5 becomes 0 and sends 0.
    const auto value = static_cast<BYTE>(clamped / 10);
    return Send(row, row.code, std::span(&value, 1));
}

bool CControllerLibrary::Run(ShapeTag<Shape::Command16>, const Row& row, WORD value)
{
    std::uint8_t bytes[2];
    // Bytes are in the order the handshake reported; before any handshake the flag keeps its
    // initial false.
    controller::WritePrinter16(bytes, value, m_device.ByteSwap());
    return Send(row, row.code, bytes);
}

bool CControllerLibrary::Run(ShapeTag<Shape::Command16Pair>, const Row& row, WORD first, WORD second)
{
    std::uint8_t bytes[4];
    controller::WritePrinter16(bytes, first, m_device.ByteSwap());
    // Four bytes: the first value, then the second, each in the printer's order.
    controller::WritePrinter16(bytes + 2, second, m_device.ByteSwap());
    return Send(row, row.code, bytes);
}

bool CControllerLibrary::Run(ShapeTag<Shape::Command32>, const Row& row, DWORD value)
{
    std::uint8_t bytes[4];
    controller::WritePrinter32(bytes, value, m_device.ByteSwap());
    return Send(row, row.code, bytes);
}

bool CControllerLibrary::Run(ShapeTag<Shape::CommandBytes>, const Row& row, const BYTE* data, int size)
{
    // A row size of 0 accepts any length, while any other row size demands exactly that many
    // bytes. A null pointer is accepted only with size 0.
    if (size < 0 || (data == nullptr && size > 0) || (row.size != 0 && size != row.size))
        return false;
    return Send(row, row.code, std::span(data, static_cast<std::size_t>(size)));
}

bool CControllerLibrary::Run(ShapeTag<Shape::CommandCounted>, const Row& row, const BYTE* data, int size)
{
    if (size < 0 || size > row.size || (data == nullptr && size > 0))
        return false;
    // A length byte first, then the data: size 3 sends four bytes, 3, d0, d1, d2, and the row size
    // is the upper bound.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(size)};
    bytes.insert(bytes.end(), data, data + size);
    return Send(row, row.code, bytes);
}

bool CControllerLibrary::Run(ShapeTag<Shape::CommandText>, const Row& row, const char* text)
{
    if (text == nullptr)
        return false;
    const std::string_view characters(text);
    // The characters go out without their terminating zero.
    return Send(row, row.code, std::span(reinterpret_cast<const std::uint8_t*>(characters.data()), characters.size()));
}

bool CControllerLibrary::Run(ShapeTag<Shape::CommandCountedText>, const Row& row, const char* text)
{
    // The text must be exactly row.size characters long; it goes out behind a length byte and
    // without a zero.
    if (text == nullptr || std::strlen(text) != static_cast<std::size_t>(row.size))
        return false;
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(row.size)};
    bytes.insert(bytes.end(), text, text + row.size);
    return Send(row, row.code, bytes);
}

bool CControllerLibrary::Run(ShapeTag<Shape::CommandByCode>, const Row& row, WORD code)
{
    // The caller's code replaces row.code; the row still decides the settling wait.
    return Send(row, code, {});
}

bool CControllerLibrary::Run(ShapeTag<Shape::Command16ByCode>, const Row& row, WORD code, WORD value)
{
    std::uint8_t bytes[2];
    controller::WritePrinter16(bytes, value, m_device.ByteSwap());
    return Send(row, code, bytes);
}

int CControllerLibrary::Run(ShapeTag<Shape::Get16>, const Row& row)
{
    return Run(ShapeTag<Shape::Get16ByCode>{}, row, row.code);
}

int CControllerLibrary::Run(ShapeTag<Shape::Get16ByCode>, const Row&, WORD code)
{
    WORD value = 0;
    // The int result carries both outcomes: 0 to 65535 on success, -1 on failure.
    return m_device.QueryExact16(code, std::span(&value, 1)) ? value : -1;
}

bool CControllerLibrary::Run(ShapeTag<Shape::Get32>, const Row& row, DWORD* value)
{
    DWORD read = 0;
    // The value is read into a local first, so *value is left untouched when the query fails.
    if (value == nullptr || !m_device.QueryExact32(row.code, std::span(&read, 1)))
        return false;
    *value = read;
    return true;
}

int CControllerLibrary::Run(ShapeTag<Shape::GetBytes>, const Row& row, BYTE* buffer, int size)
{
    return Run(ShapeTag<Shape::GetBytesByCode>{}, row, row.code, buffer, size);
}

int CControllerLibrary::Run(ShapeTag<Shape::GetBytesByCode>, const Row& row, WORD code, BYTE* buffer, int size)
{
    std::span<std::uint8_t> room = Room(buffer, size);
    if (room.empty())
        return -1;
    // A row size of 0 means the one-byte reply limit. A 1000-byte buffer then offers 255 bytes,
    // while with a row size of 16 an 8-byte buffer offers 8.
    const std::size_t most = row.size != 0 ? static_cast<std::size_t>(row.size) : kMaxReply;
    return m_device.Query(code, room.first(std::min(room.size(), most)));
}

int CControllerLibrary::Run(ShapeTag<Shape::GetText>, const Row& row, char* buffer, int size)
{
    // The array is zero-filled and one byte longer than any reply, so the text always finds its
    // end within what came.
    std::array<std::uint8_t, kMaxReply + 1> reply{};
    const int received = m_device.Query(row.code, reply);
    if (received < 0)
        return -1;
    return CopyText(TextOf(std::span(reply).first(static_cast<std::size_t>(received))), buffer, size);
}

int CControllerLibrary::Run(ShapeTag<Shape::GetCountedText>, const Row& row, char* buffer, int size)
{
    // A length byte, then up to row.size characters: the length is the
    // printer's word and is believed only as far as the bytes that came.
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(row.size) + 1);
    const int received = m_device.Query(row.code, reply);
    if (received < 1)
        return -1;
    // For a row size of 8, a length byte of 10 and 5 bytes received, the length is min(10, 4) = 4.
    const std::size_t length = std::min<std::size_t>(reply[0], static_cast<std::size_t>(received) - 1);
    return CopyText(TextOf(std::span(reply).subspan(1, length)), buffer, size);
}

int CControllerLibrary::Run(ShapeTag<Shape::CommandThenBulkIn>, const Row& row, BYTE* buffer, int size)
{
    std::span<std::uint8_t> room = Room(buffer, size);
    if (room.empty())
        return -1;
    // The lock spans the command and the bulk read, so no other process's exchange can take this
    // command's data. Send locks again nested.
    CControllerDevice::ScopedLock lock(m_device);
    if (!lock || !Send(row, row.code, {}))
        return -1;
    return m_device.ReadBulkPending(room);
}

int CControllerLibrary::Run(ShapeTag<Shape::CommandThenControlIn>, const Row& row, BYTE* buffer, int size)
{
    std::span<std::uint8_t> room = Room(buffer, size);
    if (room.empty())
        return -1;
    CControllerDevice::ScopedLock lock(m_device);
    if (!lock || !Send(row, row.code, {}))
        return -1;
    // The reply comes through a control read of the Reply value, capped at 0xFFFF bytes however
    // large the buffer is.
    return m_device.ReadControl(static_cast<std::uint16_t>(wire::ControlValue::Reply),
                                room.first(std::min(room.size(), std::size_t{0xFFFF})));
}

// ---- Operations of their own ----

bool CControllerLibrary::Open()
{
    return m_device.Open();
}

bool CControllerLibrary::OpenSimulator()
{
    // No notification window: when the simulator cannot be reached, the
    // previous channel stays current.
    return m_device.OpenSimulator(0);
}

bool CControllerLibrary::Connect(const char* printerName)
{
    if (printerName == nullptr)
        return false;
    // The name is converted from the ANSI code page. Connect closes the channel when the printer
    // does not answer 0.
    return m_device.Connect(platform::AnsiToWide(printerName));
}

bool CControllerLibrary::Reconnect()
{
    // The queue name is taken into a string of its own before Connect opens the queue again on the
    // same channel.
    const std::wstring name = m_device.Channel().GetName();
    return m_device.Connect(name);
}

bool CControllerLibrary::IsAlive()
{
    return m_device.Channel().IsAlive();
}

int CControllerLibrary::CountPrinters()
{
    return m_device.CountPrinters();
}

const char* CControllerLibrary::PrinterName(int index)
{
    // Any index outside the device's list gives nullptr, negative ones included, so the casts
    // below always see an index of 0 or more.
    const wchar_t* name = m_device.PrinterName(index);
    if (name == nullptr)
        return nullptr;
    // A pointer handed out stays valid while the library is loaded; its text
    // follows the device's list when that is read again.
    if (m_names.size() <= static_cast<std::size_t>(index))
        m_names.resize(static_cast<std::size_t>(index) + 1);
    std::string& narrow = m_names[static_cast<std::size_t>(index)];
    std::string converted = platform::WideToAnsi(name);
    // The string is reassigned only when the text changed, so an unchanged name keeps its storage.
    if (narrow != converted)
        narrow = std::move(converted);
    return narrow.c_str();
}

bool CControllerLibrary::Close()
{
    m_device.Close();
    return true;
}

int CControllerLibrary::GetText101(char* buffer, int size)
{
    // The lock holds from the command until AwaitReply has read the answer, so the reply read is
    // the one this command asked for.
    CControllerDevice::ScopedLock lock(m_device);
    if (!lock || !m_device.SendCommand(wire::kCmdText101))
        return -1;
    std::array<std::uint8_t, 256> reply{};
    const int received = m_device.AwaitReply(reply);
    if (received < 0)
        return -1;
    // Whether the printer ends the text with a zero is its own affair: the
    // text ends at the first zero or at the last byte that came.
    return CopyText(TextOf(std::span(reply).first(static_cast<std::size_t>(received))), buffer, size);
}

int CControllerLibrary::GetDeviceId(char* buffer, int size)
{
    std::string text;
    // Unlike the text operations, a null buffer gets -1 rather than the room needed, and success
    // returns the length without the zero.
    if (buffer == nullptr || size < 0 || !m_device.GetDeviceIdText(text))
        return -1;
    if (text.size() > static_cast<std::size_t>(size))
        return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

DWORD CControllerLibrary::GetStatus()
{
    // A block that cannot be read reaches the caller as word0 with all bits set.
    return m_device.GetStatusBlock().word0;
}

const KX70InfoBlock* CControllerLibrary::ReadInfoBlock()
{
    std::array<std::uint8_t, sizeof(KX70InfoBlock)> bytes{};
    // Anything short of a full block gives nullptr and leaves m_info as it was. The pointer
    // returned is to the member, so each call overwrites the same block.
    if (m_device.ReadControl(wire::kControlInfoBlock, bytes) != static_cast<int>(bytes.size()))
        return nullptr;
    for (int i = 0; i < KX70InfoBlock::kWords; ++i)
        m_info.words[i] = controller::ReadPrinter32(bytes.data() + 4 * i, m_device.ByteSwap());
    return &m_info;
}

int CControllerLibrary::Reserved21()
{
    return -1;
}

bool CControllerLibrary::RequestMode(int timeoutMs, BYTE mode)
{
    // An unreadable block has every bit set, the ready bit included, so it is excluded explicitly.
    const auto ready = [](const controller::StatusBlock& block) {
        return !block.Unreadable() && (block.word0 & wire::kStatus0ModeReady) != 0;
    };
    // A printer already in the mode is not sent the request.
    if (ready(m_device.GetStatusBlock()))
        return true;
    const std::chrono::milliseconds timeout{std::max(timeoutMs, 0)};
    // The request is posted without waiting, because the wait runs through the status polls below.
    if (!m_device.PostCommand(wire::kCmdRequestMode, std::span(&mode, 1)))
        return false;

    platform::Clock& clock = platform::CurrentClock();
    const platform::Clock::TimePoint start = clock.Now();
    for (;;) {
        clock.Sleep(kModePoll);
        // The printer may drop off the bus while it changes mode.
        m_device.Channel().EnsureOpen();
        // A mode that came is reported even when it came on the last poll.
        if (ready(m_device.GetStatusBlock()))
            return true;
        // The deadline is checked after each poll. With 250 ms, polls come at about 100, 200 and
        // 300 ms, and the third gives up. A negative timeout becomes 0: one poll, then false.
        if (clock.Now() - start > timeout)
            return false;
    }
}

bool CControllerLibrary::LeaveMode()
{
    const std::uint32_t zero = 0;
    // The command carries one 32-bit zero as its parameter and is posted without waiting.
    return m_device.PostCommand32(wire::kCmdLeaveMode, std::span(&zero, 1));
}

bool CControllerLibrary::Reserved35()
{
    return false;
}

int CControllerLibrary::ExportSettings(BYTE* buffer, int size)
{
    // The lock spans the size query, the export command and the bulk read. A null buffer still
    // reads the whole block, because the room needed is the packed size.
    CControllerDevice::ScopedLock lock(m_device);
    std::uint32_t length = 0;
    if (!lock || !m_device.QueryExact32(wire::kCmdSettingsSize, std::span(&length, 1)) ||
        length > controller::settings::kMaxBlock)
        return -1;
    std::vector<std::uint8_t> block(length);
    if (!m_device.SendCommand(wire::kCmdSettingsExport) || !m_device.ReadBulkExact(block))
        return -1;
    // The room needed is the packed file's length, not the block's.
    const std::vector<std::uint8_t> file = controller::settings::Pack(block);
    const int needed = static_cast<int>(file.size());
    if (buffer == nullptr)
        return needed;
    if (size < needed)
        return -1;
    std::copy(file.begin(), file.end(), buffer);
    return needed;
}

bool CControllerLibrary::ImportSettings(const BYTE* data, int size)
{
    // Null or non-positive sizes give an empty span; Unpack decides whether that is a valid file.
    std::span<const std::uint8_t> file = Room(data, size);
    const std::optional<std::vector<std::uint8_t>> block = controller::settings::Unpack(file);
    if (!block)
        return false;
    CControllerDevice::ScopedLock lock(m_device);
    const std::uint32_t length = static_cast<std::uint32_t>(block->size());
    // The length goes first as a 32-bit parameter, then the block over bulk-out, then the settling
    // wait, all under one lock; the first failure stops the rest.
    return lock && m_device.SendCommand32(wire::kCmdSettingsImport, std::span(&length, 1)) &&
           m_device.WriteBulk(*block) && m_device.WaitSettled();
}

int CControllerLibrary::GetDeviceIdAgain(char* buffer, int size)
{
    return GetDeviceId(buffer, size);
}

int CControllerLibrary::ReadEvents(int first, DWORD* entries, int count)
{
    // first must fit the 16-bit request word.
    if (first < 0 || first > 0xFFFF || entries == nullptr || count <= 0)
        return -1;
    // A count of 5000 asks for 1000.
    const auto asked = static_cast<std::uint16_t>(std::min(count, kMaxEvents));
    const std::uint16_t request[] = {static_cast<std::uint16_t>(first), asked};
    CControllerDevice::ScopedLock lock(m_device);
    if (!lock || !m_device.SendCommand16(wire::kCmdReadEvents, request))
        return -1;
    // The printer says how many entries follow: no more than asked.
    std::uint8_t header[2];
    if (!m_device.ReadBulkExact(header))
        return -1;
    const std::uint16_t sent = controller::ReadPrinter16(header, m_device.ByteSwap());
    // Rejecting sent > asked keeps the copy within entries, which holds at least asked slots:
    // asking 10 and being told 12 gives -1.
    if (sent > asked)
        return -1;
    std::vector<std::uint8_t> bytes(std::size_t{sent} * 4);
    if (!m_device.ReadBulkExact(bytes))
        return -1;
    for (std::size_t i = 0; i < sent; ++i)
        entries[i] = controller::ReadPrinter32(bytes.data() + 4 * i, m_device.ByteSwap());
    return sent;
}

int CControllerLibrary::Record(const controller::records::Record& record, BYTE* buffer, int size)
{
    // The buffer must hold record.length bytes; Compose writes exactly that span.
    if (buffer == nullptr || size < static_cast<int>(record.length))
        return -1;
    const std::optional<std::vector<controller::Parameter>> replies = m_device.ReadParameters(record.ids);
    if (!replies)
        return -1;
    controller::records::Compose(record, *replies, m_device.ByteSwap(), std::span(buffer, record.length));
    return static_cast<int>(record.length);
}

int CControllerLibrary::GetRecordA(BYTE* buffer, int size)
{
    return Record(controller::records::RecordA(), buffer, size);
}
int CControllerLibrary::GetRecordB(BYTE* buffer, int size)
{
    return Record(controller::records::RecordB(), buffer, size);
}
int CControllerLibrary::GetRecordC(BYTE* buffer, int size)
{
    return Record(controller::records::RecordC(), buffer, size);
}
int CControllerLibrary::GetRecordD(BYTE* buffer, int size)
{
    return Record(controller::records::RecordD(), buffer, size);
}
int CControllerLibrary::GetRecordE(BYTE* buffer, int size)
{
    return Record(controller::records::RecordE(), buffer, size);
}

int CControllerLibrary::GetReplotCount()
{
    WORD count = 0;
    return m_device.QueryExact16(wire::kCmdReplotCount, std::span(&count, 1)) ? count : 1;
}

bool CControllerLibrary::GetSheetSize(int* size)
{
    // The area query must return exactly four words and the margins query exactly two. Size[0] =
    // w[3] - x[1]: 5000 and 200 give 4800.
    std::uint32_t w[4] = {};
    std::uint32_t x[2] = {};
    if (size == nullptr || !m_device.QueryExact32(wire::kCmdSheetArea, w) ||
        !m_device.QueryExact32(wire::kCmdSheetMargins, x))
        return false;
    // The printer's numbers are unsigned; the differences wrap as the
    // 32-bit arithmetic of the host does.
    size[0] = static_cast<int>(w[3] - x[1]);
    size[1] = static_cast<int>(w[2] - x[0]);
    return true;
}

int CControllerLibrary::Read6FE4(BYTE* buffer, int size)
{
    CControllerDevice::ScopedLock lock(m_device);
    std::uint32_t length = 0;
    // The length is capped at kMaxBlock before the int cast, so needed stays positive. A null
    // buffer gets the size without the block being read.
    if (!lock || !m_device.QueryExact32(wire::kCmdBlockSize, std::span(&length, 1)) || length > kMaxBlock)
        return -1;
    const int needed = static_cast<int>(length);
    if (buffer == nullptr)
        return needed;
    if (size < needed)
        return -1;
    // The read runs under the same lock as the size query, so the block read has the length this
    // call checked.
    if (!m_device.SendCommand(wire::kCmdBlockRead) || !m_device.ReadBulkExact(std::span(buffer, length)))
        return -1;
    return needed;
}
