// The fault matrix: every fault printer-sim can play that applies to a port
// type, on each of the six port types, through the real tallowctl against
// the real printer-sim; and one representative fault per port type through
// the real installer window. Each cell asserts the outcome (tallowctl's exit
// code, outcome and message, the line naming a failed call; the window's
// message and exit code) and what the printer received, and writes what it
// saw as one JSON line to FAULT_MATRIX_RESULTS, from which
// scripts/fault-matrix makes docs/fault-matrix.md. What the description
// leaves open is said in the cell's `chose`, so it reaches the document.
//
// The cells of a port type run side by side, each printer on a loopback
// address of its own (lanes 60-79), so a port type costs about its slowest
// cell. Printers that never end their installation run under tallowctl's
// test clock (bin/test-seams/tallowctl, TALLOW_TEST_CLOCK_RATE), so their 36
// polls pass in seconds; every socket and device wait stays real.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildRun.h"
#include "tests/support/Json.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/RawFirmware.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TallowctlProcess.h"
#include "tests/support/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Json;
using testsupport::PrinterSimProcess;
using testsupport::RecordLine;

constexpr std::uint8_t kFirstLane = 60;
constexpr std::uint8_t kLanes = 20;
// The test clock's rate for the cells that wait through all 36 polls.
constexpr char kFastClock[] = "TALLOW_TEST_CLOCK_RATE=50";

// ---------------------------------------------------------------------------
// What the user is told: the installer's English texts, written here from
// the description rather than read from the program's resources.

std::string MessageText(unsigned id, const std::string& argument)
{
    static const std::map<unsigned, std::string> texts = {
        {161, "Cannot find a printer.\nFill in IP address again or turn on main power switch."},
        {162, "Cannot find a printer.\nConnect USB cable with PC and printer or turn on main power switch."},
        {163, "This installer doesn't support %s.\nDownload a proper installer for your printer."},
        {164, "Current version is %s. \nInstallation is not necessary."},
        {165, "Turn off SUB power switch."},
        {167, "Failed to send firmware.\nTurn off main power switch and turn it on,\nthen try installation again."},
        {168, "Failed to install firmware.\nTurn off main power switch and turn it on,\nthen try installation again."},
        {170, "Failed to install firmware.\n\nIf the \"SUM ERROR\" appears on the LCD,  push \"ENTER\" button on the "
              "panel and then try installation again."},
        {180, "The installation of firmware was successful."},
    };
    std::string text = texts.at(id);
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

// ---------------------------------------------------------------------------
// What the printer received, from its record.

enum class Got { Nothing, EntryRefused, EntryOnly, CutOff, RefusedAtEnd, ImageRefused, Image };

const char* Describe(Got got)
{
    switch (got) {
    case Got::Nothing: return "nothing";
    case Got::EntryRefused: return "entry refused";
    case Got::EntryOnly: return "entry, no image";
    case Got::CutOff: return "entry, image cut off (dropped)";
    case Got::RefusedAtEnd: return "entry, image refused at the job's end (dropped)";
    case Got::ImageRefused: return "image, not installed";
    case Got::Image: return "image, SHA-256 of the raw firmware";
    }
    return "?";
}

bool Incomplete(const RecordLine& line)
{
    static const std::set<std::string> imageEnds = {"raw-image", "lpr-job", "usb-image", "dll-job"};
    return imageEnds.count(line.Event()) != 0 && line.Has("complete") && !line.True("complete");
}

// Fails the test when an image arrived that is not the raw firmware: no
// fault may end in another payload.
Got Classify(const std::vector<RecordLine>& record)
{
    bool entryAccepted = false;
    bool entryRefused = false;
    bool cutAfterEntry = false;
    bool refusedAtEnd = false;
    std::optional<Got> image;
    for (const RecordLine& line : record) {
        if (line.Event() == "entry") {
            (line.True("accepted") ? entryAccepted : entryRefused) = true;
        } else if (line.Event() == "image") {
            EXPECT_EQ(line.Get("sha256"), testsupport::RawFirmwareSha256()) << "the printer got another payload";
            image = line.Get("verdict") == "accepted" ? Got::Image : Got::ImageRefused;
        } else if (entryAccepted && Incomplete(line)) {
            // A spooler job ended by its document's end, not by a broken
            // handle, was refused there.
            (line.Event() == "dll-job" && line.Get("by") == "end" ? refusedAtEnd : cutAfterEntry) = true;
        }
    }
    if (image)
        return *image;
    if (cutAfterEntry)
        return Got::CutOff;
    if (refusedAtEnd)
        return Got::RefusedAtEnd;
    if (entryAccepted)
        return Got::EntryOnly;
    return entryRefused ? Got::EntryRefused : Got::Nothing;
}

// Once tallowctl has ended, every connection it made ends at the printer
// too, except one the printer stalled (it reads nothing more there, so it
// never sees the end); the lines a connection's end causes are written with
// its `close` line, so stopping the printer after that leaves its record
// complete.
std::vector<RecordLine> SettledRecord(PrinterSimProcess& sim)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        std::set<std::string> open;
        std::set<std::string> stalled;
        for (const RecordLine& line : sim.Record()) {
            if (line.Event() == "connect")
                open.insert(line.Get("connection"));
            else if (line.Event() == "close")
                open.erase(line.Get("connection"));
            else if (line.Event() == "fault" && line.Has("connection") && line.Get("fault").starts_with("stall"))
                stalled.insert(line.Get("connection"));
        }
        for (const std::string& connection : stalled)
            open.erase(connection);
        if (open.empty())
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "connections still open at the printer after tallowctl ended";
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(sim.Stop(), 0) << sim.Log();
    return sim.Record();
}

