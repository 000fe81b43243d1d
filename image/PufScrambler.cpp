/*
 * Builds the scrambled firmware resource that CPufImage::Unscramble undoes: PackFirmware appends a
 * sum byte, then ScrambleBytes adds the cycling key and rotates each bit plane forward, the
 * reverse of unscrambling's rotate-back and subtract.
 */
#include "image/PufScrambler.h"

#include "image/PufFormat.h"
#include "accesscodes/AccessCodes.h"

namespace puf {

std::vector<std::uint8_t> ScrambleBytes(std::span<const std::uint8_t> resource)
{
    const std::size_t n = resource.size();
    std::vector<std::uint8_t> keyed(resource.begin(), resource.end());
    auto code = accesscodes::CodeA();
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t k = i % kKeySize;
        // The last position of each kKeySize cycle gets a zero key, so that byte passes unchanged.
        std::uint8_t key = k < code.size() ? code[k] : 0;
        keyed[i] = static_cast<std::uint8_t>(keyed[i] + key);
    }
    std::vector<std::uint8_t> scrambled(n, 0);
    const PlaneShifts shifts = ComputePlaneShifts(static_cast<std::uint32_t>(n));
    for (unsigned b = 0; b < kBitPlanes; ++b) {
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << b);
        // For n = 18 the shifts are 2, 4, …, 16, so bit 0 of scrambled[0] comes from keyed[2]; an
        // empty resource never reaches the modulo.
        for (std::size_t j = 0; j < n; ++j)
            scrambled[j] |= keyed[(j + shifts[b]) % n] & mask;
    }
    return scrambled;
}

std::uint8_t SumByteFor(std::span<const std::uint8_t> raw)
{
    std::uint8_t sum = 0;
    for (std::uint8_t byte : raw)
        sum = static_cast<std::uint8_t>(sum + byte);
    // Raw bytes summing to 0x10 give 0x6F, so the resource sums to kExpectedSum.
    return static_cast<std::uint8_t>(kExpectedSum - sum);
}

std::vector<std::uint8_t> PackFirmware(std::span<const std::uint8_t> raw)
{
    std::vector<std::uint8_t> resource(raw.begin(), raw.end());
    resource.push_back(SumByteFor(raw));
    return ScrambleBytes(resource);
}

} // namespace puf
