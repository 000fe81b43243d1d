#pragma once
// The spooler's queues as Windows keeps them in the registry, for a
// registry view of a machine that has no such keys of its own: one key
// HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<queue name> per
// queue, with "Printer Driver", "Port" and "Datatype". Every value comes
// from a queue that exists.

#include <span>

#include "platform/registry/Registry.h"
#include "platform/spooler/Spooler.h"

namespace platform::machine {

// Adds a key for each of `printers`, in their order. A name that cannot be
// a key (empty, or with a backslash) is left out.
void AddPrinterKeys(Registry& registry, std::span<const spooler::PrinterInfo2> printers);

} // namespace platform::machine
