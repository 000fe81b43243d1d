#include "platform/fs/FileException.h"

#include "platform/core/ErrorBox.h"
#include "platform/text/Text.h"

namespace platform {

FileException::FileException(const std::string& path, const SystemError& error)
    : std::runtime_error(path + ": " + error.Message()), m_path(path), m_error(error)
{
}

void FileException::ReportError() const noexcept
{
    try {
        ShowErrorBox(AnsiToWide(what()));
    } catch (...) {
        // Out of memory while reporting: nothing more can be said safely.
    }
}

} // namespace platform
