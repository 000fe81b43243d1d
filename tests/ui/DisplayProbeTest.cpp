// Which display the toolkit may be started on, decided from the environment
// and from whether the server it names answers. The servers here are a Unix
// socket that listens (a stand-in Wayland compositor: the probe only
// connects) and X display numbers nothing serves.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/core/LocalSocketCalls.h"
#include "platform/core/StreamCalls.h"
#include "platform/core/System.h"
#include "platform/ui/DisplayProbe.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::ChooseDisplay;

constexpr const char* kVariables[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                      "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE"};

// Exactly the given variables of kVariables set for a scope; the others
// unset. The previous values come back afterwards.
class DisplayEnvironment {
public:
    explicit DisplayEnvironment(const std::map<std::string, std::string>& values)
    {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name))
                m_saved[name] = value;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~DisplayEnvironment()
    {
        for (const char* name : kVariables) {
            ::unsetenv(name);
            if (auto saved = m_saved.find(name); saved != m_saved.end())
                ::setenv(name, saved->second.c_str(), 1);
        }
    }
    DisplayEnvironment(const DisplayEnvironment&) = delete;
    DisplayEnvironment& operator=(const DisplayEnvironment&) = delete;

private:
    std::map<std::string, std::string> m_saved;
};

// An X display number with no server: its socket is absent.
std::string DeadX11Display()
{
    for (int number = 937; number < 1000; ++number) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
            return ":" + std::to_string(number);
    }
    return {};
}

struct ProbeCase {
    const char* name;
    std::map<std::string, std::string> environment; // "@runtime" and "@dead" are filled in
    bool usable;
    std::optional<std::string> platform;
    std::string problem; // a part of it
};

TEST(DisplayProbe, StartsTheToolkitOnlyWhereItsServerAnswers)
{
    testsupport::ScratchFolder runtime("display-probe");
    auto listener = platform::sys::Socket(AF_UNIX, SOCK_STREAM);
    ASSERT_TRUE(listener);
    ASSERT_TRUE(platform::sys::BindLocal(listener->Get(), (runtime.Path() / "wayland-test").native()));
    ASSERT_TRUE(platform::sys::Listen(listener->Get(), 4));
    const std::string dead = DeadX11Display();
    ASSERT_FALSE(dead.empty());

    const ProbeCase cases[] = {
        {"NothingNamed", {}, false, std::nullopt, "no display (DISPLAY and WAYLAND_DISPLAY are not set)"},
        {"OffscreenNeedsNoServer", {{"QT_QPA_PLATFORM", "offscreen"}}, true, std::nullopt, ""},
        {"DeadX", {{"DISPLAY", "@dead"}}, false, std::nullopt, "cannot be opened (connection failed)"},
        {"NotADisplayName", {{"DISPLAY", "no display here"}}, false, std::nullopt, "cannot be opened"},
        {"WaylandAnswers", {{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", "@runtime"}}, true, "wayland",
         ""},
        {"WaylandByAbsolutePath", {{"WAYLAND_DISPLAY", "@runtime/wayland-test"}}, true, "wayland", ""},
        // X named first but dead: the compositor that answers is named to
        // the toolkit, which would otherwise try X alone.
        {"DeadXButWaylandAnswers",
         {{"DISPLAY", "@dead"}, {"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", "@runtime"}},
         true,
         "wayland",
         ""},
        {"WaylandSocketMissing", {{"WAYLAND_DISPLAY", "wayland-gone"}, {"XDG_RUNTIME_DIR", "@runtime"}}, false,
         std::nullopt, "the Wayland display 'wayland-gone' cannot be opened"},
        {"WaylandWithoutRuntimeFolder", {{"WAYLAND_DISPLAY", "wayland-test"}}, false, std::nullopt,
         "XDG_RUNTIME_DIR is not set"},
        // A platform the environment names is the one tried, alone.
        {"NamedXcbIsDeadEvenWithWayland",
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", "@dead"}, {"WAYLAND_DISPLAY", "wayland-test"},
          {"XDG_RUNTIME_DIR", "@runtime"}},
         false,
         std::nullopt,
         "cannot be opened (connection failed)"},
        {"NamedListFallsBack",
         {{"QT_QPA_PLATFORM", "xcb;wayland"}, {"DISPLAY", "@dead"}, {"WAYLAND_DISPLAY", "wayland-test"},
          {"XDG_RUNTIME_DIR", "@runtime"}},
         true,
         std::nullopt,
         ""},
    };
    for (const ProbeCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::map<std::string, std::string> environment;
        for (auto [name, value] : row.environment) {
            if (value == "@dead")
                value = dead;
            else if (value.starts_with("@runtime"))
                value = runtime.Path().string() + value.substr(8);
            environment[name] = value;
        }
        DisplayEnvironment scope(environment);
        const platform::ui::DisplayChoice choice = ChooseDisplay();
        EXPECT_EQ(choice.usable, row.usable) << choice.problem;
        EXPECT_EQ(choice.platform, row.platform);
        if (!row.usable) {
            EXPECT_NE(choice.problem.find(row.problem), std::string::npos) << choice.problem;
        }
    }
}

} // namespace
