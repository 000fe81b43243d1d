/*
 * Runs a fleet of printers, each in a child process. The Run loop in Fleet starts children up to
 * options.parallel and waits on them one slice at a time. Each pass it passes caught requests on
 * to the children and calls Watch, which reads each child's channel, enforces deadlines and reaps
 * the ended children. Every printer ends through Finish, which prints its line and stores its
 * report at the printer's index. Finish and Note clear the progress block before writing, and Draw
 * redraws it. The free functions build the printer list, the results folder's path and name, and
 * each child's command line.
 */
#include "cli/FleetRunner.h"

#include "cli/FleetProgress.h"
#include "cli/FleetReport.h"
#include "platform/fs/DurableFile.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/SignalRelay.h"
#include "ports/PortType.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the loop looks at deadlines, requests and the clock on the
// terminal when no child has written anything.
constexpr std::chrono::milliseconds kSlice{100};
// The clock in each progress line counts seconds, so the block is redrawn at least this often even
// when nothing else changed.
constexpr std::chrono::seconds kRedraw{1};

// One child in flight; index picks its printer in m_printers and its slot in m_reports.
struct Running {
    std::size_t index = 0;
    std::unique_ptr<platform::ChildProcess> child;
    ChannelReader channel;
    SteadyClock::time_point start;
    // Set once, when Terminate is sent. It times the Kill that follows after kDeadlineGrace, and
    // it makes the report say "deadline".
    std::optional<SteadyClock::time_point> terminatedAt; // when its deadline passed
};

// Minutes are not capped at an hour: 125 s gives "[2:05]", and 3725 s gives "[62:05]".
std::string Clock(SteadyClock::duration elapsed)
{
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "[%lld:%02lld]", seconds / 60, seconds % 60);
    return text;
}

class Fleet {
public:
    // m_reports is sized up front so Finish can store each report at its printer's index, whatever
    // order the children end in. The lines on out follow the order of ending instead.
    Fleet(const Options& options, const std::vector<FleetPrinter>& printers, FleetContext& context)
        : m_options(options), m_printers(printers), m_context(context), m_reports(printers.size())
    {
        if (context.terminal)
            m_progress.emplace(context.err);
    }

    // The loop ends only once every printer has been started or marked not started and no child
    // remains. The relay is created before any child starts and lasts the whole loop.
    ExitCode Run()
    {
        platform::SignalRelay relay;
        MakeResultsFolder();
        std::size_t next = 0;
        while (next < m_printers.size() || !m_running.empty()) {
            // For example, with a parallel of 2 and 5 printers, the first pass starts printers 0
            // and 1. A Start that fails finishes its printer at once without adding to m_running,
            // so the loop tries the next printer in the same pass.
            while (!m_stopping && next < m_printers.size() &&
                   m_running.size() < static_cast<std::size_t>(m_options.parallel))
                Start(next++);
            // Once stopping, every printer not yet started is finished as not_started with
            // Cancelled, so the fleet exits Cancelled unless some printer failed.
            if (m_stopping) {
                while (next < m_printers.size()) {
                    Finish(next, ReportNotStarted(m_printers[next], "not_started", ExitCode::Cancelled,
                                                  "tallowctl: not started: stopped on request"));
                    ++next;
                }
            }
            std::vector<platform::ChildProcess*> children;
            for (Running& running : m_running)
                children.push_back(running.child.get());
            // The wait is bounded by kSlice, so deadlines, requests and the redraw are looked at
            // even while no child writes. When no child runs, nothing is waited for.
            if (!children.empty()) {
                if (auto waited = platform::WaitForChildren(children, kSlice); !waited)
                    Note("tallowctl: waiting for the printers' runs: " + waited.Error().Message());
            }
            while (std::optional<platform::ChildSignal> signal = relay.Take())
                Relay(*signal);
            Watch();
            Draw(false);
        }
        // Clears the block so the summary and the shell prompt start on clean lines.
        Draw(true);
        // With --json, out carries JSON Lines, and the summary is left out.
        if (!m_options.json)
            Summary();
        return FleetExitCode(m_reports);
    }

private:
    // Made before any printer starts and named at once: the user must know
    // where to look even if this process is killed a moment later.
    void MakeResultsFolder()
    {
        // An empty state folder, or a folder that cannot be made, leaves m_resultsFolder empty, so
        // no child gets a --result-file.
        const std::string state = platform::UserStateFolder();
        if (state.empty()) {
            Note("tallowctl: neither XDG_STATE_HOME nor HOME names a folder: the printers' results are only on "
                 "standard output");
            return;
        }
        platform::SystemResult<std::string> folder =
            platform::MakeFreshFolder(ResultsParent(state), ResultsFolderName(std::chrono::system_clock::now()));
        if (!folder) {
            Note("tallowctl: results folder: " + folder.Error().Message() +
                 "; the printers' results are only on standard output");
            return;
        }
        m_resultsFolder = *folder;
        Note("tallowctl: each printer's run writes its result to " + m_resultsFolder + "/");
    }

