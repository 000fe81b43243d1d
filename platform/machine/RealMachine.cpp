/*
 * Builds the real machine's registry view once, from its spooler's queues.
 */
#include "platform/machine/RealMachine.h"

#include <cstdio>

#include "platform/machine/MachineRegistry.h"

namespace platform::machine {

const Registry& RealMachine::RegistryView()
{
    std::call_once(m_registryMade, [this] {
        // Asks the spooler for its queues, so the registry's first use also queries the scheduler.
        MachineRegistryLoad load = LoadMachineRegistry(m_spooler.LocalPrinters());
        for (const std::string& diagnostic : load.diagnostics)
            std::fprintf(stderr, "tallow: registry: %s\n", diagnostic.c_str());
        m_registry.emplace(std::move(load.registry));
    });
    return *m_registry;
}

} // namespace platform::machine
