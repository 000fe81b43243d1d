/*
 * Unpacks the options' port type and host address and hands them to update/PrinterLock's
 * description and locking functions.
 */
#include "cli/PrinterLock.h"

std::string PrinterDescription(const Options& options)
{
    return PrinterDescription(options.portType, options.hostAddress);
}

platform::SystemResult<platform::NamedMutex> LockPrinter(const Options& options)
{
    return LockPrinter(options.portType, options.hostAddress);
}
