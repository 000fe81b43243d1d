#pragma once
// `tallowctl discover`: the printers of this build's models that answer in
// the given address ranges, found by one sweep of SNMP requests (both
// families' status objects at once), judged by the installer's rules and
// listed in ascending address order. Without a range: the printers the USB
// port and the controller library's port find on this machine.

#include "cli/Arguments.h"
#include "ports/PortFactory.h"
#include "update/TargetModel.h"
#include "update/ToolExitCode.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>

struct DiscoverContext {
    std::ostream& out; // the list
    std::ostream& err; // the count line and the failures
    const CTargetModel& target;
    int ownPortType;
    // Ctrl-C: the sweep ends and what it found is listed.
    std::function<bool()> stopRequested;
    // Without a range: the port of a USB-family type, which finds its
    // printer through the device layer or the spooler.
    std::function<std::unique_ptr<CPort>(int portType)> createLocalPort = CreateUsbPort;
};

// What the first Ctrl-C of a discover run says.
inline constexpr std::string_view kDiscoverStoppingNote =
    "\ntallowctl: stopping the sweep; listing what was found so far (again to end at once)\n";

// 0 when the sweep ran to its end, 1 when stopped, 4 when a system call
// failed (what was found before is listed all the same).
ExitCode RunDiscover(const Options& options, DiscoverContext& context);
