// The controller-library port: the real library (the "DLL" 146 resource)
// against printer-sim playing the DLL_USB printer, and a stand-in library
// (FakeControllerLibrary.cpp, installed in the resource's place) for what
// the real one cannot show. Each test has a private temporary folder of its
// own as XDG_RUNTIME_DIR.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/ErrorBox.h"
#include "platform/fs/FileException.h"
#include "platform/resources/Resources.h"
#include "platform/sync/ObjectNames.h"
#include "platform/ui/HandlerGuard.h"
#include "platform/ui/MessageBox.h"
#include "ports/KX70Port.h"
#include "ports/PortFactory.h"
#include "ports/PortType.h"
#include "resources/ResourceIds.h"
#include "tests/support/PrinterSimProcess.h"
#include "tests/support/ScopedEnv.h"
#include "ports/StatusFormat.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using testsupport::ScopedEnv;

class RecordedErrorBoxes final : public platform::ErrorBoxPresenter {
public:
    void Show(std::wstring_view text) override { texts.emplace_back(text); }
    std::vector<std::wstring> texts;
};

class RecordedMessageBoxes final : public platform::ui::MessagePresenter {
public:
    int Present(const platform::ui::MessageBoxRequest& request) override
    {
        requests.push_back(request);
        return IDOK;
    }
    std::vector<platform::ui::MessageBoxRequest> requests;
};

// A private temporary folder for the test, and the library's place in it.
class KX70PortTest : public ::testing::Test {
protected:
    fs::path LibraryPath() const { return m_folder.Path() / CKX70Port::kLibraryFileName; }
    const fs::path& Folder() const { return m_folder.Path(); }

private:
    testsupport::ScratchFolder m_folder; // mkdtemp: mode 0700, ours
    ScopedEnv m_runtimeDir{"XDG_RUNTIME_DIR", m_folder.Path().string()};
};

// The stand-in library in the resource's place; the calls it gets logged.
class KX70PortWithFakeTest : public KX70PortTest {
protected:
    void UseLibrary(const char* variable)
    {
        const char* path = std::getenv(variable);
        ASSERT_NE(path, nullptr) << variable << " is not set";
        m_overlay.SetBinary(ids::RT_DLL, ids::IDR_CONTROLLER_DLL, ReadBytes(path));
    }
    std::vector<std::uint8_t> LibraryBytes() const
    {
        return ReadBytes(std::getenv("TALLOW_FAKE_CONTROLLER"));
    }
    std::string Calls() const { return ReadText(m_log); }

    void SetUp() override { UseLibrary("TALLOW_FAKE_CONTROLLER"); }

private:
    platform::ResourceOverlay m_overlay{platform::ExecutableResources()};
    platform::ScopedResources m_resources{m_overlay};
    fs::path m_log = Folder() / "calls.log";
    ScopedEnv m_logVariable{"TALLOW_FAKE_API_LOG", m_log.string()};
};

