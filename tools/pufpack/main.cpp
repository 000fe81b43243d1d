// pufpack: makes and inspects the installer's firmware resource.
//
//   pufpack pack RAW OUT      raw image -> scrambled resource
//   pufpack unpack RES OUT    resource -> payload, through the installer's own
//                             unscrambling (fails on a bad sum)
//   pufpack info FILE         "<model code> <version in hundredths>" of a raw
//                             image, a payload or a packed resource
//   pufpack demo OUT [--model-code C] [--version V] [--size N]
//                             a deterministic demo firmware
//   pufpack --help

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "image/PufFormat.h"
#include "image/PufHeader.h"
#include "image/PufImage.h"
#include "image/PufScrambler.h"
#include "platform/resources/Resources.h"
#include "accesscodes/AccessCodes.h"
#include "tools/pufpack/DemoFirmware.h"

// The packer carries no resources of its own.
namespace platform {
const ResourceModule& ExecutableResources()
{
    static const StaticResourceModule empty({});
    return empty;
}
} // namespace platform

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A firmware image is a few megabytes; a file beyond this is no image, and
// reading it whole (or reading /dev/zero) would only exhaust the memory.
constexpr std::size_t kLargestInput = std::size_t{1} << 30;

constexpr char kUsage[] = "usage: pufpack pack RAW OUT\n"
                          "       pufpack unpack RES OUT\n"
                          "       pufpack info FILE\n"
                          "       pufpack demo OUT [--model-code DIGITS] [--version X.YY] [--size BYTES]\n"
                          "       pufpack --help\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

int Help()
{
    std::fputs(kUsage, stdout);
    return 0;
}

int Fail(const std::string& subject, const std::string& reason)
{
    std::fprintf(stderr, "pufpack: %s: %s\n", subject.c_str(), reason.c_str());
    return kExitFailure;
}

