#pragma once
// tallowctl's exit codes. Where a meaning is the installer's own, so is the
// value; 6 and 7 are new, because a script must tell "nothing to do" from a
// failure, and a printer's failure from a result that never reached it.

enum class ExitCode : int {
    // Installed, the check passed (the printer would take this firmware now),
    // the status was read, or discover's sweep ran to its end (printers
    // found or not). Nothing more to do.
    Success = 0,
    // Stopped on request (Ctrl-C, SIGTERM or SIGHUP). Outcome "cancelled"
    // (JSON "cancelled": "before_sending"): none of the firmware went out,
    // the printer still runs its old firmware (switch it off and on if it was
    // left in update mode); run again when ready. Outcome "stopped_watching"
    // ("cancelled": "after_sending"): the firmware was out, the printer may
    // be installing it; wait for its panel and never switch it off then.
    // discover lists what it found before it stops.
    Cancelled = 1,
    // The command line is wrong: unknown option, command or port type, or an
    // address that is missing, invalid or given for a USB port type; a
    // discover range that is malformed, reversed or over the limit. Fix the
    // call; no printer was contacted.
    BadArguments = 3,
    // The printer was not found, is another model, reports no readable
    // version or is not ready, or entering update mode, sending, installing
    // or waiting for it failed, or a connection to it made no progress for
    // the stall limit. Follow the message on standard error (power, cable,
    // address, the panel), then run again. discover: a system call failed
    // (its socket), named on standard error after the list of what was found.
    Failed = 4,
    // This build's firmware image or configuration is missing, damaged or
    // does not match: no printer was contacted. Get another build.
    ImageUnusable = 5,
    // The printer already runs this firmware version (or a newer one).
    // Nothing to do.
    NothingToInstall = 6,
    // The result could not be written to standard output (a full disk, a
    // descriptor the caller closed): whatever the run did is not known to
    // the caller, and an install may have updated the printer all the
    // same. Make standard output writable, then ask the printer (check,
    // status) before anything else. A closed standard output is found
    // before any printer is contacted.
    ResultNotWritten = 7,
};