// Addresses and private folders differ from run to run; the document shows
// the rest.
std::string Portable(std::string text)
{
    text = std::regex_replace(text, std::regex(R"(127\.[0-9]+\.[0-9]+\.[0-9]+)"), "127.x.x.x");
    return std::regex_replace(text, std::regex(R"(/[^ :]*/tallow-[^ :]*)"), "<private folder>");
}

// ---------------------------------------------------------------------------
// The results file.

void WriteResult(const std::string& file, const Json& result)
{
    const char* folder = std::getenv("FAULT_MATRIX_RESULTS");
    if (folder == nullptr || *folder == '\0')
        return;
    fs::create_directories(folder);
    std::ofstream(fs::path(folder) / file, std::ios::app) << result.dump() << '\n';
}

void StartResults(const std::string& file)
{
    if (const char* folder = std::getenv("FAULT_MATRIX_RESULTS"); folder != nullptr && *folder != '\0') {
        std::error_code ignored;
        fs::remove(fs::path(folder) / file, ignored);
    }
}

// ---------------------------------------------------------------------------
// The table.

// What is in the controller library's place in the private temporary
// folder before the run (DLL_USB).
enum class Planted { Nothing, LinkElsewhere, OwnFileNotALibrary };

enum class Pace { Real, TestClock };

struct Cell {
    const char* fault;               // the matrix's row
    std::vector<std::string> sim;    // printer-sim's options
    int exitCode;
    const char* outcome;
    unsigned messageId;              // 0: no message
    std::string messageArgument;     // the model or version the message names
    std::string after;               // what follows the message, as a pattern ("" nothing)
    Got got;
    std::string chose = "";          // what the description leaves open, and what we chose
    std::vector<std::string> tool = {};  // tallowctl's extra options
    Pace pace = Pace::Real;
    Planted planted = Planted::Nothing;
    // For the document, in place of what followed the message, when that
    // depends on the moment the connection broke (which call met it).
    std::string said = "";
};

struct PortTypeCells {
    const char* portType;
    // The controller library's machine-wide mutex is named after the queue,
    // which every simulated DLL_USB printer shares: its cells take turns, so
    // none waits on another's lock. They run on the test clock, which leaves
    // the library's own waits real.
    bool sideBySide;
    std::vector<Cell> cells;
};

std::string Refused(int port)
{
    return R"(tallowctl: 127\.x\.x\.x:)" + std::to_string(port) + R"(: connect: ECONNREFUSED \(Connection refused\)\n)";
}