// An input file, closed with the object.
class Input {
public:
    explicit Input(const char* path) : m_file(std::fopen(path, "rb")), m_openErrno(errno) {}
    ~Input()
    {
        if (m_file)
            std::fclose(m_file);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool Open(std::string& error) const
    {
        if (!m_file)
            error = std::string("open: ") + std::strerror(m_openErrno);
        return m_file != nullptr;
    }

    // Up to `count` more bytes; fewer only at the end of the file.
    bool Read(std::uint8_t* out, std::size_t count, std::size_t& got, std::string& error)
    {
        got = std::fread(out, 1, count, m_file);
        if (got < count && std::ferror(m_file)) {
            error = std::string("read: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    bool ReadAt(std::uint64_t offset, std::uint8_t& out, std::string& error)
    {
        std::size_t got = 0;
        if (::fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) {
            error = std::string("seek: ") + std::strerror(errno);
            return false;
        }
        if (!Read(&out, 1, got, error))
            return false;
        if (got != 1) {
            error = "read: the file ended early";
            return false;
        }
        return true;
    }

    // The rest of the file, refused past kLargestInput bytes.
    std::optional<std::vector<std::uint8_t>> ReadRest(std::vector<std::uint8_t> bytes, std::string& error)
    {
        std::uint8_t chunk[65536];
        for (;;) {
            std::size_t got = 0;
            if (!Read(chunk, sizeof chunk, got, error))
                return std::nullopt;
            if (got == 0)
                return bytes;
            if (bytes.size() + got > kLargestInput) {
                error = "larger than 1 GiB: not a firmware image";
                return std::nullopt;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    }

private:
    std::FILE* m_file;
    int m_openErrno;
};

std::optional<std::vector<std::uint8_t>> ReadFile(const char* path, std::string& error)
{
    Input input(path);
    if (!input.Open(error))
        return std::nullopt;
    return input.ReadRest({}, error);
}

bool StartsWithMagic(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= puf::kMagicSize &&
           std::memcmp(bytes.data() + puf::kMagicOffset, puf::kMagic, puf::kMagicSize) == 0;
}

// The first header bytes that unscrambling a resource of n bytes would
// give, read from the few places the bit planes take them from, so that a
// file is read whole only when it does look like a packed resource.
bool PeekUnscrambledHeader(Input& input, std::uint64_t n, std::array<std::uint8_t, puf::kHeaderSize>& header,
                           std::string& error)
{
    const puf::PlaneShifts shifts = puf::ComputePlaneShifts(static_cast<std::uint32_t>(n));
    const auto key = accesscodes::CodeA();
    static_assert(puf::kHeaderSize <= accesscodes::kCodeLength, "the header's key bytes are all of code A");
    for (std::size_t j = 0; j < puf::kHeaderSize; ++j) {
        std::uint8_t byte = 0;
        for (unsigned b = 0; b < puf::kBitPlanes; ++b) {
            std::uint8_t source = 0;
            if (!input.ReadAt((j + n - shifts[b]) % n, source, error))
                return false;
            byte = static_cast<std::uint8_t>(byte | (source & (1u << b)));
        }
        header[j] = static_cast<std::uint8_t>(byte - key[j]);
    }
    return true;
}

bool WriteFile(const char* path, const std::uint8_t* data, std::size_t size, std::string& error)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        error = std::string("open: ") + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data, 1, size, file) == size;
    int savedErrno = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok)
        error = std::string("write: ") + std::strerror(savedErrno);
    return ok;
}

int Pack(const char* rawPath, const char* outPath)
{
    std::string error;
    auto raw = ReadFile(rawPath, error);
    if (!raw)
        return Fail(rawPath, error);
    if (raw->empty())
        return Fail(rawPath, "empty file: nothing to pack");
    // Packed all the same, for tests that need a refused image; but a
    // resource made from it makes an installer that never starts.
    if (raw->size() < puf::kHeaderSize || !StartsWithMagic(*raw)) {
        std::fprintf(stderr,
                     "pufpack: warning: %s: no \"PUF1\" header; an installer carrying it refuses it at start-up\n",
                     rawPath);
    }
    auto resource = puf::PackFirmware(*raw);
    if (!WriteFile(outPath, resource.data(), resource.size(), error))
        return Fail(outPath, error);
    return 0;
}

int Unpack(const char* resourcePath, const char* outPath)
{
    std::string error;
    auto resource = ReadFile(resourcePath, error);
    if (!resource)
        return Fail(resourcePath, error);
    if (resource->empty())
        return Fail(resourcePath, "empty resource");
    CPufImage image;
    try {
        if (!image.Unscramble(static_cast<DWORD>(resource->size()), resource->data()))
            return Fail(resourcePath, "integrity test failed: the 8-bit sum of the unscrambled bytes is not 0x7F");
    } catch (const std::bad_alloc&) {
        return Fail(resourcePath, "out of memory");
    }
    if (!WriteFile(outPath, image.m_pData.get(), image.m_nSize, error))
        return Fail(outPath, error);
    return 0;
}

int PrintHeader(const char* path, std::span<const std::uint8_t> image)
{
    int info[2] = {0, 0};
    if (!puf::ParseImageHeader(image.first(puf::kHeaderSize), info))
        return Fail(path, "no \"PUF1\" header");
    std::printf("%d %d\n", info[0], info[1]);
    return 0;
}

// A raw image or payload is read only as far as its header; a packed
// resource is unpacked (and its sum tested) first.
int Info(const char* path)
{
    std::string error;
    Input input(path);
    if (!input.Open(error))
        return Fail(path, error);
    std::vector<std::uint8_t> start(puf::kHeaderSize);
    std::size_t got = 0;
    if (!input.Read(start.data(), start.size(), got, error))
        return Fail(path, error);
    if (got < puf::kHeaderSize) {
        return Fail(path, "too short for a firmware header (" + std::to_string(got) + " bytes, " +
                              std::to_string(puf::kHeaderSize) + " needed)");
    }
    if (StartsWithMagic(start))
        return PrintHeader(path, start);

    // Only a regular file has a size to unscramble with; a device or a pipe
    // is not read on.
    std::error_code failed;
    const bool regular = std::filesystem::is_regular_file(path, failed);
    const std::uintmax_t n = regular ? std::filesystem::file_size(path, failed) : 0;
    constexpr char kNoHeader[] = "no \"PUF1\" header, neither as a raw image nor as a packed resource";
    if (failed || !regular || n <= puf::kHeaderSize || n > kLargestInput)
        return Fail(path, kNoHeader);
    std::array<std::uint8_t, puf::kHeaderSize> peeked{};
    if (!PeekUnscrambledHeader(input, n, peeked, error))
        return Fail(path, error);
    if (!StartsWithMagic(peeked))
        return Fail(path, kNoHeader);

    // From the first byte again: the peek moved through the file.
    if (!input.ReadAt(0, start[0], error))
        return Fail(path, error);
    std::optional<std::vector<std::uint8_t>> resource = input.ReadRest({start[0]}, error);
    if (!resource)
        return Fail(path, error);
    CPufImage image;
    try {
        if (!image.Unscramble(static_cast<DWORD>(resource->size()), resource->data()))
            return Fail(path, "a packed resource whose integrity test failed: the 8-bit sum of the unscrambled "
                              "bytes is not 0x7F");
    } catch (const std::bad_alloc&) {
        return Fail(path, "out of memory");
    }
    return PrintHeader(path, {image.m_pData.get(), image.m_nSize});
}

int Demo(int argc, char** argv)
{
    const char* outPath = argv[0];
    pufpack::DemoOptions options;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc)
            return Usage();
        std::string option = argv[i];
        std::string value = argv[i + 1];
        if (option == "--model-code") {
            options.modelCode = value;
        } else if (option == "--version") {
            options.version = value;
        } else if (option == "--size") {
            char* end = nullptr;
            errno = 0;
            unsigned long long size = std::strtoull(value.c_str(), &end, 10);
            if (errno != 0 || end == value.c_str() || *end != '\0' || size > (1ull << 30))
                return Fail("--size", "not a byte count up to 1 GiB: " + value);
            options.size = static_cast<std::size_t>(size);
        } else {
            return Usage();
        }
    }
    auto image = pufpack::MakeDemoFirmware(options);
    if (image.empty())
        return Fail("demo", "model code must be 1-6 digits, version 1-22 digits and dots, size at least 32");
    std::string error;
    if (!WriteFile(outPath, image.data(), image.size(), error))
        return Fail(outPath, error);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    if ((command == "--help" || command == "-h") && argc == 2)
        return Help();
    if (command == "pack" && argc == 4)
        return Pack(argv[2], argv[3]);
    if (command == "unpack" && argc == 4)
        return Unpack(argv[2], argv[3]);
    if (command == "info" && argc == 3)
        return Info(argv[2]);
    if (command == "demo" && argc >= 3)
        return Demo(argc - 2, argv + 2);
    return Usage();
}
