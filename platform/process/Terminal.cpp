/*
 * Tells whether standard error is a terminal, by isatty.
 */
#include "platform/process/Terminal.h"

#include <unistd.h>

namespace platform {

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace platform