// Rows every port type has: the printer's own faults.
// `silence` is what a silent printer's port notes under the message;
// `ignored` what a printer that ignores the entry makes of what follows it
// (a printer that reads the entry and the image from one kind of stream,
// LPR jobs or USB writes, takes the image for another entry).
std::vector<Cell> PrinterFaults(bool usb, bool quill, const std::string& silence, Got ignored)
{
    const unsigned notFound = usb ? 162 : 161;
    const unsigned timedOut = quill ? 170 : 168;
    return {
        Cell{"none", {}, 0, "installed", 180, "", "", Got::Image},
        Cell{"silence", {"--silent"}, 4, "printer_not_found", notFound, "", silence, Got::Nothing},
        Cell{"not ready", {"--not-ready"}, 4, "not_ready", 165, "", "", Got::Nothing},
        Cell{"wrong model", {"--model", "QR-500"}, 4, "wrong_model", 163, "QR-500", "", Got::Nothing},
        Cell{"version missing", {"--omit", "VER"}, 4, "version_unreadable", 164, "---", "", Got::Nothing},
        // A reply without ":" is one pair under the empty key: no MDL.
        Cell{"status without pairs", {"--raw-reply", "PRINTER READY"}, 4, "wrong_model", 163, "", "", Got::Nothing},
        Cell{"other model after install", {"--model-after-install", "QR-500"}, 4, "install_failed", 168, "", "",
             Got::Image},
        Cell{"never finishing", {"--never-finish"}, 4, "timed_out", timedOut, "", "", Got::Image, "", {},
             Pace::TestClock},
        Cell{"old version after install", {"--keep-old-version"}, 4, "timed_out", timedOut, "", "", Got::Image,
             "the printer back in normal mode with its old version is not an answer: the installer goes on "
             "polling until the 36th poll",
             {}, Pace::TestClock},
        Cell{"entry ignored", {"--refuse-entry"}, 4, "timed_out", timedOut, "", "", ignored,
             "nothing tells the installer that its entry was ignored: it sends the image and polls to the end",
             {}, Pace::TestClock},
    };
}

