// The controller library as its host meets it: the "DLL" 146 resource
// written to a private folder, loaded by absolute path, its exports and API
// object called against a scripted USB printer that a host folder's
// registry and endpoint table lead to. The library has its own copy of the
// platform code, so the printer sits behind a real endpoint socket.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "controller/ControllerApi.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/resources/Resources.h"
#include "platform/sync/ObjectNames.h"
#include "resources/ResourceIds.h"
#include "tests/controller/LoadedLibrary.h"
#include "tests/controller/ScriptedUsbPrinter.h"
#include "tests/devices/ScriptedEndpoint.h"
#include "tests/support/ScratchFolder.h"

namespace {

using ctltest::Bytes;
using ctltest::Command;
using ctltest::Export;
using ctltest::ScriptedUsbPrinter;
namespace devwire = platform::devices::wire;

// Members are built in declaration order, so host exists before the three references bound to its
// members. Host writes the library and scripts the printer and endpoint.
class ControllerLibraryLoadTest : public ::testing::Test {
protected:
    ctltest::LibraryHost host;
    const std::filesystem::path& libraryPath = host.libraryPath;
    ScriptedUsbPrinter& printer = host.printer;
    devtest::ScriptedEndpoint& device = host.device;
};

TEST_F(ControllerLibraryLoadTest, TheExportsAndTheApiObjectReachThePrinterAndUnloadingLetsItGo)
{
    auto loaded = platform::DynamicLibrary::Load(libraryPath.string());
    ASSERT_TRUE(loaded) << loaded.Error().text;
    platform::DynamicLibrary& library = *loaded;

    auto* version = Export<const char*()>(library, "GetAPIVersion");
    auto* object = Export<CControllerApi*()>(library, "KX70ControllerAPI");
    auto* open = Export<BYTE()>(library, "Open");
    auto* openSimulator = Export<BYTE()>(library, "OpenSimulator");
    auto* close = Export<BYTE()>(library, "Close");
    auto* getStatus = Export<DWORD()>(library, "GetStatus");
    auto* getInkMode = Export<int()>(library, "GetInkMode");
    auto* getReplotCount = Export<int()>(library, "GetReplotCount");
    auto* getSheetSize = Export<BYTE(int*)>(library, "GetSheetSize");
    ASSERT_TRUE(version && object && open && openSimulator && close && getStatus && getInkMode && getReplotCount &&
                getSheetSize);

    // Comparing five bytes takes in the terminating zero, so the version must be exactly "V110".
    EXPECT_EQ(std::memcmp(version(), "V110", 5), 0);
    CControllerApi* api = object();
    ASSERT_NE(api, nullptr);
    // Each call to the object export returns the same object.
    EXPECT_EQ(object(), api);

    // Not connected yet.
    EXPECT_EQ(getStatus(), 0xFFFFFFFFu);
    // OpenSimulator reports 0 here.
    EXPECT_EQ(openSimulator(), 0);

    ASSERT_EQ(open(), 1);
    // Status word 0 passes through unchanged, both by the export and by the object's method.
    printer.word0 = 0x86000000;
    EXPECT_EQ(getStatus(), 0x86000000u);
    EXPECT_EQ(api->GetStatus(), 0x86000000u);

    // Through the object's table, as the port calls it.
    const std::string id300 = "MFG:Corvex;MDL:KX-70;" + std::string(279, 'x');
    ASSERT_EQ(id300.size(), 300u);
    printer.deviceId = id300;
    // The buffer holds 301 bytes of 0x7F. A 300-byte id comes back with 300, and reading it as a C
    // string ends at byte 300, so a zero sits there.
    std::vector<char> buffer(301, '\x7F');
    EXPECT_EQ(api->GetDeviceId(buffer.data(), 300), 300);
    EXPECT_EQ(std::string(buffer.data()), id300);
    // One byte over the room given returns -1 and leaves every byte of the buffer untouched.
    printer.deviceId = id300 + "y";
    std::fill(buffer.begin(), buffer.end(), '\x7F');
    EXPECT_EQ(api->GetDeviceId(buffer.data(), 300), -1);
    EXPECT_EQ(buffer, std::vector<char>(301, '\x7F'));

    printer.commands.clear();
    EXPECT_TRUE(api->RequestMode(3000, 1)); // bit 31 already set
    EXPECT_TRUE(printer.commands.empty());
    // LeaveMode sends one command with a 32-bit zero parameter.
    EXPECT_TRUE(api->LeaveMode());
    EXPECT_EQ(printer.commands, (std::vector<Command>{{0x2604, {0, 0, 0, 0}}}));

    // Each count is read from a 16-bit reply in the printer's byte order.
    printer.reply = printer.Number16(41);
    EXPECT_EQ(getReplotCount(), 41);
    printer.reply = printer.Number16(3);
    EXPECT_EQ(getInkMode(), 3);
    // The status reports 16 waiting bytes while more than 8 are queued and 8 after. The 24 bytes
    // of six 32-bit numbers are therefore first offered 16 at a time.
    printer.status = [&] {
        const std::uint32_t count = printer.reply.size() > 8 ? 16 : 8;
        return std::pair<std::uint32_t, std::uint32_t>{0, count << 24};
    };
    for (std::uint32_t v : {1u, 2u, 300u, 400u, 10u, 20u}) {
        const Bytes n = printer.Number32(v);
        printer.reply.insert(printer.reply.end(), n.begin(), n.end());
    }
    int size[2] = {};
    // From the six numbers queued in order, GetSheetSize returns 1 and fills in 380 and 290.
    EXPECT_EQ(getSheetSize(size), 1);
    EXPECT_EQ(size[0], 380);
    EXPECT_EQ(size[1], 290);

    // Unloading destroys the library's object, which lets the device go.
    ASSERT_TRUE(library.Unload());
    // The endpoint saw one connection over the whole test, and its last operation is the close
    // that unloading caused.
    const auto connections = device.WaitForConnections(1);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].back().op, devwire::Op::Close);
}

