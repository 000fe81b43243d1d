/*
 * Tests how the private temporary folder is chosen. XDG_RUNTIME_DIR is used when it names an
 * absolute, real folder that only its owner can write. Otherwise tallow-<euid> under the given
 * parent is used. When that name is taken by anything that is not a private folder of ours, a name
 * "tallow-<euid>." plus six characters is used instead, and later calls find the same one again.
 * TempFolderFrom takes the environment value and the parent as arguments, so every case runs in a
 * scratch folder and not in the real /tmp. Rows that need a folder owned by another user run only
 * as root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/fs/TempFolder.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Uses the effective uid, the same id the tests check ownership against.
std::string OwnName()
{
    return "tallow-" + std::to_string(::geteuid());
}

mode_t ModeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(TempFolder, FallbackIsCreatedPrivateAndReused)
{
    testsupport::ScratchFolder scratch("temp");
    const mode_t oldMask = ::umask(0);  // the folder's mode must not depend on the caller's umask
    auto first = platform::TempFolderFrom(nullptr, scratch.Path().string());
    ::umask(oldMask);
    ASSERT_TRUE(first) << first.Error().Message();
    // With no XDG value, the folder is the fixed name directly under the parent.
    EXPECT_EQ(*first, (scratch.Path() / OwnName()).string());
    EXPECT_EQ(ModeOf(*first), 0700u);

    // A second run takes the folder the first one made.
    auto second = platform::TempFolderFrom(nullptr, scratch.Path().string());
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
}

TEST(TempFolder, XdgRuntimeDirIsUsedOnlyWhenPrivate)
{
    testsupport::ScratchFolder scratch("temp");
    const fs::path runtime = scratch.Path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // A link to the private folder, used in a row below to show that a link is refused even when
    // its target is good.
    fs::create_directory_symlink(runtime, scratch.Path() / "runtime-link");
    const fs::path shared = scratch.Path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all);
    const fs::path fallbackParent = scratch.Path() / "parent";
    fs::create_directory(fallbackParent);
    const std::string fallback = (fallbackParent / OwnName()).string();

    struct Row {
        const char* what;
        std::string xdg;
        std::string expected;
    };
    // The fallback is returned for every refused XDG value, and the call itself still succeeds.
    const Row rows[] = {
        {"private folder", runtime.string(), runtime.string()},
        {"trailing separator dropped", runtime.string() + "/", runtime.string()},
        {"relative path ignored", "runtime", fallback},
        {"symbolic link ignored", (scratch.Path() / "runtime-link").string(), fallback},
        {"writable by others ignored", shared.string(), fallback},
        {"missing folder ignored", (scratch.Path() / "missing").string(), fallback},
        {"empty value ignored", "", fallback},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto folder = platform::TempFolderFrom(row.xdg.c_str(), fallbackParent.string());
        ASSERT_TRUE(folder) << folder.Error().Message();
        EXPECT_EQ(*folder, row.expected);
    }
}

// A parent like /tmp: everyone may make names in it, the sticky bit keeps
// them from taking each other's away.
fs::path SharedParent(const testsupport::ScratchFolder& scratch)
{
    const fs::path parent = scratch.Path() / "tmp";
    fs::create_directory(parent);
    // Mode 01777, the same as /tmp.
    fs::permissions(parent, fs::perms::all | fs::perms::sticky_bit);
    return parent;
}

TEST(TempFolder, AFallbackNameTakenByOthersMakesWayForAPrivateFolderEveryProcessFinds)
{
    // Each row plants something at /tmp/tallow-<uid> (here: in a scratch
    // parent) before the installer runs, the way another local user could.
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> plant;
        bool needsRoot;
    };
    const Row rows[] = {
        {"another user's folder", [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::owner_all);
             // Giving the folder to uid and gid 65534 needs root, which is why this row is marked
             // needsRoot.
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         true},
        {"symbolic link to a folder", [](const fs::path& p) {
             fs::create_directory(p.parent_path() / "elsewhere");
             fs::create_directory_symlink(p.parent_path() / "elsewhere", p);
         },
         false},
        {"dangling symbolic link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); },
         false},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, false},
        {"writable by everyone", [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::all);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && ::geteuid() != 0) {
            GTEST_LOG_(INFO) << "not root: a folder of another user cannot be made; row skipped";
            continue;
        }
        testsupport::ScratchFolder scratch("temp");
        const fs::path parent = SharedParent(scratch);
        const fs::path planted = parent / OwnName();
        row.plant(planted);
        // The inode and mode are recorded so the check after the calls can prove the planted entry
        // was neither replaced nor changed.
        struct stat before {};
        ASSERT_EQ(::lstat(planted.c_str(), &before), 0);

        auto first = platform::TempFolderFrom(nullptr, parent.string());
        ASSERT_TRUE(first) << first.Error().Message();
        const fs::path folder = *first;
        EXPECT_EQ(folder.parent_path(), parent);
        // The prefix is the own name plus a dot, and the length adds 7: the dot and six more
        // characters.
        EXPECT_EQ(folder.filename().string().rfind(OwnName() + ".", 0), 0u) << folder;
        EXPECT_EQ(folder.filename().string().size(), OwnName().size() + 7) << folder;
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());

        // Lock files and objects in it must be found by the next process.
        for (int again = 0; again < 2; ++again) {
            auto next = platform::TempFolderFrom(nullptr, parent.string());
            ASSERT_TRUE(next) << next.Error().Message();
            EXPECT_EQ(*next, *first);
        }
        // What was planted is someone else's business: left as it was.
        struct stat after {};
        ASSERT_EQ(::lstat(planted.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

TEST(TempFolder, OfSeveralFallbacksOnlyAPrivateOneOfOursIsTakenAndAlwaysTheSame)
{
    testsupport::ScratchFolder scratch("temp");
    const fs::path parent = SharedParent(scratch);
    // The plain name is a link to "elsewhere", which is never made, so that name cannot be taken.
    fs::create_directory_symlink(parent / "elsewhere", parent / OwnName());
    auto makeFolder = [&](const std::string& suffix, fs::perms perms) {
        const fs::path folder = parent / (OwnName() + "." + suffix);
        fs::create_directory(folder);
        fs::permissions(folder, perms);
        return folder;
    };
    // Ahead by name of ours, but not private; or not of the pattern's form.
    makeFolder("AAAAAA", fs::perms::all);
    makeFolder("AAAAA", fs::perms::owner_all);
    makeFolder("AAAAAAA", fs::perms::owner_all);
    if (::geteuid() == 0) {
        // As root, a folder owned by someone else is added. It sorts before BBBBBB, so choosing it
        // would fail the check.
        const fs::path others = makeFolder("AAAAAB", fs::perms::owner_all);
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    }
    const fs::path later = makeFolder("zzzzzz", fs::perms::owner_all);
    // BBBBBB is made after zzzzzz but sorts first by byte value ('B' < 'z'). The expected pick
    // therefore follows name order, not the order the folders were made in.
    const fs::path earlier = makeFolder("BBBBBB", fs::perms::owner_all);

    for (int call = 0; call < 2; ++call) {
        auto folder = platform::TempFolderFrom(nullptr, parent.string());
        ASSERT_TRUE(folder) << folder.Error().Message();
        EXPECT_EQ(*folder, earlier.string()) << "not " << later;
    }
}

TEST(TempFolder, AParentOthersCanWriteNeedsTheStickyBit)
{
    testsupport::ScratchFolder scratch("temp");
    const fs::path parent = scratch.Path() / "tmp";
    fs::create_directory(parent);
    // Mode 0777 without the sticky bit would let others remove or replace the private folder, so
    // the call must refuse with EPERM and name the mode.
    fs::permissions(parent, fs::perms::all);
    auto refused = platform::TempFolderFrom(nullptr, parent.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Error().Message().rfind("temporary folder parent " + parent.string() +
                                                  ": mode 0777 lets others replace what it holds: EPERM",
                                              0),
              0u)
        << refused.Error().Message();

    // The same parent with the sticky bit (01777) is accepted and gives the plain name.
    fs::permissions(parent, fs::perms::all | fs::perms::sticky_bit);
    auto accepted = platform::TempFolderFrom(nullptr, parent.string());
    ASSERT_TRUE(accepted) << accepted.Error().Message();
    EXPECT_EQ(*accepted, (parent / OwnName()).string());
}

} // namespace
