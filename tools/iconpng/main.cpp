// iconpng: the application icon as PNG files, for the desktop's icon theme.
//
//   iconpng ICON.ico OUTDIR   writes OUTDIR/<size>.png for each square image
//                             of the icon (16.png, 32.png, 48.png)
//
// The icon is read through the installer's own decoder, so the desktop shows
// exactly the pixels the window does.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/Icon.h"
#include "tools/iconpng/PngWriter.h"

namespace {

int Fail(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "iconpng: %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: iconpng ICON.ico OUTDIR\n");
        return 2;
    }
    const std::string iconPath = argv[1];
    const std::string outDir = argv[2];

    std::ifstream in(iconPath, std::ios::binary);
    if (!in)
        return Fail(iconPath, std::string("open: ") + std::strerror(errno));
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto decoded = platform::gfx::DecodeIcon(bytes);
    if (!decoded)
        return Fail(iconPath, decoded.Error());

    for (const platform::gfx::IconImage& image : *decoded) {
        if (image.width != image.height)
            continue;
        const std::string path = outDir + "/" + std::to_string(image.width) + ".png";
        const std::vector<std::uint8_t> png = tools::iconpng::EncodePng(image);
        if (png.empty())
            return Fail(path, "the image cannot be encoded");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        out.close();
        if (!out)
            return Fail(path, std::string("write: ") + std::strerror(errno));
    }
    return 0;
}
