#include "platform/fs/CappedLog.h"

#include <fcntl.h>
#include <sys/file.h>

#include <array>
#include <cerrno>
#include <span>

#include "platform/core/System.h"
#include "platform/fs/DurableFile.h"
#include "platform/fs/FileCalls.h"

namespace platform {
namespace {

std::string LogFolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

SystemResult<std::string> ReadFrom(int fd, std::size_t maxBytes)
{
    std::string bytes;
    std::array<char, 65536> buffer{};
    for (;;) {
        auto read = sys::Read(fd, buffer);
        if (!read)
            return read.Error();
        if (*read == 0)
            return bytes;
        if (bytes.size() + *read > maxBytes)
            return SystemError("read", EFBIG);
        bytes.append(buffer.data(), *read);
    }
}

// The log opened and locked exclusively, and still the file its name
// names: a writer that trimmed the log meanwhile renamed a new one over it.
SystemResult<UniqueFd> OpenLocked(const std::string& path)
{
    for (;;) {
        auto file = sys::Open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
        if (!file)
            return file.Error();
        if (auto locked = sys::Flock(file->Get(), LOCK_EX); !locked)
            return locked.Error();
        auto held = sys::Fstat(file->Get());
        if (!held)
            return held.Error();
        auto named = sys::Stat(path);
        if (named && named->st_ino == held->st_ino && named->st_dev == held->st_dev)
            return std::move(*file);
        if (!named && named.Error().Code() != ENOENT)
            return named.Error();
    }
}

SystemResult<void> Append(const std::string& path, std::string_view record, std::size_t capBytes)
{
    // The folders and the trimmed copy name their own paths; the rest is
    // said with the log's.
    if (auto folders = MakeFolders(LogFolderOf(path)); !folders)
        return folders.Error();
    auto file = OpenLocked(path);
    if (!file)
        return file.Error().WithContext(path);
    auto status = sys::Fstat(file->Get());
    if (!status)
        return status.Error().WithContext(path);
    const auto size = static_cast<std::size_t>(status->st_size);
    if (size + record.size() > capBytes) {
        // The whole log is read to cut it at a line: it is no larger than
        // the cap and the record.
        auto log = ReadFrom(file->Get(), size + record.size() + capBytes);
        if (!log)
            return log.Error().WithContext(path);
        // Down to three quarters: a full log is rewritten once every so
        // many records, not at each one, with every other writer waiting.
        return WriteFileDurably(path, TrimmedLog(*log, record, capBytes - capBytes / 4));
    }
    // A writer that died mid-write left its line without an end: the
    // record starts a line of its own rather than finish that one.
    std::string line(record);
    if (size > 0) {
        std::array<char, 1> lastByte{};
        auto read = sys::Pread(file->Get(), lastByte, static_cast<off_t>(size - 1));
        if (!read)
            return read.Error().WithContext(path);
        if (*read == 1 && lastByte[0] != '\n')
            line.insert(line.begin(), '\n');
    }
    // One write: the lock keeps other writers out, O_APPEND puts it at the
    // end even for a writer that does not lock.
    auto written = sys::Write(file->Get(), std::span(line.data(), line.size()));
    if (!written)
        return written.Error().WithContext(path);
    if (*written != line.size())
        return SystemError("write", EIO).WithContext(path);
    return {};
}

} // namespace

std::string TrimmedLog(std::string_view log, std::string_view record, std::size_t capBytes)
{
    std::size_t start = 0;
    while (start < log.size() && log.size() - start + record.size() > capBytes) {
        const std::size_t end = log.find('\n', start);
        start = end == std::string_view::npos ? log.size() : end + 1;
    }
    std::string kept(log.substr(start));
    // A torn last line (its writer died) is not glued to the new record.
    if (!kept.empty() && kept.back() != '\n')
        kept += '\n';
    kept += record;
    return kept;
}

SystemResult<void> AppendToCappedLog(const std::string& path, std::string_view record, std::size_t capBytes)
{
    return Append(path, record, capBytes);
}

SystemResult<std::string> ReadLog(const std::string& path, std::size_t maxBytes)
{
    auto file = sys::Open(path, O_RDONLY | O_NOFOLLOW);
    if (!file)
        return file.Error().WithContext(path);
    if (auto locked = sys::Flock(file->Get(), LOCK_SH); !locked)
        return locked.Error().WithContext(path);
    auto bytes = ReadFrom(file->Get(), maxBytes);
    if (!bytes)
        return bytes.Error().WithContext(path);
    return bytes;
}

} // namespace platform