TEST_F(ControllerLibraryLoadTest, CloseDisconnectsAndTheStatusIsAllOnesAgain)
{
    auto library = platform::DynamicLibrary::Load(libraryPath.string());
    ASSERT_TRUE(library) << library.Error().text;
    auto* open = Export<BYTE()>(*library, "Open");
    auto* close = Export<BYTE()>(*library, "Close");
    auto* getStatus = Export<DWORD()>(*library, "GetStatus");
    ASSERT_TRUE(open && close && getStatus);
    ASSERT_EQ(open(), 1);
    // After Open the status is 0, since word 0 was never set. Close returns 1 and the status goes
    // back to all ones, as before any Open.
    EXPECT_EQ(getStatus(), 0u);
    EXPECT_EQ(close(), 1);
    EXPECT_EQ(getStatus(), 0xFFFFFFFFu);
    // Open and Close together used one connection.
    EXPECT_EQ(device.WaitForConnections(1).size(), 1u);
}

TEST_F(ControllerLibraryLoadTest, ThePrintersLockIsInTheTestRunsOwnNames)
{
    // The library's copy of the platform code has no tag: its mutex is this
    // run's only because it asks the program that loaded it.
    const std::string tag(platform::MachineWideRunTag());
    ASSERT_FALSE(tag.empty());
    // The mutex is a file under /dev/shm. Its name holds the run's tag and the lock's name, with
    // the space written as %20.
    const std::string mutexFile = "/dev/shm/tallow-global@" + tag + "@mutex@RemoteController%20KX";
    auto library = host.Load();
    ASSERT_TRUE(library) << library.Error().text;
    auto* open = Export<BYTE()>(*library, "Open");
    ASSERT_TRUE(open);
    ASSERT_EQ(open(), 1);
    // lstat finding the file shows that Open created the lock under this run's names.
    struct stat info {};
    EXPECT_EQ(::lstat(mutexFile.c_str(), &info), 0) << mutexFile;
}

