// Waitable mutexes, events and file mappings between processes: each test
// starts its own executable again as the other process (SelfChild).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/sync/Event.h"
#include "platform/sync/FileMapping.h"
#include "platform/sync/Mutex.h"
#include "platform/sync/NamedMutex.h"
#include "platform/sync/ObjectNames.h"
#include "platform/text/Unicode.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedRuntimeDir.h"
#include "tests/support/SelfChild.h"

namespace {

using platform::Event;
using platform::FileMapping;
using platform::Mutex;
using platform::WaitResult;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr auto kLongWait = 10000ms; // far beyond any correct hand-over

// Unique to the test (its runtime folder), so that machine-wide names of
// tests running side by side never meet. A child finds the same folder in
// its environment.
std::wstring Tag()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return platform::Utf8ToWide(std::filesystem::path(runtime ? runtime : "none").filename().string());
}

std::wstring SessionName()
{
    return L"RemoteController Corvex KX-70";
}

std::wstring GlobalName()
{
    return L"Global\\RemoteController " + Tag();
}

// The file of a machine-wide object of this test run: "event@Name", say.
std::string GlobalFile(const std::string& kindAndName)
{
    return "/dev/shm/tallow-global@" + std::string(platform::MachineWideRunTag()) + "@" + kindAndName;
}

// The name a role works on: machine-wide when TALLOW_TEST_GLOBAL is set.
std::wstring RoleName()
{
    return std::getenv("TALLOW_TEST_GLOBAL") ? GlobalName() : SessionName();
}

// Sets the name for the children a test starts next.
void UseGlobalNames(bool global)
{
    if (global)
        ::setenv("TALLOW_TEST_GLOBAL", "1", 1);
    else
        ::unsetenv("TALLOW_TEST_GLOBAL");
}

int ExitCodeOf(const platform::SystemResult<WaitResult>& waited)
{
    if (!waited)
        return 9;
    switch (*waited) {
    case WaitResult::Object0: return 0;
    case WaitResult::Abandoned: return 1;
    case WaitResult::Timeout: return 2;
    }
    return 8;
}

constexpr std::string_view kPing = "ping";
constexpr std::string_view kPong = "pong";

[[noreturn]] void PlaySharedObjectsRole(const std::string& role)
{
    const std::wstring name = RoleName();
    if (role == "hold-mutex") {
        auto mutex = Mutex::Create(name);
        const bool held = mutex && mutex->Wait(platform::kInfinite).Value() == WaitResult::Object0;
        testsupport::Report(held ? 'H' : 'X');
        testsupport::WaitForParent(); // until killed
        std::_Exit(0);
    }
    if (role == "wait-mutex") {
        auto mutex = Mutex::Create(name);
        if (!mutex)
            std::_Exit(9);
        testsupport::Report('W');
        auto waited = mutex->Wait(kLongWait);
        const int code = ExitCodeOf(waited);
        if (code == 0 && !mutex->Release())
            std::_Exit(7);
        std::_Exit(code);
    }
    if (role == "wait-event") {
        auto event = Event::Open(name);
        if (!event)
            std::_Exit(9);
        testsupport::Report('W');
        std::_Exit(ExitCodeOf(event->Wait(kLongWait)));
    }
    if (role == "probe-event") {
        auto event = Event::Open(name);
        if (event)
            std::_Exit(0);
        std::_Exit(event.Error().Code() == ENOENT ? 3 : 9);
    }
    if (role == "set-event") {
        auto event = Event::Create(name);
        testsupport::Report(event && event->Set() ? 'S' : 'X');
        testsupport::WaitForParent(); // until killed
        std::_Exit(0);
    }
    if (role == "mapping-echo") {
        auto mapping = FileMapping::Open(name);
        if (!mapping)
            std::_Exit(9);
        auto view = mapping->MapView();
        if (!view || view->Size() != 4096)
            std::_Exit(8);
        const auto bytes = view->Bytes();
        if (std::memcmp(bytes.data(), kPing.data(), kPing.size()) != 0)
            std::_Exit(7);
        std::memcpy(bytes.data() + 8, kPong.data(), kPong.size());
        std::_Exit(0);
    }
    std::_Exit(99);
}

class SharedObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto role = testsupport::ChildRole())
            PlaySharedObjectsRole(*role);
        m_runtime.emplace();
        UseGlobalNames(false);
    }

    void TearDown() override
    {
        UseGlobalNames(false);
        // Machine-wide objects are files in /dev/shm; a test leaves none.
        const std::string tag = platform::WideToUtf8(Tag());
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
            if (entry.path().filename().string().find(tag) != std::string::npos)
                std::filesystem::remove(entry.path(), ignored);
        }
    }

