#pragma once
// The USB printing driver's transport: it follows the printer's spooler
// port through the registry to the device interface, opens it without
// sharing, and turns control requests into the driver's vendor I/O-control
// requests. Failures are results, as for every channel (Channel.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "controller/Channel.h"
#include "controller/CrossProcessLock.h"
#include "controller/PrinterListSource.h"
#include "platform/devices/DeviceFile.h"

class CUsbPrinterChannel : public CChannel {
public:
    // Registry keys and buffers of the device-path walk.
    static constexpr std::wstring_view kUsbPrintKey = L"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT";
    static constexpr std::wstring_view kUsbKey = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
    static constexpr std::wstring_view kDeviceClassesKey = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
    // "DeviceDesc" is read into 256 bytes of the narrow API: 255 characters
    // and the terminator. The registry counts UTF-16 units, two bytes each.
    static constexpr std::size_t kDeviceDescBytes = 256 * 2;
    // The other values read on the way (prefixes, names, device paths).
    static constexpr std::size_t kValueBytes = 4096 * 2;
    // The mutex's name, with the printer's queue name after it.
    static constexpr std::wstring_view kMutexPrefix = L"Global\\RemoteController ";
    // A file goes to the spooler in pieces of this size.
    static constexpr std::size_t kSpoolPieceBytes = 32768;
    // How long Open waits for each lock it takes back.
    static constexpr std::chrono::milliseconds kLockTimeout{10000};

    CUsbPrinterChannel(controller::PrinterListSource& printers, controller::CrossProcessLocks& locks);
    ~CUsbPrinterChannel() override;
    CUsbPrinterChannel(const CUsbPrinterChannel&) = delete;
    CUsbPrinterChannel& operator=(const CUsbPrinterChannel&) = delete;

    // CChannel.
    bool Open() override;
    bool Close() override;
    bool IsAlive() override;
    bool EnsureOpen() override;
    bool SendFileToSpooler(std::wstring_view file, const wchar_t* documentName) override;
    bool ControlOut(std::uint16_t value, std::span<const std::uint8_t> data) override;
    int ControlIn(std::uint16_t value, std::span<std::uint8_t> buffer) override;
    bool BulkWrite(std::span<const std::uint8_t> data) override;
    int BulkRead(std::span<std::uint8_t> buffer) override;
    const std::wstring& GetName() const override { return m_printerName; }
    bool Lock(std::chrono::milliseconds timeout) override;
    void Unlock() override;

    // The printer this channel talks to from the next Open on. Another
    // name (compared with case) forgets the device path found for the old.
    void SetName(std::wstring_view printerName);

    // Device level: what Open, the control requests and the device-ID
    // request are made of. They act on the channel's one device handle.

    // The device path of the printer's USB interface, from its spooler
    // port through the registry's device tree.
    virtual bool ResolvePath(std::wstring_view printerName, std::wstring& devicePath);
    // Opens `devicePath` for reading and writing, shared with no one.
    virtual bool OpenDevice(std::wstring_view printerName, std::wstring_view devicePath);
    virtual bool CloseDevice();
    virtual bool IsDeviceOpen() const { return m_device.IsOpen(); }
    // The IEEE 1284 device ID into `buffer`: the bytes returned, or -1. A
    // failed request closes the device handle, so the next EnsureOpen opens
    // the device afresh.
    virtual int QueryDeviceId(std::span<std::uint8_t> buffer);
    // Vendor requests through the driver: the bytes received, or -1; true
    // when sent. The index is always 0: the driver's buffers have no room
    // for it.
    virtual int VendorIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::span<std::uint8_t> buffer);
    virtual bool VendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                           std::span<const std::uint8_t> data);

    // What tests look at.
    const std::wstring& DevicePath() const { return m_devicePath; }
    int LockCount() const { return m_lockCount; }

private:
    bool RecreateMutex();

    controller::PrinterListSource& m_printers;
    controller::CrossProcessLocks& m_locks;
    platform::devices::DeviceFile m_device;
    std::wstring m_printerName;
    std::wstring m_devicePath;
    std::unique_ptr<controller::CrossProcessLock> m_mutex;
    int m_lockCount = 0;
};
