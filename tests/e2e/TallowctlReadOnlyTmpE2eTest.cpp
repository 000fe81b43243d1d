// tallowctl on a machine whose /tmp cannot be written and whose session
// gives no XDG_RUNTIME_DIR (a hardened server, a container): a network
// install needs no private folder and goes on; the controller library's
// port, which does, stops with the folder, the reason and what to do, once.
//
// The read-only /tmp is a mount namespace of tallowctl's own (unshare), an
// empty read-only tmpfs with only this test's folder left writable in it,
// so nothing of the machine's /tmp (an earlier run's private folder) can
// decide the case. Making one takes root; without it the cases are skipped.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildRun.h"
#include "tests/support/Json.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/RawFirmware.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;
using testsupport::PrinterSimProcess;
using testsupport::RecordLine;

constexpr std::uint8_t kReadOnlyTmpLane = 30;

// Runs in the new namespace: makes an empty tmpfs, puts into it, at their own
// paths, the folders under /tmp that the run needs as they are (the test's
// folder, the checkout with the build, which a fresh clone may have under
// /tmp), lays it over /tmp, makes it read-only, and runs tallowctl without
// XDG_RUNTIME_DIR. The folders put back stay writable: they are mounts of
// their own.
constexpr const char kReadOnlyTmp[] = R"(set -e
keep=$1; shift
mount -t tmpfs -o mode=1777 tallow-test-tmp /mnt
IFS=:
for path in $keep; do
  case $path in
    /tmp/*) mkdir -p "/mnt/${path#/tmp/}"; mount --bind "$path" "/mnt/${path#/tmp/}" ;;
  esac
done
unset IFS
mount --move /mnt /tmp
mount -o remount,ro /tmp
touch /tmp/probe 2>/dev/null && { echo "test: /tmp is still writable" >&2; exit 120; }
unset XDG_RUNTIME_DIR
exec "$@")";

struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

Outcome TallowctlWithReadOnlyTmp(const testsupport::ScratchFolder& folder, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment = {})
{
    const fs::path program = testsupport::BuildProgram("tallowctl");
    // The build folder's parent: the checkout, whose files (the sanitizers'
    // suppression lists among them) a run may read.
    const fs::path checkout = program.parent_path().parent_path().parent_path();
    std::vector<std::string> argv{"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                  kReadOnlyTmp, "sh", folder.Path().string() + ":" + checkout.string(),
                                  program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The history of installs goes under the test's folder, not the home.
    std::vector<std::string> env{"LANGUAGE=en", "XDG_STATE_HOME=" + (folder.Path() / "state").string()};
    env.insert(env.end(), environment.begin(), environment.end());
    const fs::path out = folder.Path() / "tallowctl.out";
    testsupport::ChildProcess tool = testsupport::StartChild(
        argv, testsupport::ChildSetup().Environment(env).Output(testsupport::ChildStream::ToFile(out)));
    const int exitCode = testsupport::FinishWithin(tool, std::chrono::minutes(5));
    return {exitCode, testsupport::ReadFile(out), tool.Err()};
}

class ReadOnlyTmp : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a mount namespace of our own takes root";
    }
};

TEST_F(ReadOnlyTmp, ANetworkInstallGoesOn)
{
    testsupport::ScratchFolder folder;
    PrinterSimProcess sim(kReadOnlyTmpLane, {"--port-type", "Ethernet3", "--install-polls", "0"});
    ASSERT_TRUE(sim.Ready()) << sim.Log();

    const Outcome run = TallowctlWithReadOnlyTmp(
        folder, {"--port-type", "Ethernet3", "--address", sim.AddressText(), "--json", "install"});
    ASSERT_NE(run.exitCode, 120) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "The installation of firmware was successful.\n");
    const std::optional<Json> json = testsupport::ParseJson(run.out);
    ASSERT_TRUE(json) << run.out;
    EXPECT_EQ(json->at("outcome").get<std::string>(), "installed");

    const std::vector<RecordLine> images = sim.Events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Get("sha256"), testsupport::RawFirmwareSha256());
}

TEST_F(ReadOnlyTmp, TheControllerLibrarysPortNamesTheFolderAndHowToChooseAnotherOnce)
{
    testsupport::ScratchFolder folder;
    testsupport::ScopedRuntimeDir simRuntime;
    PrinterSimProcess sim(testsupport::UsbPrinter{folder.Path() / "host", "DLL_USB"}, {"--install-polls", "0"});
    ASSERT_TRUE(sim.Ready()) << sim.Log();

    const Outcome run = TallowctlWithReadOnlyTmp(folder, {"--port-type", "DLL_USB", "--json", "check"},
                                             {sim.HostVariable()});
    ASSERT_NE(run.exitCode, 120) << run.err;
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_EQ(run.err,
              "Cannot find a printer.\nConnect USB cable with PC and printer or turn on main power switch.\n"
              "tallowctl: temporary folder /tmp/tallow-0: mkdir: EROFS (Read-only file system)\n"
              "tallowctl: hint: the controller library is copied to a private folder first; set XDG_RUNTIME_DIR to "
              "a folder of your own that can be written (mode 0700)\n");
    const std::optional<Json> json = testsupport::ParseJson(run.out);
    ASSERT_TRUE(json) << run.out;
    EXPECT_EQ(json->at("outcome").get<std::string>(), "printer_not_found");
}

} // namespace
