/*
 * Runs discover in one of two ways. With no address ranges it asks each USB-family port type's
 * local port for its status once; with ranges it hands both families' status objects to one SNMP
 * sweep and judges each answer as the sweep's callback delivers it. Either way, every answer
 * becomes a DiscoveredDevice through JudgeStatus and is counted as a printer or an other. It is
 * kept only if it is a printer or --all is given, then written by Write in the chosen form. The
 * count line goes to the error stream after the list, even when the run fails or is stopped.
 */
#include "cli/DiscoverCommand.h"

#include "cli/DiscoverOutput.h"
#include "cli/DiscoveredDevice.h"
#include "platform/net/InetAddr.h"
#include "platform/net/SnmpSweep.h"
#include "platform/text/Text.h"
#include "ports/KX70Port.h"
#include "ports/PortType.h"
#include "ports/UsbPort.h"
#include "ports/Wire.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <vector>

namespace {

// The status objects asked, and the family each one's answer belongs to.
struct StatusObject {
    std::string_view oid;
    const DeviceFamily& (*family)();
};
// The sweep's OID list is built from this table in the same order, and Judge reads
// answer.values[i] as entry i's answer. Reordering the table changes which family judges a value.
constexpr StatusObject kStatusObjects[] = {
    {wire::kLprStatusOid, LprFamily},
    {wire::kVantaStatusOid, VantaQuillFamily},
};

// The first value that is present wins, so an agent that answers both objects is judged by the lpr
// family alone. An answer that is not Answered, or has no present value, becomes an "other" with
// its address and the sweep's detail, or a default detail when that is empty.
DiscoveredDevice Judge(const platform::snmp::SweepAnswer& answer, const DiscoverContext& context)
{
    // The sweep gives the address in network byte order; DiscoveredDevice keeps host order, which
    // the sort and FormatHostAddress use.
    const std::uint32_t host = platform::NetworkToHostLong(answer.address);
    if (answer.kind == platform::snmp::SweepAnswer::Kind::Answered) {
        for (std::size_t i = 0; i < answer.values.size(); ++i) {
            if (!answer.values[i])
                continue;
            const platform::snmp::Bytes& bytes = *answer.values[i];
            const std::wstring status =
                platform::AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            DiscoveredDevice device =
                JudgeStatus(kStatusObjects[i].family(), status, context.target, context.ownPortType);
            device.address = host;
            return device;
        }
    }
    DiscoveredDevice other;
    other.address = host;
    other.detail = answer.detail.empty() ? "no printer status object" : answer.detail;
    return other;
}

// Where the port found its printer: the device path it opened, or the
// spooler queue it prints to.
std::string DeviceName(CPort& port, const PortType& type)
{
    // A USB port with an empty device path falls through to the port type's name.
    if (const auto* usb = dynamic_cast<const CUSBPort*>(&port); usb && !usb->m_strDevicePath.empty())
        return platform::WideToAnsi(usb->m_strDevicePath);
    if (dynamic_cast<const CKX70Port*>(&port))
        return platform::WideToAnsi(CKX70Port::kQueueName);
    return std::string(type.name);
}

// Each USB-family port asked once for its printer's status, as a check
// would ask it.
std::vector<DiscoveredDevice> LocalPrinters(const DiscoverContext& context, std::size_t& others)
{
    std::vector<DiscoveredDevice> devices;
    for (const PortType& type : PortTypes()) {
        if (type.family != PortFamily::Usb)
            continue;
        // A null port or a false QueryStatus skips the type without a word. Only an exception is
        // reported on err, and the loop goes on to the next type.
        std::unique_ptr<CPort> port = context.createLocalPort(type.code);
        std::wstring status;
        try {
            if (!port || !port->QueryStatus(status))
                continue;
        } catch (const std::exception& e) {
            // The controller library's file that cannot be deleted.
            context.err << "tallowctl: " << type.name << ": " << e.what() << '\n';
            continue;
        }
        DiscoveredDevice device = JudgeStatus(type.code == PORT_TYPE_USB ? UsbFamily() : SpoolerFamily(), status,
                                              context.target, context.ownPortType);
        device.device = DeviceName(*port, type);
        // Counted before RunDiscover drops non-printers, so the count line reports others even
        // without --all.
        if (!device.printer)
            ++others;
        devices.push_back(std::move(device));
    }
    return devices;
}

// --json takes precedence over the inventory form if both are set; the table is the default.
void Write(const std::vector<DiscoveredDevice>& devices, const Options& options, std::ostream& out)
{
    if (options.json) {
        for (const DiscoveredDevice& device : devices)
            out << DiscoverJson(device) << '\n';
    } else if (options.inventoryFormat) {
        for (const DiscoveredDevice& device : devices) {
            if (std::optional<std::string> line = InventoryLine(device))
                out << *line << '\n';
        }
    } else {
        WriteDiscoverTable(devices, options.all, out);
    }
}

} // namespace

ExitCode RunDiscover(const Options& options, DiscoverContext& context)
{
    if (options.ranges.Empty()) {
        std::size_t others = 0;
        std::vector<DiscoveredDevice> devices = LocalPrinters(context, others);
        // For example, three local answers with one other give two printers.
        const std::size_t printers = devices.size() - others;
        if (!options.all)
            std::erase_if(devices, [](const DiscoveredDevice& device) { return !device.printer; });
        Write(devices, options, context.out);
        context.err << "tallowctl: " << printers << (printers == 1 ? " printer" : " printers")
                    << " found on USB and the spooler, " << others
                    << (others == 1 ? " other answer" : " other answers") << '\n';
        return ExitCode::Success;
    }

    platform::snmp::SweepSettings settings;
    for (const StatusObject& object : kStatusObjects)
        settings.oids.push_back(*platform::snmp::Oid::Parse(object.oid));
    settings.rate = options.rate;
    settings.timeout = options.discoverTimeout;
    settings.retries = options.retries;
    // On Ctrl-C the sweep ends early and sets summary.stopped; what was found so far is still
    // sorted and listed.
    settings.stopRequested = context.stopRequested;

    std::vector<DiscoveredDevice> devices;
    std::size_t printers = 0;
    std::size_t others = 0;
    const platform::snmp::SweepSummary summary =
        platform::snmp::SweepAgents(options.ranges, settings, [&](const platform::snmp::SweepAnswer& answer) {
            DiscoveredDevice device = Judge(answer, context);
            // Both counters include devices that are not kept without --all.
            ++(device.printer ? printers : others);
            if (device.printer || options.all)
                devices.push_back(std::move(device));
        });
    std::ranges::sort(devices, {}, [](const DiscoveredDevice& device) { return device.address.value_or(0); });
    Write(devices, options, context.out);

    context.err << "tallowctl: " << printers << (printers == 1 ? " printer" : " printers") << " found, " << others
                << (others == 1 ? " other answer" : " other answers") << ", " << summary.addresses << " of "
                << options.ranges.Count() << " addresses asked, " << summary.datagrams << " datagrams sent\n";
    // The error is checked before stopped, so a failed system call yields Failed even on a stopped
    // run.
    if (summary.error) {
        context.err << "tallowctl: " << summary.error->Message() << '\n';
        return ExitCode::Failed;
    }
    if (summary.stopped)
        return ExitCode::Cancelled;
    return ExitCode::Success;
}
