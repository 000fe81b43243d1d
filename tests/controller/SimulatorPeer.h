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
#include <thread>
#include <vector>

#include "controller/ControllerWire.h"
#include "controller/SimulatorBlock.h"
#include "platform/sync/Event.h"
#include "platform/sync/FileMapping.h"
#include "platform/text/Unicode.h"

namespace ctltest {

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
        namespace sim = controller::sim;
        for (std::wstring_view name : sim::kEventNames)
            m_events.push_back(Must(platform::Event::Create(name)));
        m_mapping.emplace(Must(platform::FileMapping::Create(std::wstring(sim::kMappingPrefix) + m_config.name,
                                                             m_config.mappingBytes)));
        m_view.emplace(Must(m_mapping->MapView()));
        const std::span<std::uint8_t> block = Block();
        for (std::uint16_t area : {m_config.controlArea, m_config.bulkOutArea, m_config.bulkInArea}) {
            sim::Put16(block, area + offsetof(sim::AreaHeader, maxPacket), m_config.maxPacket);
            sim::Put16(block, area + offsetof(sim::AreaHeader, capacity), m_config.capacity);
        }
        sim::Put16(block, offsetof(sim::BlockHeader, controlArea), m_config.controlArea);
        sim::Put16(block, offsetof(sim::BlockHeader, bulkOutArea), m_config.bulkOutArea);
        sim::Put16(block, offsetof(sim::BlockHeader, bulkInArea), m_config.bulkInArea);
        block[offsetof(sim::BlockHeader, flags0)] = m_config.refuseBulkOut ? sim::kBulkOutRefused : 0;
        block[offsetof(sim::BlockHeader, flags1)] = m_config.attached ? sim::kAttached : 0;
        for (sim::Exchange exchange :
             {sim::Exchange::Control, sim::Exchange::BulkOut, sim::Exchange::BulkIn, sim::Exchange::OutputFile})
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
        const std::size_t at = offsetof(controller::sim::BlockHeader, notifyWindow);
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
        namespace sim = controller::sim;
        platform::Event& request = m_events[sim::RequestEvent(exchange)];
        platform::Event& acknowledge = m_events[sim::AcknowledgeEvent(exchange)];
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
        platform::Event& disconnect = m_events[controller::sim::kDisconnectEvent];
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
        namespace sim = controller::sim;
        const std::span<std::uint8_t> block = Block();
        switch (exchange) {
        case sim::Exchange::Control: return AnswerControl(block);
        case sim::Exchange::BulkOut: {
            ++m_bulkOutRequests;
            if (m_config.refuseBulkOut)
                return;
            const std::size_t data = m_config.bulkOutArea + sizeof(sim::AreaHeader);
            const std::uint16_t count = sim::Get16(block, m_config.bulkOutArea + offsetof(sim::AreaHeader, count));
            m_bulkOut.insert(m_bulkOut.end(), block.begin() + data, block.begin() + data + count);
            return;
        }
        case sim::Exchange::BulkIn: {
            std::vector<std::uint8_t> piece;
            if (!m_bulkIn.empty()) {
                piece = std::move(m_bulkIn.front());
                m_bulkIn.pop_front();
            }
            piece.resize(std::min<std::size_t>(piece.size(), m_config.capacity));
            Place(block, m_config.bulkInArea, piece);
            return;
        }
        case sim::Exchange::OutputFile: {
            std::size_t end = sim::kOutputPathOffset;
            while (end < block.size() && block[end] != 0)
                ++end;
            m_outputFile.assign(block.begin() + sim::kOutputPathOffset, block.begin() + end);
            return;
        }
        }
    }

    void Place(std::span<std::uint8_t> block, std::size_t area, std::span<const std::uint8_t> piece)
    {
        namespace sim = controller::sim;
        std::copy(piece.begin(), piece.end(), block.begin() + area + sizeof(sim::AreaHeader));
        sim::Put16(block, area + offsetof(sim::AreaHeader, count), static_cast<std::uint16_t>(piece.size()));
    }

    void AnswerControl(std::span<std::uint8_t> block)
    {
        namespace sim = controller::sim;
        namespace wire = controller::wire;
        const std::size_t area = m_config.controlArea;
        const std::size_t data = area + sizeof(sim::AreaHeader);
        const std::uint8_t stage = block[area + offsetof(sim::AreaHeader, stage)];
        const std::uint16_t count = sim::Get16(block, area + offsetof(sim::AreaHeader, count));
        const std::uint8_t type = block[offsetof(sim::BlockHeader, requestType)];

        if ((type & sim::kDeviceToHost) == 0) {
            if (stage == 1) {
                m_out.insert(m_out.end(), block.begin() + data, block.begin() + data + count);
                return;
            }
            // The status stage: the command is whole.
            if (m_out.size() >= sim::kControlOutPrefix) {
                PeerCommand command{static_cast<std::uint16_t>((m_out[1] << 8) | m_out[2]),
                                    {m_out.begin() + sim::kControlOutPrefix, m_out.end()}};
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
            m_in = InReply(type, block[offsetof(sim::BlockHeader, request)],
                           sim::Get16(block, offsetof(sim::BlockHeader, value)));
            m_in->resize(std::min<std::size_t>(m_in->size(), sim::Get16(block, offsetof(sim::BlockHeader, length))));
            m_inSent = 0;
        }
        const std::size_t piece = std::min<std::size_t>(m_in->size() - m_inSent, m_config.capacity);
        Place(block, area, std::span(*m_in).subspan(m_inSent, piece));
        m_inSent += piece;
    }

    std::vector<std::uint8_t> InReply(std::uint8_t type, std::uint8_t request, std::uint16_t value)
    {
        namespace sim = controller::sim;
        namespace wire = controller::wire;
        if (type == sim::kClassIn && request == sim::kGetDeviceId) {
            const std::size_t length = m_config.deviceId.size() + sim::kDeviceIdLengthBytes;
            std::vector<std::uint8_t> id = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
            id.insert(id.end(), m_config.deviceId.begin(), m_config.deviceId.end());
            return id;
        }
        if (type != sim::kVendorIn || request != wire::kVendorRequest)
            return {};
        switch (static_cast<wire::ControlValue>(value)) {
        case wire::ControlValue::Handshake: return {0, 0, 0x34, 0x12};
        case wire::ControlValue::StatusBlock: {
            const auto waiting = static_cast<std::uint8_t>(std::min<std::size_t>(m_reply.size(), 255));
            return {0, 0, 0, 0, 0, 0, 0, waiting};
        }
        case wire::ControlValue::Reply: return std::exchange(m_reply, {});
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
