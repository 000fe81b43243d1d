#pragma once
// The library's own file for the printer's settings block (slots 45 and
// 46): the magic "070168", the block scrambled with a key stream, and a
// checksum byte that makes the sum of all the file's bytes 0 modulo 256.
//
// The scrambling keeps a settings file from being edited by hand into a
// block the printer would take; the checksum catches a file that was cut
// or changed. Neither is a protection against anyone who reads this.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace controller::settings {

inline constexpr std::string_view kMagic = "070168";
// The largest settings block taken from a printer or a file.
inline constexpr std::size_t kMaxBlock = 1u << 20;

// The file for a settings block.
std::vector<std::uint8_t> Pack(std::span<const std::uint8_t> block);

// The settings block of a file; nothing when the magic or the checksum is
// wrong or the block is too large.
std::optional<std::vector<std::uint8_t>> Unpack(std::span<const std::uint8_t> file);

} // namespace controller::settings
