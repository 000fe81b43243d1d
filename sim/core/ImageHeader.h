#pragma once
// The printer's own reading of a received image's 32-byte header, written
// from the image format (docs/firmware.md) and sharing nothing with the
// installer's reader: were both to read a header the same wrong way, the
// simulator would agree with the installer's fault instead of showing it.

#include <cstdint>
#include <optional>
#include <span>

namespace sim {

struct ImageHeader {
    int modelCode = -1; // the model code field's leading decimal number
    int version = -1;   // hundredths; -1 when the version text is unreadable
};

// nullopt when the image is shorter than a header or does not start with
// "PUF1". A zero byte ends the header's text: the fields stop there.
std::optional<ImageHeader> ReadImageHeader(std::span<const std::uint8_t> image);

} // namespace sim
