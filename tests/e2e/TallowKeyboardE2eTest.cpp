// The real installer window driven from the keyboard, as a user would, on a
// virtual X server against printer-sim: Enter for Next, Enter for Install,
// Enter on the final message, once per network port type and for the
// direct USB build (whose printer the installer finds through the host
// folder that printer-sim writes). Both programs run
// on the real clock (the 4 s pause, the 5 s until the first poll and, for
// Quill, the 21 s the boot frame's connection is held).
//
// Keys are typed through the X server's XTest extension
// (tests/support/VirtualDisplay.h); the test is skipped when Xvfb or the X
// libraries are missing.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildRun.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/RawFirmware.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ChildStream;
using testsupport::Poll;
using testsupport::RecordLine;
using testsupport::VirtualDisplay;
using testsupport::WaitUntil;
using testsupport::XKeyboard;

// One row per port type. Each runs in its own process (its own CTest
// entry) with its own Xvfb display and, so the rows run side by side, a lane
// of its own.
struct PortRow {
    const char* portType;
    const char* program;
    std::uint8_t lane;
    // How long the installer holds the update-mode entry's connection before
    // the image goes out; the install deadline grows by it.
    std::chrono::seconds entryHold;
    // A USB build: no address, the printer found through a host folder.
    bool usb = false;
};

const PortRow kRows[] = {
    {"Ethernet1", "tallow-ethernet1", 31, 0s},
    {"Ethernet2", "tallow-ethernet2", 32, 0s},
    {"Ethernet3", "tallow-ethernet3", 33, 0s},
    {"Ethernet4", "tallow-ethernet4", 34, 21s},
    {"USB", "tallow-usb", 35, 0s, true},
    // The default build: the controller library over USB.
    {"DLL_USB", "tallow", 38, 0s, true},
};

// Names the row in CTest's list instead of dumping its bytes.
void PrintTo(const PortRow& row, std::ostream* out)
{
    *out << row.portType;
}

fs::path Program(const char* name)
{
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}


// The installer and the display server write to `output` and end with
// SIGTERM, so each cleans up after itself.
testsupport::ChildSetup ChildWith(const std::vector<std::string>& environment, const fs::path& output)
{
    return testsupport::ChildSetup()
        .Environment(environment)
        .Output(ChildStream::ToFile(output))
        .Errors(ChildStream::SameAsOutput())
        .EndGrace(10s);
}

// printer-sim for the row: on the row's loopback address, or for USB with a
// host folder of its own; the installer's environment points at it.
class RowPrinter {
public:
    RowPrinter(const PortRow& row, const std::vector<std::string>& faults = {}) : m_usb(row.usb)
    {
        if (m_usb)
            m_sim.emplace(testsupport::UsbPrinter{std::nullopt, row.portType}, Options(row, faults));
        else
            m_sim.emplace(row.lane, Options(row, faults));
    }

    bool Ready() { return m_sim->Ready(); }
    std::string Log() const { return m_sim->Log(); }
    std::vector<RecordLine> Events(const std::string& name) const { return m_sim->Events(name); }

    // The installer's command line and what its environment needs to reach
    // this printer.
    std::vector<std::string> InstallerArgs(const PortRow& row) const
    {
        if (m_usb)
            return {Program(row.program).string()};
        return {Program(row.program).string(), "-i", m_sim->AddressText()};
    }
    std::string HostVariable() const { return m_usb ? m_sim->HostVariable() : "TALLOW_HOST="; }
    // The record line of the first status query the installer makes.
    std::string StatusEvent() const { return m_usb ? "status" : "snmp-get"; }

private:
    static std::vector<std::string> Options(const PortRow& row, const std::vector<std::string>& faults)
    {
        std::vector<std::string> options{"--install-polls", "0"};
        if (!row.usb)
            options.insert(options.end(), {"--port-type", row.portType});
        options.insert(options.end(), faults.begin(), faults.end());
        return options;
    }

    bool m_usb;
    std::optional<testsupport::PrinterSimProcess> m_sim;
};

class TallowKeyboardE2e : public testing::TestWithParam<PortRow> {};

