#pragma once
// The simulator's side of the link, for tests and the benchmark: it owns
// the block "IPC Memory for <name>", says it is attached, and answers the
// nine events like a printer on threads of its own: the handshake, the
// status block, commands (a command's code and data come back as the reply
// to the next ControlIn value 3, so a test sees what arrived), the device
// ID, bulk-out data, bulk-in data from a queue, and the output file.
//
//   ctltest::SimulatorPeer peer;           // attached, answering
//   CControllerDevice device(...);
//   device.OpenSimulator(0);
//
// A test may `tamper` with the block after each answer, as a hostile or
// broken simulator would, before the library sees it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "controller/SimulatorBlock.h"
#include "platform/sync/Event.h"
#include "platform/sync/FileMapping.h"
#include "platform/text/Unicode.h"

namespace ctltest {

// The simulator's side of the block, typed from the description and not
// taken from the library's declarations, so that a slip there shows as a
// link that fails instead of being agreed on. Only the exchanges keep the
// library's names (controller::sim::Exchange): they are the tests' labels,
// not values in the block.
namespace peerlink {
inline constexpr std::wstring_view kMappingPrefix = L"IPC Memory for ";
inline constexpr std::wstring_view kEventNames[] = {
    L"USB Simulator Control Request",     L"USB Simulator Control Acknowledge",
    L"USB Simulator BulkOut Request",     L"USB Simulator BulkOut Acknowledge",
    L"USB Simulator BulkIn Request",      L"USB Simulator BulkIn Acknowledge",
    L"USB Simulator Output File Request", L"USB Simulator Output File Acknowledge",
    L"USB Simulator Disconnect",
};
inline constexpr std::size_t kDisconnectEvent = 8;
// Offsets in the block.
inline constexpr std::size_t kFlags0 = 0;        // bit 7: bulk-out refused
inline constexpr std::size_t kFlags1 = 1;        // bit 0: attached
inline constexpr std::size_t kNotifyWindow = 16;
inline constexpr std::size_t kRequestType = 21;  // bit 7: device to host
inline constexpr std::size_t kRequest = 22;
inline constexpr std::size_t kValue = 24;
inline constexpr std::size_t kLength = 28;
inline constexpr std::size_t kControlArea = 30;
inline constexpr std::size_t kBulkOutArea = 32;
inline constexpr std::size_t kBulkInArea = 34;
inline constexpr std::size_t kOutputPath = 36;
// Offsets in a data area.
inline constexpr std::size_t kMaxPacket = 0;
inline constexpr std::size_t kCapacity = 2;
inline constexpr std::size_t kCount = 4;
inline constexpr std::size_t kStage = 6;
inline constexpr std::size_t kData = 7;
// Values.
inline constexpr std::uint8_t kBulkOutRefused = 0x80;
inline constexpr std::uint8_t kAttached = 0x01;
inline constexpr std::uint8_t kDeviceToHost = 0x80;
inline constexpr std::uint8_t kVendorIn = 0xC1;
inline constexpr std::uint8_t kClassIn = 0xA1;
inline constexpr std::uint8_t kGetDeviceId = 0;
inline constexpr std::uint8_t kVendorRequest = 1;
inline constexpr std::size_t kControlOutPrefix = 4; // request, value high, value low, 0
inline constexpr std::uint16_t kStatusBlock = 1;
inline constexpr std::uint16_t kHandshake = 2;
inline constexpr std::uint16_t kReply = 3;

// Each exchange's request event; its acknowledge is the next.
inline std::size_t RequestEvent(controller::sim::Exchange exchange)
{
    switch (exchange) {
    case controller::sim::Exchange::Control: return 0;
    case controller::sim::Exchange::BulkOut: return 2;
    case controller::sim::Exchange::BulkIn: return 4;
    case controller::sim::Exchange::OutputFile: return 6;
    }
    return 0;
}
inline std::uint16_t Get16(std::span<const std::uint8_t> block, std::size_t offset)
{
    return static_cast<std::uint16_t>(block[offset] | (block[offset + 1] << 8));
}
inline void Put16(std::span<std::uint8_t> block, std::size_t offset, std::uint16_t value)
{
    block[offset] = static_cast<std::uint8_t>(value);
    block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
} // namespace peerlink

struct PeerConfig {
    std::wstring name = L"Corvex KX-70";
    std::size_t mappingBytes = 4096;
    // Each area: a header at its offset, then `capacity` data bytes.
    std::uint16_t controlArea = 1024, bulkOutArea = 1536, bulkInArea = 2048;
    std::uint16_t capacity = 64;
    std::uint16_t maxPacket = 16;
    bool attached = true;
    bool refuseBulkOut = false;
    std::string deviceId = "MFG:Corvex;CMD:RC;MDL:KX-70;CLS:PRINTER;";
    // Called with the block after each answer, before the acknowledge.
    std::function<void(controller::sim::Exchange, std::span<std::uint8_t>)> tamper;
};

struct PeerCommand {
    std::uint16_t code = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const PeerCommand&) const = default;
};

class SimulatorPeer {
public:
    explicit SimulatorPeer(PeerConfig config = {}) : m_config(std::move(config))
    {
        namespace link = peerlink;
        using controller::sim::Exchange;
        for (std::wstring_view name : link::kEventNames)
            m_events.push_back(Must(platform::Event::Create(name)));
        m_mapping.emplace(Must(platform::FileMapping::Create(std::wstring(link::kMappingPrefix) + m_config.name,
                                                             m_config.mappingBytes)));
        m_view.emplace(Must(m_mapping->MapView()));
        const std::span<std::uint8_t> block = Block();
        for (std::uint16_t area : {m_config.controlArea, m_config.bulkOutArea, m_config.bulkInArea}) {
            link::Put16(block, area + link::kMaxPacket, m_config.maxPacket);
            link::Put16(block, area + link::kCapacity, m_config.capacity);
        }
        link::Put16(block, link::kControlArea, m_config.controlArea);
        link::Put16(block, link::kBulkOutArea, m_config.bulkOutArea);
        link::Put16(block, link::kBulkInArea, m_config.bulkInArea);
        block[link::kFlags0] = m_config.refuseBulkOut ? link::kBulkOutRefused : 0;
        block[link::kFlags1] = m_config.attached ? link::kAttached : 0;
        for (Exchange exchange : {Exchange::Control, Exchange::BulkOut, Exchange::BulkIn, Exchange::OutputFile})
            m_threads.emplace_back([this, exchange] { Serve(exchange); });
        m_threads.emplace_back([this] { ServeDisconnect(); });
    }

