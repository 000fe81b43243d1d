// Every test process works in machine-wide names of its own run (platform/
// sync/ObjectNames.h): the controller library's mutex for the printer a test
// plays, say, is not the one another checkout's tests or a real install lock
// at the same moment. The first process of a run makes the tag and passes it
// on in the environment, so that what it starts (the test executable again,
// the test-seam builds of the programs) works in the same names; the
// controller library it loads asks it for the tag.
//
// Object files are never removed while in use. Those of a run are nobody's
// once the run's first process ends: it removes them, so /dev/shm does not
// fill up with one mutex file per test.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/sync/ObjectNames.h"

namespace {

class RunTag {
public:
    RunTag()
    {
        if (const char* inherited = ::getenv(platform::kRunTagVariable)) {
            if (platform::SetMachineWideRunTag(inherited))
                return;
        }
        std::random_device random;
        char text[32];
        std::snprintf(text, sizeof text, "run%d-%08x", static_cast<int>(::getpid()), random());
        m_made = text;
        platform::SetMachineWideRunTag(m_made);
        ::setenv(platform::kRunTagVariable, m_made.c_str(), 1);
    }

    ~RunTag()
    {
        if (m_made.empty())
            return;
        const std::string prefix = "tallow-global@" + m_made + "@";
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
            if (entry.path().filename().string().starts_with(prefix))
                std::filesystem::remove(entry.path(), ignored);
        }
    }

    RunTag(const RunTag&) = delete;
    RunTag& operator=(const RunTag&) = delete;

private:
    std::string m_made; // empty in a process that inherited its run's tag
};

const RunTag g_runTag;

} // namespace
