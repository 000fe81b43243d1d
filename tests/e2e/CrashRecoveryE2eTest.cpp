// tallowctl killed outright (SIGKILL: no handler, no clean-up) at each phase
// of an install, then run again on the same printer: nothing the dead run
// held (the per-printer lock, the controller library's mutex and temporary
// file, the device endpoint) may block the next run, and nothing it cut off
// may pass for an accepted image. And two runs on one printer at once: the
// second is refused as busy while the first completes.
//
// Each kill waits for the printer's record to show the phase, so the kill
// lands there however fast or slow the machine is.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Json.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/RawFirmware.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TallowctlProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Json;
using testsupport::PrinterSimProcess;
using testsupport::RecordLine;
using Tallowctl = testsupport::TallowctlProcess;

// The last lane of the end-to-end tests' 30-39.
constexpr std::uint8_t kLane = 39;

// Far beyond a normal run's pause, send and first poll: a run held by
// anything the killed one left fails the test instead of hanging it.
constexpr std::chrono::seconds kNextRunLimit{60};

bool IsNetwork(const std::string& portType)
{
    return portType.rfind("Ethernet", 0) == 0;
}

// One simulated printer of `portType` and the tallowctl runs against it,
// all sharing this test's runtime folder (the lock files, the controller
// library's file, the simulator link's per-user objects).
class Printer {
public:
    Printer(const fs::path& folder, std::string portType, const std::vector<std::string>& options)
        : m_folder(folder), m_portType(std::move(portType)), m_options(options)
    {
        Start();
    }

    // Power-cycled: a fresh simulator with these options.
    void Restart(const std::vector<std::string>& options)
    {
        m_sim->Stop();
        m_sim.reset();
        m_options = options;
        Start();
    }

    PrinterSimProcess& Sim() { return *m_sim; }

    std::unique_ptr<Tallowctl> Run(const std::string& name) const
    {
        std::vector<std::string> args{"--port-type", m_portType, "--json", "install"};
        std::vector<std::string> environment;
        if (IsNetwork(m_portType))
            args.insert(args.begin() + 2, {"--address", m_sim->AddressText()});
        else
            environment.push_back(m_sim->HostVariable());
        return std::make_unique<Tallowctl>(m_folder, args, environment, name);
    }

private:
    void Start()
    {
        if (IsNetwork(m_portType)) {
            std::vector<std::string> options{"--port-type", m_portType};
            options.insert(options.end(), m_options.begin(), m_options.end());
            m_sim = std::make_unique<PrinterSimProcess>(kLane, options);
        } else {
            m_sim = std::make_unique<PrinterSimProcess>(testsupport::UsbPrinter{m_folder / "host", m_portType},
                                                        m_options);
        }
    }

    fs::path m_folder;
    std::string m_portType;
    std::vector<std::string> m_options;
    std::unique_ptr<PrinterSimProcess> m_sim;
};

std::vector<RecordLine> AcceptedImages(const PrinterSimProcess& sim)
{
    std::vector<RecordLine> accepted;
    for (const RecordLine& image : sim.Events("image")) {
        if (image.Get("verdict") == "accepted")
            accepted.push_back(image);
    }
    return accepted;
}

// A transfer cut off by the kill must not pass for the firmware.
void ExpectNoDamagedImageAccepted(const PrinterSimProcess& sim)
{
    for (const RecordLine& image : AcceptedImages(sim)) {
        EXPECT_EQ(image.Get("sha256"), testsupport::RawFirmwareSha256()) << image.Text();
    }
}

std::optional<Json> Result(const Tallowctl& run)
{
    return testsupport::ParseJson(run.Out());
}

struct KillCase {
    const char* name;
    const char* portType;
    std::vector<std::string> options;
    // Only until the kill: the power cycle (below) clears them.
    std::vector<std::string> faults;
    // The record's event that shows the phase, and which one.
    const char* event;
    std::function<bool(const RecordLine&)> match;
    // The event that ends the phase: not in the record at the kill.
    const char* phaseEnd;
    // What the run after the kill ends with.
    int exitCode;
    const char* outcome;
    // The record's event for the transfer the kill cut off, which the
    // printer must drop rather than judge; none when nothing was cut.
    const char* cutOff = nullptr;
    // The kill left the printer in update mode waiting for the rest of its
    // image: as the installer's message for a broken send says, its power
    // is switched off and on before the next run.
    bool powerCycle = false;
};

void PrintTo(const KillCase& row, std::ostream* out)
{
    *out << row.name;
}

class KilledRun : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledRun, LeavesNothingThatBlocksTheNextRun)
{
    const KillCase& row = GetParam();
    testsupport::ScratchFolder folder;
    testsupport::ScopedRuntimeDir runtime;
    std::vector<std::string> options = row.options;
    options.insert(options.end(), row.faults.begin(), row.faults.end());
    Printer printer(folder.Path(), row.portType, options);
    ASSERT_TRUE(printer.Sim().Ready()) << printer.Sim().Log();

