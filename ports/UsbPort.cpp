/*
 * Opens the printer's device file afresh for each operation and closes it before the operation
 * returns. OpenDevice uses FindInterfaceClass to walk the registry's DeviceClasses tree to a class
 * whose device instance the derived port supports. It turns that class text into a GUID and opens
 * the first interface of that class that the setup API lists and that opens. QueryStatus reads the
 * device ID with one I/O-control request, and SendData writes in bounded pieces. EnterUpdateMode
 * sends each entry message through SendData, which opens the device again for each message.
 * Guarded turns a std::exception into a 0 result and closes the device.
 */
#include "ports/UsbPort.h"

#include "platform/devices/EndpointWire.h"
#include "platform/devices/Guid.h"
#include "platform/devices/SetupApi.h"
#include "platform/machine/Current.h"
#include "platform/text/Text.h"
#include "ports/UpdateModeEntry.h"

#include <algorithm>
#include <exception>
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace {

namespace devices = platform::devices;

constexpr std::wstring_view kDeviceClassesKey = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
constexpr std::wstring_view kDeviceInstanceValue = L"DeviceInstance";

constexpr DWORD kAccess = devices::wire::kGenericRead | devices::wire::kGenericWrite;
constexpr DWORD kShareMode = devices::wire::kFileShareRead | devices::wire::kFileShareWrite;

} // namespace

template <typename Operation>
BOOL CUSBPort::Guarded(Operation operation)
{
    // An operation reports only through its result; out of memory in the
    // middle of one is a failure like any other, with the device closed.
    try {
        // Clears the previous operation's system error so that LastSystemError describes only this
        // operation.
        ForgetSystemError();
        return operation();
    } catch (const std::exception&) {
        CloseDevice();
        return 0;
    }
}

void CUSBPort::CloseDevice()
{
    if (m_hDevice.IsOpen())
        (void)m_hDevice.Close();
}

std::wstring CUSBPort::FindInterfaceClass(const platform::RegistryKey& parent, std::wstring_view subKey, int depth)
{
    // Depth 0 and 1 only go down one level, to the class keys and then to the interface keys. Only
    // depth 2 reads a DeviceInstance.
    if (depth < 2) {
        std::optional<platform::RegistryKey> key = parent.OpenSubKey(subKey);
        if (!key)
            return {};
        for (std::size_t index = 0;; ++index) {
            std::optional<std::wstring> name = key->EnumKey(index);
            // A name that does not fit the enumeration's buffer ends the
            // enumeration with an error, as every other error does.
            if (!name || name->size() >= kKeyNameChars)
                break;
            std::wstring found = FindInterfaceClass(*key, *name, depth + 1);
            if (!found.empty())
                return found;
        }
        return {};
    }

    std::optional<platform::RegistryKey> key = parent.OpenSubKey(subKey);
    if (!key)
        return {};
    // The value is read into at most kDeviceInstanceBytes. An interface with a missing or
    // unsupported instance gives an empty result, and the caller moves on to the next interface.
    auto instance = key->QueryString(kDeviceInstanceValue, kDeviceInstanceBytes);
    if (!instance || !IsSupportedDeviceInstance(instance->c_str()))
        return {};
    // Takes the text between the last '{' and a closing '}' of the interface key's name. For
    // "x#{abcd}", open is 2 and the length is 8 - 2 - 2 = 4, which gives "abcd". For an empty name
    // rfind returns npos first, so back() is never reached.
    const std::size_t open = subKey.rfind(L'{');
    if (open == std::wstring_view::npos || subKey.back() != L'}')
        return {};
    return std::wstring(subKey.substr(open + 1, subKey.size() - open - 2));
}

