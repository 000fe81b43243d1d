#pragma once
// The build's firmware as the installer sends it: unscrambled from the
// program's own resource once, then shared by every benchmark that sends.

#include <memory>

#include "image/PufImage.h"
#include "resources/ResourceIds.h"

namespace bench {

// Null when the resource cannot be read (a benchmark then skips).
inline const CPufImage* FirmwarePayload()
{
    static const std::unique_ptr<CPufImage> image = [] {
        auto loaded = std::make_unique<CPufImage>();
        if (!loaded->Load(ids::IDR_FIRMWARE, ids::RT_FIRMWARE))
            loaded.reset();
        return loaded;
    }();
    return image.get();
}

} // namespace bench