private:
    std::optional<testsupport::ScopedRuntimeDir> m_runtime;
};

template <typename T>
T Must(platform::SystemResult<T> result)
{
    if (!result)
        throw std::runtime_error(result.Error().Message());
    return std::move(*result);
}

struct NameRow {
    const char* what;
    bool global;
};
const NameRow kNameRows[] = {{"per-user", false}, {"machine-wide", true}};

TEST_F(SharedObjectsTest, MutexOfAKilledHolderIsAbandonedToTheNextWaiter)
{
    for (const NameRow& row : kNameRows) {
        SCOPED_TRACE(row.what);
        UseGlobalNames(row.global);
        Mutex mutex = Must(Mutex::Create(RoleName()));
        EXPECT_FALSE(mutex.AlreadyExists());

        testsupport::SelfChild holder("hold-mutex");
        ASSERT_EQ(holder.NextReport(), 'H');
        EXPECT_EQ(mutex.Wait(0ms).Value(), WaitResult::Timeout);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(mutex.Wait(50ms).Value(), WaitResult::Timeout);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms) << "the wait ended before its time-out";

        holder.Kill();
        EXPECT_EQ(mutex.Wait(kLongWait).Value(), WaitResult::Abandoned);
        ASSERT_TRUE(mutex.Release());
        // Once handed over, the mutex is an ordinary one again.
        EXPECT_EQ(mutex.Wait(0ms).Value(), WaitResult::Object0);
        ASSERT_TRUE(mutex.Release());
    }
}

TEST_F(SharedObjectsTest, MutexReleasedInOneProcessGoesToAWaiterInAnother)
{
    Mutex mutex = Must(Mutex::Create(SessionName()));
    ASSERT_EQ(mutex.Wait(kLongWait).Value(), WaitResult::Object0);
    testsupport::SelfChild waiter("wait-mutex");
    ASSERT_EQ(waiter.NextReport(), 'W');
    ASSERT_TRUE(mutex.Release());
    EXPECT_EQ(waiter.Wait(), 0) << "the waiter did not get the mutex (2: time-out, 9: error)";
}

TEST_F(SharedObjectsTest, MutexBelongsToItsThreadAndCountsItsWaits)
{
    Mutex mutex = Must(Mutex::Create(SessionName()));
    auto fromOtherThread = [&mutex](auto action) {
        std::optional<decltype(action(mutex))> result;
        std::thread([&] { result.emplace(action(mutex)); }).join();
        return std::move(*result);
    };
    auto tryWait = [](Mutex& m) { return m.Wait(0ms); };
    auto release = [](Mutex& m) { return m.Release(); };

    ASSERT_EQ(mutex.Wait(0ms).Value(), WaitResult::Object0);
    ASSERT_EQ(mutex.Wait(kLongWait).Value(), WaitResult::Object0) << "taken again by its owner";
    EXPECT_EQ(fromOtherThread(tryWait).Value(), WaitResult::Timeout);
    auto foreign = fromOtherThread(release);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.Error().Code(), EPERM) << "another thread released it";

    ASSERT_TRUE(mutex.Release());
    EXPECT_EQ(fromOtherThread(tryWait).Value(), WaitResult::Timeout) << "one release of two let it go";
    ASSERT_TRUE(mutex.Release());
    auto extra = mutex.Release();
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.Error().Code(), EPERM);
    EXPECT_THAT(extra.Error().Message(), HasSubstr("mutex \"RemoteController Corvex KX-70\": pthread_mutex_unlock"));

    std::thread([&] {
        EXPECT_EQ(mutex.Wait(0ms).Value(), WaitResult::Object0);
        EXPECT_TRUE(mutex.Release());
    }).join();
}

TEST_F(SharedObjectsTest, MutexGoesWithItsLastHandle)
{
    {
        testsupport::SelfChild holder("hold-mutex");
        ASSERT_EQ(holder.NextReport(), 'H');
        auto opened = Mutex::Open(SessionName());
        ASSERT_TRUE(opened) << opened.Error().Message();
        EXPECT_TRUE(opened->AlreadyExists());
        holder.Kill();
    } // no handle is left

    auto gone = Mutex::Open(SessionName());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.Error().Code(), ENOENT);

    // A new mutex, not the dead holder's abandoned one.
    Mutex fresh = Must(Mutex::Create(SessionName()));
    EXPECT_FALSE(fresh.AlreadyExists());
    EXPECT_EQ(fresh.Wait(0ms).Value(), WaitResult::Object0);
    ASSERT_TRUE(fresh.Release());
}