// ---- Loading only what we wrote ----

TEST(DynamicLibrary, LoadsOnlyAnAbsoluteRegularFileOfOurOwnThatNoOneElseMayWrite)
{
    testsupport::ScratchFolder folder("dynlib");
    auto bytes = platform::FindResource(ids::RT_DLL, ids::IDR_CONTROLLER_DLL);
    ASSERT_TRUE(bytes.has_value());
    // Each copy holds the same library bytes and differs only in mode: 0600 is the owner's alone,
    // 0620 adds group write and 0602 adds write for others.
    const std::string good = folder.Write("good.so", std::string(bytes->begin(), bytes->end())).string();
    ::chmod(good.c_str(), 0600);
    const std::string shared = folder.Write("shared.so", std::string(bytes->begin(), bytes->end())).string();
    ::chmod(shared.c_str(), 0620);
    const std::string others = folder.Write("others.so", std::string(bytes->begin(), bytes->end())).string();
    ::chmod(others.c_str(), 0602);
    const std::string link = (folder.Path() / "link.so").string();
    // A link to the good file is refused, though its target would load.
    std::filesystem::create_symlink(good, link);
    const std::string text = folder.Write("text.so", "not a library").string();
    ::chmod(text.c_str(), 0600);

    struct Row {
        const char* name;
        std::string path;
        const char* why; // nullptr: loads
    };
    // Each refusal is checked by a piece of its error text. A missing file shows ENOENT, and a
    // file that is not a library shows dlerror's text, which names the file.
    const Row rows[] = {
        {"our own file", good, nullptr},
        {"writable by the group", shared, "writable by others"},
        {"writable by anyone", others, "writable by others"},
        {"a link to our own file", link, "a symbolic link"},
        {"a folder", folder.Path().string(), "not a regular file"},
        {"a relative path", "good.so", "not an absolute path"},
        {"missing", (folder.Path() / "none.so").string(), "ENOENT"},
        {"not a library: dlerror's text", text, "text.so"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto library = platform::DynamicLibrary::Load(row.path);
        if (row.why == nullptr) {
            ASSERT_TRUE(library) << library.Error().text;
            EXPECT_TRUE(library->Symbol("GetAPIVersion"));
            // Asking for a symbol the library lacks fails with the symbol's name in the error.
            auto missing = library->Symbol("DllMain");
            ASSERT_FALSE(missing);
            EXPECT_NE(missing.Error().text.find("DllMain"), std::string::npos) << missing.Error().text;
            EXPECT_TRUE(library->Unload());
            // After Unload the library reports itself not loaded.
            EXPECT_FALSE(library->IsLoaded());
        } else {
            ASSERT_FALSE(library);
            EXPECT_NE(library.Error().text.find(row.why), std::string::npos) << library.Error().text;
        }
    }
}

// A system library by its name, as the dynamic linker finds it; never a
// path, which would be a file someone chose.
TEST(DynamicLibrary, LoadsASystemLibraryByItsNameOnly)
{
    // A bare name is handed to the dynamic linker to find.
    auto libc = platform::DynamicLibrary::LoadSystem("libc.so.6");
    ASSERT_TRUE(libc) << libc.Error().text;
    EXPECT_TRUE(libc->Symbol("getpid"));

    // An absolute path, a relative one and an empty name are all refused with the same text. A
    // name the linker cannot find fails with that name in the error.
    const std::pair<const char*, const char*> refused[] = {
        {"/lib/x86_64-linux-gnu/libc.so.6", "not a library name"},
        {"./libc.so.6", "not a library name"},
        {"", "not a library name"},
        {"libtallow-none.so.9", "libtallow-none.so.9"},
    };
    for (const auto& [name, why] : refused) {
        SCOPED_TRACE(name);
        auto library = platform::DynamicLibrary::LoadSystem(name);
        ASSERT_FALSE(library);
        EXPECT_NE(library.Error().text.find(why), std::string::npos) << library.Error().text;
    }
}

} // namespace
