#pragma once
// A run that outlives whoever reads its output.

namespace platform {

// For the rest of the process, a write to a pipe whose reader has gone
// fails with EPIPE instead of ending the process by SIGPIPE. A run may hold
// a printer in update mode when whoever reads its output goes away (a fleet
// parent killed, a pipeline's reader closed): it must still finish the
// printer, and report the output it could not write as a failed write.
void IgnoreBrokenPipes();

} // namespace platform
