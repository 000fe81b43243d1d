// The spooler on CUPS: a private cupsd started by the test, its queues seen
// through EnumPrinters and as registry keys, and a raw job through the
// spooler's calls that reaches printer-sim's raw port byte for byte by way
// of the scheduler and its socket backend. And a machine where no scheduler
// answers: no printers, no hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/WaitLimit.h"
#include "platform/machine/Current.h"
#include "platform/machine/Machine.h"
#include "platform/machine/PrinterKeys.h"
#include "platform/registry/HostRegistry.h"
#include "platform/spooler/Spooler.h"
#include "sim/core/Sha256.h"
#include "tests/spooler/PrivateCupsd.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace spooler = platform::spooler;
using spooler::DocInfo1;
using spooler::PrinterInfo2;
using testsupport::ScopedEnv;
using ::testing::HasSubstr;

// Loopback lane of the CUPS spooler tests.
constexpr std::uint8_t kLane = 50;
constexpr std::wstring_view kPrintersKey = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The scheduler's view of one job, read over its own connection.
struct CupsJobView {
    std::string title;
    std::string format;
    ipp_jstate_t state;
};

std::optional<CupsJobView> JobOf(const std::string& queue, int id)
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::optional<CupsJobView> found;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].id == id)
            found = CupsJobView{jobs[i].title ? jobs[i].title : "", jobs[i].format ? jobs[i].format : "",
                                jobs[i].state};
    }
    cupsFreeJobs(count, jobs);
    return found;
}

