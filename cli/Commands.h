#pragma once
// What tallowctl's three commands do, apart from the process around them:
// they reach the printer through a port factory, report progress and take
// cancellation through an observer, and write to the two streams given, so
// in-process tests can drive them with scripted ports and a manual clock.

#include "cli/Arguments.h"
#include "cli/History.h"
#include "cli/ReportChannel.h"
#include "cli/RunReport.h"
#include "update/ToolExitCode.h"
#include "ports/PortFactory.h"
#include "update/InstallSession.h"

#include <functional>
#include <memory>
#include <iosfwd>
#include <string_view>

struct ToolContext {
    std::ostream& out; // the status text, the check's lines, or the one JSON object
    std::ostream& err; // the installer's messages
    std::function<std::unique_ptr<CPort>(int portType, DWORD hostAddress)> createPort = CreatePortForInstall;
    // Progress of the install sequence and Ctrl-C; nullptr for neither.
    IInstallObserver* observer = nullptr;
    // The fleet's parent, when this run is one of its printers'.
    ReportChannel* channel = nullptr;
    // Where an install is recorded as its image starts to go out and when
    // it ends; nullptr for no record.
    InstallHistory* history = nullptr;
    // Set once the result is in the options' result file.
    bool resultFileWritten = false;
};

ExitCode RunCommand(const Options& options, ToolContext& context);

// The run's report where it goes: into the options' result file when there
// is one (a failure is said on `context.err`), to the fleet's parent when it
// listens, and on `context.out` with --json.
void DeliverReport(const Options& options, const RunReport& report, ToolContext& context);

// "CHECK_OK" for CHECK_OK, and so on; "CHECK_?" for a value outside the enumeration.
std::string_view CheckResultName(CHECK_RESULT result);
