#pragma once
// A device file: CreateFileW on a device path with OPEN_EXISTING, then
// WriteFile, ReadFile and DeviceIoControl on the handle, and CloseHandle.
//
// Failures come back as SystemError naming the Windows call ("CreateFile",
// "WriteFile", "ReadFile", "DeviceIoControl") with an errno value that says
// why: ENOENT no such device path, ECONNREFUSED the device is not present,
// EBUSY another handle holds it without sharing, EIO the device failed the
// request, EPROTO the device broke the protocol (a reply longer than the
// caller's buffer among others), ECONNRESET or EPIPE the device went away
// while the file was open, EBADF the file is not open. The host folder's
// backing keeps the errno the system gave when it cannot reach the device:
// ENOENT also for a socket file that is missing. The context names the
// device path. After a failure that is not the device's own answer (the
// connection or the protocol broke), every later call fails the same way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/SystemError.h"
#include "platform/core/WinTypes.h"
#include "platform/devices/DeviceBackend.h"

namespace platform::devices {

class DeviceFile {
public:
    DeviceFile() = default; // closed
    ~DeviceFile();
    DeviceFile(DeviceFile&&) noexcept;
    DeviceFile& operator=(DeviceFile&&) noexcept;
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

    // CreateFileW(path, access, shareMode, NULL, OPEN_EXISTING, ...), through
    // `devices` (for the program, the backing in force:
    // platform/machine/Current.h).
    static SystemResult<DeviceFile> Open(DeviceBackend& devices, std::wstring_view path, DWORD access,
                                         DWORD shareMode);

    bool IsOpen() const { return m_channel != nullptr; }

    // WriteFile: the bytes the device took, which may be fewer than offered
    // (and may be 0 on success: callers must not loop on that).
    SystemResult<DWORD> Write(std::span<const std::uint8_t> bytes);
    // ReadFile: the bytes stored, never more than buffer.size().
    SystemResult<DWORD> Read(std::span<std::uint8_t> buffer);
    // DeviceIoControl: the bytes the device returned into `output`, never
    // more than output.size().
    SystemResult<DWORD> IoControl(DWORD code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

    // CloseHandle. The file is closed afterwards whatever the result.
    SystemResult<void> Close();

private:
    DeviceFile(std::unique_ptr<DeviceChannel> channel, std::string context)
        : m_channel(std::move(channel)), m_context(std::move(context))
    {
    }

    std::unique_ptr<DeviceChannel> m_channel;
    std::string m_context; // the device path, for errors
};

} // namespace platform::devices
