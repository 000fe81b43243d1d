// The simulator link between two processes: one 8-byte control-in transfer
// (the status block) from the library's side to a simulator that answers
// on its own threads in another process (this executable again, in the
// simulator's role). Each transfer is two exchanges
// (data stage, status stage), each a request and an acknowledge across the
// processes. The median of the iterations is reported as median_us.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controller/SimulatorBlock.h"
#include "controller/SimulatorLink.h"
#include "platform/process/ChildProcess.h"
#include "tests/controller/SimulatorPeer.h"

namespace {

constexpr char kRoleVariable[] = "TALLOW_BENCH_ROLE";
constexpr char kSimulatorRole[] = "link-simulator";
// Where the simulator's process says it is attached: high, clear of the
// descriptors it inherits anyway.
constexpr int kReadyFd = 201;
constexpr std::chrono::seconds kEndLimit{60};

// In the simulator's process: attached and answering until the benchmark's
// process closes our standard input (or dies), then gone without returning
// to the benchmark library.
[[noreturn]] void PlaySimulator()
{
    {
        ctltest::SimulatorPeer peer;
        char byte = 'r';
        (void)!::write(kReadyFd, &byte, 1);
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
    ::_exit(0);
}

// The simulator in a child process, in a private runtime folder of its own
// so the link's names meet no other run's.
class SimulatorProcess {
public:
    SimulatorProcess()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "tallow-bench-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            std::abort();
        m_folder = folder;
        if (const char* previous = std::getenv("XDG_RUNTIME_DIR"))
            m_previousRuntime = previous;
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        int ready[2];
        int hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            std::abort();
        auto self = platform::SelfExecutable();
        if (!self)
            std::abort();
        auto child = platform::ChildProcess::Start(*self, {*self, "--benchmark_filter=^BM_LinkControlIn/"},
                                                   platform::ChildSetup()
                                                       .Environment({std::string(kRoleVariable) + "=" + kSimulatorRole})
                                                       .Input(hold[0])
                                                       .HandOn(ready[1], kReadyFd)
                                                       // The benchmark library's own lines: not this run's.
                                                       .Output(platform::ChildStream::Null())
                                                       .Errors(platform::ChildStream::Null())
                                                       .SameProcessGroup());
        ::close(ready[1]);
        ::close(hold[0]);
        if (!child)
            std::abort();
        m_child.emplace(std::move(*child));
        m_hold = hold[1];
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1)
            std::abort();
        ::close(ready[0]);
    }

    ~SimulatorProcess()
    {
        ::close(m_hold);
        (void)m_child->WaitFor(kEndLimit);
        m_child.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        // The folder is gone: what starts later must not be sent to it.
        if (m_previousRuntime)
            ::setenv("XDG_RUNTIME_DIR", m_previousRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

private:
    std::optional<std::string> m_previousRuntime;
    std::optional<platform::ChildProcess> m_child;
    int m_hold = -1;
    std::filesystem::path m_folder;
};

void BM_LinkControlIn(benchmark::State& state)
{
    if (const char* role = std::getenv(kRoleVariable); role && std::string(role) == kSimulatorRole)
        PlaySimulator();
    SimulatorProcess simulator;
    CSimulatorLink link;
    if (!link.Open(L"Corvex KX-70", 0)) {
        state.SkipWithError("the simulator's block did not open");
        return;
    }
    std::uint8_t block[8];
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int received = link.ControlIn(controller::sim::kVendorIn, 1, 1, block);
        const auto end = std::chrono::steady_clock::now();
        if (received != 8) {
            state.SkipWithError("the transfer failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    if (!micros.empty()) {
        std::nth_element(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(micros.size() / 2), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
    }
    link.Close();
}
BENCHMARK(BM_LinkControlIn)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