TEST_P(TallowKeyboardE2e, InstalledWithEnterEnterEnter)
{
    const PortRow& row = GetParam();
    testsupport::ScopedRuntimeDir runtime;
    testsupport::ScratchFolder folder;
    VirtualDisplay display(folder.Path());
    if (!display.Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(display.Display().empty()) << display.Log();

    XKeyboard keyboard(display.Display());
    if (!keyboard.Ready())
        GTEST_SKIP() << "libX11 or libXtst cannot be loaded";

    RowPrinter printer(row);
    ASSERT_TRUE(printer.Ready()) << printer.Log();

    auto tallow = testsupport::Spawn(printer.InstallerArgs(row),
                                     ChildWith({"DISPLAY=" + display.Display(), "QT_QPA_PLATFORM=xcb",
                                                "WAYLAND_DISPLAY=", "TALLOW_MESSAGEBOX_LOG=", printer.HostVariable(),
                                                "LANGUAGE=en"},
                                               folder.Path() / "tallow.log"));
    ASSERT_TRUE(tallow) << tallow.Error().Message();
    const fs::path tallowLog = folder.Path() / "tallow.log";

    ASSERT_TRUE(WaitUntil([&] { return keyboard.HasWindow("Corvex Firmware Installer"); }, 30s))
        << testsupport::ReadFile(tallowLog);
    // The window asks for the focus once it is mapped.
    std::this_thread::sleep_for(500ms);

    keyboard.PressReturn(); // Next: the first status query
    ASSERT_TRUE(WaitUntil([&] { return !printer.Events(printer.StatusEvent()).empty(); }, 30s))
        << testsupport::ReadFile(tallowLog);
    keyboard.PressReturn(); // Install
    ASSERT_TRUE(WaitUntil([&] { return !printer.Events("install-end").empty(); }, 60s + row.entryHold))
        << testsupport::ReadFile(tallowLog);

    // Enter on the final message; until it shows, the send-status window
    // takes Enter and ignores it.
    const bool ended = WaitUntil(
        [&] {
            if (Poll(*tallow))
                return true;
            keyboard.PressReturn();
            std::this_thread::sleep_for(300ms);
            return Poll(*tallow).has_value();
        },
        30s);
    ASSERT_TRUE(ended) << testsupport::ReadFile(tallowLog);
    EXPECT_EQ(Poll(*tallow), 0) << testsupport::ReadFile(tallowLog);

    const std::vector<RecordLine> images = printer.Events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Get("sha256"), testsupport::RawFirmwareSha256());
    EXPECT_EQ(images[0].Get("verdict"), "accepted");
    const std::vector<RecordLine> ends = printer.Events("install-end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Get("completion"), "new-version");
    EXPECT_EQ(ends[0].Get("version"), "1.20");
}

INSTANTIATE_TEST_SUITE_P(PortTypes, TallowKeyboardE2e, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<PortRow>& info) { return std::string(info.param.portType); });

// The installer killed outright (SIGKILL: no handler, no clean-up) in the
// middle of its install, then started again on the same printer and driven
// to the end as a user would: nothing the dead window held (its
// single-instance lock, the controller library's mutex and temporary file,
// the device endpoint) may keep the new one from installing, and no image
// the kill cut off may pass for the firmware.
struct WindowKillRow {
    const char* name;
    const char* portType;
    const char* program;
    std::vector<std::string> options;
    // Only until the kill: the power cycle (below) clears them.
    std::vector<std::string> faults;
    // The record's event that shows the phase.
    const char* event;
    std::function<bool(const RecordLine&)> match;
    // The kill left the printer in update mode waiting for the rest of its
    // image: as the installer's message for a broken send says, its power
    // is switched off and on before the next run.
    bool powerCycle = false;
    // Killed after the printer took the whole image: it finishes installing
    // at the next status query, so the next window finds nothing to do, says
    // so in a box (the test-seam build logs and answers it) and is left with
    // Escape.
    bool nextFindsItUpToDate = false;
};

void PrintTo(const WindowKillRow& row, std::ostream* out)
{
    *out << row.name;
}

// The window shown, ready for keys, within `limit`.
bool WindowShown(XKeyboard& keyboard, std::chrono::seconds limit)
{
    if (!WaitUntil([&] { return keyboard.HasWindow("Corvex Firmware Installer"); }, limit))
        return false;
    // The window asks for the focus once it is mapped.
    std::this_thread::sleep_for(500ms);
    return true;
}

class KilledWindow : public testing::TestWithParam<WindowKillRow> {};

