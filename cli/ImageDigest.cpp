/*
 * Hashes the image with SHA-256 through EVP_Digest and spells each of the 32 bytes as two
 * lower-case hex digits, high half first, giving 64 characters; any failure gives an empty string.
 */
#include "cli/ImageDigest.h"

#include <openssl/evp.h>

#include <array>

std::string ImageSha256Hex(std::span<const std::uint8_t> bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32)
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0x0F];
    }
    return text;
}
