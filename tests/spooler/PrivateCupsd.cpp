/*
 * Runs a cupsd of its own for a test and points libcups at it. The constructor builds a scratch
 * tree, links the system's helper folders, copies in the test backend and writes both
 * configuration files so that every path cupsd uses lies in that tree. It then starts cupsd in the
 * foreground and polls its Unix socket until a connection succeeds. Only after that does it set
 * CUPS_SERVER and make libcups drop its cached server. Run and AddQueue drive CUPS client programs
 * against the same socket, and Log returns the daemon's error log. Destruction stops the daemon,
 * restores the environment and makes libcups forget the server again.
 */
#include "tests/spooler/PrivateCupsd.h"

#include <cups/cups.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace cupstest {
namespace {

// Interval between connection attempts while waiting for cupsd to come up.
constexpr std::chrono::milliseconds kPollPace{10};
// Time a client program started by Run gets to exit.
constexpr std::chrono::seconds kProgramLimit{30};

// The socket backend the test built; its path comes from CTest.
std::filesystem::path Backend()
{
    // A missing variable throws, which fails the fixture's construction before any daemon starts.
    const char* path = std::getenv("TALLOW_CUPS_TEST_BACKEND");
    if (!path)
        throw std::runtime_error("TALLOW_CUPS_TEST_BACKEND is not set (CTest sets it)");
    return path;
}

// Readiness probe: true as soon as a connection to the socket succeeds; each call opens and closes
// its own socket and sends nothing.
bool Accepts(const std::filesystem::path& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    // At most one byte short of sun_path is copied into the zeroed address, so the path always
    // ends in a null.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

// cupsSetServer with null makes libcups discard the server it has cached, so its next call reads
// CUPS_SERVER again.
void ForgetCupsServer()
{
    cupsSetServer(nullptr);
}

PrivateCupsd::PrivateCupsd()
{
    // Every folder the configuration below names must exist before cupsd starts.
    const std::filesystem::path root = m_folder.Path();
    for (const char* folder : {"spool", "cache", "state", "log", "tmp", "bin/backend", "bin/filter"})
        std::filesystem::create_directories(root / folder);
    // The helpers cupsd runs for every job (cups-exec) and for notifications
    // come from the system; the backends are only the test's.
    std::filesystem::create_directory_symlink("/usr/lib/cups/daemon", root / "bin/daemon");
    std::filesystem::create_directory_symlink("/usr/lib/cups/notifier", root / "bin/notifier");
    // Mode 0700: cupsd runs it as its own user, so it reads the spool file
    // whoever runs the test.
    std::filesystem::copy_file(Backend(), root / "bin/backend/socket");
    std::filesystem::permissions(root / "bin/backend/socket", std::filesystem::perms::owner_all);

    // Root path as text, used in every path written into cups-files.conf.
    const std::string r = root.string();
    // cupsd listens only on the Unix socket, with browsing and the web interface off; debug
    // logging gives Log() detail when a test fails.
    m_folder.Write("cupsd.conf", "Listen " + Socket().string() + "\n"
                                 "Browsing No\n"
                                 "WebInterface No\n"
                                 "LogLevel debug\n"
                                 "DefaultAuthType None\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // Every file and folder cupsd reads or writes points into the scratch tree; ErrorLog is the
    // file Log() reads.
    m_folder.Write("cups-files.conf", "ServerRoot " + r + "\n"
                                      "ServerBin " + r + "/bin\n"
                                      "RequestRoot " + r + "/spool\n"
                                      "CacheDir " + r + "/cache\n"
                                      "StateDir " + r + "/state\n"
                                      "TempDir " + r + "/tmp\n"
                                      "Printcap " + r + "/printcap\n"
                                      "AccessLog " + r + "/log/access_log\n"
                                      "ErrorLog " + r + "/log/error_log\n"
                                      "PageLog " + r + "/log/page_log\n");

    const auto cupsd = testsupport::FindProgram("cupsd");
    if (!cupsd)
        throw std::runtime_error("cupsd (Debian package cups-daemon) is not installed; scripts/install-deps installs it");
    // -f keeps cupsd in the foreground, so the child handle is the daemon itself and can be
    // stopped; -c and -s name the two files just written. Its output goes to log/out, quoted if
    // start-up fails.
    m_child.emplace(testsupport::StartChild({cupsd->string(), "-f", "-c", r + "/cupsd.conf", "-s",
                                             r + "/cups-files.conf"},
                                            testsupport::ChildSetup()
                                                .Output(testsupport::ChildStream::ToFile(root / "log/out"))
                                                .Errors(testsupport::ChildStream::SameAsOutput())));
    // Fails at once if cupsd has exited, instead of waiting out the whole limit.
    const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
    while (!Accepts(Socket())) {
        if (!testsupport::Running(*m_child) || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("cupsd did not come up:\n" + testsupport::ReadFile(root / "log/out") + Log());
        std::this_thread::sleep_for(kPollPace);
    }
    // CUPS_SERVER is set only once the socket accepts, then libcups's cache is dropped so the
    // spooler's calls reach this daemon.
    m_server.emplace("CUPS_SERVER", Socket().string());
    ForgetCupsServer();
}

// Stops the daemon, then restores CUPS_SERVER, then clears libcups's cache, so later code does not
// keep using the stopped daemon's socket.
PrivateCupsd::~PrivateCupsd()
{
    testsupport::StopWithin(*m_child, kStopLimit);
    m_server.reset();
    ForgetCupsServer();
}

// Returns an empty string on success and a message otherwise, so callers can write ASSERT_EQ(...,
// "") and see the message. The socket is passed in the child's environment, and errors are merged
// into its output so the message includes them.
std::string PrivateCupsd::Run(const std::vector<std::string>& argv) const
{
    // The first argument is a program name; it is replaced by the full path FindProgram finds.
    auto program = testsupport::FindProgram(argv.front());
    if (!program)
        return argv.front() + " (Debian package cups-client) is not installed";
    std::vector<std::string> command = argv;
    command.front() = program->string();
    testsupport::ChildProcess child =
        testsupport::StartChild(command, testsupport::ChildSetup()
                                             .Environment({"CUPS_SERVER=" + Socket().string()})
                                             .Errors(testsupport::ChildStream::SameAsOutput()));
    const int code = testsupport::FinishWithin(child, kProgramLimit);
    if (code == 0)
        return {};
    return argv.front() + " exited with " + std::to_string(code) + ": " + child.Out();
}

// lpadmin -p creates or updates the queue, -E enables it and accepts jobs, and -v sets its device.
// Without a make-and-model no PPD is given, and the queue stays raw.
std::string PrivateCupsd::AddQueue(const std::string& name, const std::string& deviceUri,
                                   const std::string& makeAndModel) const
{
    std::vector<std::string> argv = {"lpadmin", "-p", name, "-E", "-v", deviceUri};
    if (!makeAndModel.empty()) {
        // The smallest PPD CUPS takes; its NickName becomes the queue's
        // make-and-model, and raw jobs pass through unfiltered.
        const std::filesystem::path ppd = m_folder.Write(
            "ppd-" + name + ".ppd", "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                                    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                                    "*PCFileName: \"TEST.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n"
                                    "*ModelName: \"" + makeAndModel + "\"\n*ShortNickName: \"" + makeAndModel +
                                    "\"\n*NickName: \"" + makeAndModel + "\"\n*PSVersion: \"(3010.000) 0\"\n"
                                    "*cupsVersion: 2.4\n*cupsFilter: \"application/vnd.cups-raw 0 -\"\n");
        // The PPD is written per queue name, so two queues each get their own file.
        argv.insert(argv.end(), {"-P", ppd.string()});
    }
    return Run(argv);
}

// Reads the ErrorLog path set in cups-files.conf, which debug logging fills.
std::string PrivateCupsd::Log() const
{
    return testsupport::ReadFile(m_folder.Path() / "log/error_log");
}

} // namespace cupstest
