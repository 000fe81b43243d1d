/*
 * Encodes an image as an uncompressed 8-bit RGBA PNG. EncodePng checks the pixel count and turns
 * each 0xAARRGGBB pixel into R, G, B and A bytes on rows that each start with filter byte 0. It
 * wraps those rows in a zlib stream of stored deflate blocks, ended by an Adler-32 checksum. It
 * then writes the PNG signature and the IHDR, IDAT and IEND chunks. Each chunk gets a big-endian
 * length and a CRC-32 taken over its type and data.
 */
#include "tools/iconpng/PngWriter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace tools::iconpng {

namespace {

// A stored block's length field is 16 bits, so no block can carry more than this.
constexpr std::size_t kMaxStoredBlock = 65535;

// The byte-at-a-time lookup table for the reflected CRC-32 polynomial that PNG uses.
std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes)
{
    static const std::array<std::uint32_t, 256> table = MakeCrcTable();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : bytes) {
        // 65521 is the largest prime below 65536; reducing after each byte keeps a and b below it,
        // so neither overflows.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data)
{
    PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so it starts here.
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian32(out, Crc32(std::span(out).subspan(typeStart)));
}

// A zlib stream of stored blocks: no compression, the same bytes every run.
std::vector<std::uint8_t> StoredZlib(std::span<const std::uint8_t> raw)
{
    // 0x78 0x01 is deflate with a 32K window, and 0x7801 = 30721 = 31 × 991, as the header check
    // requires.
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t offset = 0;
    // A do-while loop, so empty input still yields one final, empty block.
    do {
        // For example, 70000 bytes split into blocks of 65535 and 4465.
        const std::size_t length = std::min(kMaxStoredBlock, raw.size() - offset);
        const bool last = offset + length == raw.size();
        // Bit 0 marks the final block; the zero type bits mean a stored block.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        // NLEN is the one's complement of LEN, both stored little-endian.
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    PutBigEndian32(out, Adler32(raw));
    return out;
}

} // namespace

std::vector<std::uint8_t> EncodePng(const platform::gfx::IconImage& image)
{
    if (image.width < 1 || image.height < 1 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return {};

    std::vector<std::uint8_t> scanlines;
    // Four bytes per pixel plus one filter byte per row: a 16×16 image needs 1040 bytes.
    scanlines.reserve(image.pixels.size() * 4 + static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        scanlines.push_back(0); // filter: none
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t argb = image.pixels[static_cast<std::size_t>(y) * image.width + x];
            scanlines.push_back(static_cast<std::uint8_t>(argb >> 16));
            scanlines.push_back(static_cast<std::uint8_t>(argb >> 8));
            scanlines.push_back(static_cast<std::uint8_t>(argb));
            scanlines.push_back(static_cast<std::uint8_t>(argb >> 24));
        }
    }

    std::vector<std::uint8_t> header;
    PutBigEndian32(header, static_cast<std::uint32_t>(image.width));
    PutBigEndian32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter set, no interlace

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", StoredZlib(scanlines));
    PutChunk(out, "IEND", {});
    return out;
}

} // namespace tools::iconpng