    std::unique_ptr<Tallowctl> killed = printer.Run("killed");
    ASSERT_TRUE(printer.Sim().WaitFor(row.event, row.match, 20s))
        << killed->Err() << printer.Sim().RecordText();
    ASSERT_TRUE(killed->Signal(SIGKILL)) << "still running at the phase: " << killed->Err();
    EXPECT_EQ(killed->Wait(), -SIGKILL);
    EXPECT_EQ(killed->Out(), "") << "killed before it could say anything";
    EXPECT_TRUE(printer.Sim().Events(row.phaseEnd).empty()) << "killed inside the phase";
    if (row.cutOff) {
        const std::optional<RecordLine> dropped = printer.Sim().WaitFor(
            row.cutOff, [](const RecordLine& line) { return !line.True("complete"); }, 5s);
        ASSERT_TRUE(dropped) << "the printer saw the transfer end: " << printer.Sim().RecordText();
        EXPECT_TRUE(printer.Sim().Events("image").empty()) << "a cut-off image is never judged";
    }
    if (row.powerCycle) {
        printer.Restart(row.options);
        ASSERT_TRUE(printer.Sim().Ready()) << printer.Sim().Log();
    }

    std::unique_ptr<Tallowctl> next = printer.Run("next");
    EXPECT_EQ(next->Wait(kNextRunLimit), row.exitCode) << next->Err();
    const std::optional<Json> json = Result(*next);
    ASSERT_TRUE(json) << next->Out();
    EXPECT_EQ(json->at("outcome").get<std::string>(), row.outcome) << next->Err();

    ExpectNoDamagedImageAccepted(printer.Sim());
    EXPECT_FALSE(fs::exists(runtime.Path() / "KX70CTR110.DLL")) << "the next run deleted the library it found";
    const std::vector<RecordLine> accepted = AcceptedImages(printer.Sim());
    if (row.exitCode == 0) {
        ASSERT_FALSE(accepted.empty());
        EXPECT_EQ(accepted.back().Get("sha256"), testsupport::RawFirmwareSha256());
    }
}

bool AcceptedEntry(const RecordLine& line)
{
    return line.True("accepted");
}

INSTANTIATE_TEST_SUITE_P(
    Crash, KilledRun,
    ::testing::Values(
        // The controller library waits for the printer to report update
        // mode (held 3 s): killed while it holds the device, its mutex and
        // its temporary file.
        KillCase{"DllUsb_WhileEnteringUpdateMode", "DLL_USB", {"--install-polls", "0", "--mode-delay", "3000"}, {},
                 "entry", AcceptedEntry, "dll-mode", 0, "installed"},
        // The printer stops taking the image part-way, holding the writer in
        // its call: killed mid-send. Left as it is, the printer would take
        // the next run's first entry message as the rest of its image and
        // never install (the run times out after its 36 polls).
        KillCase{"Usb_WhileSending", "USB", {"--install-polls", "0"}, {"--stall-write-after", "300000"}, "fault",
                 [](const RecordLine& line) { return line.Get("fault") == "stall-write-after"; }, "image", 0,
                 "installed",
                 "usb-image", true},
        // The image is in; killed while it waits to poll. The printer
        // finished installing at its next status query, so the next run
        // finds the new version.
        KillCase{"Ethernet1_WhilePolling", "Ethernet1", {"--install-polls", "0"}, {}, "image",
                 [](const RecordLine&) { return true; }, "install-end", 6, "up_to_date"}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// Two installs on one USB printer at once: the second is refused at once as
// busy, and the first goes on to install. The second starts only once the
// printer has taken the first's update-mode entry.
TEST(CrashConcurrent, SecondRunOnOneUsbPrinterIsRefusedAsBusyWhileTheFirstInstalls)
{
    testsupport::ScratchFolder folder;
    testsupport::ScopedRuntimeDir runtime;
    Printer printer(folder.Path(), "USB", {"--install-polls", "0"});
    ASSERT_TRUE(printer.Sim().Ready()) << printer.Sim().Log();

    std::unique_ptr<Tallowctl> first = printer.Run("first");
    ASSERT_TRUE(printer.Sim().WaitFor("entry", AcceptedEntry, 20s)) << first->Err();

    std::unique_ptr<Tallowctl> second = printer.Run("second");
    EXPECT_EQ(second->Wait(), 4) << second->Err();
    // Refused at once, not after waiting for the lock: a second run that
    // waited could only end once the first had let the printer go.
    EXPECT_TRUE(first->Running()) << "the second run waited for the first: " << second->Err();
    EXPECT_EQ(second->Err(), "tallowctl: another update is running on the USB printer\n");
    const std::optional<Json> refused = Result(*second);
    ASSERT_TRUE(refused) << second->Out();
    EXPECT_EQ(refused->at("outcome").get<std::string>(), "printer_busy");
    EXPECT_EQ(refused->at("exit_code").get<double>(), 4);

    EXPECT_EQ(first->Wait(), 0) << first->Err();
    const std::optional<Json> installed = Result(*first);
    ASSERT_TRUE(installed) << first->Out();
    EXPECT_EQ(installed->at("outcome").get<std::string>(), "installed");
    EXPECT_EQ(printer.Sim().Events("entry").size(), 1u) << "only the first run reached update mode";
    const std::vector<RecordLine> images = printer.Sim().Events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Get("verdict"), "accepted");
    EXPECT_EQ(images[0].Get("sha256"), testsupport::RawFirmwareSha256());
}

} // namespace
