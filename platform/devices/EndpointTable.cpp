/*
 * Turns the host folder's endpoints file into an EndpointTable. LoadEndpointTable reads the file
 * with a size cap and passes the text to ParseEndpointTable. That function strips a leading UTF-8
 * byte order mark, splits the text into lines and trims them, and skips blank and '#' lines. Each
 * remaining line goes to ParseLine: good entries are kept and each failing line becomes a
 * diagnostic under its line number. Find then looks names up ignoring case, and the earliest
 * matching entry wins.
 */
#include "platform/devices/EndpointTable.h"

#include <cerrno>

#include "platform/core/LocalSocketCalls.h"
#include "platform/fs/File.h"
#include "platform/text/CaseFold.h"
#include "platform/text/Unicode.h"

namespace platform::devices {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Only spaces and tabs count as blanks; an all-blank line trims to empty, so "  a b\t" gives "a
// b".
std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The entry of one line that says something, or why it cannot be taken.
Result<EndpointEntry, std::string> ParseLine(std::string_view line, const std::filesystem::path& hostFolder)
{
    // Splits at the first '=', so a socket path may contain '=' and a device name cannot.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::string("expected 'device name = socket path'");
    const auto name = Utf8ToWideStrict(Trim(line.substr(0, equals)));
    if (!name)
        return std::string("the device name is not UTF-8");
    if (name->empty())
        return std::string("no device name before '='");
    const std::string_view socketText = Trim(line.substr(equals + 1));
    if (socketText.empty())
        return std::string("no socket path after '='");
    // The socket text is checked for UTF-8 here but kept as its own bytes in the path.
    if (!Utf8ToWideStrict(socketText))
        return std::string("the socket path is not UTF-8");
    // Checked here rather than at each connection: the person who wrote the
    // host folder reads this, while a failed open only makes a port say no.
    const std::filesystem::path socket = hostFolder / std::filesystem::path(socketText);
    // The length counted is the joined path's native byte length, not that of the text as written.
    if (socket.native().size() > sys::kMaxLocalSocketPath)
        return "socket path " + socket.native() + " is " + std::to_string(socket.native().size()) +
               " bytes long; a Unix socket address holds at most " + std::to_string(sys::kMaxLocalSocketPath);
    return EndpointEntry{*name, socket};
}

} // namespace

// A linear scan; on duplicate names the earlier line wins.
std::optional<std::filesystem::path> EndpointTable::Find(std::wstring_view name) const
{
    for (const EndpointEntry& entry : m_entries) {
        if (EqualIgnoringCase(entry.name, name))
            return entry.socket;
    }
    return std::nullopt;
}

EndpointTableLoad ParseEndpointTable(std::string_view text, const std::filesystem::path& hostFolder)
{
    EndpointTableLoad load;
    std::string_view rest = text;
    if (rest.starts_with(kUtf8Bom))
        rest.remove_prefix(kUtf8Bom.size());

    std::vector<EndpointEntry> entries;
    // Every line is counted, blank and comment lines included, so diagnostics give the file's own
    // line numbers.
    for (std::size_t number = 1; !rest.empty(); ++number) {
        const auto feed = rest.find('\n');
        std::string_view line = rest.substr(0, feed);
        // A last line with no newline is still taken.
        rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
        // Drops the carriage return of CRLF line endings.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        auto entry = ParseLine(line, hostFolder);
        if (entry)
            entries.push_back(std::move(*entry));
        else
            load.diagnostics.push_back({number, entry.Error()});
    }
    load.table = EndpointTable(std::move(entries));
    return load;
}

EndpointTableLoad LoadEndpointTable(const std::filesystem::path& hostFolder)
{
    auto bytes = ReadWholeFile((hostFolder / kEndpointTableFile).native(), kEndpointTableMaxBytes);
    if (!bytes) {
        EndpointTableLoad load;
        // A missing file yields an empty table with no diagnostic. Any other read failure, an
        // oversized file included, becomes a line-0 diagnostic.
        if (bytes.Error().Code() != ENOENT)
            load.diagnostics.push_back({0, bytes.Error().Message()});
        return load;
    }
    return ParseEndpointTable(*bytes, hostFolder);
}

} // namespace platform::devices
