#pragma once
// What backs the device facility: the list of present device interfaces of
// a class and the channel to an opened device. The host folder's endpoint
// table is one backing (HostFolderDevices.h); the real machine's USB
// printers are the other (MachineDevices.h). The machine chooses
// (platform/machine); callers never know.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/SystemError.h"
#include "platform/core/WinTypes.h"
#include "platform/devices/Guid.h"

namespace platform::devices {

// One open handle on a device. Errors as DeviceFile.h describes them, each
// naming the Windows call; the device file adds the path.
class DeviceChannel {
public:
    virtual ~DeviceChannel() = default;
    virtual SystemResult<DWORD> Write(std::span<const std::uint8_t> bytes) = 0;
    virtual SystemResult<DWORD> Read(std::span<std::uint8_t> buffer) = 0;
    virtual SystemResult<DWORD> IoControl(DWORD code, std::span<const std::uint8_t> input,
                                          std::span<std::uint8_t> output) = 0;
    virtual SystemResult<void> Close() = 0;

    // A raw print job on a spooler port's handle: StartJob, the job's bytes
    // through Write, EndJob, which returns once the device has the whole
    // job. A handle closed between the two ends the job unfinished. Errors
    // name StartDocPrinter and EndDocPrinter; a channel without jobs (a
    // device path) fails them with ENOTSUP.
    virtual SystemResult<void> StartJob(std::string_view documentNameUtf8, std::string_view dataTypeUtf8);
    virtual SystemResult<void> EndJob();
};

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;

    // The device paths of the present interfaces of `interfaceClass`, in
    // the order the setup API enumerates them.
    virtual std::vector<std::wstring> PresentInterfaces(const Guid& interfaceClass) = 0;

    // Opens the device at `path` with the access mask and share mode of
    // CreateFileW.
    virtual SystemResult<std::unique_ptr<DeviceChannel>> Open(std::wstring_view path, DWORD access,
                                                              DWORD shareMode) = 0;
};

} // namespace platform::devices
