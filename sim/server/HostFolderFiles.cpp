/*
 * Collects a host folder's registry text and endpoint table in memory, then writes both. Key,
 * Value and Endpoint append to the two strings in call order and return the object for chaining,
 * so a Key must come before its values. Nothing reaches the disk until Write makes registry/ and
 * sockets/ and writes the two files.
 */
#include "sim/server/HostFolderFiles.h"

#include <system_error>

#include "sim/server/WholeFile.h"

namespace sim::server {
namespace {

constexpr std::string_view kControlSetKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\";

} // namespace

// The loader takes \\ and \" only.
std::string RegQuoted(std::string_view text)
{
    // For a\b"c the result is "a\\b\"c": each backslash and quote gets one backslash before it,
    // and every other character passes as it is.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

HostFolderFiles::HostFolderFiles(const std::filesystem::path& folder, std::string registryName,
                                 std::string_view about)
    : m_folder(std::filesystem::absolute(folder).lexically_normal()), m_registryName(std::move(registryName)),
      m_registry("Windows Registry Editor Version 5.00\n\n; Written by printer-sim: " + std::string(about) + ".\n"),
      m_endpoints("# Written by printer-sim: " + std::string(about) + ".\n")
{
}

HostFolderFiles& HostFolderFiles::Key(std::string_view path)
{
    m_registry += "\n[" + std::string(kControlSetKey) + std::string(path) + "]\n";
    return *this;
}

HostFolderFiles& HostFolderFiles::Value(std::string_view name, std::string_view text)
{
    m_registry += RegQuoted(name) + "=" + RegQuoted(text) + "\n";
    return *this;
}

HostFolderFiles& HostFolderFiles::Endpoint(std::string_view name, std::string_view socketName)
{
    m_endpoints += std::string(name) + " = " + std::string(socketName) + "\n";
    return *this;
}

platform::Result<void, std::string> HostFolderFiles::Write() const
{
    // The first folder that cannot be made stops Write before any file is written.
    for (const std::filesystem::path& folder : {m_folder / "registry", m_folder / "sockets"}) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return "cannot create " + folder.string() + ": " + error.message();
    }
    // A failed registry file returns at once and leaves the endpoints file unwritten.
    if (auto written = WriteWholeFile(RegistryFile(), m_registry); !written)
        return written;
    return WriteWholeFile(m_folder / "endpoints", m_endpoints);
}

} // namespace sim::server