// The job's state once it is `state`, or the last one seen after the limit.
std::optional<ipp_jstate_t> WaitForJobState(const std::string& queue, int id, ipp_jstate_t state)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<ipp_jstate_t> seen;
    for (;;) {
        if (auto job = JobOf(queue, id))
            seen = job->state;
        if (seen == state || std::chrono::steady_clock::now() > deadline)
            return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// TALLOW_HOST unset: the spooler's calls go to CUPS, and CUPS is the
// test's own scheduler.
class CupsSpoolerTest : public ::testing::Test {
protected:
    ScopedEnv m_noHost{"TALLOW_HOST", ""};
    cupstest::PrivateCupsd m_cupsd;
};

TEST_F(CupsSpoolerTest, QueuesShowAsPrintersAndAsRegistryKeys)
{
    ASSERT_EQ(m_cupsd.AddQueue("Corvex_KX-70", "socket://127.50.0.1:9100", "Corvex KX-70"), "") << m_cupsd.Log();
    ASSERT_EQ(m_cupsd.AddQueue("Back_Office", "socket://127.50.0.2:9100"), "") << m_cupsd.Log();

    // CUPS lists by name; a raw queue without a driver has CUPS's own
    // make-and-model.
    const std::vector<PrinterInfo2> expected = {
        {L"Back Office", L"socket://127.50.0.2:9100", L"Local Raw Printer", L"RAW"},
        {L"Corvex KX-70", L"socket://127.50.0.1:9100", L"Corvex KX-70", L"RAW"}};
    auto sized = spooler::EnumPrinters(platform::machine::CurrentSpooler(), spooler::PRINTER_ENUM_LOCAL, 2, 0);
    ASSERT_FALSE(sized);
    ASSERT_EQ(sized.Error().code, spooler::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(sized.Error().bytesNeeded,
              spooler::PrinterInfo2Bytes(expected[0]) + spooler::PrinterInfo2Bytes(expected[1]));
    auto printers = spooler::EnumPrinters(platform::machine::CurrentSpooler(), spooler::PRINTER_ENUM_LOCAL, 2,
                                          sized.Error().bytesNeeded);
    ASSERT_TRUE(printers) << printers.Error().message;
    EXPECT_EQ(*printers, expected);

    // Either spelling opens the queue, ignoring case.
    for (std::wstring_view name : {L"Corvex KX-70", L"corvex_kx-70"}) {
        auto printer = spooler::OpenPrinter(platform::machine::CurrentSpooler(), name);
        ASSERT_TRUE(printer) << printer.Error().message;
        auto info = spooler::GetPrinter(*printer, 2, 4096);
        ASSERT_TRUE(info) << info.Error().message;
        EXPECT_EQ(*info, expected[1]);
    }

    platform::Registry registry;
    platform::machine::AddPrinterKeys(registry, platform::machine::CurrentSpooler().LocalPrinters());
    auto keys = registry.OpenKey(platform::RegRoot::LocalMachine, kPrintersKey);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->SubKeyNames(), (std::vector<std::wstring>{L"Back Office", L"Corvex KX-70"}));
    auto kx70 = keys->OpenSubKey(L"Corvex KX-70");
    ASSERT_TRUE(kx70);
    EXPECT_EQ(kx70->QueryString(L"Printer Driver", 4096).Value(), L"Corvex KX-70");
    EXPECT_EQ(kx70->QueryString(L"Port", 4096).Value(), L"socket://127.50.0.1:9100");
    EXPECT_EQ(kx70->QueryString(L"Datatype", 4096).Value(), L"RAW");

    // The machine of a host folder serves its queues and does not ask CUPS.
    const auto hostMachine = platform::machine::MakeMachine(m_cupsd.Socket().parent_path().string());
    auto hostPrinters = spooler::EnumPrinters(hostMachine->Spooler(), spooler::PRINTER_ENUM_LOCAL, 2, 0);
    ASSERT_TRUE(hostPrinters) << hostPrinters.Error().message;
    EXPECT_TRUE(hostPrinters->empty());
}

TEST_F(CupsSpoolerTest, ARawJobReachesThePrinterUnchanged)
{
    testsupport::PrinterSimProcess printer(kLane, {"--port-type", "Ethernet3"});
    const std::string uri = "socket://" + printer.AddressText() + ":9100";
    ASSERT_EQ(m_cupsd.AddQueue("Corvex_KX-70", uri, "Corvex KX-70"), "") << m_cupsd.Log();

    // Every byte value, and more than one piece of the scheduler's buffers.
    const std::vector<std::uint8_t> job = Pattern(300000);
    auto handle = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Corvex KX-70");
    ASSERT_TRUE(handle) << handle.Error().message;
    auto id = spooler::StartDocPrinter(*handle, 1, DocInfo1{L"firmware", L"", L"RAW"});
    ASSERT_TRUE(id) << id.Error().message << m_cupsd.Log();
    ASSERT_TRUE(spooler::StartPagePrinter(*handle));
    const std::span<const std::uint8_t> bytes(job);
    for (std::span<const std::uint8_t> piece : {bytes.first(100000), bytes.subspan(100000)}) {
        auto written = spooler::WritePrinter(*handle, piece);
        ASSERT_TRUE(written) << written.Error().message;
        EXPECT_EQ(*written, piece.size());
    }
    ASSERT_TRUE(spooler::EndPagePrinter(*handle));
    auto ended = spooler::EndDocPrinter(*handle);
    ASSERT_TRUE(ended) << ended.Error().message << m_cupsd.Log();
    ASSERT_TRUE(spooler::ClosePrinter(*handle));

    // Accepted: the scheduler has the whole job, raw, under the document's
    // name, and its id is the one StartDocPrinter gave.
    const auto view = JobOf("Corvex_KX-70", static_cast<int>(*id));
    ASSERT_TRUE(view) << m_cupsd.Log();
    EXPECT_EQ(view->title, "firmware");
    EXPECT_EQ(view->format, CUPS_FORMAT_RAW);

    const auto received = printer.WaitFor(
        "raw-image", [](const testsupport::RecordLine&) { return true; }, std::chrono::seconds(20));
    ASSERT_TRUE(received) << printer.RecordText() << m_cupsd.Log();
    EXPECT_EQ(received->Int("size"), static_cast<std::int64_t>(job.size()));
    EXPECT_TRUE(received->True("complete")) << received->Text();
    const auto image = printer.WaitFor("image");
    ASSERT_TRUE(image) << printer.RecordText();
    EXPECT_EQ(image->Get("sha256"), sim::ToHex(sim::ComputeSha256(job)));
    EXPECT_EQ(WaitForJobState("Corvex_KX-70", static_cast<int>(*id), IPP_JSTATE_COMPLETED), IPP_JSTATE_COMPLETED)
        << m_cupsd.Log();
}

TEST_F(CupsSpoolerTest, AJobThatCannotStartFailsWithTheWindowsCode)
{
    // Nothing listens there: no job of these gets as far as the printer.
    ASSERT_EQ(m_cupsd.AddQueue("Corvex_KX-70", "socket://127.50.0.3:9100", "Corvex KX-70"), "");
    ASSERT_EQ(m_cupsd.AddQueue("Refusing", "socket://127.50.0.3:9100", "Corvex KX-70"), "");
    ASSERT_EQ(m_cupsd.Run({"cupsreject", "Refusing"}), "");

    auto unknown = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"No Such Queue");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.Error().code, spooler::ERROR_INVALID_PRINTER_NAME);

    auto refusing = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Refusing");
    ASSERT_TRUE(refusing) << refusing.Error().message;
    auto refused = spooler::StartDocPrinter(*refusing, 1, DocInfo1{L"firmware", L"", L"RAW"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Error().code, spooler::ERROR_NOT_READY);
    EXPECT_THAT(refused.Error().message,
                HasSubstr("StartDocPrinter: queue \"Refusing\": CUPS queue Refusing: cupsCreateJob: "
                          "server-error-not-accepting-jobs"));

    // The queue goes between OpenPrinter and the job.
    auto gone = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Corvex KX-70");
    ASSERT_TRUE(gone) << gone.Error().message;
    ASSERT_EQ(m_cupsd.Run({"lpadmin", "-x", "Corvex_KX-70"}), "");
    auto missing = spooler::StartDocPrinter(*gone, 1, DocInfo1{L"firmware", L"", L"RAW"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.Error().code, spooler::ERROR_INVALID_PRINTER_NAME) << missing.Error().message;
}

TEST_F(CupsSpoolerTest, AJobCutOffIsCancelled)
{
    // Nothing listens there, and the job never gets that far.
    ASSERT_EQ(m_cupsd.AddQueue("Corvex_KX-70", "socket://127.50.0.4:9100", "Corvex KX-70"), "");
    auto handle = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Corvex KX-70");
    ASSERT_TRUE(handle) << handle.Error().message;
    auto id = spooler::StartDocPrinter(*handle, 1, DocInfo1{L"firmware", L"", L""});
    ASSERT_TRUE(id) << id.Error().message;
    ASSERT_TRUE(spooler::WritePrinter(*handle, Pattern(5000)));
    ASSERT_TRUE(spooler::ClosePrinter(*handle));
    EXPECT_EQ(WaitForJobState("Corvex_KX-70", static_cast<int>(*id), IPP_JSTATE_CANCELED), IPP_JSTATE_CANCELED)
        << m_cupsd.Log();
}

// A Unix socket at `path` that takes connections into its backlog and never
// answers, or one bound without listening (connections are refused).
class SilentSocket {
public:
    SilentSocket(const std::filesystem::path& path, bool listening)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            (listening && ::listen(m_fd, 8) != 0))
            ADD_FAILURE() << "cannot serve " << path;
    }
    ~SilentSocket() { ::close(m_fd); }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