BOOL CUSBPort::OpenDevice()
{
    // Closes any handle still open before the search, so a search that fails returns 0 with
    // m_hDevice closed.
    CloseDevice();

    std::optional<platform::RegistryKey> machine =
        platform::machine::OpenRegistryKey(platform::RegRoot::LocalMachine, L"");
    if (!machine)
        return 0;
    // When no class is found, the text is empty and the GUID conversion below fails.
    const std::wstring classText = FindInterfaceClass(*machine, kDeviceClassesKey, 0);
    // The conversion reads a 256-character buffer: at most 255 characters.
    const std::wstring_view copied = std::wstring_view(classText).substr(0, 255);
    const std::optional<devices::Guid> guid = devices::UuidFromString(copied);
    if (!guid)
        return 0;

    const devices::DeviceInfoSet set = devices::DeviceInfoSet::GetClassDevs(platform::machine::CurrentDevices(), *guid);
    for (std::size_t index = 0;; ++index) {
        std::optional<devices::DeviceInterfaceData> data = set.EnumDeviceInterfaces(index);
        if (!data)
            break;
        auto path = set.GetDeviceInterfaceDetail(*data, kInterfaceDetailBytes);
        // An interface whose detail path cannot be read is skipped, not treated as the end of the
        // list.
        if (!path)
            continue;
        auto opened = devices::DeviceFile::Open(platform::machine::CurrentDevices(), *path, kAccess, kShareMode);
        // A failed open notes its error and moves on to the next interface. The first open that
        // succeeds ends the search.
        if (Succeeded(opened, "")) {
            m_hDevice = std::move(*opened);
            m_strDevicePath = *path;
            break;
        }
    }
    // The result is read from the handle's state, so reaching the end of the list without an open
    // gives 0.
    return m_hDevice.IsOpen() ? 1 : 0;
}

BOOL CUSBPort::QueryStatus(std::wstring& statusText)
{
    return Guarded([&] { return QueryDeviceId(statusText); });
}

BOOL CUSBPort::QueryDeviceId(std::wstring& statusText)
{
    if (!OpenDevice())
        return 0;
    std::array<std::uint8_t, kDeviceIdBufferBytes> buffer{};
    statusText.clear();
    auto returned = m_hDevice.IoControl(IOCTL_PAR_QUERY_DEVICE_ID, {}, buffer);
    if (Succeeded(returned, "")) {
        // Only the bytes the device returned are text; the rest of the
        // buffer was never written by it.
        const std::size_t count = std::min<std::size_t>(*returned, buffer.size());
        statusText = platform::AnsiToWide(
            std::string_view(reinterpret_cast<const char*>(buffer.data()), count));
    }
    CloseDevice();
    // The result depends on the text alone: an empty text is a failure, whether the request failed
    // or the device returned no bytes.
    return statusText.empty() ? 0 : 1;
}

BOOL CUSBPort::EnterUpdateMode()
{
    return Guarded([&] { return SendEntryMessages(); });
}

BOOL CUSBPort::SendEntryMessages()
{
    // Only decides whether anything is sent: each message's SendData finds
    // and opens the device anew.
    if (!OpenDevice())
        return 0;
    // Each message goes through SendData with chunk size 0, so it is written in pieces of
    // kMaxPiece. Each SendData call closes the device when it finishes.
    const BOOL sent = SendUpdateModeEntry(GetAccessCode(), [this](std::span<const std::uint8_t> message) {
        return SendData(message.data(), static_cast<DWORD>(message.size()), 0);
    });
    CloseDevice();
    return sent;
}

BOOL CUSBPort::SendData(const std::uint8_t* data, DWORD length, DWORD chunkSize)
{
    return Guarded([&] { return WritePieces(data, length, chunkSize); });
}

BOOL CUSBPort::WritePieces(const std::uint8_t* data, DWORD length, DWORD chunkSize)
{
    if (!OpenDevice())
        return 0;
    // Chunk size 0, or one above 4096, gives 4096; 512 gives 512. With a length of 10000 and the
    // default size, the pieces are 4096, 4096 and 1808.
    const DWORD piece = (chunkSize == 0 || chunkSize > kMaxPiece) ? kMaxPiece : chunkSize;
    DWORD offset = 0;
    while (offset < length) {
        const DWORD n = std::min(length - offset, piece);
        DWORD done = 0;
        while (done < n) {
            auto written = m_hDevice.Write(std::span(data + offset + done, n - done));
            // A write that reports success without taking a byte would be
            // retried for ever; it counts as a failed write.
            if (!Succeeded(written, "") || *written == 0) {
                CloseDevice();
                return 0;
            }
            // The min keeps done from passing n even if a write reports more bytes than it was
            // given.
            done += std::min(*written, n - done);
        }
        offset += n;
    }
    CloseDevice();
    return 1;
}