TEST_F(SharedObjectsTest, EventSetInOneProcessWakesAWaiterInAnother)
{
    for (const NameRow& row : kNameRows) {
        SCOPED_TRACE(row.what);
        UseGlobalNames(row.global);
        Event event = Must(Event::Create(RoleName()));
        EXPECT_FALSE(event.AlreadyExists());

        testsupport::SelfChild waiter("wait-event");
        ASSERT_EQ(waiter.NextReport(), 'W');
        ASSERT_TRUE(event.Set());
        EXPECT_EQ(waiter.Wait(), 0) << "the waiter was not woken (2: time-out, 9: error)";
    }
}

TEST_F(SharedObjectsTest, EventStaysSetUntilResetAndWaitsOutItsTimeOut)
{
    Event event = Must(Event::Create(SessionName()));
    EXPECT_EQ(event.Wait(0ms).Value(), WaitResult::Timeout);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(50ms).Value(), WaitResult::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms) << "the wait ended before its time-out";

    ASSERT_TRUE(event.Set());
    ASSERT_TRUE(event.Set());
    Event second = Must(Event::Create(SessionName()));
    EXPECT_TRUE(second.AlreadyExists());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(event.Wait(0ms).Value(), WaitResult::Object0);
        EXPECT_EQ(second.Wait(kLongWait).Value(), WaitResult::Object0);
    }
    ASSERT_TRUE(second.Reset());
    EXPECT_EQ(event.Wait(0ms).Value(), WaitResult::Timeout);

    Event initiallySet = Must(Event::Create(L"Other", true));
    EXPECT_EQ(initiallySet.Wait(0ms).Value(), WaitResult::Object0);
}

TEST_F(SharedObjectsTest, EventKeepsItsStateWhileAHandleIsOpenAndNoLonger)
{
    std::optional<Event> opened;
    {
        testsupport::SelfChild setter("set-event");
        ASSERT_EQ(setter.NextReport(), 'S');
        opened.emplace(Must(Event::Open(SessionName())));
        setter.Kill();
    }
    EXPECT_EQ(opened->Wait(0ms).Value(), WaitResult::Object0) << "the setter's death cleared the event";
    opened.reset();

    auto gone = Event::Open(SessionName());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.Error().Code(), ENOENT);
    EXPECT_THAT(gone.Error().Message(), HasSubstr("event \"RemoteController Corvex KX-70\""));

    // Windows makes a new event once the last handle has gone: not set.
    Event fresh = Must(Event::Create(SessionName()));
    EXPECT_FALSE(fresh.AlreadyExists());
    EXPECT_EQ(fresh.Wait(0ms).Value(), WaitResult::Timeout);
}

TEST_F(SharedObjectsTest, FileMappingViewsShareBytesAcrossProcesses)
{
    for (const NameRow& row : kNameRows) {
        SCOPED_TRACE(row.what);
        UseGlobalNames(row.global);
        FileMapping mapping = Must(FileMapping::Create(RoleName(), 4096));
        EXPECT_FALSE(mapping.AlreadyExists());
        EXPECT_EQ(mapping.Size(), 4096u);
        platform::MappedView view = Must(mapping.MapView());
        ASSERT_EQ(view.Size(), 4096u);
        for (std::uint8_t byte : view.Bytes())
            ASSERT_EQ(byte, 0) << "a new mapping holds zero bytes";
        std::memcpy(view.Bytes().data(), kPing.data(), kPing.size());

        testsupport::SelfChild echo("mapping-echo");
        ASSERT_EQ(echo.Wait(), 0) << "the other process did not see the bytes (9: not found, 8: size, 7: bytes)";
        EXPECT_EQ(std::memcmp(view.Bytes().data() + 8, kPong.data(), kPong.size()), 0);

        EXPECT_EQ(Must(mapping.MapView(16)).Size(), 16u);
        auto tooLarge = mapping.MapView(4097);
        ASSERT_FALSE(tooLarge);
        EXPECT_EQ(tooLarge.Error().Code(), EINVAL);
    }
}

