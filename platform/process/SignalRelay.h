#pragma once
// Ctrl-C, SIGTERM and SIGHUP taken by a parent that passes them on.
//
// A fleet run's children each handle the requests themselves (the first
// stops a run that has sent nothing, the second stops watching one that
// has). The parent only counts what arrives and hands each signal on to
// every child still running, in the order they came; it ends when its
// children have ended, with their outcomes.

#include <optional>

#include "platform/process/ChildProcess.h"

namespace platform {

// Installs the handler for its lifetime and restores the previous
// dispositions afterwards. At most one exists at a time, and never beside
// tallowctl's InterruptRequests (cli/Interrupt.h).
class SignalRelay {
public:
    SignalRelay();
    ~SignalRelay();
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

    // The oldest signal not yet taken, once each.
    std::optional<ChildSignal> Take();
};

} // namespace platform
