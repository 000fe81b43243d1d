/*
 * Builds the record lines and refusals that every handle device shares, for the HandleDevice
 * template to call. Line adds the connection number except for kNoConnection, OperationLine puts
 * the rules' prefix before the event, and the open, ioctl, close and fault lines build on these.
 * Refuse writes a line with its status and reason and hands that status back as the request's
 * outcome, so each refusal here is recorded once. RefuseOpen runs an Open's own checks in a fixed
 * order, before the template compares the other handles.
 */
#include "sim/server/HandleDevice.h"

#include <cerrno>

#include "sim/server/Hex.h"

namespace sim::server {

// Reset, Malformed and Stopped each give a reason; CloseRequest and ConnectionEnd break out to the
// empty view that marks a clean close.
std::string_view CutOffBy(EndpointDevice::HandleEnd end)
{
    switch (end) {
    case EndpointDevice::HandleEnd::Reset:
        return "the connection was reset";
    case EndpointDevice::HandleEnd::Malformed:
        return "the requests were malformed";
    case EndpointDevice::HandleEnd::Stopped:
        return "the simulator stopped";
    case EndpointDevice::HandleEnd::CloseRequest:
    case EndpointDevice::HandleEnd::ConnectionEnd:
        break;
    }
    return {};
}

HandleDeviceBase::HandleDeviceBase(SimContext& context, HandleRules rules)
    : m_context(context), m_rules(std::move(rules))
{
}

JsonObject HandleDeviceBase::Line(std::string_view event, std::uint64_t id) const
{
    JsonObject line = m_context.recorder.Line(event);
    // A line of kNoConnection carries no connection field.
    if (id != kNoConnection)
        line.Add("connection", id);
    return line;
}

JsonObject HandleDeviceBase::OperationLine(std::string_view operation, std::uint64_t id) const
{
    // With prefix "usb" and operation "write" the event is "usb-write".
    return Line(std::string(m_rules.prefix) + "-" + std::string(operation), id);
}

JsonObject HandleDeviceBase::CloseLine(std::uint64_t id, HandleEnd end) const
{
    JsonObject line = OperationLine("close", id);
    line.Add("by", EndName(end));
    return line;
}

JsonObject HandleDeviceBase::FaultLine(std::uint64_t id, std::string_view fault) const
{
    JsonObject line = Line("fault", id);
    line.Add("fault", fault);
    return line;
}

EndpointDevice::Outcome HandleDeviceBase::Refuse(JsonObject& line, int status, std::string_view reason)
{
    // The line is written before returning, so the caller only hands back the outcome: the status,
    // a zero and an empty third part.
    Record(line.Add("status", StatusName(status)).Add("reason", reason));
    return {status, 0, {}};
}

void HandleDeviceBase::Record(const JsonObject& line)
{
    m_context.recorder.Write(line);
}

void HandleDeviceBase::RecordCoreEvents()
{
    m_context.recorder.WriteCoreEvents(m_context.printer.Log());
}

JsonObject HandleDeviceBase::OpenLine(std::uint64_t id, std::span<const std::uint8_t> path, std::uint32_t access,
                                      std::uint32_t share) const
{
    JsonObject line = OperationLine("open", id);
    line.Add("path", std::string_view(reinterpret_cast<const char*>(path.data()), path.size()))
        .Add("access", Hex32(access))
        .Add("share", share);
    return line;
}

std::optional<EndpointDevice::Outcome> HandleDeviceBase::RefuseOpen(JsonObject& line, std::uint64_t id, bool open,
                                                                    std::span<const std::uint8_t> path)
{
    // A second Open on a connection that has a handle is refused with noHandleStatus before its
    // name is looked at, so that refusal never says ENOENT.
    if (open)
        return Refuse(line, m_rules.noHandleStatus,
                      "a " + std::string(m_rules.what) + " is open on this connection already");
    if (!EqualIgnoringAsciiCase(path, m_rules.name))
        return Refuse(line, ENOENT, m_rules.otherName);
    // The refusal line is written first, then the fault line; a device whose rules have deviceFile
    // false never meets --device-busy.
    if (m_rules.deviceFile && m_context.options.usbFaults.deviceBusy) {
        Outcome refused = Refuse(line, EBUSY, "held by another program (--device-busy)");
        Record(FaultLine(id, "device-busy"));
        return refused;
    }
    return std::nullopt;
}

EndpointDevice::Outcome HandleDeviceBase::RefuseSharing(JsonObject& line, std::uint64_t other,
                                                        std::uint32_t heldAccess, std::uint32_t heldShare)
{
    return Refuse(line, EBUSY, "sharing refused: connection " + std::to_string(other) + " holds access " +
                                   Hex32(heldAccess) + " with share mode " + std::to_string(heldShare));
}

EndpointDevice::Outcome HandleDeviceBase::RefuseNoHandle(JsonObject& line)
{
    return Refuse(line, m_rules.noHandleStatus, "no open " + std::string(m_rules.what));
}

JsonObject HandleDeviceBase::IoControlLine(std::uint64_t id, std::uint32_t code, std::uint32_t capacity,
                                           std::span<const std::uint8_t> input) const
{
    JsonObject line = OperationLine("ioctl", id);
    line.Add("code", Hex32(code)).Add("capacity", capacity);
    if (m_rules.ioctlInputBytes)
        line.Add("input", Hex(input, 16));
    else
        line.Add("input", input.size());
    return line;
}

} // namespace sim::server
