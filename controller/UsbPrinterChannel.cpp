#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "controller/UsbPrinterChannel.h"
#include "controller/ControllerWire.h"
#include "platform/core/LibraryError.h"
#include "platform/devices/EndpointWire.h"
#include "platform/machine/Current.h"
#include "platform/text/CaseFold.h"

namespace {

namespace wire = controller::wire;
namespace devices = platform::devices;

// No sharing: a second process must not talk to the printer in the middle of
// this one's exchanges, and the named mutex only binds those that take it.
constexpr DWORD kAccess = devices::wire::kGenericRead | devices::wire::kGenericWrite;
constexpr DWORD kNoSharing = 0;

bool Contains(std::wstring_view text, std::wstring_view part)
{
    return text.find(part) != std::wstring_view::npos;
}

std::optional<std::wstring> ReadString(const platform::RegistryKey& key, std::wstring_view name,
                                       std::size_t bufferBytes)
{
    auto value = key.QueryString(name, bufferBytes);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

// Calls `visit(deviceKeyName, instanceKeyName, instanceKey)` for every
// instance key two levels below `root` until it returns true.
template <typename Visit>
bool ForEachInstance(std::wstring_view root, Visit visit)
{
    std::optional<platform::RegistryKey> devicesKey =
        platform::machine::OpenRegistryKey(platform::RegRoot::LocalMachine, root);
    if (!devicesKey)
        return false;
    for (const std::wstring& deviceName : devicesKey->SubKeyNames()) {
        std::optional<platform::RegistryKey> deviceKey = devicesKey->OpenSubKey(deviceName);
        if (!deviceKey)
            continue;
        for (const std::wstring& instanceName : deviceKey->SubKeyNames()) {
            std::optional<platform::RegistryKey> instanceKey = deviceKey->OpenSubKey(instanceName);
            if (instanceKey && visit(deviceName, instanceName, *instanceKey))
                return true;
        }
    }
    return false;
}

} // namespace

CUsbPrinterChannel::CUsbPrinterChannel(controller::PrinterListSource& printers, controller::CrossProcessLocks& locks)
    : m_printers(printers), m_locks(locks)
{
}

CUsbPrinterChannel::~CUsbPrinterChannel()
{
    if (m_device.IsOpen())
        (void)m_device.Close();
    while (m_lockCount > 0)
        Unlock();
}

void CUsbPrinterChannel::SetName(std::wstring_view printerName)
{
    if (printerName != m_printerName)
        m_devicePath.clear();
    m_printerName = printerName;
}

bool CUsbPrinterChannel::Open()
{
    if (m_printerName.empty())
        return false;
    if (!m_devicePath.empty() && IsDeviceOpen())
        return true;

    if (IsDeviceOpen())
        CloseDevice();
    if (m_devicePath.empty() && !ResolvePath(m_printerName, m_devicePath)) {
        m_devicePath.clear();
        return false;
    }
    if (!OpenDevice(m_printerName, m_devicePath))
        return false;
    // The device is ours alone while it is open: a channel that cannot have
    // its lock must not keep it from everyone else, nor pass for open at its
    // next Open, which starts again with the mutex.
    if (!RecreateMutex()) {
        CloseDevice();
        return false;
    }
    return true;
}

// The mutex is made anew for the printer now named, with the locks this
// process held on the old one taken again, so an exchange that reopens the
// device in its middle still holds the lock when it ends.
bool CUsbPrinterChannel::RecreateMutex()
{
    const int held = m_lockCount;
    if (m_mutex) {
        for (int i = 0; i < held; ++i)
            Unlock();
        m_mutex.reset();
    }
    m_lockCount = 0;
    m_mutex = m_locks.Create(std::wstring(kMutexPrefix) + m_printerName);
    // Without the mutex no exchange could take its lock: the channel would
    // look open and fail every request. Say so now.
    if (!m_mutex)
        return false;
    for (int i = 0; i < held; ++i) {
        if (!Lock(kLockTimeout))
            return false;
    }
    return true;
}

bool CUsbPrinterChannel::Close()
{
    m_printerName.clear();
    m_devicePath.clear();
    if (!IsDeviceOpen())
        return true;
    return CloseDevice();
}

bool CUsbPrinterChannel::IsAlive()
{
    if (!IsDeviceOpen())
        return false;
    std::vector<std::uint8_t> buffer(wire::kDeviceIdBufferBytes);
    return QueryDeviceId(std::span(buffer).first(wire::kDeviceIdOffered)) >= 0;
}

bool CUsbPrinterChannel::EnsureOpen()
{
    return IsAlive() || Open();
}

bool CUsbPrinterChannel::ControlOut(std::uint16_t value, std::span<const std::uint8_t> data)
{
    return VendorOut(wire::kVendorRequest, value, 0, data);
}

int CUsbPrinterChannel::ControlIn(std::uint16_t value, std::span<std::uint8_t> buffer)
{
    return VendorIn(wire::kVendorRequest, value, 0, buffer);
}

bool CUsbPrinterChannel::BulkWrite(std::span<const std::uint8_t> data)
{
    // The driver takes a synchronous write whole or fails it; the device
    // layer may take a long one in parts, so the rest is offered again. A
    // write that takes nothing would be offered for ever: it fails.
    while (!data.empty()) {
        auto written = m_device.Write(data);
        if (!written || *written == 0)
            return false;
        data = data.subspan(std::min<std::size_t>(*written, data.size()));
    }
    return true;
}

int CUsbPrinterChannel::BulkRead(std::span<std::uint8_t> buffer)
{
    auto read = m_device.Read(buffer);
    if (!read)
        return -1;
    return static_cast<int>(std::min<std::size_t>(*read, buffer.size()));
}

bool CUsbPrinterChannel::Lock(std::chrono::milliseconds timeout)
{
    if (!m_mutex)
        return false;
    switch (m_mutex->Lock(timeout)) {
    case controller::LockWait::Acquired:
    // A holder that ended while holding the mutex hands it to us. Counting
    // that as a failure would keep the mutex held by this thread with no
    // count to give it back, and lock every other process out of the
    // printer for as long as this one lives. Each exchange reads the
    // printer's own state (status bits, reply count) before it trusts
    // anything, so it can go on after a holder that ended half-way.
    case controller::LockWait::Abandoned:
        ++m_lockCount;
        return true;
    case controller::LockWait::TimedOut:
    case controller::LockWait::Failed:
        break;
    }
    return false;
}

void CUsbPrinterChannel::Unlock()
{
    // More Unlocks than Locks would release a mutex this process does not
    // hold and leave a negative count to "restore" on the next Open.
    if (!m_mutex || m_lockCount == 0)
        return;
    --m_lockCount;
    m_mutex->Unlock();
}

bool CUsbPrinterChannel::ResolvePath(std::wstring_view printerName, std::wstring& devicePath)
{
    const std::optional<controller::LocalPrinter> printer = m_printers.GetPrinter(printerName);
    if (!printer || printer->portName.empty())
        return false;
    const std::wstring& port = printer->portName;

    // The printing driver's instance of the port: its key name ends in
    // "&" and the port name, after the parent's ID prefix.
    std::wstring prefix;
    const bool printerFound = ForEachInstance(
        kUsbPrintKey, [&](const std::wstring&, const std::wstring& instanceName, const platform::RegistryKey& key) {
            if (!Contains(instanceName, port))
                return false;
            std::optional<std::wstring> description = ReadString(key, L"DeviceDesc", kDeviceDescBytes);
            if (!description || !platform::EqualIgnoringCase(*description, printer->driverName))
                return false;
            // A name no longer than the port and its separator has no prefix
            // to cut off; such an instance is not the port's.
            if (instanceName.size() <= port.size() + 1)
                return false;
            prefix = instanceName.substr(0, instanceName.size() - port.size() - 1);
            return true;
        });
    if (!printerFound)
        return false;

    // The USB device whose children carry that prefix; the first one decides.
    std::optional<std::wstring> symbolicName;
    std::wstring usbDevice;
    const bool usbFound = ForEachInstance(kUsbKey, [&](const std::wstring& deviceName, const std::wstring& instanceName,
                                                       const platform::RegistryKey& key) {
        std::optional<std::wstring> parentPrefix = ReadString(key, L"ParentIdPrefix", kValueBytes);
        if (!parentPrefix || !platform::EqualIgnoringCase(*parentPrefix, prefix))
            return false;
        usbDevice = deviceName + L"#" + instanceName;
        if (std::optional<platform::RegistryKey> parameters = key.OpenSubKey(L"Device Parameters"))
            symbolicName = ReadString(*parameters, L"SymbolicName", kValueBytes);
        return true;
    });
    if (!usbFound || !symbolicName)
        return false;
    const std::size_t brace = symbolicName->rfind(L'{');
    if (brace == std::wstring::npos)
        return false;
    const std::wstring_view interfaceClass = std::wstring_view(*symbolicName).substr(brace);

    // The interface of that class that the device offers; its "#" subkey
    // holds the path to open.
    std::optional<platform::RegistryKey> classes =
        platform::machine::OpenRegistryKey(platform::RegRoot::LocalMachine, kDeviceClassesKey);
    if (!classes)
        return false;
    for (const std::wstring& className : classes->SubKeyNames()) {
        if (!platform::EqualIgnoringCase(className, interfaceClass))
            continue;
        std::optional<platform::RegistryKey> classKey = classes->OpenSubKey(className);
        if (!classKey)
            return false;
        for (const std::wstring& interfaceName : classKey->SubKeyNames()) {
            if (!Contains(interfaceName, usbDevice))
                continue;
            std::optional<platform::RegistryKey> link = classKey->OpenSubKey(interfaceName + L"\\#");
            std::optional<std::wstring> path;
            if (link)
                path = ReadString(*link, L"SymbolicLink", kValueBytes);
            if (!path || path->empty())
                return false;
            devicePath = std::move(*path);
            return true;
        }
        return false;
    }
    return false;
}

bool CUsbPrinterChannel::OpenDevice(std::wstring_view, std::wstring_view devicePath)
{
    auto opened = devices::DeviceFile::Open(platform::machine::CurrentDevices(), devicePath, kAccess, kNoSharing);
    if (!opened) {
        // A device the user may not open, or one another program holds,
        // is not the missing cable the installer's message suggests: the
        // reason goes to the program, which can say it.
        platform::ReportLibraryError(opened.Error());
        return false;
    }
    m_device = std::move(*opened);
    return true;
}

bool CUsbPrinterChannel::CloseDevice()
{
    if (!m_device.IsOpen())
        return false;
    return m_device.Close().HasValue();
}

int CUsbPrinterChannel::QueryDeviceId(std::span<std::uint8_t> buffer)
{
    if (!m_device.IsOpen())
        return -1;
    auto returned = m_device.IoControl(wire::kIoctlQueryDeviceId, {}, buffer);
    if (!returned) {
        CloseDevice();
        return -1;
    }
    return static_cast<int>(std::min<std::size_t>(*returned, buffer.size()));
}

int CUsbPrinterChannel::VendorIn(std::uint8_t request, std::uint16_t value, std::uint16_t,
                                 std::span<std::uint8_t> buffer)
{
    if (buffer.size() > 0xFFFF)
        return -1;
    std::array<std::uint8_t, sizeof(wire::VendorInSetup)> inputBytes{};
    inputBytes[offsetof(wire::VendorInSetup, request)] = request;
    inputBytes[offsetof(wire::VendorInSetup, valueHigh)] = static_cast<std::uint8_t>(value >> 8);
    inputBytes[offsetof(wire::VendorInSetup, valueLow)] = static_cast<std::uint8_t>(value & 0xFF);

    if (buffer.size() < wire::kMinVendorInOutput) {
        std::array<std::uint8_t, wire::kMinVendorInOutput> scratch{};
        auto returned = m_device.IoControl(wire::kIoctlVendorGetCommand, inputBytes, scratch);
        if (!returned)
            return -1;
        const std::size_t count = std::min<std::size_t>({*returned, buffer.size(), scratch.size()});
        std::copy_n(scratch.begin(), count, buffer.begin());
        return static_cast<int>(count);
    }
    auto returned = m_device.IoControl(wire::kIoctlVendorGetCommand, inputBytes, buffer);
    if (!returned)
        return -1;
    return static_cast<int>(std::min<std::size_t>(*returned, buffer.size()));
}

bool CUsbPrinterChannel::VendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t,
                                   std::span<const std::uint8_t> data)
{
    if (data.size() > wire::kMaxVendorOutData)
        return false;
    std::vector<std::uint8_t> input(sizeof(wire::VendorOutHeader) + data.size());
    input[offsetof(wire::VendorOutHeader, request)] = request;
    input[offsetof(wire::VendorOutHeader, valueHigh)] = static_cast<std::uint8_t>(value >> 8);
    input[offsetof(wire::VendorOutHeader, valueLow)] = static_cast<std::uint8_t>(value & 0xFF);
    input[offsetof(wire::VendorOutHeader, reserved)] = 0;
    std::copy(data.begin(), data.end(), input.begin() + sizeof(wire::VendorOutHeader));
    return m_device.IoControl(wire::kIoctlVendorSetCommand, input, {}).HasValue();
}