    void Start(std::size_t index)
    {
        const FleetPrinter& printer = m_printers[index];
        // The report channel set on the child is kReportFd, the same number ChildArguments passes
        // as --report-fd.
        const std::string resultFile =
            m_resultsFolder.empty() ? std::string() : m_resultsFolder + "/" + ResultFileName(printer);
        auto child = platform::ChildProcess::Start(
            m_context.program, ChildArguments(m_context.program, m_options, printer, resultFile),
            platform::ChildSetup().ReportChannel(kReportFd));
        // A printer whose child cannot start is counted as Failed, so the whole fleet exits
        // Failed.
        if (!child) {
            Finish(index, ReportNotStarted(printer, "not_started", ExitCode::Failed,
                                           "tallowctl: cannot start the printer's run: " + child.Error().Message()));
            return;
        }
        Running running;
        running.index = index;
        running.child = std::make_unique<platform::ChildProcess>(std::move(*child));
        running.start = SteadyClock::now();
        m_running.push_back(std::move(running));
        m_dirty = true;
    }

    void Relay(platform::ChildSignal signal)
    {
        // Only the first request is noted; every request, including later ones, is sent to each
        // running child. A send that fails is noted and does not stop the sends to the others.
        if (!m_stopping) {
            Note("tallowctl: passing the request on to " + std::to_string(m_running.size()) +
                 " running printer update(s); no other printer starts");
        }
        m_stopping = true;
        for (Running& running : m_running) {
            if (auto sent = running.child->Signal(signal); !sent)
                Note("tallowctl: " + PrinterLabel(m_printers[running.index]) + ": " + sent.Error().Message());
        }
    }

    void Watch()
    {
        // One reading of the clock serves every child in this pass.
        const auto now = SteadyClock::now();
        for (auto it = m_running.begin(); it != m_running.end();) {
            Running& running = *it;
            platform::ChildProcess& child = *running.child;
            // Each pass drains what the child wrote so far, so channel.Progress() stays current
            // for Draw.
            if (auto read = child.ReadAvailable(); !read)
                Note("tallowctl: " + PrinterLabel(m_printers[running.index]) + ": " + read.Error().Message());
            running.channel.Read(child.Channel());
            if (m_options.deadline) {
                // For example, with a deadline of 600 s, Terminate is sent on the first pass at or
                // after 600 s. From 603 s on, Kill is sent on every pass until the child is
                // reaped. Failures to send are ignored here.
                if (!running.terminatedAt && now - running.start >= *m_options.deadline) {
                    running.terminatedAt = now;
                    (void)child.Signal(platform::ChildSignal::Terminate);
                } else if (running.terminatedAt && now - *running.terminatedAt >= kDeadlineGrace) {
                    (void)child.Signal(platform::ChildSignal::Kill);
                }
            }
            // An error means the child cannot be waited for; it is reported as crashed. A false
            // value means the child still runs.
            auto reaped = child.Reap();
            if (!reaped) {
                // Nothing to wait for any more: report what is known.
                Note("tallowctl: " + PrinterLabel(m_printers[running.index]) + ": " + reaped.Error().Message());
                Finish(running.index, ReportNotStarted(m_printers[running.index], "crashed", ExitCode::Failed,
                                                       reaped.Error().Message()));
                it = m_running.erase(it);
                continue;
            }
            if (!*reaped) {
                ++it;
                continue;
            }
            // Ended: its pipes hold the rest of what it wrote, up to their
            // end (unless something it started holds them open: not waited for).
            if (auto read = child.ReadAvailable(); !read)
                Note("tallowctl: " + PrinterLabel(m_printers[running.index]) + ": " + read.Error().Message());
            running.channel.Read(child.Channel());
            // The deadline is passed on only when Terminate was sent, so a child that ended on its
            // own just before its deadline is not reported as "deadline".
            std::optional<std::chrono::seconds> deadline;
            if (running.terminatedAt)
                deadline = m_options.deadline;
            Finish(running.index, ReportOfChild(m_printers[running.index], running.channel, child.Err(),
                                                *child.Exit(), deadline));
            // erase returns the next element, so the loop goes on without skipping a child.
            it = m_running.erase(it);
        }
    }

    void Finish(std::size_t index, PrinterReport report)
    {
        // The progress block is cleared first, so a printer's line on a terminal does not land
        // among the drawn lines.
        if (m_progress)
            m_progress->Clear();
        m_context.out << (m_options.json ? ReportJson(report) : ReportLine(report)) << '\n' << std::flush;
        m_reports[index] = std::move(report);
        ++m_finished;
        // The done and waiting counts have changed, so the next Draw redraws.
        m_dirty = true;
    }

    void Note(const std::string& line)
    {
        if (m_progress)
            m_progress->Clear();
        m_context.err << line << '\n' << std::flush;
        m_dirty = true;
    }

