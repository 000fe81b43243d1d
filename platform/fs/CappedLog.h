#pragma once
// A log of one-line records that several processes append to at once, kept
// under a size. Every holder locks the file itself (flock(2)): a writer
// exclusively, a reader shared, so a reader never sees half a record that
// is being written, and a record is one write(2) to a descriptor opened with
// O_APPEND, so the only torn record is one whose writer died mid-write.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/SystemError.h"

namespace platform {

// Appends `record` (one line, its line end included) to the log at `path`,
// making the file (mode 0600) and its folders (mode 0700) when missing. A log
// that would grow past `capBytes` loses its oldest lines first, down to
// three quarters of the cap: the lines kept and the new one replace the file
// whole (a fresh file renamed over it) while the lock is held, and a writer
// that waited on the old file appends to the new one. The error names the
// call and the file.
SystemResult<void> AppendToCappedLog(const std::string& path, std::string_view record, std::size_t capBytes);

// The log's bytes, read under a shared lock; a log of more than `maxBytes`
// is refused (EFBIG). A missing log is ENOENT, as from open(2).
SystemResult<std::string> ReadLog(const std::string& path, std::size_t maxBytes);

// The lines that fit in `capBytes` together with `record`: the newest whole
// lines of `log`, `record` last. A record larger than the cap is kept alone.
std::string TrimmedLog(std::string_view log, std::string_view record, std::size_t capBytes);

} // namespace platform
