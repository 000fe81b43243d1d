#pragma once
// Whether the window system the toolkit would open can actually be reached.
//
// The toolkit ends the whole process when its platform cannot connect (a
// DISPLAY left over in a cron job, ssh without forwarding): the installer
// could then give neither its exit codes nor a reason. So the display is
// tried first, the way the toolkit will try it, and a display that does not
// answer is treated like no display at all: dialogs cannot be created and
// the program says why.

#include <optional>
#include <string>

namespace platform::ui {

struct DisplayChoice {
    // Whether the toolkit can be started.
    bool usable = false;
    // The platform to name to the toolkit when the environment named none:
    // the one that answered.
    std::optional<std::string> platform;
    // When not usable: why, in a few words for a technician
    // ("the X display ':7' cannot be opened (connection failed)").
    std::string problem;
};

// Reads QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR and
// XDG_SESSION_TYPE, and connects to what they name (and disconnects again).
DisplayChoice ChooseDisplay();

} // namespace platform::ui
