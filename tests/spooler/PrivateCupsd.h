#pragma once
// A CUPS scheduler (cupsd) of the test's own: its configuration, spool,
// cache, state and logs in a scratch folder, listening only on a Unix
// socket there (no network listener, no browsing), with every operation
// open to every local user of that socket. Its backends are the test's
// socket backend and nothing else. Started as the test's child (it runs as
// whoever runs the test: as root it keeps its default user for the helpers
// it starts, and runs a backend of mode 0700 as root, as CUPS does; as
// anyone else everything runs as that user); stopped with the object,
// SIGTERM and then SIGKILL after a limit, whether the test passed or not.
//
// CUPS_SERVER names its socket while the object lives, so libcups in the
// test process (the spooler under test) and lpadmin reach it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildRun.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchFolder.h"

namespace cupstest {

// libcups keeps the server it first read from CUPS_SERVER; this makes it
// read the variable again.
void ForgetCupsServer();

class PrivateCupsd {
public:
    static constexpr std::chrono::seconds kReadyLimit{10};
    static constexpr std::chrono::seconds kStopLimit{10};

    // Throws with the scheduler's log when it does not come up.
    PrivateCupsd();
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    std::filesystem::path Socket() const { return m_folder.Path() / "cups.sock"; }

    // lpadmin and the other CUPS programs against this scheduler; the
    // program's output and error text when it fails, "" when it succeeds.
    std::string Run(const std::vector<std::string>& argv) const;

    // A queue on `deviceUri`, enabled and accepting jobs, whose
    // make-and-model is `makeAndModel` (through a PPD that names it and
    // passes raw jobs on); a raw queue without a driver when empty.
    std::string AddQueue(const std::string& name, const std::string& deviceUri,
                         const std::string& makeAndModel = {}) const;

    // The scheduler's error log, for a failing test's message.
    std::string Log() const;

private:
    testsupport::ScratchFolder m_folder{"cupsd"};
    std::optional<testsupport::ScopedEnv> m_server;
    std::optional<testsupport::ChildProcess> m_child;
};

} // namespace cupstest
