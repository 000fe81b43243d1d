#pragma once
// `tallowctl history`: the installs in the history file, oldest first, as a
// table for people or one JSON object a line.

#include "cli/Arguments.h"
#include "update/ToolExitCode.h"

#include <iosfwd>
#include <string>

// `path` is the history file; a missing one is an empty history.
ExitCode RunHistory(const Options& options, const std::string& path, std::ostream& out, std::ostream& err);
