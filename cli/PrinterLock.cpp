#include "cli/PrinterLock.h"

#include "platform/core/NetNames.h"
#include "platform/fs/HostFolder.h"
#include "platform/text/Text.h"
#include "ports/PortFactory.h"
#include "ports/PortType.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace {

// FNV-1a: a short, stable name for a folder path of any length, the same
// in every build of the program.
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

} // namespace

std::wstring PrinterLockName(const Options& options)
{
    if (!IsUsbFamily(options.portType)) {
        const std::string address = platform::sys::FormatIpv4(HostToNetworkAddress(options.hostAddress));
        return platform::AnsiToWide("tallowctl printer " + address);
    }
    // USB and DLL_USB reach the same printer on the cable: one name for
    // both, per host folder (the machine's own when there is none).
    const std::optional<std::string> host = platform::HostFolder();
    if (!host)
        return L"tallowctl printer usb";
    std::error_code ignored;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(*host, ignored);
    return platform::AnsiToWide("tallowctl printer usb " + PathDigest(canonical.empty() ? *host : canonical.string()));
}

std::string PrinterDescription(const Options& options)
{
    if (IsUsbFamily(options.portType))
        return "the USB printer";
    return "the printer at " + platform::sys::FormatIpv4(HostToNetworkAddress(options.hostAddress));
}

platform::SystemResult<platform::NamedMutex> LockPrinter(const Options& options)
{
    return platform::NamedMutex::CreateOwned(PrinterLockName(options));
}