TEST_P(KilledWindow, LeavesNothingThatBlocksTheNextWindow)
{
    const WindowKillRow& row = GetParam();
    testsupport::ScopedRuntimeDir runtime;
    testsupport::ScratchFolder folder;
    VirtualDisplay display(folder.Path());
    if (!display.Installed())
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(display.Display().empty()) << display.Log();
    XKeyboard keyboard(display.Display());
    if (!keyboard.Ready())
        GTEST_SKIP() << "libX11 or libXtst cannot be loaded";

    const testsupport::UsbPrinter usb{folder.Path() / "host", row.portType};
    std::vector<std::string> options = row.options;
    options.insert(options.end(), row.faults.begin(), row.faults.end());
    auto sim = std::make_unique<testsupport::PrinterSimProcess>(usb, options);
    ASSERT_TRUE(sim->Ready()) << sim->Log();
    const std::vector<std::string> environment{
        "DISPLAY=" + display.Display(), "QT_QPA_PLATFORM=xcb",  "WAYLAND_DISPLAY=", sim->HostVariable(),
        "LANGUAGE=en", std::string("TALLOW_MESSAGEBOX_LOG=") + (row.nextFindsItUpToDate ? "1" : "")};
    const fs::path killedLog = folder.Path() / "killed.log";
    {
        auto killed = testsupport::Spawn({Program(row.program).string()}, ChildWith(environment, killedLog));
        ASSERT_TRUE(killed) << killed.Error().Message();
        ASSERT_TRUE(WindowShown(keyboard, 30s)) << testsupport::ReadFile(killedLog);
        keyboard.PressReturn(); // Next
        ASSERT_TRUE(WaitUntil([&] { return !sim->Events("status").empty(); }, 30s)) << testsupport::ReadFile(killedLog);
        keyboard.PressReturn(); // Install
        ASSERT_TRUE(sim->WaitFor(row.event, row.match, 30s)) << testsupport::ReadFile(killedLog) << sim->RecordText();
        ASSERT_TRUE(testsupport::SignalRunning(*killed, platform::ChildSignal::Kill))
            << "ended before the phase: " << testsupport::ReadFile(killedLog);
        EXPECT_EQ(testsupport::FinishWithin(*killed, 30s), -SIGKILL);
    }
    // The server drops a dead client's windows; the next window must not be
    // mistaken for the old one.
    ASSERT_TRUE(WaitUntil([&] { return !keyboard.HasWindow("Corvex Firmware Installer"); }, 10s));
    EXPECT_TRUE(sim->Events("install-end").empty()) << "killed inside the install";
    if (row.powerCycle) {
        sim->Stop();
        sim = std::make_unique<testsupport::PrinterSimProcess>(usb, row.options);
        ASSERT_TRUE(sim->Ready()) << sim->Log();
    }

    const fs::path nextLog = folder.Path() / "next.log";
    testsupport::ChildProcess next =
        testsupport::StartChild({Program(row.program).string()}, ChildWith(environment, nextLog));
    ASSERT_TRUE(WindowShown(keyboard, 30s)) << "the dead window's lock held the new one: "
                                            << testsupport::ReadFile(nextLog);
    const std::size_t queriesBefore = sim->Events("status").size();
    keyboard.PressReturn(); // Next
    ASSERT_TRUE(WaitUntil([&] { return sim->Events("status").size() > queriesBefore; }, 30s))
        << testsupport::ReadFile(nextLog);
    if (row.nextFindsItUpToDate) {
        const std::string box = "text=\"Current version is 1.20. \\nInstallation is not necessary.\"";
        ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadFile(nextLog).find(box) != std::string::npos; }, 30s))
            << testsupport::ReadFile(nextLog);
        constexpr unsigned long kEscapeKeysym = 0xFF1B;
        const bool left = WaitUntil(
            [&] {
                keyboard.PressReturn(kEscapeKeysym);
                std::this_thread::sleep_for(300ms);
                return Poll(next).has_value();
            },
            30s);
        ASSERT_TRUE(left) << testsupport::ReadFile(nextLog);
        EXPECT_EQ(Poll(next), 1) << testsupport::ReadFile(nextLog);
        const std::vector<RecordLine> ends = sim->Events("install-end");
        ASSERT_EQ(ends.size(), 1u) << sim->RecordText();
        EXPECT_EQ(ends[0].Get("version"), "1.20");
        ASSERT_EQ(sim->Events("image").size(), 1u) << "nothing was sent again";
        EXPECT_EQ(sim->Events("image")[0].Get("sha256"), testsupport::RawFirmwareSha256());
        EXPECT_FALSE(fs::exists(runtime.Path() / "KX70CTR110.DLL")) << "the next window deleted the library it found";
        return;
    }
    keyboard.PressReturn(); // Install
    ASSERT_TRUE(WaitUntil([&] { return !sim->Events("install-end").empty(); }, 60s)) << testsupport::ReadFile(nextLog);
    const bool ended = WaitUntil(
        [&] {
            if (Poll(next))
                return true;
            keyboard.PressReturn();
            std::this_thread::sleep_for(300ms);
            return Poll(next).has_value();
        },
        30s);
    ASSERT_TRUE(ended) << testsupport::ReadFile(nextLog);
    EXPECT_EQ(Poll(next), 0) << testsupport::ReadFile(nextLog);

    std::vector<RecordLine> accepted;
    for (const RecordLine& image : sim->Events("image")) {
        if (image.Get("verdict") == "accepted")
            accepted.push_back(image);
    }
    ASSERT_EQ(accepted.size(), 1u) << sim->RecordText();
    EXPECT_EQ(accepted[0].Get("sha256"), testsupport::RawFirmwareSha256());
    EXPECT_FALSE(fs::exists(runtime.Path() / "KX70CTR110.DLL")) << "the next window deleted the library it found";
}

