#pragma once
// The framework's file exception: a file operation that failed, with the
// file's name and the system's reason, which the caller either reports at
// once (ReportError, the standard error box) or lets rise to the user
// interface, which shows every exception that reaches it in an error box.

#include <stdexcept>
#include <string>

#include "platform/core/SystemError.h"

namespace platform {

class FileException : public std::runtime_error {
public:
    // what(): "<path>: <call>: NAME (description)".
    FileException(const std::string& path, const SystemError& error);

    const std::string& Path() const { return m_path; }
    const SystemError& Error() const { return m_error; }

    // The standard error box (one OK button) with what().
    void ReportError() const noexcept;

private:
    std::string m_path;
    SystemError m_error;
};

} // namespace platform
