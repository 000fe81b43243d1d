#include "controller/ControllerDevice.h"

#include <algorithm>

#include "platform/text/CaseFold.h"
#include "platform/time/Clock.h"

namespace wire = controller::wire;

CControllerDevice::CControllerDevice(std::wstring driverName, controller::PrinterListSource& printers,
                                     controller::CrossProcessLocks& locks)
    : m_driverName(std::move(driverName)), m_printers(printers), m_usb(printers, locks),
      m_simulator(printers, locks), m_current(&m_usb)
{
}

int CControllerDevice::CountPrinters()
{
    m_printerNames.clear();
    std::optional<std::vector<controller::LocalPrinter>> printers = m_printers.EnumLocalPrinters();
    if (!printers)
        return -1;
    for (const controller::LocalPrinter& printer : *printers) {
        if (platform::EqualIgnoringCase(printer.driverName, m_driverName))
            m_printerNames.push_back(printer.queueName);
    }
    return static_cast<int>(m_printerNames.size());
}

const wchar_t* CControllerDevice::PrinterName(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_printerNames.size())
        return nullptr;
    return m_printerNames[static_cast<std::size_t>(index)].c_str();
}

bool CControllerDevice::Open()
{
    if (CountPrinters() < 0)
        return false;
    const std::vector<std::wstring> names = m_printerNames;
    for (const std::wstring& name : names) {
        if (Connect(name))
            return true;
    }
    return false;
}

void CControllerDevice::Close()
{
    // The simulator's link would stay mapped, and the simulator think a
    // host still attached, until the library unloads.
    if (m_current == &m_simulator)
        m_simulator.Close();
    m_current = &m_usb;
    m_usb.Close();
}

bool CControllerDevice::Connect(std::wstring_view printerName)
{
    m_current->SetName(printerName);
    if (!m_current->Open())
        return false;
    if (Handshake() != 0) {
        m_current->Close();
        return false;
    }
    return true;
}

bool CControllerDevice::GetDeviceIdText(std::string& text)
{
    ScopedLock lock(*m_current);
    if (!lock)
        return false;
    std::vector<std::uint8_t> buffer(wire::kDeviceIdBufferBytes);
    const int returned = m_current->QueryDeviceId(std::span(buffer).first(wire::kDeviceIdOffered));
    if (returned < 0)
        return false;
    text = controller::DeviceIdText(std::span(buffer).first(static_cast<std::size_t>(returned)));
    return true;
}

std::uint16_t CControllerDevice::Handshake()
{
    ScopedLock lock(*m_current);
    if (!lock)
        return wire::kNoHandshake;
    std::uint8_t reply[sizeof(wire::HandshakeReply)] = {};
    const int received = m_current->ControlIn(static_cast<std::uint16_t>(wire::ControlValue::Handshake), reply);
    if (received < 0)
        return wire::kNoHandshake;
    std::optional<controller::Handshake> handshake =
        controller::ParseHandshake(std::span(reply).first(static_cast<std::size_t>(received)));
    if (!handshake)
        return wire::kNoHandshake;
    m_swap = handshake->swap;
    return handshake->result;
}

CControllerDevice::StatusBlock CControllerDevice::ReadStatusBlock()
{
    std::uint8_t bytes[sizeof(wire::StatusBlockBytes)] = {};
    const int received = m_current->ControlIn(static_cast<std::uint16_t>(wire::ControlValue::StatusBlock), bytes);
    if (received < 0)
        return StatusBlock{};
    return controller::ParseStatusBlock(std::span(bytes).first(static_cast<std::size_t>(received)), m_swap);
}

CControllerDevice::StatusBlock CControllerDevice::GetStatusBlock()
{
    ScopedLock lock(*m_current);
    if (!lock)
        return StatusBlock{};
    return ReadStatusBlock();
}

bool CControllerDevice::PostCommand(std::uint16_t code, std::span<const std::uint8_t> data)
{
    // Not waiting is no reason to interleave with another process's
    // exchange: the command would land between its request and its reply.
    ScopedLock lock(*m_current);
    return lock && m_current->ControlOut(code, data);
}

