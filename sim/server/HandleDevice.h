#pragma once
// What every endpoint device shares, the USB printer's device interface,
// the controller library's and the spooler's port alike: the handles open
// on it, one per connection, with the access each asked for and what it
// shares; Windows' sharing rules between them; the refusal of a request
// that names no open handle or lacks the access it needs; and the record
// lines of it all ("usb-open", "dll-write" and so on, each refusal with its
// status and reason). A device adds what a request that gets through does,
// and what each of its handles holds (State).

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "sim/server/EndpointDevice.h"
#include "sim/server/SimContext.h"

namespace sim::server {

// How a device takes its handles.
struct HandleRules {
    // The record's events are "<prefix>-open", "<prefix>-write"...
    std::string_view prefix;
    // What an Open must name (compared ignoring case), and the refusal of
    // any other name.
    std::string name;
    std::string_view otherName;
    // What a handle is to this device ("handle", "job"), in the refusals:
    // "no open job".
    std::string_view what;
    // The status of a request on a connection without a handle, and of a
    // second Open on one with a handle.
    int noHandleStatus;
    // A device file: a handle reads and writes only with the access it
    // asked for, the sharing rules hold between handles, and --device-busy
    // keeps it from opening. A spooler port has none of these.
    bool deviceFile;
    // The I/O-control line shows the input's first bytes rather than its size.
    bool ioctlInputBytes;
};

// Why what a handle holds is cut off when `end` ended it; empty for a
// clean close.
std::string_view CutOffBy(EndpointDevice::HandleEnd end);

// The parts that do not depend on what a handle holds.
class HandleDeviceBase : public EndpointDevice {
public:
    std::string_view EventPrefix() const final { return m_rules.prefix; }

protected:
    // Connections are numbered from 1: a line of connection 0 (the
    // controller library's link) names none.
    static constexpr std::uint64_t kNoConnection = 0;

    HandleDeviceBase(SimContext& context, HandleRules rules);

    // The record line of `event` on connection `id`.
    JsonObject Line(std::string_view event, std::uint64_t id) const;
    // "<prefix>-<operation>".
    JsonObject OperationLine(std::string_view operation, std::uint64_t id) const;
    // "<prefix>-close" of a handle that `end` ended.
    JsonObject CloseLine(std::uint64_t id, HandleEnd end) const;
    // A "fault" line; a device adds what the fault struck after.
    JsonObject FaultLine(std::uint64_t id, std::string_view fault) const;
    // Writes `line` with the status and reason: the request's answer.
    Outcome Refuse(JsonObject& line, int status, std::string_view reason);
    // Writes a record line.
    void Record(const JsonObject& line);
    // The printer's own events since the last call.
    void RecordCoreEvents();

    SimContext& Context() const { return m_context; }
    const HandleRules& Rules() const { return m_rules; }

    // An Open's checks before the other handles': a handle `open` on the
    // connection already, the name, --device-busy. The refusal when there is one.
    std::optional<Outcome> RefuseOpen(JsonObject& line, std::uint64_t id, bool open,
                                      std::span<const std::uint8_t> path);
    JsonObject OpenLine(std::uint64_t id, std::span<const std::uint8_t> path, std::uint32_t access,
                        std::uint32_t share) const;
    JsonObject IoControlLine(std::uint64_t id, std::uint32_t code, std::uint32_t capacity,
                             std::span<const std::uint8_t> input) const;
    // The refusal of a handle that `other` (with its access and share) keeps out.
    Outcome RefuseSharing(JsonObject& line, std::uint64_t other, std::uint32_t heldAccess, std::uint32_t heldShare);
    Outcome RefuseNoHandle(JsonObject& line);

private:
    SimContext& m_context;
    const HandleRules m_rules;
};

template <typename State>
class HandleDevice : public HandleDeviceBase {
public:
    Outcome Open(std::uint64_t id, std::span<const std::uint8_t> path, std::uint32_t access,
                 std::uint32_t share) final;
    Outcome Write(std::uint64_t id, std::span<const std::uint8_t> bytes) final;
    Outcome Read(std::uint64_t id, std::uint32_t maxBytes) final;
    Outcome IoControl(std::uint64_t id, std::uint32_t code, std::uint32_t capacity,
                      std::span<const std::uint8_t> input) final;
    void Close(std::uint64_t id, HandleEnd end) final;

