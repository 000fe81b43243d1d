/*
 * Builds a host folder's registry: it checks the folder, lists registry/, keeps and sorts the .reg
 * names, then reads, parses and applies each file in turn, so later files override earlier ones.
 * Each failure becomes a diagnostic and loading goes on.
 */
#include "platform/registry/HostRegistry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/File.h"
#include "platform/fs/FileCalls.h"
#include "platform/fs/Path.h"

namespace platform {

RegistryLoad LoadHostRegistry(const std::string& hostFolder)
{
    RegistryLoad load;
    auto host = sys::Stat(hostFolder);
    if (!host || !S_ISDIR(host->st_mode)) {
        // A path that exists but is not a directory is reported as stat failing with ENOTDIR.
        const SystemError error = host ? SystemError("stat", ENOTDIR) : host.Error();
        load.diagnostics.push_back({hostFolder, 0, "host folder: " + error.Message()});
        return load;
    }
    const std::string folder = JoinPath(hostFolder, "registry");
    auto names = sys::ListFolder(folder);
    if (!names) {
        // A missing registry folder is no error: the registry stays empty and no diagnostic is
        // added.
        if (names.Error().Code() != ENOENT)
            load.diagnostics.push_back({folder, 0, names.Error().Message()});
        return load;
    }
    std::erase_if(*names, [](const std::string& name) { return name.front() == '.' || !name.ends_with(".reg"); });
    // Byte order of the names, so "10.reg" sorts before "2.reg" and is applied first.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        const std::string path = JoinPath(folder, name);
        auto bytes = ReadWholeFile(path, kRegMaxFileBytes);
        if (!bytes) {
            load.diagnostics.push_back({path, 0, bytes.Error().Message()});
            continue;
        }
        RegFileContents contents = ParseRegFile(*bytes, path);
        load.registry.Apply(contents);
        // Whatever a file parsed is applied even when other entries of it were refused, and its
        // diagnostics follow.
        load.diagnostics.insert(load.diagnostics.end(), contents.diagnostics.begin(), contents.diagnostics.end());
    }
    return load;
}

} // namespace platform
