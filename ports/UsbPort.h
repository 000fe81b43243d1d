#pragma once
// The direct USB port (port type USB): the printer's device interface is
// found through the registry's device-class tree and the setup API, opened
// as a device file for each operation, asked for its IEEE 1284 device ID
// with one I/O-control request, and written to in raw pieces.

#include "platform/core/WinTypes.h"
#include "platform/devices/DeviceFile.h"
#include "platform/registry/Registry.h"
#include "ports/Port.h"

#include <cstdint>
#include <string>
#include <string_view>

// IOCTL_PAR_QUERY_DEVICE_ID of the USB printing driver.
inline constexpr DWORD IOCTL_PAR_QUERY_DEVICE_ID = 0x0016000C;

class CUSBPort : public CPort {
public:
    // The largest piece SendData writes, and the piece size of chunkSize 0.
    static constexpr DWORD kMaxPiece = 4096;
    // What the device-ID request may return.
    static constexpr std::size_t kDeviceIdBufferBytes = 1024;
    // The setup API's interface detail buffer.
    static constexpr std::size_t kInterfaceDetailBytes = 1024;
    // RegEnumKeyEx's name buffer (characters) and the DeviceInstance read (bytes).
    static constexpr std::size_t kKeyNameChars = 256;
    static constexpr std::size_t kDeviceInstanceBytes = 256;

    BOOL QueryStatus(std::wstring& statusText) override;
    // The access-code message, "PIPE MONITOR" and the boot packet, each with
    // one SendData call of its own.
    BOOL EnterUpdateMode() override;
    BOOL SendData(const std::uint8_t* data, DWORD length, DWORD chunkSize) override;

    // True when `deviceInstance` names a device of the printer this port
    // drives.
    virtual BOOL IsSupportedDeviceInstance(const wchar_t* deviceInstance) const = 0;

    // Opens the first present interface of the printer's interface class
    // into m_hDevice; TRUE when it is open.
    BOOL OpenDevice();

    // The class GUID text (without braces) of the first device interface
    // below parent\subKey whose DeviceInstance this port supports; empty when
    // none. Depth 0 is the DeviceClasses key, 1 a class, 2 an interface.
    std::wstring FindInterfaceClass(const platform::RegistryKey& parent, std::wstring_view subKey, int depth);

    // Closed (NULL) between operations.
    platform::devices::DeviceFile m_hDevice;
    // The device path of the interface the last OpenDevice opened; empty
    // before one did.
    std::wstring m_strDevicePath;

protected:
    CUSBPort() = default;

private:
    template <typename Operation>
    BOOL Guarded(Operation operation);
    BOOL QueryDeviceId(std::wstring& statusText);
    BOOL SendEntryMessages();
    BOOL WritePieces(const std::uint8_t* data, DWORD length, DWORD chunkSize);
    void CloseDevice();
};
