/*
 * Joins, converts and probes paths: one template serves both the narrow and the wide JoinPath,
 * wide paths reach the file system as their UTF-8 bytes, and the probes go through sys::Stat.
 */
#include "platform/fs/Path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/fs/FileCalls.h"
#include "platform/text/Unicode.h"

namespace platform {
namespace {

template <typename Char>
std::basic_string<Char> Join(std::basic_string_view<Char> base, std::basic_string_view<Char> relative)
{
    std::basic_string<Char> tail(relative);
    std::replace(tail.begin(), tail.end(), Char('\\'), Char(kPathSeparator));
    const auto first = tail.find_first_not_of(Char(kPathSeparator));
    // Example: "\Tessaly\Device" becomes "/Tessaly/Device" and then "Tessaly/Device"; a relative
    // of only separators erases to empty, so the result is `base` plus one separator.
    tail.erase(0, first == std::basic_string<Char>::npos ? tail.size() : first);
    if (base.empty())
        return tail;
    std::basic_string<Char> joined(base);
    // `base` is not empty here, so back() is valid: "/usr/" joined with "x" gives "/usr/x", not
    // "/usr//x".
    if (joined.back() != Char(kPathSeparator))
        joined.push_back(Char(kPathSeparator));
    joined += tail;
    return joined;
}

} // namespace

std::string JoinPath(std::string_view base, std::string_view relative)
{
    return Join(base, relative);
}

std::wstring JoinPath(std::wstring_view base, std::wstring_view relative)
{
    return Join(base, relative);
}

std::string NativePath(std::wstring_view path)
{
    return WideToUtf8(path);
}

bool PathExists(const std::string& path)
{
    // A zero inside the name would end it early and ask about another file.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    return sys::Stat(path).HasValue();
}

bool PathExists(std::wstring_view path)
{
    return PathExists(NativePath(path));
}

std::wstring ProgramFolder()
{
    std::error_code error;
    // /proc/self/exe is a link to the running program's file; parent_path then drops its file
    // name.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return Utf8ToWide(program.parent_path().string());
}

} // namespace platform
