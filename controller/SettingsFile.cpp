/*
 * Packs a settings block into the library's file format and unpacks it again. Pack writes the
 * magic unscrambled, then the scrambled block, then a checksum byte. Unpack checks the size, the
 * magic and the checksum before it unscrambles. Scramble is its own inverse, because it XORs with
 * a key stream that is the same on every call.
 */
#include "controller/SettingsFile.h"

#include <algorithm>
#include <numeric>

namespace controller::settings {

namespace {

// A linear congruential key stream seeded from the magic; XOR makes
// scrambling and unscrambling the same walk.
void Scramble(std::span<std::uint8_t> bytes)
{
    // The state starts over on each call, so packing and unpacking both begin the stream at the
    // block's first byte.
    std::uint32_t state = 0x070168u;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(byte ^ (state >> 16));
    }
}

std::uint8_t SumOf(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint8_t>(
        std::accumulate(bytes.begin(), bytes.end(), 0u, [](unsigned sum, std::uint8_t b) { return sum + b; }));
}

} // namespace

std::vector<std::uint8_t> Pack(std::span<const std::uint8_t> block)
{
    std::vector<std::uint8_t> file(kMagic.size() + block.size());
    std::copy(kMagic.begin(), kMagic.end(), file.begin());
    std::copy(block.begin(), block.end(), file.begin() + static_cast<std::ptrdiff_t>(kMagic.size()));
    Scramble(std::span(file).subspan(kMagic.size()));
    // For example, if the other bytes sum to 0x30 modulo 256, the byte is 0xD0 and the total
    // becomes 0. A sum of 0 gives 0x100, which truncates to 0.
    file.push_back(static_cast<std::uint8_t>(0x100 - SumOf(file)));
    return file;
}

std::optional<std::vector<std::uint8_t>> Unpack(std::span<const std::uint8_t> file)
{
    // The file needs at least the magic and the checksum, so an empty block is accepted. The
    // subtraction runs only after the first test passes, so it cannot wrap.
    if (file.size() < kMagic.size() + 1 || file.size() - kMagic.size() - 1 > kMaxBlock)
        return std::nullopt;
    if (!std::equal(kMagic.begin(), kMagic.end(), file.begin()) || SumOf(file) != 0)
        return std::nullopt;
    // The checksum byte is dropped before unscrambling.
    std::vector<std::uint8_t> block(file.begin() + static_cast<std::ptrdiff_t>(kMagic.size()), file.end() - 1);
    Scramble(block);
    return block;
}

} // namespace controller::settings
