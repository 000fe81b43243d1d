/*
 * Turns the interface keys a registry holds under one device class into device paths, for the host
 * folder's devices to list.
 */
#include "platform/machine/InterfaceKeys.h"

namespace platform::machine {
namespace {

constexpr std::wstring_view kDeviceClasses = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
constexpr std::wstring_view kKeyPrefix = L"##?#";
constexpr std::wstring_view kPathPrefix = L"\\\\?\\";

} // namespace

std::vector<std::wstring> ListedInterfaces(const Registry& registry, const devices::Guid& interfaceClass)
{
    std::vector<std::wstring> listed;
    const std::wstring classKey = std::wstring(kDeviceClasses) + L"\\{" + devices::FormatGuid(interfaceClass) + L"}";
    auto key = registry.OpenKey(RegRoot::LocalMachine, classKey);
    if (!key)
        return listed;
    for (std::size_t i = 0; auto name = key->EnumKey(i); ++i) {
        // A key "##?#USB#X#{c}" gives "\\?\USB#X#{c}": the four-character key prefix is swapped
        // for the path prefix, and names without it are skipped.
        if (name->starts_with(kKeyPrefix))
            listed.push_back(std::wstring(kPathPrefix) + name->substr(kKeyPrefix.size()));
    }
    return listed;
}

} // namespace platform::machine