std::span<const std::uint8_t> CControllerDevice::ToPrinter16(std::span<const std::uint16_t> values)
{
    m_scratch.resize(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        controller::WritePrinter16(m_scratch.data() + 2 * i, values[i], m_swap);
    return m_scratch;
}

std::span<const std::uint8_t> CControllerDevice::ToPrinter32(std::span<const std::uint32_t> values)
{
    m_scratch.resize(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i)
        controller::WritePrinter32(m_scratch.data() + 4 * i, values[i], m_swap);
    return m_scratch;
}

bool CControllerDevice::PostCommand16(std::uint16_t code, std::span<const std::uint16_t> values)
{
    return PostCommand(code, ToPrinter16(values));
}

bool CControllerDevice::PostCommand32(std::uint16_t code, std::span<const std::uint32_t> values)
{
    return PostCommand(code, ToPrinter32(values));
}

std::optional<CControllerDevice::StatusBlock> CControllerDevice::WaitFor(Wait what, std::chrono::milliseconds limit)
{
    platform::Clock& clock = platform::CurrentClock();
    const platform::Clock::TimePoint start = clock.Now();
    clock.Sleep(kFirstPause);
    for (;;) {
        const StatusBlock block = ReadStatusBlock();
        // A block that could not be read has both words all ones, so its
        // failure bit ends every wait. Word 0 alone all ones is the printer's
        // status word saying it cannot tell: that ends the command waits, but
        // a reply is judged by word 1 only, and a printer that answers while
        // its status word is unreadable has still answered.
        if (block.Failed() || (what != Wait::Reply && block.Unreadable()))
            return std::nullopt;
        switch (what) {
        case Wait::Busy:
            if ((block.word1 & wire::kStatus1Busy) == 0)
                return block;
            break;
        case Wait::Settling:
            if ((block.word1 & wire::kStatus1Settling) == 0)
                return block;
            break;
        case Wait::Reply:
            if (block.ReplyCount() != 0)
                return block;
            break;
        }
        if (clock.Now() - start >= limit)
            return std::nullopt;
        clock.Sleep(kPollPause);
    }
}

bool CControllerDevice::SendCommand(std::uint16_t code, std::span<const std::uint8_t> data)
{
    ScopedLock lock(*m_current);
    if (!lock || !PostCommand(code, data))
        return false;
    return WaitFor(Wait::Busy, kCommandLimit).has_value();
}

bool CControllerDevice::SendCommand16(std::uint16_t code, std::span<const std::uint16_t> values)
{
    return SendCommand(code, ToPrinter16(values));
}

bool CControllerDevice::SendCommand32(std::uint16_t code, std::span<const std::uint32_t> values)
{
    return SendCommand(code, ToPrinter32(values));
}

bool CControllerDevice::WaitSettled()
{
    ScopedLock lock(*m_current);
    return lock && WaitFor(Wait::Settling, kSettleLimit).has_value();
}

int CControllerDevice::Query(std::uint16_t code, std::span<std::uint8_t> buffer)
{
    ScopedLock lock(*m_current);
    if (!lock || !PostCommand(code))
        return -1;
    return ReadReply(buffer);
}

int CControllerDevice::AwaitReply(std::span<std::uint8_t> buffer)
{
    ScopedLock lock(*m_current);
    return lock ? ReadReply(buffer) : -1;
}

int CControllerDevice::ReadReply(std::span<std::uint8_t> buffer)
{
    const std::optional<StatusBlock> block = WaitFor(Wait::Reply, kReplyLimit);
    if (!block)
        return -1;
    // The printer may have more waiting than the caller can take; reading
    // only what fits leaves the rest to the printer.
    const std::size_t wanted = std::min<std::size_t>(block->ReplyCount(), buffer.size());
    return m_current->ControlIn(static_cast<std::uint16_t>(wire::ControlValue::Reply), buffer.first(wanted));
}

int CControllerDevice::ReadControl(std::uint16_t value, std::span<std::uint8_t> buffer)
{
    ScopedLock lock(*m_current);
    if (!lock)
        return -1;
    const int received = m_current->ControlIn(value, buffer);
    return received < 0 ? -1 : std::min(received, static_cast<int>(buffer.size()));
}

bool CControllerDevice::ReadBulkExact(std::span<std::uint8_t> buffer)
{
    ScopedLock lock(*m_current);
    if (!lock)
        return false;
    while (!buffer.empty()) {
        const std::size_t received = BulkReadSome(buffer);
        if (received == 0)
            return false;
        buffer = buffer.subspan(received);
    }
    return true;
}

int CControllerDevice::ReadBulkPending(std::span<std::uint8_t> buffer)
{
    ScopedLock lock(*m_current);
    if (!lock)
        return -1;
    std::size_t have = 0;
    while (have < buffer.size()) {
        const int received = m_current->BulkRead(buffer.subspan(have));
        if (received < 0)
            return -1;
        if (received == 0)
            break;
        have += std::min(static_cast<std::size_t>(received), buffer.size() - have);
    }
    return static_cast<int>(have);
}

bool CControllerDevice::WriteBulk(std::span<const std::uint8_t> data)
{
    ScopedLock lock(*m_current);
    return lock && m_current->BulkWrite(data);
}

bool CControllerDevice::QueryExact(std::uint16_t code, std::span<std::uint8_t> buffer)
{
    return Query(code, buffer) == static_cast<int>(buffer.size());
}

bool CControllerDevice::QueryExact16(std::uint16_t code, std::span<std::uint16_t> values)
{
    std::vector<std::uint8_t> bytes(values.size() * 2);
    if (!QueryExact(code, bytes))
        return false;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = controller::ReadPrinter16(bytes.data() + 2 * i, m_swap);
    return true;
}

bool CControllerDevice::QueryExact32(std::uint16_t code, std::span<std::uint32_t> values)
{
    std::vector<std::uint8_t> bytes(values.size() * 4);
    if (!QueryExact(code, bytes))
        return false;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = controller::ReadPrinter32(bytes.data() + 4 * i, m_swap);
    return true;
}

std::optional<std::vector<CControllerDevice::Parameter>> CControllerDevice::ReadParameters(
    std::span<const std::uint16_t> ids)
{
    if (ids.size() > 0xFFFF)
        return std::nullopt;
    ScopedLock lock(*m_current);
    if (!lock)
        return std::nullopt;
    std::vector<std::uint16_t> words;
    words.reserve(ids.size() + 1);
    words.push_back(static_cast<std::uint16_t>(ids.size()));
    words.insert(words.end(), ids.begin(), ids.end());
    if (!SendCommand16(wire::kCmdReadParameters, words))
        return std::nullopt;
    std::vector<Parameter> frames;
    const bool read = ReadFrames(ids.size(), frames);
    // Whatever the printer still has on the bulk-in side would otherwise
    // arrive as the start of the next read's first frame.
    DrainBulkIn();
    if (!read)
        return std::nullopt;
    return frames;
}

bool CControllerDevice::ReadFrames(std::size_t count, std::vector<Parameter>& frames)
{
    controller::ParameterFrameReader reader(m_swap);
    std::vector<std::uint8_t> buffer;
    while (reader.Frames().size() < count) {
        // One part (a header, or a frame's data) at a time, so nothing past
        // the last frame is taken from the printer.
        buffer.resize(reader.Need());
        const std::size_t received = BulkReadSome(buffer);
        if (received == 0)
            return false;
        reader.Feed(std::span(buffer).first(received));
    }
    frames = reader.TakeFrames();
    return true;
}

std::size_t CControllerDevice::BulkReadSome(std::span<std::uint8_t> buffer)
{
    platform::Clock& clock = platform::CurrentClock();
    const platform::Clock::TimePoint start = clock.Now();
    for (;;) {
        const int received = m_current->BulkRead(buffer);
        if (received < 0)
            return 0;
        if (received > 0)
            return std::min(static_cast<std::size_t>(received), buffer.size());
        // A printer that never sends what it owes must not hold the lock,
        // and every other process, for ever.
        if (clock.Now() - start >= kFrameLimit)
            return 0;
        clock.Sleep(kEmptyReadPause);
    }
}

void CControllerDevice::DrainBulkIn()
{
    // Bounded: a printer that keeps sending would otherwise keep us here.
    for (std::size_t drained = 0; drained < kDrainLimit; ++drained) {
        std::uint8_t byte = 0;
        if (m_current->BulkRead(std::span(&byte, 1)) <= 0)
            return;
    }
}
