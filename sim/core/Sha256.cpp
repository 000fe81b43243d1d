#include "sim/core/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace sim {

Sha256Digest ComputeSha256(std::span<const std::uint8_t> bytes)
{
    Sha256Digest digest{};
    unsigned int size = 0;
    // Fails only when libcrypto cannot allocate or its provider is missing:
    // no digest at all is better than a wrong one in the record.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size())
        throw std::runtime_error("SHA-256 is not available from libcrypto");
    return digest;
}

std::string ToHex(const Sha256Digest& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

} // namespace sim
