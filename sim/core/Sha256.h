#pragma once
// SHA-256, so the simulator can name every image it receives by its digest
// and compare it with the image it was told to expect. The digest itself
// comes from OpenSSL's libcrypto.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace sim {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest ComputeSha256(std::span<const std::uint8_t> bytes);

// Lower-case hexadecimal, 64 characters.
std::string ToHex(const Sha256Digest& digest);

} // namespace sim
