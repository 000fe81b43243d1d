#include "controller/SimulatorLink.h"

#include <optional>
#include <string>
#include <vector>

#include "controller/SimulatorBlock.h"
#include "platform/sync/Event.h"
#include "platform/sync/FileMapping.h"
#include "platform/text/Unicode.h"

namespace sim = controller::sim;

struct CSimulatorLink::State {
    std::vector<platform::Event> events; // kEventNames, in order; empty until the first Open
    std::optional<platform::FileMapping> mapping;
    std::optional<platform::MappedView> view;
    std::optional<sim::SimulatorTransfers> transfers;

    bool MakeEvents()
    {
        if (events.size() == sim::kEventNames.size())
            return true;
        events.clear();
        for (std::wstring_view name : sim::kEventNames) {
            auto event = platform::Event::Create(name);
            if (!event) {
                events.clear();
                return false;
            }
            events.push_back(std::move(*event));
        }
        return true;
    }

    bool Transact(sim::Exchange exchange)
    {
        platform::Event& request = events[sim::RequestEvent(exchange)];
        platform::Event& acknowledge = events[sim::AcknowledgeEvent(exchange)];
        // An acknowledge left set by a simulator that answered too late must
        // not pass for the answer to this request.
        if (!acknowledge.Reset() || !request.Set())
            return false;
        auto waited = acknowledge.Wait(kAcknowledgeTimeout);
        if (waited && *waited == platform::WaitResult::Object0) {
            (void)acknowledge.Reset();
            return true;
        }
        // Withdrawn, so a simulator that wakes late does not act on a
        // request nobody waits for any more.
        (void)request.Reset();
        return false;
    }

    bool Attached() const { return transfers && transfers->Attached(); }
};

// The events are made when the link first opens rather than when the
// library loads: a host that never talks to a simulator leaves nothing in
// the user's object folder.
CSimulatorLink::CSimulatorLink() : m_state(std::make_unique<State>()) {}

CSimulatorLink::~CSimulatorLink()
{
    Close();
}

bool CSimulatorLink::Open(std::wstring_view printerName, std::uint32_t window)
{
    Close();
    State& state = *m_state;
    if (!state.MakeEvents())
        return false;
    auto mapping = platform::FileMapping::Open(std::wstring(sim::kMappingPrefix) + std::wstring(printerName));
    if (!mapping)
        return false;
    auto view = mapping->MapView();
    if (!view || view->Size() < sizeof(sim::BlockHeader))
        return false;
    const std::span<std::uint8_t> block = view->Bytes();
    // No host window to name here: the library's host is no windowed
    // application the simulator could notify, so 0 stays.
    sim::Put32(block, offsetof(sim::BlockHeader, hostWindow), 0);
    sim::Put32(block, offsetof(sim::BlockHeader, notifyWindow), window);
    state.mapping = std::move(*mapping);
    state.view = std::move(*view);
    state.transfers.emplace(block, [&state](sim::Exchange exchange) { return state.Transact(exchange); });
    if (!state.Attached()) {
        state.transfers.reset();
        state.view.reset();
        state.mapping.reset();
        return false;
    }
    return true;
}

bool CSimulatorLink::Close()
{
    State& state = *m_state;
    if (!state.mapping)
        return false;
    if (state.Attached())
        (void)state.events[sim::kDisconnectEvent].Set();
    state.transfers.reset();
    state.view.reset();
    state.mapping.reset();
    return true;
}

bool CSimulatorLink::IsOpen() const
{
    return m_state->mapping.has_value();
}

bool CSimulatorLink::Attached() const
{
    return m_state->Attached();
}

bool CSimulatorLink::ControlOut(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                                std::span<const std::uint8_t> data)
{
    return Attached() && m_state->transfers->ControlOut(type, request, value, data);
}

int CSimulatorLink::ControlIn(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                              std::span<std::uint8_t> buffer)
{
    return Attached() ? m_state->transfers->ControlIn(type, request, value, buffer) : -1;
}

int CSimulatorLink::BulkWrite(std::span<const std::uint8_t> data)
{
    return Attached() ? m_state->transfers->BulkWrite(data) : -1;
}

int CSimulatorLink::BulkRead(std::span<std::uint8_t> buffer)
{
    return Attached() ? m_state->transfers->BulkRead(buffer) : -1;
}

bool CSimulatorLink::OutputFile(std::string_view path)
{
    return Attached() && m_state->transfers->OutputFile(path);
}