TEST_F(SharedObjectsTest, FileMappingLivesWhileAHandleOrAViewIsOpen)
{
    std::optional<platform::MappedView> view;
    {
        FileMapping mapping = Must(FileMapping::Create(SessionName(), 64));
        view.emplace(Must(mapping.MapView()));
        view->Bytes()[0] = 0x5A;
    } // the handle is closed, the view stays

    {
        FileMapping again = Must(FileMapping::Open(SessionName()));
        EXPECT_EQ(again.Size(), 64u);
        EXPECT_EQ(Must(again.MapView()).Bytes()[0], 0x5A);
        // Found open: its own size counts, not the one asked for.
        FileMapping created = Must(FileMapping::Create(SessionName(), 128));
        EXPECT_TRUE(created.AlreadyExists());
        EXPECT_EQ(created.Size(), 64u);
    }
    view.reset();

    auto gone = FileMapping::Open(SessionName());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.Error().Code(), ENOENT);
    FileMapping fresh = Must(FileMapping::Create(SessionName(), 128));
    EXPECT_FALSE(fresh.AlreadyExists());
    EXPECT_EQ(fresh.Size(), 128u);
    EXPECT_EQ(Must(fresh.MapView()).Bytes()[0], 0);

    auto empty = FileMapping::Create(L"Empty", 0);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.Error().Code(), EINVAL);
}

TEST_F(SharedObjectsTest, MachineWideObjectsAreFilesInDevShmThatEveryUserMayOpen)
{
    const std::string tag = platform::WideToUtf8(Tag());
    // A umask like this one must not keep the other users out.
    const mode_t oldMask = ::umask(077);
    Event event = Must(Event::Create(GlobalName()));
    Mutex mutex = Must(Mutex::Create(GlobalName()));
    FileMapping mapping = Must(FileMapping::Create(GlobalName(), 16));
    auto lock = platform::NamedMutex::CreateOwned(GlobalName());
    ::umask(oldMask);
    ASSERT_TRUE(lock) << lock.Error().Message();
    EXPECT_TRUE(lock->Owns());

    const struct {
        std::string path;
        std::string kind;
    } rows[] = {{event.Path(), "event@"}, {mutex.Path(), "mutex@"}, {mapping.Path(), "mapping@"}, {lock->Path(), ""}};
    for (const auto& row : rows) {
        EXPECT_EQ(row.path, GlobalFile(row.kind + "RemoteController%20" + tag));
        struct stat info {};
        ASSERT_EQ(::lstat(row.path.c_str(), &info), 0) << row.path;
        EXPECT_EQ(info.st_mode & 07777, 0666u) << row.path;
        EXPECT_EQ(info.st_uid, ::geteuid()) << row.path;
    }
}

