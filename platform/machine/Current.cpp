#include "platform/machine/Current.h"

#include "platform/machine/Machine.h"

namespace platform::machine {

// Each asks the process's machine only when no test has put a backing in
// force: a test with its own backings never makes the process's machine.
const Registry& CurrentRegistry()
{
    const Registry* installed = RegistrySeat().Installed();
    return installed ? *installed : ProcessMachine().RegistryView();
}

devices::DeviceBackend& CurrentDevices()
{
    devices::DeviceBackend* installed = DevicesSeat().Installed();
    return installed ? *installed : ProcessMachine().Devices();
}

spooler::SpoolerBackend& CurrentSpooler()
{
    spooler::SpoolerBackend* installed = SpoolerSeat().Installed();
    return installed ? *installed : ProcessMachine().Spooler();
}

std::optional<RegistryKey> OpenRegistryKey(RegRoot root, std::wstring_view subKey)
{
    return CurrentRegistry().OpenKey(root, subKey);
}

OverrideSeat<const Registry>& RegistrySeat()
{
    static OverrideSeat<const Registry> seat;
    return seat;
}

OverrideSeat<devices::DeviceBackend>& DevicesSeat()
{
    static OverrideSeat<devices::DeviceBackend> seat;
    return seat;
}

OverrideSeat<spooler::SpoolerBackend>& SpoolerSeat()
{
    static OverrideSeat<spooler::SpoolerBackend> seat;
    return seat;
}

} // namespace platform::machine
