#pragma once
// Files that must survive whatever happens to the program after it wrote
// them: a run's result, which may be all that is left of a run whose parent
// was killed, on a machine that may lose power next.

#include <string>
#include <string_view>

#include "platform/core/SystemError.h"

namespace platform {

// Replaces `path` with `text`, whole or not at all: the text goes to a
// fresh name beside it (mode 0600, no link followed), is flushed to the
// disk, and is renamed over `path`, and the folder's new name is flushed
// too. A reader sees the old file or the new one, never a part, and after
// a power loss the new one stays. The error names the call and the file.
SystemResult<void> WriteFileDurably(const std::string& path, std::string_view text);

// The user's folder for state that outlives a program's run: an absolute
// $XDG_STATE_HOME, else $HOME/.local/state; empty when neither is usable.
std::string UserStateFolder();
// The same with its inputs named (null for an unset variable).
std::string UserStateFolderFrom(const char* xdgStateHome, const char* home);

// `path` and every missing folder above it, each made with mode 0700; one
// that exists already is left as it is.
SystemResult<void> MakeFolders(const std::string& path);

// A new folder in `parent` (made if missing) named `name`, or `name-2`,
// `name-3` and so on when that is taken: two runs started in the same second
// get one each. The folder's path.
SystemResult<std::string> MakeFreshFolder(const std::string& parent, std::string_view name);

} // namespace platform