    ~SimulatorPeer()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

    SimulatorPeer(const SimulatorPeer&) = delete;
    SimulatorPeer& operator=(const SimulatorPeer&) = delete;

    std::span<std::uint8_t> Block() const { return m_view->Bytes(); }

    // ---- What arrived (any thread) ----
    std::vector<PeerCommand> Commands() const
    {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    std::vector<std::uint8_t> BulkOut() const
    {
        std::lock_guard lock(m_mutex);
        return m_bulkOut;
    }
    int BulkOutRequests() const
    {
        std::lock_guard lock(m_mutex);
        return m_bulkOutRequests;
    }
    std::string OutputFile() const
    {
        std::lock_guard lock(m_mutex);
        return m_outputFile;
    }
    int Disconnects() const
    {
        std::lock_guard lock(m_mutex);
        return m_disconnects;
    }
    // Window handles as the library left them in the block.
    std::uint32_t NotifyWindow() const
    {
        const auto block = Block();
        const std::size_t at = peerlink::kNotifyWindow;
        return block[at] | (block[at + 1] << 8) | (block[at + 2] << 16) | (static_cast<std::uint32_t>(block[at + 3]) << 24);
    }
    // Bytes the bulk-in side brings, one piece per request.
    void QueueBulkIn(std::vector<std::uint8_t> bytes)
    {
        std::lock_guard lock(m_mutex);
        m_bulkIn.push_back(std::move(bytes));
    }

private:
    template <typename T>
    static T Must(platform::SystemResult<T> result)
    {
        if (!result)
            throw std::runtime_error(result.Error().Message());
        return std::move(*result);
    }

    void Serve(controller::sim::Exchange exchange)
    {
        platform::Event& request = m_events[peerlink::RequestEvent(exchange)];
        platform::Event& acknowledge = m_events[peerlink::RequestEvent(exchange) + 1];
        while (!m_stop) {
            auto waited = request.Wait(std::chrono::milliseconds{20});
            if (!waited || *waited != platform::WaitResult::Object0)
                continue;
            (void)request.Reset();
            {
                std::lock_guard lock(m_mutex);
                Answer(exchange);
                if (m_config.tamper)
                    m_config.tamper(exchange, Block());
            }
            (void)acknowledge.Set();
        }
    }

    void ServeDisconnect()
    {
        platform::Event& disconnect = m_events[peerlink::kDisconnectEvent];
        while (!m_stop) {
            auto waited = disconnect.Wait(std::chrono::milliseconds{20});
            if (!waited || *waited != platform::WaitResult::Object0)
                continue;
            (void)disconnect.Reset();
            std::lock_guard lock(m_mutex);
            ++m_disconnects;
        }
    }

    void Answer(controller::sim::Exchange exchange)
    {
        namespace link = peerlink;
        using controller::sim::Exchange;
        const std::span<std::uint8_t> block = Block();
        switch (exchange) {
        case Exchange::Control: return AnswerControl(block);
        case Exchange::BulkOut: {
            ++m_bulkOutRequests;
            if (m_config.refuseBulkOut)
                return;
            const std::size_t data = m_config.bulkOutArea + link::kData;
            const std::uint16_t count = link::Get16(block, m_config.bulkOutArea + link::kCount);
            m_bulkOut.insert(m_bulkOut.end(), block.begin() + data, block.begin() + data + count);
            return;
        }
        case Exchange::BulkIn: {
            std::vector<std::uint8_t> piece;
            if (!m_bulkIn.empty()) {
                piece = std::move(m_bulkIn.front());
                m_bulkIn.pop_front();
            }
            piece.resize(std::min<std::size_t>(piece.size(), m_config.capacity));
            Place(block, m_config.bulkInArea, piece);
            return;
        }
        case Exchange::OutputFile: {
            std::size_t end = link::kOutputPath;
            while (end < block.size() && block[end] != 0)
                ++end;
            m_outputFile.assign(block.begin() + link::kOutputPath, block.begin() + end);
            return;
        }
        }
    }

    void Place(std::span<std::uint8_t> block, std::size_t area, std::span<const std::uint8_t> piece)
    {
        std::copy(piece.begin(), piece.end(), block.begin() + area + peerlink::kData);
        peerlink::Put16(block, area + peerlink::kCount, static_cast<std::uint16_t>(piece.size()));
    }

    void AnswerControl(std::span<std::uint8_t> block)
    {
        namespace link = peerlink;
        const std::size_t area = m_config.controlArea;
        const std::size_t data = area + link::kData;
        const std::uint8_t stage = block[area + link::kStage];
        const std::uint16_t count = link::Get16(block, area + link::kCount);
        const std::uint8_t type = block[link::kRequestType];

        if ((type & link::kDeviceToHost) == 0) {
            if (stage == 1) {
                m_out.insert(m_out.end(), block.begin() + data, block.begin() + data + count);
                return;
            }
            // The status stage: the command is whole.
            if (m_out.size() >= link::kControlOutPrefix) {
                PeerCommand command{static_cast<std::uint16_t>((m_out[1] << 8) | m_out[2]),
                                    {m_out.begin() + link::kControlOutPrefix, m_out.end()}};
                m_reply = {static_cast<std::uint8_t>(command.code & 0xFF), static_cast<std::uint8_t>(command.code >> 8)};
                m_reply.insert(m_reply.end(), command.data.begin(), command.data.end());
                m_commands.push_back(std::move(command));
            }
            m_out.clear();
            return;
        }

        if (stage == 1) { // the status stage
            m_in.reset();
            return;
        }
        if (!m_in) {
            m_in = InReply(type, block[link::kRequest], link::Get16(block, link::kValue));
            m_in->resize(std::min<std::size_t>(m_in->size(), link::Get16(block, link::kLength)));
            m_inSent = 0;
        }
        const std::size_t piece = std::min<std::size_t>(m_in->size() - m_inSent, m_config.capacity);
        Place(block, area, std::span(*m_in).subspan(m_inSent, piece));
        m_inSent += piece;
    }

    std::vector<std::uint8_t> InReply(std::uint8_t type, std::uint8_t request, std::uint16_t value)
    {
        namespace link = peerlink;
        if (type == link::kClassIn && request == link::kGetDeviceId) {
            // The IEEE 1284 length counts its own two bytes.
            const std::size_t length = m_config.deviceId.size() + 2;
            std::vector<std::uint8_t> id = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
            id.insert(id.end(), m_config.deviceId.begin(), m_config.deviceId.end());
            return id;
        }
        if (type != link::kVendorIn || request != link::kVendorRequest)
            return {};
        switch (value) {
        case link::kHandshake: return {0, 0, 0x34, 0x12};
        case link::kStatusBlock: {
            const auto waiting = static_cast<std::uint8_t>(std::min<std::size_t>(m_reply.size(), 255));
            return {0, 0, 0, 0, 0, 0, 0, waiting};
        }
        case link::kReply: return std::exchange(m_reply, {});
        }
        return {};
    }

    PeerConfig m_config;
    std::vector<platform::Event> m_events;
    std::optional<platform::FileMapping> m_mapping;
    std::optional<platform::MappedView> m_view;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_out;                  // the control-out transfer so far
    std::optional<std::vector<std::uint8_t>> m_in;    // the control-in transfer's reply
    std::size_t m_inSent = 0;
    std::vector<std::uint8_t> m_reply;                // the last command, echoed
    std::vector<PeerCommand> m_commands;
    std::vector<std::uint8_t> m_bulkOut;
    int m_bulkOutRequests = 0;
    std::deque<std::vector<std::uint8_t>> m_bulkIn;
    std::string m_outputFile;
    int m_disconnects = 0;
};

} // namespace ctltest
