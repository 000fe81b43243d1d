#include "platform/devices/DeviceBackend.h"

#include <cerrno>
#include <cstdio>

#include "platform/devices/HostFolderDevices.h"
#include "platform/devices/MachineDevices.h"
#include "platform/fs/HostFolder.h"

namespace platform::devices {
namespace {

DeviceBackend* g_installedDevices = nullptr;

EndpointTable LoadProcessTable(const std::string& host)
{
    EndpointTableLoad load = LoadEndpointTable(host);
    // Nothing else would ever tell whoever wrote the host folder why a
    // device is missing: the ports only say no.
    const std::string file = (std::filesystem::path(host) / kEndpointTableFile).native();
    for (const EndpointDiagnostic& diagnostic : load.diagnostics) {
        if (diagnostic.line == 0)
            std::fprintf(stderr, "tallow: endpoints: %s: %s\n", file.c_str(), diagnostic.message.c_str());
        else
            std::fprintf(stderr, "tallow: endpoints: %s:%zu: %s\n", file.c_str(), diagnostic.line,
                         diagnostic.message.c_str());
    }
    return std::move(load.table);
}

// The one place that decides, as the registry's does (HostRegistry.cpp):
// the host folder when TALLOW_HOST names one, else the real machine.
DeviceBackend& ProcessBackend()
{
    static const std::unique_ptr<DeviceBackend> backend = []() -> std::unique_ptr<DeviceBackend> {
        if (std::optional<std::string> host = HostFolder())
            return std::make_unique<HostFolderDevices>(LoadProcessTable(*host));
        return std::make_unique<MachineDevices>();
    }();
    return *backend;
}

} // namespace

SystemResult<void> DeviceChannel::StartJob(std::string_view, std::string_view)
{
    return SystemError("StartDocPrinter", ENOTSUP);
}

SystemResult<void> DeviceChannel::EndJob()
{
    return SystemError("EndDocPrinter", ENOTSUP);
}

DeviceBackend& CurrentDeviceBackend()
{
    return g_installedDevices ? *g_installedDevices : ProcessBackend();
}

ScopedDeviceBackend::ScopedDeviceBackend(DeviceBackend& backend) : m_previous(g_installedDevices)
{
    g_installedDevices = &backend;
}

ScopedDeviceBackend::~ScopedDeviceBackend()
{
    g_installedDevices = m_previous;
}

} // namespace platform::devices
