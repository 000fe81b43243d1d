#include "platform/ui/DisplayProbe.h"

#include <sys/socket.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/core/LocalSocketCalls.h"
#include "platform/core/System.h"

namespace platform::ui {
namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Empty when the X server named by DISPLAY accepts a connection, else why
// not. xcb is what the toolkit's own X platform connects with, so its
// verdict (authorisation included) is the toolkit's.
std::string ProbeX11()
{
    const std::string display = Variable("DISPLAY");
    if (display.empty())
        return "DISPLAY is not set";
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error == 0)
        return {};
    std::string why;
    switch (error) {
    case XCB_CONN_ERROR:
        why = "connection failed";
        break;
    case XCB_CONN_CLOSED_PARSE_ERR:
        why = "the name is not a display name";
        break;
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        why = "no such screen";
        break;
    default:
        why = "xcb error " + std::to_string(error);
        break;
    }
    return "the X display '" + display + "' cannot be opened (" + why + ")";
}

// Empty when a Wayland compositor accepts a connection on the socket that
// WAYLAND_DISPLAY names (relative to XDG_RUNTIME_DIR, "wayland-0" when
// unset), else why not. A socket handed over in WAYLAND_SOCKET is taken on
// trust: it is already connected.
std::string ProbeWayland()
{
    if (!Variable("WAYLAND_SOCKET").empty())
        return {};
    std::string name = Variable("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = Variable("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return "the Wayland display '" + name + "' cannot be found (XDG_RUNTIME_DIR is not set)";
        path = runtime + "/" + name;
    }
    auto fd = sys::Socket(AF_UNIX, SOCK_STREAM);
    if (!fd)
        return "the Wayland display '" + name + "' cannot be opened (" + fd.Error().Message() + ")";
    if (auto connected = sys::ConnectLocal(fd->Get(), path); !connected)
        return "the Wayland display '" + name + "' cannot be opened (" + connected.Error().Message() + ")";
    return {};
}

// The toolkit's platform names that connect to a server we can try.
bool IsX11(std::string_view platform)
{
    return platform == "xcb";
}

bool IsWayland(std::string_view platform)
{
    return platform.starts_with("wayland");
}

// "xcb:option=1;wayland" -> {"xcb", "wayland"}: the toolkit tries each in
// turn and takes the first that starts.
std::vector<std::string> PlatformNames(std::string_view list)
{
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t end = list.find(';');
        std::string_view entry = list.substr(0, end);
        entry = entry.substr(0, entry.find(':'));
        if (!entry.empty())
            names.emplace_back(entry);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return names;
}

} // namespace

DisplayChoice ChooseDisplay()
{
    DisplayChoice choice;
    std::vector<std::string> candidates = PlatformNames(Variable("QT_QPA_PLATFORM"));
    const bool chosenByEnvironment = !candidates.empty();
    if (!chosenByEnvironment) {
        if (Variable("DISPLAY").empty() && Variable("WAYLAND_DISPLAY").empty()) {
            choice.problem = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
            return choice;
        }
        // The toolkit's own order on Linux: X, unless the session says it
        // is a Wayland one; each only where the environment names a server.
        const bool waylandFirst = Variable("XDG_SESSION_TYPE") == "wayland";
        for (const char* platform : waylandFirst ? std::vector{"wayland", "xcb"} : std::vector{"xcb", "wayland"}) {
            if (!Variable(IsX11(platform) ? "DISPLAY" : "WAYLAND_DISPLAY").empty())
                candidates.emplace_back(platform);
        }
    }

    std::string problems;
    for (const std::string& candidate : candidates) {
        std::string problem;
        if (IsX11(candidate))
            problem = ProbeX11();
        else if (IsWayland(candidate))
            problem = ProbeWayland();
        // Platforms without a server (offscreen, minimal, linuxfb ...) are
        // the toolkit's to judge.
        if (problem.empty()) {
            choice.usable = true;
            // Named to the toolkit, so that it opens the server that
            // answered rather than its own first guess.
            if (!chosenByEnvironment)
                choice.platform = candidate;
            return choice;
        }
        problems += (problems.empty() ? "" : "; ") + problem;
    }
    choice.problem = problems;
    return choice;
}

} // namespace platform::ui
