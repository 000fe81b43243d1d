/*
 * Default job calls for channels that have no print jobs: both fail with ENOTSUP, naming the
 * spooler call.
 */
#include "platform/devices/DeviceBackend.h"

#include <cerrno>

namespace platform::devices {

SystemResult<void> DeviceChannel::StartJob(std::string_view, std::string_view)
{
    return SystemError("StartDocPrinter", ENOTSUP);
}

SystemResult<void> DeviceChannel::EndJob()
{
    return SystemError("EndDocPrinter", ENOTSUP);
}

} // namespace platform::devices
