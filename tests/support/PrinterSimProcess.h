#pragma once
// The build's printer-sim as a child of the test, on a loopback address of the
// test's own lane (or, as a USB printer, in a host folder), with its record,
// ready file and output in a private folder. The constructor returns once
// every port listens (the simulator creates its ready file then) and throws
// with the simulator's output when it does not get there; the child is
// stopped with the object (SIGTERM, then SIGKILL after a limit) if the test
// did not stop it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ChildRun.h"
#include "tests/support/RecordLine.h"
#include "tests/support/ScratchFolder.h"

namespace testsupport {

// TALLOW_PRINTER_SIM as CTest sets it; else the program beside the test
// executable (the build puts every program in one folder).
std::filesystem::path PrinterSimProgram();

// Plays the USB printer (--port-type USB, or DLL_USB: the controller
// library's) in `hostFolder`, or in a host folder of the private folder when
// none is given.
struct UsbPrinter {
    std::optional<std::filesystem::path> hostFolder;
    std::string portType = "USB";
    // "NAME=value" entries in place of the test's own: the controller
    // library's printer makes its link objects under XDG_RUNTIME_DIR, and
    // printers run side by side each need a folder of their own.
    std::vector<std::string> environment = {};
};

class PrinterSimProcess {
public:
    // Waiting for readiness and for record lines looks at this pace, up to a
    // deadline: the simulator writes files, and nothing else tells when.
    static constexpr std::chrono::milliseconds kPollPace{2};
    static constexpr std::chrono::seconds kReadyLimit{10};
    static constexpr std::chrono::seconds kStopLimit{10};

    PrinterSimProcess(std::uint8_t lane, const std::vector<std::string>& options);
    PrinterSimProcess(const UsbPrinter& usb, const std::vector<std::string>& options);
    // Serves `address`, a loopback address the test picked (many printers
    // in one network), and returns as soon as it runs: WaitUntilReady
    // waits, so that many printers get ready side by side.
    struct StartOnly {};
    PrinterSimProcess(const std::string& address, const std::vector<std::string>& options, StartOnly);
    // Returns once every port listens; throws with the simulator's output
    // when it does not get there.
    void WaitUntilReady();

    std::uint32_t Address() const { return m_address; }
    const std::string& AddressText() const { return m_addressText; }
    const std::filesystem::path& HostFolder() const { return m_hostFolder; }
    // "TALLOW_HOST=<host folder>" for a program that is to find this printer.
    std::string HostVariable() const { return "TALLOW_HOST=" + m_hostFolder.string(); }

    // Whether it got ready and still runs.
    bool Ready();

    // The record's complete lines so far; a line that is not a record line
    // throws.
    std::vector<RecordLine> Record() const;
    std::vector<RecordLine> Events(std::string_view event) const;

    // The first line of `event` that `match` accepts, once the simulator
    // has written it; nothing after `within`.
    std::optional<RecordLine> WaitFor(std::string_view event, const std::function<bool(const RecordLine&)>& match = {},
                                      std::chrono::milliseconds within = std::chrono::seconds(5)) const;

    // SIGTERM, then the exit code.
    int Stop() { return StopWithin(*m_child, kStopLimit); }

    std::string Output() const { return ReadFile(m_folder.Path() / "out"); }
    std::string Errors() const { return ReadFile(m_folder.Path() / "err"); }
    // Both, for a failing test's message.
    std::string Log() const { return Output() + Errors(); }
    std::string RecordText() const { return ReadFile(RecordPath()); }
    std::filesystem::path RecordPath() const { return m_folder.Path() / "record.jsonl"; }

private:
    void Start(const std::vector<std::string>& options, const std::vector<std::string>& environment = {},
               bool wait = true);
    std::filesystem::path ReadyPath() const { return m_folder.Path() / "ready"; }

    ScratchFolder m_folder{"printer-sim"};
    std::string m_addressText;
    std::uint32_t m_address = 0;
    std::filesystem::path m_hostFolder;
    std::optional<ChildProcess> m_child;
};

// The outcome of a printer-sim run that ends by itself (a wrong command
// line, a socket it cannot open).
struct Finished {
    int exitCode;
    std::string out;
    std::string err;
};

Finished RunPrinterSim(const std::vector<std::string>& args);

} // namespace testsupport