    bool IsOpen(std::uint64_t id) const { return m_handles.count(id) != 0; }

protected:
    using HandleDeviceBase::HandleDeviceBase;

    // What each request that got through does: `line` holds the request's
    // fields so far, and the device writes it.
    virtual Outcome OnWrite(JsonObject& line, std::uint64_t id, State& state, std::span<const std::uint8_t> bytes) = 0;
    virtual Outcome OnRead(JsonObject& line, std::uint64_t id, State& state, std::uint32_t maxBytes) = 0;
    virtual Outcome OnIoControl(JsonObject& line, std::uint64_t id, State& state, std::uint32_t code,
                                std::uint32_t capacity, std::span<const std::uint8_t> input) = 0;
    // After the handle has left the table.
    virtual void OnClose(std::uint64_t id, State state, HandleEnd end) = 0;

    // The state of the handle open on `id`, if one is.
    State* Find(std::uint64_t id)
    {
        auto found = m_handles.find(id);
        return found == m_handles.end() ? nullptr : &found->second.state;
    }

private:
    struct Handle {
        std::uint32_t access = 0;
        std::uint32_t share = 0;
        State state;
    };

    std::map<std::uint64_t, Handle> m_handles;
};

template <typename State>
EndpointDevice::Outcome HandleDevice<State>::Open(std::uint64_t id, std::span<const std::uint8_t> path,
                                                  std::uint32_t access, std::uint32_t share)
{
    JsonObject line = OpenLine(id, path, access, share);
    if (std::optional<Outcome> refused = RefuseOpen(line, id, IsOpen(id), path))
        return std::move(*refused);
    if (Rules().deviceFile) {
        for (const auto& [other, held] : m_handles) {
            if (!SharingAllows(held.access, held.share, access, share))
                return RefuseSharing(line, other, held.access, held.share);
        }
    }
    m_handles[id] = Handle{access, share, State{}};
    Record(line.Add("status", StatusName(0)));
    return {};
}

template <typename State>
EndpointDevice::Outcome HandleDevice<State>::Write(std::uint64_t id, std::span<const std::uint8_t> bytes)
{
    JsonObject line = OperationLine("write", id);
    line.Add("size", bytes.size());
    auto found = m_handles.find(id);
    if (found == m_handles.end())
        return RefuseNoHandle(line.Add("taken", 0));
    if (Rules().deviceFile && !WritesData(found->second.access))
        return Refuse(line.Add("taken", 0), EACCES, "the handle was opened without write access");
    return OnWrite(line, id, found->second.state, bytes);
}

template <typename State>
EndpointDevice::Outcome HandleDevice<State>::Read(std::uint64_t id, std::uint32_t maxBytes)
{
    JsonObject line = OperationLine("read", id);
    line.Add("max", maxBytes);
    auto found = m_handles.find(id);
    if (found == m_handles.end())
        return RefuseNoHandle(line);
    if (Rules().deviceFile && !ReadsData(found->second.access))
        return Refuse(line, EACCES, "the handle was opened without read access");
    return OnRead(line, id, found->second.state, maxBytes);
}

template <typename State>
EndpointDevice::Outcome HandleDevice<State>::IoControl(std::uint64_t id, std::uint32_t code, std::uint32_t capacity,
                                                       std::span<const std::uint8_t> input)
{
    JsonObject line = IoControlLine(id, code, capacity, input);
    State* state = Find(id);
    if (!state)
        return RefuseNoHandle(line);
    return OnIoControl(line, id, *state, code, capacity, input);
}

template <typename State>
void HandleDevice<State>::Close(std::uint64_t id, HandleEnd end)
{
    auto found = m_handles.find(id);
    if (found == m_handles.end())
        return;
    State state = std::move(found->second.state);
    m_handles.erase(found);
    OnClose(id, std::move(state), end);
}

} // namespace sim::server
