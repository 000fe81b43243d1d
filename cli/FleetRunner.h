#pragma once
// Updates (checks, reads) several printers from one command line.
//
// Each printer runs in a tallowctl process of its own, started with that
// printer's single-printer arguments and a descriptor of its own for its
// progress and its report (--report-fd, cli/ReportChannel.h), which are
// never read from what it says to people: the update engine keeps
// process-wide state (the update driver, the clock, the Ctrl-C handler),
// and a process per printer keeps one printer's failure, hang or crash
// from touching any other. At most --parallel run at once; a printer past
// its --deadline is ended (SIGTERM, then SIGKILL after a grace). Ctrl-C,
// SIGTERM and SIGHUP are passed on to every running child, which handles
// them as a single run does, and no further printer starts.
//
// Each child is a whole run of its own: it leads its own process group, is
// not tied to its parent's life, and writes its result into the fleet's
// results folder itself, so a parent killed outright neither takes its
// printers down half-updated nor loses what they came to.

#include "cli/Arguments.h"
#include "update/ToolExitCode.h"
#include "cli/Inventory.h"

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

struct FleetContext {
    std::ostream& out; // one line per printer as it ends (JSON Lines with --json)
    std::ostream& err; // the progress on a terminal, the notes and the summary
    std::string program; // the tallowctl each printer runs
    bool terminal = false; // err is a terminal: draw the progress there
};

// The printers the options name: the inventory's, then the --address
// ones; `error` ("inventory.txt:3: ...") when the inventory cannot be read
// or is wrong, or a printer is named twice.
Inventory FleetPrinters(const Options& options);

// The command line of one printer's run (program first); `resultFile`
// empty for none.
std::vector<std::string> ChildArguments(const std::string& program, const Options& options,
                                        const FleetPrinter& printer, const std::string& resultFile = {});

// The name of the printer's result file in the results folder: its address
// (unique in a fleet), or its port type for the one USB printer.
std::string ResultFileName(const FleetPrinter& printer);

// Where a fleet started at `now` keeps its printers' results, under the
// user's state folder `stateFolder`: tallowctl/fleet/<UTC time> (made by
// platform::MakeFreshFolder, which adds -2, -3 for a second run in the
// same second).
std::string ResultsParent(const std::string& stateFolder);
std::string ResultsFolderName(std::chrono::system_clock::time_point now);

ExitCode RunFleet(const Options& options, const std::vector<FleetPrinter>& printers, FleetContext& context);

// The descriptor each printer's run reports on: the first after the
// standard streams.
inline constexpr int kReportFd = 3;

// How long a child ended at its deadline has to stop before it is killed.
inline constexpr std::chrono::seconds kDeadlineGrace{3};
