/*
 * Turns a received payload into a verdict, its size, its digest and its header fields. Size and
 * SHA-256 are recorded first, so every image, even a refused one, is named by its digest. Without
 * a readable header the check keeps its default BadHeader verdict. Otherwise the model, the
 * version and the expected digest are tested in that order, and the first failure decides.
 */
#include "sim/core/ImageCheck.h"

#include "sim/core/ImageHeader.h"

namespace sim {

std::string_view ToString(ImageVerdict verdict)
{
    switch (verdict) {
    case ImageVerdict::Accepted:
        return "accepted";
    case ImageVerdict::NoEntry:
        return "refused: no update-mode entry before it";
    case ImageVerdict::BadHeader:
        return "refused: no PUF1 header";
    case ImageVerdict::WrongModel:
        return "refused: another model's image";
    case ImageVerdict::UnreadableVersion:
        return "refused: unreadable version";
    case ImageVerdict::NotExpected:
        return "refused: not the expected image";
    }
    return "unknown";
}

ImageCheck CheckImage(std::span<const std::uint8_t> image, int modelCode,
                      const std::optional<Sha256Digest>& expected)
{
    ImageCheck check;
    check.size = image.size();
    check.digest = ComputeSha256(image);

    const std::optional<ImageHeader> header = ReadImageHeader(image);
    // ImageCheck starts as BadHeader with model and version at -1, so returning here reports
    // exactly that.
    if (!header)
        return check;
    check.modelCode = header->modelCode;
    check.version = header->version;

    if (check.modelCode != modelCode)
        check.verdict = ImageVerdict::WrongModel;
    // A version of -1 could not be reported back as a VER text.
    else if (check.version < 0)
        check.verdict = ImageVerdict::UnreadableVersion;
    else if (expected && *expected != check.digest)
        check.verdict = ImageVerdict::NotExpected;
    else
        check.verdict = ImageVerdict::Accepted;
    return check;
}

} // namespace sim
