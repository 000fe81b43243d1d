#pragma once
// The registry of a host folder: the .reg files of its registry/ folder,
// merged in file-name order. Which registry is in force is the machine's
// to say (platform/machine).

#include <string>
#include <vector>

#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

namespace platform {

// A .reg file larger than this is refused, not read.
inline constexpr std::size_t kRegMaxFileBytes = 16u << 20;

struct RegistryLoad {
    Registry registry;
    std::vector<RegDiagnostic> diagnostics;
};

// Loads `hostFolder`/registry/*.reg: every file whose name ends in ".reg" and
// does not start with '.' (editors' lock and backup files do), in byte order
// of the names, later files overriding earlier ones. No registry folder is
// an empty registry; a host folder that does not exist, a file that cannot
// be read and every entry that cannot be taken are diagnostics, and the rest
// still loads.
RegistryLoad LoadHostRegistry(const std::string& hostFolder);

} // namespace platform
