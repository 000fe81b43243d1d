/*
 * Chooses the process's machine: a host folder's when one is named, else the real one.
 */
#include "platform/machine/Machine.h"

#include "platform/fs/HostFolder.h"
#include "platform/machine/HostFolderMachine.h"
#include "platform/machine/RealMachine.h"

namespace platform::machine {

std::unique_ptr<Machine> MakeMachine(const std::optional<std::string>& hostFolder)
{
    if (hostFolder)
        return std::make_unique<HostFolderMachine>(*hostFolder);
    return std::make_unique<RealMachine>();
}

Machine& ProcessMachine()
{
    // Made once, at the first call, from the host folder of that moment.
    static const std::unique_ptr<Machine> machine = MakeMachine(HostFolder());
    return *machine;
}

} // namespace platform::machine
