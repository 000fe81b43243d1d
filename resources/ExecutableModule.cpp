// The resource module of an executable: the string tables, the build's
// configuration strings and the embedded binaries.
#include <cstdint>
#include <span>

#include "platform/gfx/PictureResources.h"
#include "platform/resources/Resources.h"
#include "resources/ResourceIds.h"
#include "resources/StringTables.h"

// Each embedded binary is the byte range from its _begin symbol up to, but not including, its _end
// symbol. The two names of a pair are only meaningful together. C linkage keeps the names
// unmangled, so they match their definitions outside C++.
extern "C" const std::uint8_t tallow_firmware_begin[];
extern "C" const std::uint8_t tallow_firmware_end[];
extern "C" const std::uint8_t tallow_controller_dll_begin[];
extern "C" const std::uint8_t tallow_controller_dll_end[];

// The bitmaps and icons (resources/Assets.S).
#define TALLOW_ASSET(name)                                                                                             \
    extern "C" const std::uint8_t name##_begin[];                                                                     \
    extern "C" const std::uint8_t name##_end[];
// Each expansion declares one begin/end pair. The numbered names are used as they stand, and the
// table below ties each one to its resource id.
TALLOW_ASSET(tallow_bitmap137)
TALLOW_ASSET(tallow_bitmap138)
TALLOW_ASSET(tallow_bitmap139)
TALLOW_ASSET(tallow_icon128)
TALLOW_ASSET(tallow_icon140)
TALLOW_ASSET(tallow_icon141)
TALLOW_ASSET(tallow_icon142)
TALLOW_ASSET(tallow_icon143)
#undef TALLOW_ASSET

namespace platform {

// Builds the module on the first call and returns the same object on every later call. C++
// initializes function-local statics once, even when threads race to the first call.
const ResourceModule& ExecutableResources()
{
    // Each row pairs a resource type and id with a span over one begin/end pair. The four busy
    // icons take consecutive ids, so IDI_BUSY_FIRST + n for n from 0 to 3 finds the (n+1)th of
    // them.
    static const BinaryResource binaries[] = {
        {ids::RT_FIRMWARE, ids::IDR_FIRMWARE,
         std::span<const std::uint8_t>(tallow_firmware_begin, tallow_firmware_end)},
        {ids::RT_DLL, ids::IDR_CONTROLLER_DLL, {tallow_controller_dll_begin, tallow_controller_dll_end}},
        {platform::gfx::kBitmapResourceType, ids::IDB_LOGO, {tallow_bitmap137_begin, tallow_bitmap137_end}},
        {platform::gfx::kBitmapResourceType, ids::IDB_LOGO_COLOR, {tallow_bitmap138_begin, tallow_bitmap138_end}},
        {platform::gfx::kBitmapResourceType, ids::IDB_LOGO_ALPHA, {tallow_bitmap139_begin, tallow_bitmap139_end}},
        {platform::gfx::kIconResourceType, ids::IDR_MAINFRAME, {tallow_icon128_begin, tallow_icon128_end}},
        {platform::gfx::kIconResourceType, ids::IDI_BUSY_FIRST, {tallow_icon140_begin, tallow_icon140_end}},
        {platform::gfx::kIconResourceType, ids::IDI_BUSY_FIRST + 1, {tallow_icon141_begin, tallow_icon141_end}},
        {platform::gfx::kIconResourceType, ids::IDI_BUSY_FIRST + 2, {tallow_icon142_begin, tallow_icon142_end}},
        {platform::gfx::kIconResourceType, ids::IDI_BUSY_FIRST + 3, {tallow_icon143_begin, tallow_icon143_end}},
    };
    // The designated initializers must follow the member order of the options struct. binaries is
    // itself static, so anything the module keeps of it outlives every call.
    static const StaticResourceModule module({
        .english = resources::EnglishStrings(),
        .japanese = resources::JapaneseStrings(),
        .neutral = resources::ConfigurationStrings(),
        .binaries = binaries,
    });
    // Callers get a reference to the single static object and never own it.
    return module;
}

} // namespace platform
