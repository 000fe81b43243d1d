// The controller library as the installer will use it, against the
// simulated printer: the "DLL" 146 resource written to a private folder,
// loaded by absolute path, its exports and API object reaching printer-sim
// (--port-type DLL_USB) through the spooler's queue, the registry walk and
// the device endpoint that printer-sim writes into its host folder.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controller/ControllerApi.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/resources/Resources.h"
#include "resources/ResourceIds.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/ScopedRuntimeDir.h"

namespace {

using testsupport::PrinterSimProcess;
using testsupport::UsbPrinter;

constexpr DWORD kModeReady = 0x80000000u;

// The library's bytes where the port puts them: a folder only we may use.
std::filesystem::path WriteLibrary(const std::filesystem::path& folder)
{
    auto bytes = platform::FindResource(ids::RT_DLL, ids::IDR_CONTROLLER_DLL);
    if (!bytes)
        return {};
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const std::filesystem::path path = folder / "KX70CTR110.DLL";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
}

template <typename F>
F* Export(const platform::DynamicLibrary& library, const char* name)
{
    auto symbol = library.Symbol(name);
    EXPECT_TRUE(symbol) << name;
    return symbol ? reinterpret_cast<F*>(*symbol) : nullptr;
}

TEST(ControllerLibraryAgainstSim, FindsThePrinterReadsItAndPutsItIntoUpdateMode)
{
    // The simulator's link objects are per-user named objects: a runtime
    // folder of this test's own keeps them apart from other tests'.
    testsupport::ScopedRuntimeDir runtime;
    // A short delay before the mode shows: the 3000 ms the port allows stays
    // far off.
    PrinterSimProcess sim(UsbPrinter{std::nullopt, "DLL_USB"}, {"--mode-delay", "100"});
    ASSERT_EQ(::setenv("TALLOW_HOST", sim.HostFolder().c_str(), 1), 0);
    const std::filesystem::path libraryPath = WriteLibrary(sim.HostFolder() / "private");
    ASSERT_FALSE(libraryPath.empty());

    {
        auto loaded = platform::DynamicLibrary::Load(libraryPath.string());
        ASSERT_TRUE(loaded) << loaded.Error().text;
        auto* version = Export<const char*()>(*loaded, "GetAPIVersion");
        auto* object = Export<CControllerApi*()>(*loaded, "KX70ControllerAPI");
        auto* open = Export<BYTE()>(*loaded, "Open");
        auto* getStatus = Export<DWORD()>(*loaded, "GetStatus");
        ASSERT_TRUE(version && object && open && getStatus);
        EXPECT_STREQ(version(), "V110");
        CControllerApi* api = object();
        ASSERT_NE(api, nullptr);

        ASSERT_EQ(open(), 1) << sim.RecordText();
        EXPECT_EQ(getStatus() & kModeReady, 0u);

        std::vector<char> id(1024, '\0');
        const int length = api->GetDeviceId(id.data(), 1023);
        ASSERT_GT(length, 0) << sim.RecordText();
        const std::string text(id.data(), static_cast<std::size_t>(length));
        EXPECT_NE(text.find("MDL:KX-70;"), std::string::npos) << text;

        EXPECT_TRUE(api->RequestMode(3000, 1)) << sim.RecordText();
        EXPECT_NE(getStatus() & kModeReady, 0u);
        EXPECT_TRUE(sim.WaitFor("dll-mode"));
        EXPECT_TRUE(api->LeaveMode());
        ASSERT_TRUE(loaded->Unload());
    }
    ::unsetenv("TALLOW_HOST");
    // Unloading closed the device: the simulator saw the handle go.
    EXPECT_TRUE(sim.WaitFor("dll-close")) << sim.RecordText();
}

} // namespace
