#pragma once
// Whether a person is watching: progress drawn in place only makes sense on
// a terminal, and would litter a log file or a pipe.

namespace platform {

bool StandardErrorIsTerminal();

} // namespace platform