std::vector<Cell> Concat(std::vector<Cell> first, const std::vector<Cell>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A connection the printer broke off or stalled fails the call that meets
// it: which one (a send, the wait for an acknowledgement, the end of the
// send) and how (reset, broken pipe) depends on where the bytes were.
std::string Broken(int port)
{
    return R"(tallowctl: 127\.x\.x\.x:)" + std::to_string(port) +
           R"(: ([a-z]+: )+(ECONNRESET|EPIPE|ENOTCONN) \([A-Za-z ]+\)\n)";
}

std::string Stalled(int port)
{
    const std::string peer = R"(127\.x\.x\.x:)" + std::to_string(port);
    return "tallowctl: " + peer + R"(: ([a-z]+: )+ETIMEDOUT \(Connection timed out\)\n)" +
           R"(tallowctl: no progress for 1 s while sending the firmware \((send|recv|finish), )" + peer + R"(\)\n)";
}

// Which call meets the close depends on how much of the image the socket's
// buffers had taken when the printer's reset came: a send (ECONNRESET,
// EPIPE) or, with everything handed over, the final shutdown (ENOTCONN).
const char kBrokenSaid[] = "the call that met the broken connection: ECONNRESET, EPIPE or ENOTCONN";
const char kStalledSaid[] = "the call that waited: ETIMEDOUT; then \"no progress for 1 s while sending the firmware\"";

std::vector<Cell> LprCells()
{
    return {
        Cell{"connection refused", {"--refuse-port", "515"}, 4, "send_failed", 167, "", Refused(515), Got::Nothing},
        Cell{"bad acknowledgement (entry)", {"--lpr-nack", "subcommand:1"}, 4, "send_failed", 167, "", "",
             Got::Nothing},
        Cell{"bad acknowledgement (image)", {"--lpr-nack", "data:4"}, 4, "send_failed", 167, "", "", Got::CutOff},
        Cell{"missing acknowledgement (entry)", {"--lpr-close", "job:1"}, 4, "send_failed", 167, "", "",
             Got::Nothing, "a connection closed where an acknowledgement was due is a refusal, not a system error"},
        Cell{"missing acknowledgement (entry's end)", {"--lpr-close", "data:3"}, 0, "installed", 180, "", "",
             Got::Image,
             "the entry's last file was sent whole; the printer closing instead of acknowledging it does not "
             "undo the entry, and the installer goes on"},
        Cell{"missing acknowledgement (image)", {"--lpr-close", "data:4"}, 4, "send_failed", 167, "", "", Got::CutOff},
        Cell{"long acknowledgement", {"--lpr-ack", "000000"}, 0, "installed", 180, "", "", Got::Image,
             "only an acknowledgement's first byte counts; the bytes after it are the printer's talk"},
        Cell{"early close", {"--close-after-bytes", "100000"}, 4, "send_failed", 167, "", Broken(515), Got::CutOff,
             "", {}, Pace::Real, Planted::Nothing, kBrokenSaid},
        Cell{"stall mid-transfer", {"--stall-after-bytes", "100000"}, 4, "send_failed", 167, "", Stalled(515),
             Got::CutOff, "", {"--stall-timeout", "1"}, Pace::Real, Planted::Nothing, kStalledSaid},
        Cell{"talking, slow reader", {"--talk-and-read-slowly"}, 0, "installed", 180, "", "", Got::Image},
    };
}

std::vector<Cell> BootFrameCells(int bootPort)
{
    return {
        Cell{"connection refused", {"--refuse-port", std::to_string(bootPort)}, 4, "send_failed", 167, "",
             Refused(bootPort), Got::Nothing},
        Cell{"image port refused", {"--refuse-port", "9100"}, 4, "send_failed", 167, "", Refused(9100),
             Got::EntryOnly},
        Cell{"early close", {"--close-after-bytes", "100000"}, 4, "send_failed", 167, "", Broken(9100), Got::CutOff,
             "", {}, Pace::Real, Planted::Nothing, kBrokenSaid},
        Cell{"stall mid-transfer", {"--stall-after-bytes", "100000"}, 4, "send_failed", 167, "", Stalled(9100),
             Got::CutOff, "", {"--stall-timeout", "1"}, Pace::Real, Planted::Nothing, kStalledSaid},
        Cell{"talking, slow reader", {"--talk-and-read-slowly"}, 0, "installed", 180, "", "", Got::Image},
    };
}

const std::string kDevicePath = R"(\\\\\?\\USB#VID_1D6F&PID_0A02#SIM0001#\{28d78fad-5a12-11d1-ae5b-0000f803a8c2\})";

std::string DeviceFailure(const std::string& call)
{
    return "tallowctl: " + kDevicePath + ": " + call + "\n";
}

std::vector<Cell> UsbCells()
{
    return {
        Cell{"device busy", {"--device-busy"}, 4, "printer_not_found", 162, "",
             DeviceFailure(R"(CreateFile: EBUSY \(Device or resource busy\))"), Got::Nothing},
        Cell{"device gone", {"--device-gone"}, 4, "printer_not_found", 162, "", "", Got::Nothing},
        Cell{"device ID request fails", {"--ioctl-fail"}, 4, "printer_not_found", 162, "",
             DeviceFailure(R"(DeviceIoControl: EIO \(Input/output error\))"), Got::Nothing},
        Cell{"write fails (entry)", {"--write-fail-after", "100"}, 4, "send_failed", 167, "",
             DeviceFailure(R"(WriteFile: EIO \(Input/output error\))"), Got::Nothing},
        Cell{"write fails (image)", {"--write-fail-after", "100000"}, 4, "send_failed", 167, "",
             DeviceFailure(R"(WriteFile: EIO \(Input/output error\))"), Got::CutOff},
        Cell{"writes take nothing", {"--zero-write-after", "100000"}, 4, "send_failed", 167, "", "", Got::CutOff,
             "a write that takes nothing fails the send at once rather than being offered again for ever; no "
             "system call failed, so no line follows the message"},
        Cell{"short writes", {"--short-writes", "1000"}, 0, "installed", 180, "", "", Got::Image},
        Cell{"stall mid-transfer", {"--stall-write-after", "100000"}, 4, "send_failed", 167, "",
             DeviceFailure(R"(device reply: WriteFile: ETIMEDOUT \(Connection timed out\))"), Got::CutOff, "",
             {"--stall-timeout", "1"}},
    };
}

const char kUnusedExchange[] =
    "the installer's port asks the library only for the device ID, update mode and the status block's mode bit; "
    "the fault strikes exchanges it never makes";

std::vector<Cell> DllUsbCells()
{
    return {
        Cell{"device busy", {"--device-busy"}, 4, "printer_not_found", 162, "",
             DeviceFailure(R"(CreateFile: EBUSY \(Device or resource busy\))"), Got::Nothing},
        Cell{"device gone", {"--device-gone"}, 4, "printer_not_found", 162, "",
             DeviceFailure(R"(CreateFile: ENOENT \(No such file or directory\))"), Got::Nothing},
        Cell{"device ID request fails", {"--ioctl-fail"}, 4, "printer_not_found", 162, "", "", Got::Nothing},
        Cell{"no handshake", {"--no-handshake"}, 4, "printer_not_found", 162, "", "", Got::Nothing},
        Cell{"handshake refused", {"--handshake-result", "1"}, 4, "printer_not_found", 162, "", "", Got::Nothing},
        Cell{"failure bit", {"--fail-bit"}, 0, "installed", 180, "", "", Got::Image, kUnusedExchange},
        Cell{"never settles", {"--never-settle"}, 0, "installed", 180, "", "", Got::Image, kUnusedExchange},
        Cell{"no reply", {"--no-reply"}, 0, "installed", 180, "", "", Got::Image, kUnusedExchange},
        Cell{"bulk refused", {"--bulk-out-refused"}, 0, "installed", 180, "", "", Got::Image,
             "the image goes to the printer as a spooler job, not by the library's bulk writes"},
        Cell{"mode never reported", {"--mode-never-reported"}, 4, "send_failed", 167, "", "", Got::EntryOnly},
        Cell{"job refused at its end", {"--refuse-job-end"}, 4, "send_failed", 167, "", "", Got::RefusedAtEnd,
             "the end of the spooler's document is where the job is committed: a job refused there fails the send "
             "at once, where the description counts any job whose write went through as sent and would wait "
             "through every poll"},
        Cell{"hangs in an exchange", {"--stall-request", "2"}, 4, "printer_not_found", 162, "", "", Got::Nothing,
             "the printer answers the handshake, then leaves the next request unanswered: the library's wait is "
             "under tallowctl's stall limit, so the check gives up and finds no printer",
             {"--stall-timeout", "1"}},
        Cell{"another printer first", {"--second-printer"}, 0, "installed", 180, "", "", Got::Image,
             "the library passes over a queue of the same driver whose device does not answer the handshake"},
        Cell{"planted library (link)", {}, 0, "installed", 180, "", "", Got::Image,
             "a link in the library's place is replaced; its target is left alone", {}, Pace::TestClock,
             Planted::LinkElsewhere},
        Cell{"planted library (own file)", {}, 0, "installed", 180, "", "", Got::Image,
             "a file of the user's own that is not this build's library is replaced, never loaded", {},
             Pace::TestClock, Planted::OwnFileNotALibrary},
    };
}

// The cell of the same fault replaced by `cell`.
std::vector<Cell> Replace(std::vector<Cell> cells, const Cell& cell)
{
    for (Cell& mine : cells) {
        if (std::string(mine.fault) == cell.fault)
            mine = cell;
    }
    return cells;
}

// The controller library waits for the printer to report update mode, and
// one that ignores the request never does: the entry fails at once.
const Cell kDllEntryIgnored{"entry ignored", {"--refuse-entry"}, 4, "send_failed", 167, "", "", Got::EntryRefused};

const std::string kSnmpSilence = R"(tallowctl: 127\.x\.x\.x:161: snmp get: ETIMEDOUT \(Connection timed out\)\n)"
                                  R"(tallowctl: hint: the printer's SNMP agent did not answer within 200 ms; one that )"
                                  R"(answers slowly needs a longer --snmp-timeout MS\n)";

const std::vector<PortTypeCells>& Matrix()
{
    static const std::vector<PortTypeCells> matrix = {
        {"Ethernet1", true, Concat(PrinterFaults(false, false, kSnmpSilence, Got::EntryRefused), LprCells())},
        {"Ethernet2", true, Concat(PrinterFaults(false, false, kSnmpSilence, Got::EntryRefused), LprCells())},
        {"Ethernet3", true, Concat(PrinterFaults(false, false, kSnmpSilence, Got::ImageRefused), BootFrameCells(9101))},
        {"Ethernet4", true, Concat(PrinterFaults(false, true, kSnmpSilence, Got::ImageRefused), BootFrameCells(9500))},
        {"USB", true,
         Concat(PrinterFaults(true, false, DeviceFailure(R"(DeviceIoControl: EIO \(Input/output error\))"),
                              Got::EntryRefused),
                UsbCells())},
        {"DLL_USB", false, Concat(Replace(PrinterFaults(true, false, "", Got::EntryRefused), kDllEntryIgnored),
                                  DllUsbCells())},
    };
    return matrix;
}

// ---------------------------------------------------------------------------
// One cell's run: its printer, then tallowctl.

bool IsUsb(const std::string& portType)
{
    return portType == "USB" || portType == "DLL_USB";
}

class CellRun {
public:
    CellRun(const std::string& portType, const Cell& cell, std::uint8_t lane, Pace pace)
        : m_portType(portType), m_cell(cell), m_pace(cell.pace == Pace::TestClock ? Pace::TestClock : pace)
    {
        std::vector<std::string> simOptions{"--install-polls", "0"};
        simOptions.insert(simOptions.end(), cell.sim.begin(), cell.sim.end());
        std::vector<std::string> environment{m_pace == Pace::TestClock ? kFastClock : "TALLOW_TEST_CLOCK_RATE="};
        std::vector<std::string> args{"--port-type", portType, "--json"};
        if (!IsUsb(portType)) {
            simOptions.insert(simOptions.begin(), {"--port-type", portType});
            m_sim.emplace(lane, simOptions);
            args.insert(args.end(), {"--address", m_sim->AddressText()});
        } else {
            // The simulator's link objects and tallowctl's temporary folder
            // (the library's file, the printer's lock) in folders of the
            // cell's own.
            const fs::path simRuntime = PrivateFolder("sim-runtime");
            m_runtime = PrivateFolder("runtime");
            Plant();
            m_sim.emplace(testsupport::UsbPrinter{m_folder.Path() / "host", portType,
                                                  {"XDG_RUNTIME_DIR=" + simRuntime.string()}},
                          simOptions);
            environment.push_back(m_sim->HostVariable());
            environment.push_back("XDG_RUNTIME_DIR=" + m_runtime.string());
        }
        args.insert(args.end(), cell.tool.begin(), cell.tool.end());
        // The installer's 200 ms SNMP wait is the printer's own only in the
        // cells about a silent agent; elsewhere a loaded machine (sanitizers,
        // two cells at once) can answer later than that, and the cell would
        // test the machine's load instead of its fault.
        if (!IsUsb(portType) && cell.after.find("snmp get") == std::string::npos)
            args.insert(args.end(), {"--snmp-timeout", "5000"});
        args.push_back("install");
        m_tool = std::make_unique<testsupport::TallowctlProcess>(
            m_folder.Path(), args, environment, "tallowctl",
            m_pace == Pace::TestClock ? "test-seams/tallowctl" : "tallowctl");
    }

    // Waits for tallowctl, checks the cell and returns its result line.
    Json Finish()
    {
        const int exitCode = m_tool->Wait();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(m_tool->Took());
        const std::string err = m_tool->Err();
        const std::vector<RecordLine> record = SettledRecord(*m_sim);

        EXPECT_EQ(exitCode, m_cell.exitCode) << err;
        const std::optional<Json> json = testsupport::ParseJson(m_tool->Out());
        EXPECT_TRUE(json) << "standard output is not exactly one JSON object: " << m_tool->Out();
        const std::string outcome = json ? json->value("outcome", "") : "";
        EXPECT_EQ(outcome, m_cell.outcome);

        const std::string message = m_cell.messageId ? MessageText(m_cell.messageId, m_cell.messageArgument) + "\n" : "";
        EXPECT_EQ(err.substr(0, message.size()), message) << err;
        const std::string after = Portable(err.substr(std::min(message.size(), err.size())));
        EXPECT_TRUE(std::regex_match(after, std::regex(m_cell.after))) << "after the message: " << after;

        const Got got = Classify(record);
        EXPECT_EQ(Describe(got), std::string(Describe(m_cell.got)));
        // A printer that took the image for a refused entry still got all of
        // it; one that broke it off, none as far as tallowctl counts.
        if (json && got != Got::EntryRefused) {
            const bool whole = got == Got::Image || got == Got::ImageRefused;
            EXPECT_EQ(json->value("bytes_sent", -1.0), whole ? json->value("bytes_total", -2.0) : 0.0) << *json;
        }
        CheckPlanted();

        return Json{{"kind", "tallowctl"},
                    {"port_type", m_portType},
                    {"fault", m_cell.fault},
                    {"printer_sim", m_cell.sim},
                    {"tallowctl", m_cell.tool},
                    {"test_clock", m_pace == Pace::TestClock},
                    {"exit_code", exitCode},
                    {"outcome", outcome},
                    {"message_id", message.empty() || err.rfind(message, 0) != 0 ? 0u : m_cell.messageId},
                    {"after_message", m_cell.said.empty() ? after : m_cell.said},
                    {"received", Describe(got)},
                    {"chose", m_cell.chose},
                    {"seconds", took.count() / 1000.0}};
    }

private:
    fs::path PrivateFolder(const char* name)
    {
        const fs::path path = m_folder.Path() / name;
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    void Plant()
    {
        const fs::path library = m_runtime / "KX70CTR110.DLL";
        switch (m_cell.planted) {
        case Planted::Nothing:
            break;
        case Planted::LinkElsewhere:
            std::ofstream(m_folder.Path() / "elsewhere") << "not ours to run";
            fs::create_symlink(m_folder.Path() / "elsewhere", library);
            break;
        case Planted::OwnFileNotALibrary:
            std::ofstream(library) << "left by an earlier run";
            fs::permissions(library, fs::perms::owner_read | fs::perms::owner_write);
            break;
        }
    }

    void CheckPlanted() const
    {
        if (m_cell.planted == Planted::LinkElsewhere) {
            EXPECT_EQ(testsupport::ReadFile(m_folder.Path() / "elsewhere"), "not ours to run")
                << "the link's target is left alone";
        }
        // A successful operation deletes the library at its end; a failed
        // one leaves it for the next operation, as described.
        if (m_portType == "DLL_USB" && m_cell.exitCode == 0) {
            EXPECT_FALSE(fs::exists(m_runtime / "KX70CTR110.DLL")) << "the library is deleted after each step";
        }
    }

    std::string m_portType;
    const Cell& m_cell;
    Pace m_pace;
    testsupport::ScratchFolder m_folder{"fault-matrix"};
    fs::path m_runtime;
    std::optional<PrinterSimProcess> m_sim;
    std::unique_ptr<testsupport::TallowctlProcess> m_tool;
};

void PrintTo(const PortTypeCells& row, std::ostream* out)
{
    *out << row.portType;
}

class FaultMatrix : public testing::TestWithParam<PortTypeCells> {};

TEST_P(FaultMatrix, EveryFaultEndsAsDescribed)
{
    const PortTypeCells& portType = GetParam();
    ASSERT_TRUE(!portType.sideBySide || portType.cells.size() <= kLanes) << "a lane per cell";
    const std::string file = std::string(portType.portType) + ".jsonl";
    StartResults(file);

    const auto finish = [&](CellRun& run, const Cell& cell) {
        SCOPED_TRACE(std::string(portType.portType) + ": " + cell.fault);
        WriteResult(file, run.Finish());
    };
    if (portType.sideBySide) {
        std::vector<std::unique_ptr<CellRun>> runs;
        for (std::size_t i = 0; i < portType.cells.size(); ++i)
            runs.push_back(std::make_unique<CellRun>(portType.portType, portType.cells[i],
                                                     static_cast<std::uint8_t>(kFirstLane + i), Pace::Real));
        for (std::size_t i = 0; i < runs.size(); ++i)
            finish(*runs[i], portType.cells[i]);
    } else {
        for (const Cell& cell : portType.cells) {
            CellRun run(portType.portType, cell, kFirstLane, Pace::TestClock);
            finish(run, cell);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PortTypes, FaultMatrix, testing::ValuesIn(Matrix()),
                         [](const testing::TestParamInfo<PortTypeCells>& info) {
                             return std::string(info.param.portType);
                         });

// ---------------------------------------------------------------------------
// The window: one fault per port type, typed through as a user would (Enter
// for Next, Enter for Install), the final message read from the test-seam
// build's message-box log, which answers it with OK.

struct WindowRow {
    const char* portType;
    const char* program;
    const char* fault;
    std::vector<std::string> sim;
    unsigned messageId;
    int exitCode;
    Got got;
};

void PrintTo(const WindowRow& row, std::ostream* out)
{
    *out << row.portType;
}

const WindowRow kWindowRows[] = {
    {"Ethernet1", "tallow-ethernet1", "connection refused", {"--refuse-port", "515"}, 167, 4, Got::Nothing},
    {"Ethernet2", "tallow-ethernet2", "other model after install", {"--model-after-install", "QR-500"}, 168, 4,
     Got::Image},
    {"Ethernet3", "tallow-ethernet3", "early close", {"--close-after-bytes", "100000"}, 167, 4, Got::CutOff},
    {"Ethernet4", "tallow-ethernet4", "connection refused", {"--refuse-port", "9500"}, 167, 4, Got::Nothing},
    {"USB", "tallow-usb", "write fails (image)", {"--write-fail-after", "100000"}, 167, 4, Got::CutOff},
    {"DLL_USB", "tallow", "mode never reported", {"--mode-never-reported"}, 167, 4, Got::EntryOnly},
};

std::string LoggedBox(const std::string& text)
{
    std::string escaped;
    for (char c : text)
        escaped += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
    return "caption=\"Corvex Firmware Installer\" text=\"" + escaped + "\"";
}

class FaultMatrixWindow : public testing::TestWithParam<WindowRow> {};

TEST_P(FaultMatrixWindow, ShowsTheMessageAndEndsWithItsExitCode)
{
    const WindowRow& row = GetParam();
    const std::string file = std::string(row.portType) + ".window.jsonl";
    StartResults(file);
    testsupport::ScratchFolder folder{"fault-matrix-window"};
    testsupport::VirtualDisplay display(folder.Path());
    if (!display.Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(display.Display().empty()) << display.Log();
    testsupport::XKeyboard keyboard(display.Display());
    if (!keyboard.Ready())
        GTEST_SKIP() << "libX11 or libXtst cannot be loaded";

    const bool usb = IsUsb(row.portType);
    std::vector<std::string> options{"--install-polls", "0"};
    options.insert(options.end(), row.sim.begin(), row.sim.end());
    const fs::path runtime = folder.Path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::optional<PrinterSimProcess> sim;
    std::vector<std::string> argv{
        (fs::read_symlink("/proc/self/exe").parent_path() / "test-seams" / row.program).string()};
    if (usb) {
        const fs::path simRuntime = folder.Path() / "sim-runtime";
        fs::create_directory(simRuntime);
        fs::permissions(simRuntime, fs::perms::owner_all);
        sim.emplace(testsupport::UsbPrinter{folder.Path() / "host", row.portType,
                                            {"XDG_RUNTIME_DIR=" + simRuntime.string()}},
                    options);
    } else {
        options.insert(options.begin(), {"--port-type", row.portType});
        sim.emplace(kFirstLane, options);
        argv.insert(argv.end(), {"-i", sim->AddressText()});
    }

    const fs::path log = folder.Path() / "tallow.log";
    testsupport::ChildProcess tallow = testsupport::StartChild(
        argv, testsupport::ChildSetup()
                  .Environment({"DISPLAY=" + display.Display(), "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=",
                                "TALLOW_MESSAGEBOX_LOG=1", usb ? sim->HostVariable() : "TALLOW_HOST=",
                                "XDG_RUNTIME_DIR=" + runtime.string(), "LANGUAGE=en"})
                  .Output(testsupport::ChildStream::ToFile(log))
                  .Errors(testsupport::ChildStream::SameAsOutput())
                  .EndGrace(10s));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return keyboard.HasWindow("Corvex Firmware Installer"); }, 30s))
        << testsupport::ReadFile(log);
    // The window asks for the focus once it is mapped.
    std::this_thread::sleep_for(500ms);
    keyboard.PressReturn(); // Next: the printer check
    ASSERT_TRUE(sim->WaitFor("status", {}, 30s)) << testsupport::ReadFile(log);
    keyboard.PressReturn(); // Install
    const std::optional<int> exitCode = testsupport::ExitWithin(tallow, 90s);
    ASSERT_TRUE(exitCode) << testsupport::ReadFile(log);
    const std::string text = testsupport::ReadFile(log);
    EXPECT_NE(text.find(LoggedBox(MessageText(row.messageId, ""))), std::string::npos) << text;
    EXPECT_EQ(*exitCode, row.exitCode) << text;
    const Got got = Classify(SettledRecord(*sim));
    EXPECT_EQ(Describe(got), std::string(Describe(row.got)));
    WriteResult(file, Json{{"kind", "window"},
                           {"port_type", row.portType},
                           {"program", row.program},
                           {"fault", row.fault},
                           {"printer_sim", row.sim},
                           {"exit_code", *exitCode},
                           {"message_id", text.find(LoggedBox(MessageText(row.messageId, ""))) != std::string::npos
                                              ? row.messageId
                                              : 0u},
                           {"received", Describe(got)}});
}

INSTANTIATE_TEST_SUITE_P(PortTypes, FaultMatrixWindow, testing::ValuesIn(kWindowRows),
                         [](const testing::TestParamInfo<WindowRow>& info) {
                             return std::string(info.param.portType);
                         });

} // namespace
