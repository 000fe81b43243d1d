#pragma once
// What the printer must receive, known without the installer's code: the
// SHA-256 of the build's raw firmware file, the image before the build packed
// it into the resource. A fault in packing or unscrambling then shows as a
// mismatch instead of being computed the same way on both sides.
//
// The test's CMake entry names the file in TALLOW_FIRMWARE_RAW_FILE.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/core/Sha256.h"

namespace testsupport {

inline std::string RawFirmwareSha256()
{
    const char* path = std::getenv("TALLOW_FIRMWARE_RAW_FILE");
    if (path == nullptr || *path == '\0')
        return "TALLOW_FIRMWARE_RAW_FILE is not set";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::string("cannot read ") + path;
    const std::vector<std::uint8_t> raw{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return sim::ToHex(sim::ComputeSha256(raw));
}

} // namespace testsupport
