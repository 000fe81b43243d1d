/*
 * Provides helpers that the endpoint devices share. These cover the access and sharing checks
 * between two handles, a byte comparison that folds only ASCII letters, and naming for hex values,
 * errno statuses and handle ends. It also gives the default StartJob and EndJob, which refuse with
 * EOPNOTSUPP for devices that take no jobs.
 */
#include "sim/server/EndpointDevice.h"

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/devices/EndpointWire.h"

namespace sim::server {
namespace {

namespace dw = platform::devices::wire;

// Access rights beyond the generic ones that a caller may ask for; each
// implies reading or writing the device's data as Windows maps them.
constexpr std::uint32_t kGenericAll = 0x10000000u;
constexpr std::uint32_t kFileReadData = 0x0001u;
constexpr std::uint32_t kFileWriteData = 0x0002u;
constexpr std::uint32_t kFileAppendData = 0x0004u;

} // namespace

bool ReadsData(std::uint32_t access)
{
    return (access & (dw::kGenericRead | kGenericAll | kFileReadData)) != 0;
}

bool WritesData(std::uint32_t access)
{
    // Append access counts as writing the data.
    return (access & (dw::kGenericWrite | kGenericAll | kFileWriteData | kFileAppendData)) != 0;
}

// Each side must share what the other has access for. The delete right and
// FILE_SHARE_DELETE play no part on a device.
bool SharingAllows(std::uint32_t heldAccess, std::uint32_t heldShare, std::uint32_t access, std::uint32_t share)
{
    // The held side's sharing must cover the newcomer's access, and the reverse. For example, a
    // handle that holds read access and shares read only refuses a newcomer that asks for write.
    auto allows = [](std::uint32_t sharing, std::uint32_t wanted) {
        return (!ReadsData(wanted) || (sharing & dw::kFileShareRead)) &&
               (!WritesData(wanted) || (sharing & dw::kFileShareWrite));
    };
    return allows(heldShare, access) && allows(share, heldAccess);
}

bool EqualIgnoringAsciiCase(std::span<const std::uint8_t> bytes, std::string_view text)
{
    // Only A to Z are folded; bytes at 0x80 or above must match exactly.
    auto lower = [](unsigned c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
    // ranges::equal is false when the lengths differ.
    return std::ranges::equal(bytes, text, [&lower](std::uint8_t a, char b) {
        return lower(a) == lower(static_cast<unsigned char>(b));
    });
}

std::string Hex32(std::uint32_t value)
{
    char text[9];
    // Eight hex digits plus the terminating zero fill the nine bytes.
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string StatusName(int status)
{
    if (status == 0)
        return "ok";
    // glibc's strerrorname_np gives null for a number it does not know, which becomes "errno N".
    const char* name = strerrorname_np(status);
    return name ? name : "errno " + std::to_string(status);
}

EndpointDevice::Outcome EndpointDevice::StartJob(std::uint64_t, std::string_view, std::string_view)
{
    // Status EOPNOTSUPP, value 0 and no payload.
    return {EOPNOTSUPP, 0, {}};
}

EndpointDevice::Outcome EndpointDevice::EndJob(std::uint64_t)
{
    return {EOPNOTSUPP, 0, {}};
}

const char* EndName(EndpointDevice::HandleEnd end)
{
    switch (end) {
    case EndpointDevice::HandleEnd::CloseRequest:
        return "request";
    case EndpointDevice::HandleEnd::ConnectionEnd:
        return "peer";
    case EndpointDevice::HandleEnd::Reset:
        return "reset";
    case EndpointDevice::HandleEnd::Malformed:
        return "malformed";
    case EndpointDevice::HandleEnd::Stopped:
        return "stopped";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

} // namespace sim::server
