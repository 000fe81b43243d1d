/*
 * Runs the build's printer-sim as a child with its record, ready file, output and errors all in
 * the object's scratch folder. Each constructor picks the simulator's options and hands them to
 * Start, which puts the record and ready-file paths first and, unless told not to, polls for the
 * ready file. Record, Events and WaitFor reread the record file on each call, so they see lines
 * written since the last one.
 */
#include "tests/support/PrinterSimProcess.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/core/NetNames.h"
#include "tests/support/LoopbackAddress.h"

namespace testsupport {

std::filesystem::path PrinterSimProgram()
{
    if (const char* path = std::getenv("TALLOW_PRINTER_SIM"))
        return path;
    return BuildProgram("printer-sim");
}

// Text and numeric address come from the same lane and process id: lane 20 and id 0x1234 give
// 127.20.18.52.
PrinterSimProcess::PrinterSimProcess(std::uint8_t lane, const std::vector<std::string>& options)
    : m_addressText(LoopbackAddressText(lane)), m_address(LoopbackAddress(lane))
{
    std::vector<std::string> args = {"--address", m_addressText};
    args.insert(args.end(), options.begin(), options.end());
    Start(args);
}

// m_folder is declared before m_hostFolder, so its path already exists when the default host
// folder is derived here.
PrinterSimProcess::PrinterSimProcess(const UsbPrinter& usb, const std::vector<std::string>& options)
    : m_hostFolder(usb.hostFolder.value_or(m_folder.Path() / "host"))
{
    std::vector<std::string> args = {"--port-type", usb.portType, "--host-folder", m_hostFolder.string()};
    args.insert(args.end(), options.begin(), options.end());
    Start(args, usb.environment);
}

// An address that does not parse leaves Address() at 0, and Start is told not to wait.
PrinterSimProcess::PrinterSimProcess(const std::string& address, const std::vector<std::string>& options, StartOnly)
    : m_addressText(address), m_address(platform::sys::ParseIpv4(address).value_or(0))
{
    std::vector<std::string> args = {"--address", m_addressText};
    args.insert(args.end(), options.begin(), options.end());
    Start(args, {}, false);
}

void PrinterSimProcess::Start(const std::vector<std::string>& options, const std::vector<std::string>& environment,
                              bool wait)
{
    std::vector<std::string> argv = {PrinterSimProgram().string(), "--record", RecordPath().string(), "--ready-file",
                                     ReadyPath().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    // Ended with SIGTERM, so it removes what it made (its link objects).
    m_child.emplace(StartChild(argv, ChildSetup()
                                         .Environment(environment)
                                         .Output(ChildStream::ToFile(m_folder.Path() / "out"))
                                         .Errors(ChildStream::ToFile(m_folder.Path() / "err"))
                                         .EndGrace(kStopLimit)));
    if (wait)
        WaitUntilReady();
}

void PrinterSimProcess::WaitUntilReady()
{
    const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
    while (!std::filesystem::exists(ReadyPath())) {
        // The ready file is looked for before the deadline is checked, so a file that appears at
        // the last moment still counts; a child that has ended fails at once, with its output in
        // the message.
        if (!Running(*m_child) || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("printer-sim did not get ready: " + Log());
        std::this_thread::sleep_for(kPollPace);
    }
}

bool PrinterSimProcess::Ready()
{
    // A ready file left behind by a child that has since ended does not count.
    return std::filesystem::exists(ReadyPath()) && Running(*m_child);
}

std::vector<RecordLine> PrinterSimProcess::Record() const
{
    std::vector<RecordLine> lines;
    std::istringstream text(RecordText());
    for (std::string line; std::getline(text, line);) {
        // getline reaches the end only on a final line with no line feed after it; such a line may
        // still be half written, so it is left for a later call.
        if (text.eof())
            break; // not ended by its line feed yet
        std::optional<RecordLine> parsed = RecordLine::Parse(line);
        if (!parsed)
            throw std::runtime_error("not a record line: " + line);
        lines.push_back(std::move(*parsed));
    }
    return lines;
}

std::vector<RecordLine> PrinterSimProcess::Events(std::string_view event) const
{
    std::vector<RecordLine> lines;
    for (RecordLine& line : Record()) {
        if (line.Event() == event)
            lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<RecordLine> PrinterSimProcess::WaitFor(std::string_view event,
                                                     const std::function<bool(const RecordLine&)>& match,
                                                     std::chrono::milliseconds within) const
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        for (const RecordLine& line : Events(event)) {
            // Each pass scans from the record's start, so the earliest matching line is returned,
            // even one written before this call; an empty match accepts any line of the event.
            if (!match || match(line))
                return line;
        }
        // The deadline is checked after a scan, so a zero limit still looks once.
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPollPace);
    }
}

Finished RunPrinterSim(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {PrinterSimProgram().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child = StartChild(argv, ChildSetup());
    // A child still running after 30 seconds is killed; the code is then -SIGNAL, or -1 when no
    // exit was recorded.
    const int exitCode = FinishWithin(child, std::chrono::seconds(30));
    return {exitCode, child.Out(), child.Err()};
}

} // namespace testsupport
