// The ports over long use: many status checks in one process against the
// real printer-sim of each family leave the process's resources where the
// first check left them. A descriptor, a temporary file, a mapped named
// object or a loaded library copy that one check forgets is invisible in a
// single run and breaks a long-lived installer (or a fleet run) after a few
// thousand.
//
// Each family's case runs in its own process (CTest runs every case alone),
// with a private XDG_RUNTIME_DIR that printer-sim shares.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs/TempFolder.h"
#include "platform/sync/ObjectNames.h"
#include "ports/PortFactory.h"
#include "ports/PortType.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedRuntimeDir.h"

#if defined(__SANITIZE_ADDRESS__)
#define TALLOW_LONGRUN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLOW_LONGRUN_ASAN 1
#endif
#endif
#if defined(TALLOW_LONGRUN_ASAN)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::PrinterSimProcess;
using testsupport::UsbPrinter;

// Lane 48 of the benchmarks' range: no benchmark or test uses it.
constexpr std::uint8_t kLane = 48;

#if defined(TALLOW_LONGRUN_ASAN)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The resident set may move a little without a leak: the allocator keeps
// freed blocks in its caches and arenas and returns pages when it likes,
// and pages touched once (stacks, the C library's buffers) stay resident.
// Under AddressSanitizer freed blocks wait in a quarantine of up to 256 MiB
// before reuse, so there every check's allocations add to the resident set
// until the quarantine is full (a thousand library loads reach about
// 150 MiB); the margin there only catches a runaway.
constexpr long kRssMarginKiB = kAddressSanitizer ? (256 + 64) * 1024 : 4 * 1024;
// The heap's blocks in use are the exact figure the resident set blurs: a
// block kept per check (a status text, a device ID: a hundred bytes and
// more) adds up past this. What is allowed per check is the C library's own
// books: a few bytes of the loader's, and under AddressSanitizer its list of
// exit handlers, which grows per load and unload of the instrumented library
// by an entry for each of the library's static objects with a destructor
// (262 bytes with the spooler's two backings; the plain build's figure for
// the same checks is under 20, and a kept status text would show there).
constexpr long kHeapBytesPerCheck = kAddressSanitizer ? 512 : 64;

using testsupport::ScopedEnv;

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Where this process keeps what it shares and extracts.
struct Places {
    std::string tempFolder;   // the per-user temporary folder, with its separator
    std::string objectFolder; // the session's named objects, with its separator
};

// What the process holds at one moment.
struct ResourceSnapshot {
    std::size_t fds = 0;
    long rssKiB = 0;
    std::size_t tempFiles = 0;       // everything under the temporary folder
    std::size_t sharedMappings = 0;  // /proc/self/maps lines of named objects
    std::size_t libraryMappings = 0; // lines of other temporary files: an extracted library still loaded
    long heapBytes = 0;              // the heap's blocks in use

    static ResourceSnapshot Take(const Places& places)
    {
        ResourceSnapshot snapshot;
#if defined(TALLOW_LONGRUN_ASAN)
        snapshot.heapBytes = static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
        snapshot.heapBytes = static_cast<long>(::mallinfo2().uordblks);
#endif
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
            ++snapshot.fds;

        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (StartsWith(line, "VmRSS:"))
                snapshot.rssKiB = std::stol(line.substr(6));
        }

        for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(places.tempFolder))
            ++snapshot.tempFiles;

        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);) {
            const auto slash = line.find('/');
            if (slash == std::string::npos)
                continue;
            const std::string path = line.substr(slash);
            if (StartsWith(path, "/dev/shm/") || StartsWith(path, places.objectFolder))
                ++snapshot.sharedMappings;
            else if (StartsWith(path, places.tempFolder))
                ++snapshot.libraryMappings;
        }
        return snapshot;
    }

    std::string Describe() const
    {
        std::ostringstream text;
        text << "fds " << fds << ", rss " << rssKiB << " KiB, temp files " << tempFiles << ", shared mappings "
             << sharedMappings << ", library mappings " << libraryMappings;
        text << ", heap in use " << heapBytes << " bytes";
        return text.str();
    }
};