TEST_F(KX70PortWithFakeTest, InterfaceVersionAndExportsDecideWhetherThePortBinds)
{
    struct Row {
        const char* name;
        const char* version;
        const char* library;
        const char* nullApi;
        bool binds;
    };
    const Row rows[] = {
        {"exact", "V110", "TALLOW_FAKE_CONTROLLER", "0", true},
        {"a fifth character", "V1100", "TALLOW_FAKE_CONTROLLER", "0", false},
        {"shorter", "V11", "TALLOW_FAKE_CONTROLLER", "0", false},
        {"lower case", "v110", "TALLOW_FAKE_CONTROLLER", "0", false},
        {"empty", "", "TALLOW_FAKE_CONTROLLER", "0", false},
        {"no API export", "V110", "TALLOW_FAKE_CONTROLLER_NO_API", "0", false},
        {"a null API object", "V110", "TALLOW_FAKE_CONTROLLER", "1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UseLibrary(row.library);
        fs::remove(LibraryPath());
        fs::remove(Folder() / "calls.log");
        ScopedEnv version("TALLOW_FAKE_API_VERSION", row.version);
        ScopedEnv nullApi("TALLOW_FAKE_NULL_API", row.nullApi);

        CKX70Port port;
        std::wstring text = L"stale";
        EXPECT_EQ(port.QueryStatus(text), row.binds ? 1 : 0);
        if (row.binds) {
            EXPECT_EQ(text, L"MFG:Corvex;MDL:KX-70;");
            // Open when bound, Open again for the query.
            EXPECT_EQ(Calls(), "Open\nOpen\nGetDeviceId 300\nGetStatus\n");
            EXPECT_FALSE(fs::exists(LibraryPath())) << "the operation deletes the file";
        } else {
            EXPECT_EQ(Calls(), "") << "the printer is never opened through an unusable library";
            EXPECT_TRUE(fs::exists(LibraryPath())) << "a failed guard cleans nothing up";
            EXPECT_EQ(port.EnterUpdateMode(), 0);
            EXPECT_EQ(port.SendData(nullptr, 0, 0), 0);
        }
    }
}

TEST_F(KX70PortWithFakeTest, DeviceIdThatCannotBeReadGivesNoTextWhateverTheBufferHolds)
{
    // The stand-in fills the buffer with 'X' and returns -1.
    ScopedEnv fails("TALLOW_FAKE_DEVICE_ID_FAILS", "1");
    CKX70Port port;
    std::wstring text = L"stale";
    EXPECT_EQ(port.QueryStatus(text), 0);
    EXPECT_EQ(text, L"");
}

TEST_F(KX70PortWithFakeTest, DeviceIdOfExactly300CharactersIsReadWhole)
{
    const std::string id = "MDL:KX-70;" + std::string(290, 'a');
    ScopedEnv text300("TALLOW_FAKE_DEVICE_ID", id);
    CKX70Port port;
    std::wstring text;
    EXPECT_EQ(port.QueryStatus(text), 1);
    EXPECT_EQ(text, std::wstring(id.begin(), id.end()));
}

TEST_F(KX70PortWithFakeTest, UpdateModeIsMode1WithThreeSecondsAndUnloads)
{
    CKX70Port port;
    EXPECT_EQ(port.EnterUpdateMode(), 1);
    EXPECT_EQ(Calls(), "Open\nRequestMode 3000 1\n");
    EXPECT_FALSE(fs::exists(LibraryPath()));
    EXPECT_EQ(port.GetAccessCode(), nullptr);
}

TEST_F(KX70PortWithFakeTest, PrinterNotOpenedLeavesTheLibraryForTheNextOperation)
{
    ScopedEnv closed("TALLOW_FAKE_OPEN", "0");
    CKX70Port port;
    std::wstring text;
    EXPECT_EQ(port.QueryStatus(text), 0);
    EXPECT_TRUE(fs::exists(LibraryPath()));
}

TEST_F(KX70PortWithFakeTest, FactoryMakesTheLibraryPortWithoutAccessCode)
{
    std::unique_ptr<CPort> made = CreatePortForInstall(PORT_TYPE_DLL_USB, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CKX70Port*>(made.get()), nullptr);
    EXPECT_EQ(made->GetAccessCode(), nullptr);
    EXPECT_EQ(made->StatusFormat(), STATUS_FORMAT_RECORDS);
    EXPECT_TRUE(fs::exists(LibraryPath())) << "construction extracts the library";
}

TEST_F(KX70PortWithFakeTest, SecondPortLoadsTheFileTheFirstHoldsWithoutRewritingIt)
{
    CKX70Port first;
    struct stat before {};
    ASSERT_EQ(::lstat(LibraryPath().c_str(), &before), 0);

    CKX70Port second;
    struct stat after {};
    ASSERT_EQ(::lstat(LibraryPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    std::wstring text;
    EXPECT_EQ(second.QueryStatus(text), 1);
    EXPECT_FALSE(fs::exists(LibraryPath()));
    // The first port is still bound; the file it would delete is gone
    // already, which is no error.
    EXPECT_EQ(first.QueryStatus(text), 1);
}

TEST_F(KX70PortWithFakeTest, FileThatCannotBeDeletedRisesToTheUserInterfaceAsAnErrorBox)
{
    CKX70Port port; // bound
    // unlink(2) refuses a folder whoever asks.
    fs::remove(LibraryPath());
    fs::create_directories(LibraryPath() / "inside");

    std::wstring text;
    try {
        (void)port.QueryStatus(text);
        ADD_FAILURE() << "no exception";
    } catch (const platform::FileException& e) {
        EXPECT_EQ(e.Path(), LibraryPath().string());
        EXPECT_EQ(e.Error().Name(), "EISDIR");
    }

    // The library was unloaded all the same; the next operation finds the
    // folder in the file's place, which it can neither use nor remove: a
    // file error, shown in the standard error box, and no status.
    RecordedErrorBoxes boxes;
    platform::ScopedErrorBoxPresenter scopeBoxes(boxes);
    EXPECT_EQ(port.QueryStatus(text), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(L"KX70CTR110.DLL: unlink: EISDIR"), std::wstring::npos);

    // As the user sees the exception: the layer's error box.
    fs::remove_all(LibraryPath());
    CKX70Port bound;
    fs::remove(LibraryPath());
    fs::create_directories(LibraryPath() / "inside");
    RecordedMessageBoxes messages;
    platform::ui::ScopedMessagePresenter scopeMessages(messages);
    platform::ui::RunGuarded([&] { (void)bound.EnterUpdateMode(); });
    ASSERT_EQ(messages.requests.size(), 1u);
    EXPECT_EQ(messages.requests[0].icon, platform::ui::MessageIcon::Stop);
    EXPECT_NE(messages.requests[0].text.find(L"KX70CTR110.DLL: unlink: EISDIR"), std::wstring::npos);
}

// Only this build's library, in our own file, is reused (the second-port
// test shows it unchanged); whatever else sits at its name is replaced, so
// a leftover of another build or a damaged copy cannot fail every run.
TEST_F(KX70PortWithFakeTest, OnlyThisBuildsLibraryIsReusedAnythingElseIsReplaced)
{
    const fs::path elsewhere = Folder() / "elsewhere.so";
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> plant;
        bool replaced;
    };
    const std::vector<Row> rows = {
        {"a symbolic link",
         [&](const fs::path& path) {
             std::ofstream(elsewhere) << "not ours to run";
             fs::create_symlink(elsewhere, path);
         },
         true},
        {"a file others may write",
         [](const fs::path& path) {
             std::ofstream(path) << "planted";
             fs::permissions(path, fs::perms::all);
         },
         true},
        {"a file of another user",
         [](const fs::path& path) {
             std::ofstream(path) << "planted";
             fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
             ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << "the tests run as root";
         },
         true},
        {"our own file, not a library",
         [](const fs::path& path) {
             std::ofstream(path) << "left by an earlier run";
             fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
         },
         true},
        {"our own file, another build's library",
         [&](const fs::path& path) {
             std::vector<std::uint8_t> other = LibraryBytes();
             other.back() ^= 0xFF;
             std::ofstream(path, std::ios::binary)
                 .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
             fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(LibraryPath());
        fs::remove(elsewhere);
        row.plant(LibraryPath());

        CKX70Port port;
        std::wstring text;
        ASSERT_TRUE(row.replaced);
        EXPECT_EQ(fs::symlink_status(LibraryPath()).type(), fs::file_type::regular);
        EXPECT_EQ(ReadBytes(LibraryPath()), LibraryBytes());
        EXPECT_EQ(fs::status(LibraryPath()).permissions() & (fs::perms::group_write | fs::perms::others_write),
                  fs::perms::none);
        EXPECT_EQ(port.QueryStatus(text), 1);
        if (fs::exists(elsewhere)) {
            EXPECT_EQ(ReadText(elsewhere), "not ours to run") << "the link's target is left alone";
        }
    }
}

// The real library against printer-sim.
class KX70PortAgainstSimTest : public KX70PortTest {
protected:
    std::unique_ptr<testsupport::PrinterSimProcess> StartSim(const std::vector<std::string>& options)
    {
        auto sim = std::make_unique<testsupport::PrinterSimProcess>(testsupport::UsbPrinter{std::nullopt, "DLL_USB"}, options);
        m_host.emplace("TALLOW_HOST", sim->HostFolder().string());
        return sim;
    }

private:
    std::optional<ScopedEnv> m_host;
};

TEST_F(KX70PortAgainstSimTest, StatusWordDecidesWhetherTheDeviceIdCounts)
{
    struct Row {
        const char* word;
        bool keeps;
        bool leavesMode;
    };
    const Row rows[] = {
        {"00000000", true, false},
        {"86000000", true, true},   // bit 31, state 6: the mode is left
        {"85000000", false, false}, // bit 31, another state
        {"06000000", true, false},  // state bits 6 without bit 31
        {"FFFFFFFF", false, false}, // unreadable
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        auto sim = StartSim({"--status-word", row.word});
        CKX70Port port;
        std::wstring text = L"stale";
        EXPECT_EQ(port.QueryStatus(text), row.keeps ? 1 : 0) << sim->RecordText();
        if (row.keeps)
            EXPECT_NE(text.find(L"MDL:KX-70;"), std::wstring::npos);
        else
            EXPECT_EQ(text, L"");
        EXPECT_FALSE(fs::exists(LibraryPath()));
        // Unloading closed the device; whatever the library sent came first.
        ASSERT_TRUE(sim->WaitFor("dll-close")) << sim->RecordText();
        bool left = false;
        for (const auto& line : sim->Events("dll-ioctl"))
            left = left || (line.Has("command") && line.Get("command") == "0x2604");
        EXPECT_EQ(left, row.leavesMode);
    }
}

TEST_F(KX70PortAgainstSimTest, SendDataIsOneSpoolerWriteWhateverTheChunkSize)
{
    auto sim = StartSim({});
    std::vector<std::uint8_t> image(100000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);

    CKX70Port port;
    EXPECT_EQ(port.SendData(image.data(), static_cast<DWORD>(image.size()), 4096), 1);
    EXPECT_FALSE(fs::exists(LibraryPath()));

    ASSERT_TRUE(sim->WaitFor("dll-job")) << sim->RecordText();
    // The spooler frames one WritePrinter as one write while the port's
    // endpoint takes it whole: 4096-byte pieces would show as 25 writes.
    const auto writes = sim->Events("dll-port-write");
    ASSERT_EQ(writes.size(), 1u) << sim->RecordText();
    EXPECT_EQ(writes[0].Int("size"), 100000);
    const auto start = sim->Events("dll-port-job-start");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].Get("document"), "firmware");
    EXPECT_EQ(start[0].Get("datatype"), "RAW");
    const auto job = sim->Events("dll-job");
    EXPECT_EQ(job[0].Int("size"), 100000);
    EXPECT_TRUE(job[0].True("complete"));
}

// The document's end is where the spooler commits the job: a printer that
// refuses it there has not taken the image, however well the write went.
TEST_F(KX70PortAgainstSimTest, AJobRefusedAtItsEndIsNotSent)
{
    auto sim = StartSim({"--refuse-job-end"});
    const std::vector<std::uint8_t> image(5000, 0x5A);

    CKX70Port port;
    EXPECT_EQ(port.SendData(image.data(), static_cast<DWORD>(image.size()), 0), 0);
    EXPECT_FALSE(fs::exists(LibraryPath())) << "the operation ends with its clean-up all the same";

    ASSERT_TRUE(sim->WaitFor("dll-job")) << sim->RecordText();
    const auto writes = sim->Events("dll-port-write");
    ASSERT_EQ(writes.size(), 1u) << sim->RecordText();
    EXPECT_EQ(writes[0].Int("taken"), 5000) << "the write itself went through";
    const auto job = sim->Events("dll-job");
    EXPECT_FALSE(job[0].True("complete"));
    EXPECT_TRUE(sim->Events("image").empty()) << sim->RecordText();
}

// The library's mutex for the printer is a file in /dev/shm that anyone
// can have made first. The library can only answer false, so the reason
// reaches the port (and tallowctl's system-error line) the other way.
TEST_F(KX70PortAgainstSimTest, AMutexFileTheLibraryCannotOpenIsThePortsSystemError)
{
    auto sim = StartSim({});
    const std::string mutexFile = "/dev/shm/tallow-global@" + std::string(platform::MachineWideRunTag()) +
                                  "@mutex@RemoteController%20" + platform::EscapeObjectName("Corvex KX-70");
    // The mutex of an earlier test of this process may be there, unused.
    fs::remove(mutexFile);
    ASSERT_TRUE(fs::create_directory(mutexFile)) << mutexFile;
    {
        CKX70Port port;
        std::wstring text;
        EXPECT_EQ(port.QueryStatus(text), 0);
        ASSERT_TRUE(port.LastSystemError()) << "no reason for \"Cannot find a printer\"";
        EXPECT_EQ(port.LastSystemError()->Code(), EISDIR);
        EXPECT_THAT(port.LastSystemError()->Message(), ::testing::HasSubstr(mutexFile + ": open: EISDIR"));
    }

    fs::remove(mutexFile);
    CKX70Port port;
    std::wstring text;
    EXPECT_EQ(port.QueryStatus(text), 1) << sim->RecordText();
    EXPECT_FALSE(port.LastSystemError()) << port.LastSystemError()->Message();
}

TEST_F(KX70PortAgainstSimTest, UpdateModeReachesThePrinter)
{
    auto sim = StartSim({"--mode-delay", "50"});
    CKX70Port port;
    EXPECT_EQ(port.EnterUpdateMode(), 1) << sim->RecordText();
    EXPECT_TRUE(sim->WaitFor("dll-mode"));
    EXPECT_FALSE(fs::exists(LibraryPath()));
}

} // namespace
