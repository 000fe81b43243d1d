// The real installer programs as whole processes: the command line that
// ends them before any window, the single-instance rule across two copies,
// and a display that cannot be opened. They run the programs built with
// test seams, on Qt's offscreen platform with TALLOW_MESSAGEBOX_LOG set, so
// every message box is written to standard error and answered with OK; a
// process that opened its window instead would wait for a user, and the
// test would end it and fail. The programs users run read no such variable,
// which the last test shows.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildRun.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStartupLimit = 30s;

// The programs are built into the folder of this test executable, and with
// their test seams into its test-seams folder.
fs::path ShippedProgram(const std::string& name)
{
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

fs::path Program(const std::string& name)
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "test-seams" / name;
}

// A display number no X server here serves: the tests that need a display
// that does not answer check that nothing listens on it.
constexpr char kDeadDisplay[] = ":937";
constexpr char kDeadDisplaySocket[] = "/tmp/.X11-unix/X937";

using testsupport::ReadFile;

// One run of a program: this process's environment with `overrides`
// ("NAME=value") put in place of the same names; standard error to a file.
class Process {
public:
    Process(const fs::path& program, const std::vector<std::string>& args, std::vector<std::string> overrides,
            const fs::path& errorFile)
        : m_child(platform::ChildProcess::Start(program.string(), Argv(program, args),
                                                platform::ChildSetup()
                                                    .Environment(std::move(overrides))
                                                    .Output(platform::ChildStream::Null())
                                                    .Errors(platform::ChildStream::ToFile(errorFile))
                                                    .SameProcessGroup()))
    {
    }

    bool Started() const { return m_child.HasValue(); }
    // The exit code once it ended by itself within `limit`.
    std::optional<int> WaitFor(std::chrono::milliseconds limit)
    {
        return Started() ? testsupport::ExitWithin(*m_child, limit) : std::nullopt;
    }

private:
    static std::vector<std::string> Argv(const fs::path& program, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    platform::SystemResult<platform::ChildProcess> m_child;
};

// What the message-box log line of a stop box with OK says.
std::string StopBox(const std::string& text)
{
    return "tallow: message box: icon=stop buttons=ok default=ok caption=\"Corvex Firmware Installer\" text=\"" + text +
           "\"\n";
}

class TallowProcessTest : public testing::Test {
protected:
    // A headless, logged run in a private runtime folder, in English unless
    // `overrides` say otherwise.
    std::vector<std::string> Environment(std::vector<std::string> overrides = {}) const
    {
        for (const char* fixed : {"QT_QPA_PLATFORM=offscreen", "TALLOW_MESSAGEBOX_LOG=1", "LANGUAGE=en", "LC_ALL=C.UTF-8",
                                  "TALLOW_HOST="}) {
            const std::string name = std::string(fixed).substr(0, std::string(fixed).find('=') + 1);
            bool given = false;
            for (const std::string& entry : overrides)
                given = given || entry.compare(0, name.size(), name) == 0;
            if (!given)
                overrides.emplace_back(fixed);
        }
        return overrides;
    }

    fs::path ErrorFile(const std::string& name) const { return m_scratch.Path() / (name + ".stderr"); }

    testsupport::ScopedRuntimeDir runtime;

private:
    testsupport::ScratchFolder m_scratch{"tallow-process"};
};

// ---------------------------------------------------------------------------
// The command line.

struct CommandLineCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int exitCode;
    std::string stderrText; // the whole of standard error
};

void PrintTo(const CommandLineCase& row, std::ostream* os)
{
    *os << row.name;
}

const std::string kIllegal = StopBox("Illegal command parameter.");

// Qt's platform unset and a DISPLAY that names no server: the toolkit would
// end the process if asked to open it.
std::vector<std::string> DeadDisplay()
{
    return {"QT_QPA_PLATFORM=", std::string("DISPLAY=") + kDeadDisplay, "WAYLAND_DISPLAY="};
}

std::string NoWindow(const std::string& why)
{
    return "tallow: no window can be created: " + why + "\n";
}

// The grammar's refusal shows no box; standard error says what was refused.
std::string Refused(const std::string& given)
{
    return "tallow: refused command line: " + given + "\nusage: tallow [-i ADDRESS | -u TEXT]\n";
}