    void Draw(bool last)
    {
        if (!m_progress)
            return;
        const auto now = SteadyClock::now();
        // On the last call the block is only erased and is not drawn again.
        if (last) {
            m_progress->Clear();
            return;
        }
        // m_dirty starts true, so the first pass draws even though m_drawnAt is still at the
        // clock's epoch.
        if (!m_dirty && now - m_drawnAt < kRedraw)
            return;
        std::vector<std::string> lines;
        for (const Running& running : m_running) {
            std::string phase = running.channel.Progress();
            if (phase.empty())
                phase = "starting";
            // A child past its deadline shows that instead of its last step.
            if (running.terminatedAt)
                phase = "past its deadline, stopping";
            lines.push_back(PrinterLabel(m_printers[running.index]) + ": " + phase + " " +
                            Clock(now - running.start));
        }
        // A printer whose Start failed is finished without ever running, so this stays a count of
        // printers not yet begun. For example, 10 printers with 3 finished and 2 running gives "3
        // of 10 done, 5 waiting".
        const std::size_t waiting = m_printers.size() - m_finished - m_running.size();
        lines.push_back(std::to_string(m_finished) + " of " + std::to_string(m_printers.size()) + " done, " +
                        std::to_string(waiting) + " waiting");
        m_progress->Draw(lines);
        m_drawnAt = now;
        m_dirty = false;
    }

    void Summary() { m_context.err << SummaryLine(m_reports) << '\n' << std::flush; }

    const Options& m_options;
    const std::vector<FleetPrinter>& m_printers;
    FleetContext& m_context;
    std::vector<PrinterReport> m_reports;
    std::vector<Running> m_running;
    std::optional<CFleetProgress> m_progress;
    std::size_t m_finished = 0;
    std::string m_resultsFolder; // empty: none could be made
    bool m_stopping = false;
    bool m_dirty = true;
    SteadyClock::time_point m_drawnAt{};
};

} // namespace

// An inventory error is returned at once. Addresses are then added after the inventory's printers.
Inventory FleetPrinters(const Options& options)
{
    Inventory fleet;
    if (options.inventory) {
        fleet = ReadInventory(*options.inventory, options.portType);
        if (fleet.error)
            return fleet;
    }
    // A USB-family port type with neither addresses nor an inventory gives a single printer
    // without an address, which still runs as a fleet so its deadline applies.
    if (IsUsbFamily(options.portType) && options.addresses.empty() && !options.inventory) {
        // The one USB printer, run as a fleet for its deadline.
        FleetPrinter printer;
        printer.portType = options.portType;
        fleet.printers.push_back(printer);
        return fleet;
    }
    for (const std::string& address : options.addresses) {
        FleetPrinter printer;
        printer.portType = options.portType;
        printer.address = address;
        printer.hostAddress = HostAddressFromText(address);
        for (const FleetPrinter& earlier : fleet.printers) {
            // Printers are compared by their parsed host address, not by text, so two spellings of
            // one host clash. A clash empties the list and returns only the error.
            if (earlier.hostAddress == printer.hostAddress) {
                fleet.printers.clear();
                fleet.error = "the printer at " + address + " is named twice (--address and " +
                              *options.inventory + ")";
                return fleet;
            }
        }
        fleet.printers.push_back(printer);
    }
    return fleet;
}

std::string ResultFileName(const FleetPrinter& printer)
{
    return (printer.address.empty() ? std::string(PortTypeText(printer.portType)) : printer.address) + ".json";
}

std::string ResultsParent(const std::string& stateFolder)
{
    return stateFolder + "/tallowctl/fleet";
}

std::string ResultsFolderName(std::chrono::system_clock::time_point now)
{
    // UTC: the names sort as the runs started, whatever the time zone or
    // daylight saving.
    const auto day = std::chrono::floor<std::chrono::days>(now);
    const std::chrono::year_month_day date{day};
    // hh_mm_ss splits the time since UTC midnight. The name is year, month, day, "T", hours,
    // minutes, seconds and "Z", all zero-padded, so the names sort as text in time order.
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(now - day)};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02lld%02lld%02lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

std::vector<std::string> ChildArguments(const std::string& program, const Options& options,
                                        const FleetPrinter& printer, const std::string& resultFile)
{
    // The program comes first as argv[0], and the command name goes last.
    std::vector<std::string> args{program, "--port-type", std::string(PortTypeText(printer.portType))};
    if (!printer.address.empty()) {
        args.push_back("--address");
        args.push_back(printer.address);
    }
    args.push_back("--stall-timeout");
    args.push_back(std::to_string(options.stallTimeout.count()));
    args.push_back("--snmp-timeout");
    args.push_back(std::to_string(options.snmpTimeout.count()));
    // --json makes the child's own output machine-readable, while its progress and report travel
    // on kReportFd.
    args.push_back("--json");
    args.push_back("--report-fd");
    args.push_back(std::to_string(kReportFd));
    if (!resultFile.empty()) {
        args.push_back("--result-file");
        args.push_back(resultFile);
    }
    args.push_back(std::string(CommandName(options.command)));
    return args;
}

ExitCode RunFleet(const Options& options, const std::vector<FleetPrinter>& printers, FleetContext& context)
{
    Fleet fleet(options, printers, context);
    return fleet.Run();
}