TEST_F(SharedObjectsTest, WhatIsPlantedUnderAMachineWideNameIsRefused)
{
    const std::string tag = platform::WideToUtf8(Tag());
    struct Row {
        const char* what;
        int eventCode; // opened for reading and writing
        int lockCode;  // opened for reading only
        void (*plant)(const std::string& path);
    };
    const Row rows[] = {
        {"a link to a file of ours", ELOOP, ELOOP,
         [](const std::string& path) {
             std::ofstream(path + ".target") << "x";
             std::filesystem::create_symlink(path + ".target", path);
         }},
        {"a folder", EISDIR, EINVAL, [](const std::string& path) { std::filesystem::create_directory(path); }},
        // A read-only open of a pipe would wait for a writer.
        {"a pipe", EINVAL, EINVAL, [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring name = L"Global\\Planted " + Tag() + platform::Utf8ToWide(std::to_string(&row - rows));
        const std::string escaped = "Planted%20" + tag + std::to_string(&row - rows);
        row.plant(GlobalFile("event@" + escaped));
        row.plant(GlobalFile(escaped));

        auto event = Event::Create(name);
        ASSERT_FALSE(event);
        EXPECT_EQ(event.Error().Code(), row.eventCode) << event.Error().Message();
        EXPECT_THAT(event.Error().Message(), HasSubstr(GlobalFile("event@" + escaped)));
        auto lock = platform::NamedMutex::CreateOwned(name);
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.Error().Code(), row.lockCode) << lock.Error().Message();
    }
}

TEST_F(SharedObjectsTest, MachineWideNamesAreTheTestRunsOwn)
{
    const std::string tag(platform::MachineWideRunTag());
    ASSERT_FALSE(tag.empty()) << "a test process without a run tag shares the machine's names";
    const char* passedOn = std::getenv(platform::kRunTagVariable);
    ASSERT_NE(passedOn, nullptr);
    EXPECT_EQ(passedOn, tag) << "what this process starts would work in other names";

    UseGlobalNames(true);
    Event event = Must(Event::Create(GlobalName()));
    EXPECT_EQ(event.Path(), GlobalFile("event@RemoteController%20" + platform::WideToUtf8(Tag())));
    {
        testsupport::SelfChild sameRun("probe-event");
        EXPECT_EQ(sameRun.Wait(), 0) << "a process of the same run did not find the event (3: none, 9: error)";
    }
    {
        testsupport::ScopedEnv otherRun(platform::kRunTagVariable, tag + "x");
        testsupport::SelfChild other("probe-event");
        EXPECT_EQ(other.Wait(), 3) << "another run found this run's event (0) or failed (9)";
    }

    // Only a tag that is a plain part of a file name is taken.
    for (const char* refused : {"", "a/b", "..", "a.b", "a@b", "a b", "123456789012345678901234567890123"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(platform::SetMachineWideRunTag(refused));
        EXPECT_EQ(platform::MachineWideRunTag(), tag);
    }
}

// ---- Every local user: the other process runs as nobody -------------------

constexpr uid_t kNobody = 65534;

bool BecomeNobody()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::geteuid() == kNobody;
}

std::wstring OtherGlobalName()
{
    return GlobalName() + L" made by nobody";
}

// Exit codes of the roles: 0 when all went as the role expects; otherwise
// which step failed, the error on standard error.
[[noreturn]] void Fail(int code, const platform::SystemError& error)
{
    std::fprintf(stderr, "%s\n", error.Message().c_str());
    std::_Exit(code);
}

[[noreturn]] void PlayNobodyRole(const std::string& role)
{
    if (!BecomeNobody())
        std::_Exit(90);
    const std::wstring name = GlobalName();
    if (role == "nobody-uses-objects") {
        auto event = Event::Open(name);
        if (!event)
            Fail(10, event.Error());
        if (event->Wait(0ms).Value() != WaitResult::Object0)
            std::_Exit(11);
        auto mutex = Mutex::Open(name);
        if (!mutex)
            Fail(20, mutex.Error());
        if (mutex->Wait(0ms).Value() != WaitResult::Object0 || !mutex->Release())
            std::_Exit(21);
        auto mapping = FileMapping::Open(name);
        if (!mapping)
            Fail(30, mapping.Error());
        auto view = mapping->MapView();
        if (!view || std::memcmp(view->Bytes().data(), kPing.data(), kPing.size()) != 0)
            std::_Exit(31);
        std::memcpy(view->Bytes().data() + 8, kPong.data(), kPong.size());
        auto lock = platform::NamedMutex::CreateOwned(name);
        if (!lock)
            Fail(40, lock.Error());
        if (!lock->AlreadyExists())
            std::_Exit(41);
        // And the other way round: an object nobody makes serves root.
        auto made = Event::Create(OtherGlobalName(), true);
        if (!made)
            Fail(50, made.Error());
        testsupport::Report('M');
        testsupport::WaitForParent();
        std::_Exit(0);
    }
    if (role == "nobody-creates-event") {
        auto event = Event::Create(name);
        if (event)
            std::_Exit(0);
        const std::string message = event.Error().Message();
        const std::string path = GlobalFile("event@RemoteController%20" + platform::WideToUtf8(Tag()));
        if (event.Error().Code() == EACCES && message.find(path) != std::string::npos &&
            message.find("EACCES") != std::string::npos)
            std::_Exit(1);
        Fail(2, event.Error());
    }
    std::_Exit(99);
}

class MachineWideObjectsTest : public SharedObjectsTest {
protected:
    void SetUp() override
    {
        if (auto role = testsupport::ChildRole())
            PlayNobodyRole(*role);
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can run a process as another user";
        SharedObjectsTest::SetUp();
    }
};

TEST_F(MachineWideObjectsTest, RootsObjectsServeAnotherUserAndTheirsServeRoot)
{
    // Made by root first, the case that used to lock every other user out.
    Event event = Must(Event::Create(GlobalName(), true));
    Mutex mutex = Must(Mutex::Create(GlobalName()));
    FileMapping mapping = Must(FileMapping::Create(GlobalName(), 4096));
    platform::MappedView view = Must(mapping.MapView());
    std::memcpy(view.Bytes().data(), kPing.data(), kPing.size());
    auto lock = platform::NamedMutex::CreateOwned(GlobalName());
    ASSERT_TRUE(lock && lock->Owns());

    testsupport::SelfChild nobody("nobody-uses-objects");
    ASSERT_EQ(nobody.NextReport(), 'M')
        << "exit " << nobody.Wait() << " (90: cannot become nobody; 10-41: event, mutex, mapping, lock; 50: making one)";
    EXPECT_EQ(std::memcmp(view.Bytes().data() + 8, kPong.data(), kPong.size()), 0);
    EXPECT_EQ(mutex.Wait(0ms).Value(), WaitResult::Object0) << "nobody kept the mutex";
    ASSERT_TRUE(mutex.Release());

    Event theirs = Must(Event::Open(OtherGlobalName()));
    EXPECT_EQ(theirs.Wait(0ms).Value(), WaitResult::Object0);
    struct stat info {};
    ASSERT_EQ(::lstat(theirs.Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    nobody.ReleaseParentHold();
    EXPECT_EQ(nobody.Wait(), 0);
}

TEST_F(MachineWideObjectsTest, AFileOnlyItsOwnerMayOpenIsNamedInTheErrorUntilItsOwnerOpensIt)
{
    // What an older build left: root's file, mode 0600, no handle open.
    const std::string path = GlobalFile("event@RemoteController%20" + platform::WideToUtf8(Tag()));
    std::ofstream(path) << "left";
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    {
        testsupport::SelfChild nobody("nobody-creates-event");
        EXPECT_EQ(nobody.Wait(), 1) << "0: opened; 1: EACCES naming " << path << "; 2: another error";
    }

    // Its owner's next use gives it to everyone.
    Event event = Must(Event::Create(GlobalName()));
    EXPECT_FALSE(event.AlreadyExists());
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    testsupport::SelfChild nobody("nobody-creates-event");
    EXPECT_EQ(nobody.Wait(), 0) << "the file stayed closed to others";
}

TEST_F(SharedObjectsTest, LeftoversInDevShmNeverKeepAMachineWideObjectAway)
{
    const std::string tag = platform::WideToUtf8(Tag());
    struct Row {
        const char* what;
        std::string bytes;
        mode_t mode;
        uid_t owner; // 0: ours
    };
    const Row rows[] = {
        {"an empty file", "", 0666, 0},
        {"a few bytes of something else", "junk", 0666, 0},
        {"larger than a mutex", std::string(65536, 'x'), 0666, 0},
        {"ours from an older build, private", std::string(64, '\0'), 0600, 0},
        {"another user's, open to all", "junk", 0666, kNobody},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.owner != 0 && ::geteuid() != 0)
            continue; // only root can give a file away
        const std::string index = std::to_string(&row - rows);
        const std::wstring name = L"Global\\Leftover " + Tag() + platform::Utf8ToWide(index);
        const std::string path = GlobalFile("mutex@Leftover%20" + tag + index);
        std::ofstream(path, std::ios::binary) << row.bytes;
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        if (row.owner != 0) {
            ASSERT_EQ(::chown(path.c_str(), row.owner, row.owner), 0);
        }

        // Nobody holds it: there is no object to open, and a new one starts
        // afresh over whatever the file held.
        auto gone = Mutex::Open(name);
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.Error().Code(), ENOENT);
        auto mutex = Mutex::Create(name);
        ASSERT_TRUE(mutex) << mutex.Error().Message();
        EXPECT_FALSE(mutex->AlreadyExists());
        EXPECT_EQ(mutex->Wait(0ms).Value(), WaitResult::Object0);
        ASSERT_TRUE(mutex->Release());
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666u);
    }
}

TEST_F(SharedObjectsTest, AMachineWideObjectTooSmallForItsKindIsRefusedWithItsPath)
{
    // Someone holds a file of four bytes under a mutex's name: it is a live
    // object, so it cannot be started afresh, and it cannot be a mutex.
    const std::string path = GlobalFile("mutex@RemoteController%20" + platform::WideToUtf8(Tag()));
    std::ofstream(path) << "tiny";
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);

    auto mutex = Mutex::Create(GlobalName());
    ::close(held);
    ASSERT_FALSE(mutex);
    EXPECT_EQ(mutex.Error().Code(), EPROTO);
    EXPECT_THAT(mutex.Error().Message(), HasSubstr(path + ": object of 4 bytes: EPROTO"));
}

} // namespace
