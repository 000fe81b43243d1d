#pragma once
// Files the simulator writes for other programs to read while it runs (the
// ready file, the host folder): written under another name and renamed, so
// a reader never sees one half-written.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace sim::server {

// The error names the file and why it could not be written.
platform::Result<void, std::string> WriteWholeFile(const std::filesystem::path& path, std::string_view text);

} // namespace sim::server
