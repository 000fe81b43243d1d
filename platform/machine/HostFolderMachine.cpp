/*
 * Makes each part of a host folder's machine at its first request, under its own once_flag, so
 * concurrent first calls build it once and later calls return the kept one. The spooler is built
 * on the registry and the devices, and the devices list interfaces through the registry, so all
 * three share one registry.
 */
#include "platform/machine/HostFolderMachine.h"

#include <cstdio>
#include <filesystem>

#include "platform/machine/InterfaceKeys.h"
#include "platform/registry/HostRegistry.h"

namespace platform::machine {
namespace {

void ReportEndpointDiagnostics(const std::string& host, const std::vector<devices::EndpointDiagnostic>& diagnostics)
{
    // A diagnostic with line zero concerns the whole table file and is printed without a line
    // number.
    const std::string file = (std::filesystem::path(host) / devices::kEndpointTableFile).native();
    for (const devices::EndpointDiagnostic& diagnostic : diagnostics) {
        if (diagnostic.line == 0)
            std::fprintf(stderr, "tallow: endpoints: %s: %s\n", file.c_str(), diagnostic.message.c_str());
        else
            std::fprintf(stderr, "tallow: endpoints: %s:%zu: %s\n", file.c_str(), diagnostic.line,
                         diagnostic.message.c_str());
    }
}

} // namespace

const Registry& HostFolderMachine::RegistryView()
{
    std::call_once(m_registryMade, [this] {
        RegistryLoad load = LoadHostRegistry(m_folder);
        for (const RegDiagnostic& diagnostic : load.diagnostics)
            std::fprintf(stderr, "tallow: registry: %s\n", diagnostic.Text().c_str());
        m_registry.emplace(std::move(load.registry));
    });
    return *m_registry;
}

devices::DeviceBackend& HostFolderMachine::Devices()
{
    std::call_once(m_devicesMade, [this] {
        devices::EndpointTableLoad load = devices::LoadEndpointTable(m_folder);
        ReportEndpointDiagnostics(m_folder, load.diagnostics);
        // The registry is read when the devices are first listed, not now:
        // a program that only opens a device by its path never loads it.
        m_devices.emplace(std::move(load.table), [this](const devices::Guid& interfaceClass) {
            // Goes through RegistryView, whose call_once makes the registry at the first listing
            // and reuses it after.
            return ListedInterfaces(RegistryView(), interfaceClass);
        });
    });
    return *m_devices;
}

spooler::SpoolerBackend& HostFolderMachine::Spooler()
{
    // Making the spooler first makes the registry and the devices when they are not yet made.
    std::call_once(m_spoolerMade, [this] { m_spooler.emplace(RegistryView(), Devices()); });
    return *m_spooler;
}

} // namespace platform::machine