private:
    int m_fd = -1;
};

TEST(CupsSpoolerWithoutScheduler, NoPrintersNoCrashNoHang)
{
    ScopedEnv noHost("TALLOW_HOST", "");
    testsupport::ScratchFolder folder("nocups");
    // The wait a silent scheduler gets, per exchange.
    constexpr std::chrono::milliseconds kLimit{200};
    const std::optional<std::chrono::milliseconds> previousLimit = platform::CurrentWaitLimit();
    platform::SetCurrentWaitLimit(kLimit);

    struct Row {
        const char* what;
        std::optional<bool> listening; // no socket at all when empty
    };
    for (const Row& row : {Row{"no socket", std::nullopt}, Row{"nobody listens", false}, Row{"never answers", true}}) {
        SCOPED_TRACE(row.what);
        const std::filesystem::path path = folder.Path() / (std::string(row.what).substr(0, 5) + ".sock");
        std::optional<SilentSocket> socket;
        if (row.listening)
            socket.emplace(path, *row.listening);
        ScopedEnv server("CUPS_SERVER", path.string());
        cupstest::ForgetCupsServer();

        const auto start = std::chrono::steady_clock::now();
        auto printers = spooler::EnumPrinters(platform::machine::CurrentSpooler(), spooler::PRINTER_ENUM_LOCAL, 2, 0);
        ASSERT_TRUE(printers) << printers.Error().message;
        EXPECT_TRUE(printers->empty());
        auto open = spooler::OpenPrinter(platform::machine::CurrentSpooler(), L"Corvex KX-70");
        ASSERT_FALSE(open);
        EXPECT_EQ(open.Error().code, spooler::ERROR_INVALID_PRINTER_NAME);
        platform::Registry registry;
        platform::machine::AddPrinterKeys(registry, platform::machine::CurrentSpooler().LocalPrinters());
        EXPECT_FALSE(registry.OpenKey(platform::RegRoot::LocalMachine, kPrintersKey));
        // Three exchanges, each given up once the scheduler has been silent
        // for the limit (libcups adds its own second of waiting for a
        // "100 Continue" first); the bound is far above that, and a hang
        // never ends.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    }
    platform::SetCurrentWaitLimit(previousLimit);
    cupstest::ForgetCupsServer();
}

} // namespace