const CommandLineCase kCommandLines[] = {
    // The grammar: exit 3 without a message box.
    {"PlainWord", "tallow", {"install"}, {}, 3, Refused("install")},
    {"UnknownOption", "tallow", {"-x"}, {}, 3, Refused("-x")},
    {"AddressOptionWithoutValue", "tallow-ethernet1", {"-i"}, {}, 3, Refused("-i")},
    {"AddressTwice", "tallow-ethernet1", {"-i", "10.0.0.1", "-i", "10.0.0.2"}, {}, 3,
     Refused("-i 10.0.0.1 -i 10.0.0.2")},
    {"BothOptions", "tallow-ethernet1", {"-i", "10.0.0.1", "-u", "USB001"}, {}, 3, Refused("-i 10.0.0.1 -u USB001")},
    {"EmptyUsbValue", "tallow-usb", {"-u", ""}, {}, 3, Refused("-u ")},
    // An option of the window system's toolkit is still an argument of ours.
    {"ToolkitOptionIsNoOption", "tallow", {"-reverse"}, {}, 3, Refused("-reverse")},
    // The port the option names does not suit the build: message 171.
    {"UsbBuildGivenAnAddress", "tallow", {"-i", "10.0.0.1"}, {}, 3, kIllegal},
    {"NetworkBuildGivenUsb", "tallow-ethernet1", {"-u", "USB001"}, {}, 3, kIllegal},
    {"AddressValueIsTheLetterP", "tallow-ethernet2", {"-ip", "10.0.0.1"}, {}, 3, kIllegal},
    {"BroadcastAddress", "tallow-ethernet3", {"/I255.255.255.255"}, {}, 3, kIllegal},
    {"ZeroAddress", "tallow-ethernet4", {"-i", "0.0.0.0"}, {}, 3, kIllegal},
    {"JapaneseMessage", "tallow-dll_usb", {"-i10.0.0.1"}, {"LANGUAGE=ja"}, 3, StopBox("起動パラメータが不正です。")},
    // No window system at all, or one that does not answer: the dialog
    // cannot be created, and the program says why in one line.
    {"NoDisplay", "tallow", {}, {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}, 255,
     NoWindow("no display (DISPLAY and WAYLAND_DISPLAY are not set)")},
    {"DeadDisplay", "tallow-ethernet1", {}, DeadDisplay(), 255,
     NoWindow(std::string("the X display '") + kDeadDisplay + "' cannot be opened (connection failed)")},
    {"DeadDisplayBadOption", "tallow", {"-x"}, DeadDisplay(), 3, Refused("-x")},
    {"HelpWithoutDisplay", "tallow", {"--help"}, {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}, 3,
     Refused("--help")},
    // A platform the toolkit has no plugin for is no display either: one
    // line, not the toolkit's abort.
    {"UnknownToolkitPlatform", "tallow", {}, {"QT_QPA_PLATFORM=bogus"}, 255,
     NoWindow("the toolkit cannot start the platform 'bogus'")},
};

class CommandLineTest : public TallowProcessTest, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, EndsBeforeAnyWindowWithItsExitCode)
{
    const CommandLineCase& row = GetParam();
    const fs::path errors = ErrorFile(row.name);
    if (row.environment == DeadDisplay()) {
        ASSERT_FALSE(fs::exists(kDeadDisplaySocket)) << "an X server serves " << kDeadDisplay;
    }
    Process tallow(Program(row.program), row.args, Environment(row.environment), errors);
    ASSERT_TRUE(tallow.Started());
    const std::optional<int> exitCode = tallow.WaitFor(kStartupLimit);
    ASSERT_TRUE(exitCode.has_value()) << "still running: its window opened";
    EXPECT_EQ(*exitCode, row.exitCode);
    EXPECT_EQ(ReadFile(errors), row.stderrText);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest, testing::ValuesIn(kCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A second copy.

// Whether some process holds an flock on `path` (read from /proc/locks, so
// the test never takes the lock itself).
bool FlockHeld(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    std::istringstream locks(ReadFile("/proc/locks"));
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(TallowProcessTest, SecondCopyShowsMessage169AndEndsWithTwoWhileTheFirstRuns)
{
    const fs::path lockFile = runtime.Path() / "tallow-objects" / "Corvex%20Firmware%20Installer";
    Process first(Program("tallow-ethernet1"), {}, Environment(), ErrorFile("first"));
    ASSERT_TRUE(first.Started());
    const auto deadline = Clock::now() + kStartupLimit;
    while (!FlockHeld(lockFile) && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(FlockHeld(lockFile)) << "the first copy never took the mutex";

    // Another build of the installer is excluded too, and so is a copy
    // that could not open a window anyway.
    const std::pair<const char*, std::vector<std::string>> seconds[] = {
        {"tallow-ethernet1", {}}, {"tallow-usb", {}}, {"tallow-ethernet1", DeadDisplay()}};
    for (const auto& [program, environment] : seconds) {
        SCOPED_TRACE(program + (environment.empty() ? std::string() : " with a dead display"));
        const fs::path errors = ErrorFile(std::string("second-") + program + std::to_string(environment.size()));
        Process second(Program(program), {}, Environment(environment), errors);
        const std::optional<int> exitCode = second.WaitFor(kStartupLimit);
        ASSERT_TRUE(exitCode.has_value());
        EXPECT_EQ(*exitCode, 2);
        EXPECT_EQ(ReadFile(errors), StopBox("Execution Error.\\nThe previous installer is still executing."));
    }

    // The program users run shows message 169 as a real message box, which
    // without a display answers by itself: nothing is logged.
    ASSERT_FALSE(fs::exists(kDeadDisplaySocket)) << "an X server serves " << kDeadDisplay;
    Process shipped(ShippedProgram("tallow-ethernet1"), {}, Environment(DeadDisplay()), ErrorFile("second-shipped"));
    EXPECT_EQ(shipped.WaitFor(kStartupLimit), 2);
    EXPECT_EQ(ReadFile(ErrorFile("second-shipped")), "");

    // The first copy goes on with its window, as it was.
    EXPECT_FALSE(first.WaitFor(0ms).has_value());
    EXPECT_TRUE(FlockHeld(lockFile));
    EXPECT_EQ(ReadFile(ErrorFile("first")), "");
}

// The programs users run ignore the test variables: with TALLOW_EXIT_AFTER_
// FIRST_PAGE their first page stays open for its user (the message-box log
// is shown absent with the second copy above).
TEST_F(TallowProcessTest, ShippedProgramKeepsItsFirstPageOpen)
{
    Process window(ShippedProgram("tallow-ethernet1"), {"-i", "127.0.0.1"},
                   Environment({"TALLOW_EXIT_AFTER_FIRST_PAGE=1"}), ErrorFile("shipped-window"));
    ASSERT_TRUE(window.Started());
    // A seam would end it with 0 as soon as its page is painted; still
    // running after a while is all this can show, and it cannot fail a
    // program that is right.
    EXPECT_FALSE(window.WaitFor(3s).has_value());
    EXPECT_EQ(ReadFile(ErrorFile("shipped-window")), "");
}

} // namespace
