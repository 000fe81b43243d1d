#pragma once
// The build's firmware as the installer sends it: loaded as the installer
// loads it (LoadFirmwareImage) once, then shared by every benchmark that
// sends.

#include <memory>

#include "image/PufImage.h"
#include "update/UpdaterSetup.h"

namespace bench {

// Null when the resource cannot be read (a benchmark then skips).
inline const CPufImage* FirmwarePayload()
{
    static const std::unique_ptr<CPufImage> image = LoadFirmwareImage();
    return image.get();
}

} // namespace bench