struct Family {
    const char* name;
    int portType;
    int cycles;
    std::function<std::unique_ptr<PrinterSimProcess>()> startPrinter;
};

std::ostream& operator<<(std::ostream& out, const Family& family)
{
    return out << family.name;
}

const Family kFamilies[] = {
    {"USB", PORT_TYPE_USB, 1000, [] { return std::make_unique<PrinterSimProcess>(UsbPrinter{}, std::vector<std::string>{}); }},
    {"DLL_USB", PORT_TYPE_DLL_USB, 1000,
     [] { return std::make_unique<PrinterSimProcess>(UsbPrinter{std::nullopt, "DLL_USB"}, std::vector<std::string>{}); }},
    {"Ethernet1", PORT_TYPE_ETHERNET1, 200,
     [] { return std::make_unique<PrinterSimProcess>(kLane, std::vector<std::string>{"--port-type", "Ethernet1"}); }},
};

class LongRun : public ::testing::TestWithParam<Family> {
protected:
    // Before printer-sim starts: it makes its link objects in the folder.
    testsupport::ScopedRuntimeDir m_runtime;
};

// One cycle is what an install attempt's first step does: the port made for
// the printer, asked for its status once, and destroyed.
TEST_P(LongRun, StatusChecksLeaveResourcesWhereTheFirstLeftThem)
{
    const Family& family = GetParam();
    std::unique_ptr<PrinterSimProcess> sim = family.startPrinter();
    std::optional<ScopedEnv> host;
    if (!sim->HostFolder().empty())
        host.emplace("TALLOW_HOST", sim->HostFolder().string());

    auto temp = platform::TempFolder();
    ASSERT_TRUE(temp) << temp.Error().Message();
    auto objects = platform::ObjectFolder(platform::ObjectNamespace::Session);
    ASSERT_TRUE(objects) << objects.Error().Message();
    const Places places{*temp + "/", *objects + "/"};

    const auto check = [&](int cycle) {
        std::unique_ptr<CPort> port = CreatePortForInstall(family.portType, ntohl(sim->Address()));
        ASSERT_NE(port, nullptr);
        std::wstring text;
        ASSERT_EQ(port->QueryStatus(text), 1) << "cycle " << cycle << "\n" << sim->Log();
        ASSERT_FALSE(text.empty()) << "cycle " << cycle;
    };

    ASSERT_NO_FATAL_FAILURE(check(0));
    const ResourceSnapshot warm = ResourceSnapshot::Take(places);
    const auto started = std::chrono::steady_clock::now();
    for (int cycle = 1; cycle < family.cycles; ++cycle)
        ASSERT_NO_FATAL_FAILURE(check(cycle));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const ResourceSnapshot end = ResourceSnapshot::Take(places);

    RecordProperty("cycles", family.cycles);
    RecordProperty("milliseconds", static_cast<int>(elapsed.count()));
    RecordProperty("fds_warm", static_cast<int>(warm.fds));
    RecordProperty("fds_end", static_cast<int>(end.fds));
    RecordProperty("rss_kib_warm", static_cast<int>(warm.rssKiB));
    RecordProperty("rss_kib_end", static_cast<int>(end.rssKiB));
    RecordProperty("heap_bytes_warm", static_cast<int>(warm.heapBytes));
    RecordProperty("heap_bytes_end", static_cast<int>(end.heapBytes));
    std::cout << family.name << ", " << family.cycles << " checks in " << elapsed.count() << " ms\n"
              << "  after the first: " << warm.Describe() << "\n"
              << "  at the end:      " << end.Describe() << "\n";

    EXPECT_EQ(end.fds, warm.fds);
    EXPECT_EQ(end.tempFiles, warm.tempFiles);
    EXPECT_EQ(end.sharedMappings, warm.sharedMappings);
    EXPECT_EQ(end.libraryMappings, warm.libraryMappings);
    EXPECT_LT(end.rssKiB - warm.rssKiB, kRssMarginKiB);
    EXPECT_LT((end.heapBytes - warm.heapBytes) / (family.cycles - 1), kHeapBytesPerCheck);
}

INSTANTIATE_TEST_SUITE_P(PortFamilies, LongRun, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

} // namespace