INSTANTIATE_TEST_SUITE_P(
    Crash, KilledWindow,
    testing::Values(
        // The controller library waits for the printer to report update mode
        // (held 3 s): killed while it holds the device, its machine-wide
        // mutex and its temporary file.
        WindowKillRow{"DllUsb_WhileEnteringUpdateMode", "DLL_USB", "tallow",
                      {"--install-polls", "0", "--mode-delay", "3000"}, {}, "entry",
                      [](const RecordLine& line) { return line.True("accepted"); }},
        // The printer stops taking the image part-way, holding the window's
        // writer in its call: killed mid-send.
        WindowKillRow{"Usb_WhileSending", "USB", "tallow-usb", {"--install-polls", "0"},
                      {"--stall-write-after", "300000"}, "fault",
                      [](const RecordLine& line) { return line.Get("fault") == "stall-write-after"; }, true},
        // The image is in; killed while it waits to poll.
        WindowKillRow{"DllUsb_WhilePolling", "DLL_USB", "test-seams/tallow", {"--install-polls", "0"}, {}, "image",
                      [](const RecordLine& line) { return line.Get("verdict") == "accepted"; }, false, true}),
    [](const testing::TestParamInfo<WindowKillRow>& info) { return std::string(info.param.name); });

// A USB printer that cannot be reached: Next shows message 162 (the box is
// logged and answered, the window itself is driven by the keyboard), the
// first page stays, and Escape leaves with 1.
TEST(TallowKeyboardUsb, UnreachablePrinterShowsMessage162)
{
    struct Fault {
        const char* name;
        const char* flag;
        std::uint8_t lane;
    };
    const Fault faults[] = {{"device gone", "--device-gone", 36}, {"held by another program", "--device-busy", 37}};
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        testsupport::ScopedRuntimeDir runtime;
        testsupport::ScratchFolder folder;
        VirtualDisplay display(folder.Path());
        if (!display.Installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(display.Display().empty()) << display.Log();
        XKeyboard keyboard(display.Display());
        if (!keyboard.Ready())
            GTEST_SKIP() << "libX11 or libXtst cannot be loaded";

        // Built with test seams: its message box is read from the log.
        const PortRow row{"USB", "test-seams/tallow-usb", fault.lane, 0s, true};
        RowPrinter printer(row, {fault.flag});
        ASSERT_TRUE(printer.Ready()) << printer.Log();
        const fs::path tallowLog = folder.Path() / "tallow.log";
        testsupport::ChildProcess tallow = testsupport::StartChild(
            printer.InstallerArgs(row),
            ChildWith({"DISPLAY=" + display.Display(), "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=",
                       "TALLOW_MESSAGEBOX_LOG=1", printer.HostVariable(), "LANGUAGE=en"},
                      tallowLog));
        ASSERT_TRUE(WaitUntil([&] { return keyboard.HasWindow("Corvex Firmware Installer"); }, 30s))
            << testsupport::ReadFile(tallowLog);
        std::this_thread::sleep_for(500ms);

        keyboard.PressReturn(); // Next
        const std::string expected =
            "text=\"Cannot find a printer.\\nConnect USB cable with PC and printer or turn on main power switch.\"";
        ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadFile(tallowLog).find(expected) != std::string::npos; }, 30s))
            << testsupport::ReadFile(tallowLog);
        EXPECT_TRUE(printer.Events("image").empty());

        constexpr unsigned long kEscapeKeysym = 0xFF1B;
        const bool ended = WaitUntil(
            [&] {
                keyboard.PressReturn(kEscapeKeysym);
                std::this_thread::sleep_for(300ms);
                return Poll(tallow).has_value();
            },
            30s);
        ASSERT_TRUE(ended) << testsupport::ReadFile(tallowLog);
        EXPECT_EQ(Poll(tallow), 1) << testsupport::ReadFile(tallowLog);
    }
}

} // namespace
