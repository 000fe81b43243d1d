#include "update/PrinterLock.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/core/NetNames.h"
#include "platform/fs/HostFolder.h"
#include "platform/text/Text.h"
#include "ports/PortFactory.h"
#include "ports/PortType.h"

namespace {

// FNV-1a: a short, stable name for a folder path of any length, the same
// in every build of every program.
std::string PathDigest(const std::string& path)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : path) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string AddressText(DWORD hostAddress)
{
    return platform::sys::FormatIpv4(HostToNetworkAddress(hostAddress));
}

} // namespace

std::wstring PrinterLockName(int portType, DWORD hostAddress)
{
    // Machine-wide: another user's run reaches the same printer.
    constexpr std::string_view kPrefix = "Global\\tallow printer ";
    if (!IsUsbFamily(portType))
        return platform::AnsiToWide(std::string(kPrefix) + AddressText(hostAddress));
    // USB and DLL_USB reach the same printer on the cable: one name for
    // both, per host folder (the machine's own when there is none).
    const std::optional<std::string> host = platform::HostFolder();
    if (!host)
        return platform::AnsiToWide(std::string(kPrefix) + "usb");
    std::error_code ignored;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(*host, ignored);
    return platform::AnsiToWide(std::string(kPrefix) + "usb " +
                                PathDigest(canonical.empty() ? *host : canonical.string()));
}

std::string PrinterDescription(int portType, DWORD hostAddress)
{
    if (IsUsbFamily(portType))
        return "the USB printer";
    return "the printer at " + AddressText(hostAddress);
}

platform::SystemResult<platform::NamedMutex> LockPrinter(int portType, DWORD hostAddress)
{
    return platform::NamedMutex::CreateOwned(PrinterLockName(portType, hostAddress));
}
