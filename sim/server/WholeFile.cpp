#include "sim/server/WholeFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace sim::server {

platform::Result<void, std::string> WriteWholeFile(const std::filesystem::path& path, std::string_view text)
{
    // Beside the file, so the rename stays on one file system; a name that
    // the readers of a folder skip (".tmp" is no ".reg").
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return "cannot write " + temporary.string() + ": " + std::strerror(errno);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush())
            return "cannot write " + temporary.string() + ": " + std::strerror(errno);
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        return "cannot rename " + temporary.string() + " to " + path.string() + ": " + error.message();
    return {};
}

} // namespace sim::server
