// The controller-library port's status query against printer-sim playing
// the DLL_USB printer over its device endpoint (a host folder of the
// benchmark's own), and the parts it is made of:
//   BM_DllQueryStatus   one whole CKX70Port::QueryStatus on an unbound port,
//                       as every poll of the send-status dialog makes it:
//                       extract (the file written from the resource), load,
//                       bind (version, API object, Open with the handshake),
//                       Open again, device ID, status word, unload, delete
//   BM_DllExtract       ExtractLibrary into an empty folder and the deletion
//   BM_DllLoadUnload    the checked dlopen of the written file and dlclose
//   BM_DllExchanges     the library loaded once: Open, device ID and status
//                       word, the printer's round trips and the registry walk
// Target: BM_DllQueryStatus median under 5 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "controller/ControllerApi.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/fs/PrivateFile.h"
#include "ports/KX70Port.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/ScratchFolder.h"

namespace {

// printer-sim and a private temporary folder, shared by the benchmarks of
// one run.
struct DllPrinter {
    DllPrinter()
    {
        // Before printer-sim starts: it makes its link's objects in the
        // runtime folder it inherits, which must be this run's alone.
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        sim.emplace(testsupport::UsbPrinter{std::nullopt, "DLL_USB"}, std::vector<std::string>{});
        ::setenv("TALLOW_HOST", sim->HostFolder().c_str(), 1);
        library = (runtime.Path() / CKX70Port::kLibraryFileName).string();
    }

    testsupport::ScratchFolder runtime; // mkdtemp: 0700
    std::optional<testsupport::PrinterSimProcess> sim;
    std::string library;
};

DllPrinter& Printer()
{
    static DllPrinter printer;
    return printer;
}

void BM_DllQueryStatus(benchmark::State& state)
{
    Printer();
    CKX70Port port;
    std::wstring text;
    if (!port.QueryStatus(text)) {
        state.SkipWithError("no status from printer-sim");
        return;
    }
    for (auto _ : state) {
        if (!port.QueryStatus(text)) {
            state.SkipWithError("QueryStatus failed");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_DllQueryStatus)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DllExtract(benchmark::State& state)
{
    DllPrinter& printer = Printer();
    CKX70Port port;
    std::wstring text;
    (void)port.QueryStatus(text); // unbound, file gone
    for (auto _ : state) {
        if (!port.ExtractLibrary() || !platform::RemoveFile(printer.library)) {
            state.SkipWithError("extraction failed");
            break;
        }
    }
}
BENCHMARK(BM_DllExtract)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DllLoadUnload(benchmark::State& state)
{
    DllPrinter& printer = Printer();
    CKX70Port port;
    std::wstring text;
    (void)port.QueryStatus(text);
    if (!port.ExtractLibrary()) {
        state.SkipWithError("extraction failed");
        return;
    }
    for (auto _ : state) {
        auto loaded = platform::DynamicLibrary::Load(printer.library);
        if (!loaded || !loaded->Unload()) {
            state.SkipWithError("load failed");
            break;
        }
    }
    (void)platform::RemoveFile(printer.library);
}
BENCHMARK(BM_DllLoadUnload)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DllExchanges(benchmark::State& state)
{
    DllPrinter& printer = Printer();
    CKX70Port port;
    std::wstring text;
    (void)port.QueryStatus(text);
    if (!port.ExtractLibrary()) {
        state.SkipWithError("extraction failed");
        return;
    }
    auto loaded = platform::DynamicLibrary::Load(printer.library);
    auto symbol = loaded ? loaded->Symbol(CKX70Port::kApiExport) : loaded.Error();
    if (!symbol) {
        state.SkipWithError("load failed");
        return;
    }
    CControllerApi* api = reinterpret_cast<CControllerApi* (*)()>(*symbol)();
    std::array<char, CKX70Port::kDeviceIdBufferBytes> buffer{};
    for (auto _ : state) {
        if (!api->Open() || api->GetDeviceId(buffer.data(), CKX70Port::kDeviceIdOffered) < 0) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(api->GetStatus());
    }
    (void)loaded->Unload();
    (void)platform::RemoveFile(printer.library);
}
BENCHMARK(BM_DllExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
