#pragma once
// Files the program writes into its private temporary folder and later
// trusts enough to run (the controller library).
//
// The folder is checked to be the user's own, so nobody else can put a name
// into it; these checks and writes keep each file in it the program's own as
// well: no link followed, no file another user owns or may change, and never
// a half-written file under the final name.

#include <cstdint>
#include <span>
#include <string>

#include "platform/core/SystemError.h"

namespace platform {

// Whether anything at all has this name (a file, a folder, a link, even a
// dangling one; PathExists follows links):
// what a file-find of the path reports.
bool NameExists(const std::string& path);

// The entry at `path` is a regular file, not a symbolic link, owned by the
// effective user and writable by nobody else. The error names the check that
// failed: "a symbolic link" (ELOOP), "not a regular file" (EINVAL), "owned by
// uid N, not M" (EPERM), "mode 0NNN lets others write" (EPERM), or the
// lstat failure.
SystemResult<void> CheckOwnFile(const std::string& path);

// A new file at `path` (mode 0600) holding `bytes`, written with one write
// call. The bytes go to a fresh name beside it first and are renamed over
// `path`: the name shows the whole file or none, and a library that another
// port or process still has mapped is replaced, never truncated under it. A
// write that takes fewer bytes than offered fails (EIO).
SystemResult<void> WriteFileOnce(const std::string& path, std::span<const std::uint8_t> bytes);

// Removes the name (a link itself, never its target); a folder is not
// removed (EISDIR).
SystemResult<void> RemoveFile(const std::string& path);

} // namespace platform
