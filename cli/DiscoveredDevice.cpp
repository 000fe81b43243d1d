#include "cli/DiscoveredDevice.h"

#include "cli/PortTypeHint.h"
#include "ports/PortType.h"
#include "update/StatusReply.h"
#include "update/Updater.h"

#include <algorithm>

namespace {

bool InFamily(const DeviceFamily& family, int portType)
{
    return std::ranges::find(family.portTypes, portType) != family.portTypes.end();
}

// The port type whose status format the reply is written in, by the
// check's hint rule: a reply that fits one type of the family and not its
// sibling. Where the types share one format, only the build's own type
// can be named.
std::optional<int> PortTypeShown(const DeviceFamily& family, const CStatusReply& reply, int ownPortType)
{
    if (family.portTypes.size() == 1)
        return family.portTypes.front();
    for (const int candidate : family.portTypes) {
        for (const int other : family.portTypes) {
            if (other == candidate)
                continue;
            // Read as `other`, the reply says it is `candidate`'s.
            const std::optional<std::string_view> fits = PortTypeTheReplyFits(other, reply);
            if (fits && *fits == PortTypeOf(candidate).name)
                return candidate;
        }
    }
    const bool formatsDiffer = std::ranges::any_of(family.portTypes, [&](int type) {
        return PortTypeOf(type).statusFormat != PortTypeOf(family.portTypes.front()).statusFormat;
    });
    if (!formatsDiffer && InFamily(family, ownPortType))
        return ownPortType;
    return std::nullopt;
}

std::optional<bool> Ready(CStatusReply reply, int portType)
{
    const CHECK_RESULT result = JudgeReadiness(reply, PortTypeOf(portType).statusFormat);
    return result == CHECK_OK || result == CHECK_IPL_MODE;
}

} // namespace

const DeviceFamily& LprFamily()
{
    static const DeviceFamily family{"lpr", {PORT_TYPE_ETHERNET1, PORT_TYPE_ETHERNET2}};
    return family;
}

const DeviceFamily& VantaQuillFamily()
{
    static const DeviceFamily family{"vanta-quill", {PORT_TYPE_ETHERNET3, PORT_TYPE_ETHERNET4}};
    return family;
}

const DeviceFamily& UsbFamily()
{
    static const DeviceFamily family{"usb", {PORT_TYPE_USB}};
    return family;
}

const DeviceFamily& SpoolerFamily()
{
    static const DeviceFamily family{"spooler", {PORT_TYPE_DLL_USB}};
    return family;
}

DiscoveredDevice JudgeStatus(const DeviceFamily& family, const std::wstring& status, const CTargetModel& target,
                             int ownPortType)
{
    DiscoveredDevice device;
    device.family = &family;
    device.status = status;
    CStatusReply reply;
    if (!reply.Parse(status)) {
        device.detail = "a status text without items";
        return device;
    }
    device.model = reply.Lookup(L"MDL");
    device.printer = device.model && target.MatchesModel(*device.model, false);
    const int version = reply.GetVersion();
    if (version >= 0) {
        device.version = FormatVersion(version);
        device.update = FirmwareIsNewer(target, version, reply.IsIplMode());
    }
    device.ipl = reply.IsIplMode();
    device.portType = PortTypeShown(family, reply, ownPortType);
    if (device.portType) {
        device.ready = Ready(reply, *device.portType);
    } else {
        // Each type of the family read it; only a verdict they share is one.
        std::optional<bool> shared;
        bool agree = true;
        for (const int type : family.portTypes) {
            const std::optional<bool> ready = Ready(reply, type);
            agree = agree && (!shared || shared == ready);
            shared = ready;
        }
        if (agree)
            device.ready = shared;
    }
    return device;
}
