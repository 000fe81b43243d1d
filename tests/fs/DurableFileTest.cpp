/*
 * Tests three things: writing a result file so that it replaces the old one whole, the rule for
 * picking the user's state folder, and making a fresh folder for each run. WriteFileDurably is
 * checked for content, mode 0600, no leftover name beside the file, replacing a symbolic link
 * instead of writing through it, and the start of its error message. UserStateFolderFrom is a pure
 * function of the two environment values. MakeFreshFolder is called twice with one timestamp, so
 * the second call must take a numbered name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/DurableFile.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// The names are sorted so that comparisons do not depend on the order the directory lists them in.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat reports a link itself, not its target. The mask keeps the permission bits together with
// setuid, setgid and sticky.
mode_t PermissionsOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// A result replaces the one before it whole, and nothing but the result is
// left in the folder: a reader that lists it sees no half-written name.
TEST(DurableFile, ReplacesTheFileWholeAndLeavesNothingBeside)
{
    testsupport::ScratchFolder scratch("durable");
    const fs::path path = scratch.Path() / "10.0.0.1.json";
    // The old content is longer than the new, so a write in place that did not truncate would
    // leave the old tail showing.
    std::ofstream(path) << "an older and much longer result that must not show through\n";

    ASSERT_TRUE(platform::WriteFileDurably(path.string(), "{\"outcome\":\"installed\"}\n"));
    EXPECT_EQ(testsupport::ReadFile(path), "{\"outcome\":\"installed\"}\n");
    EXPECT_EQ(PermissionsOf(path), 0600u);
    EXPECT_EQ(Names(scratch.Path()), std::vector<std::string>{"10.0.0.1.json"});

    // A link in the result's place is replaced, its target left alone.
    const fs::path elsewhere = scratch.Path() / "elsewhere";
    std::ofstream(elsewhere) << "not ours";
    const fs::path linked = scratch.Path() / "linked.json";
    fs::create_symlink(elsewhere, linked);
    ASSERT_TRUE(platform::WriteFileDurably(linked.string(), "{}\n"));
    EXPECT_FALSE(fs::is_symlink(linked));
    EXPECT_EQ(testsupport::ReadFile(elsewhere), "not ours");
}

TEST(DurableFile, AFailureNamesTheFileAndLeavesNothing)
{
    testsupport::ScratchFolder scratch("durable");
    const fs::path path = scratch.Path() / "gone" / "r.json";
    const platform::SystemResult<void> written = platform::WriteFileDurably(path.string(), "{}\n");
    ASSERT_FALSE(written);
    // rfind with position 0 is a prefix test. The folder "gone" does not exist, so the open fails
    // and the message must start with the path.
    EXPECT_EQ(written.Error().Message().rfind(path.string() + ": open: ENOENT", 0), 0u) << written.Error().Message();
    EXPECT_TRUE(Names(scratch.Path()).empty());
}

TEST(DurableFile, StateFolderFollowsTheXdgRules)
{
    // An absolute XDG_STATE_HOME is used as it is.
    EXPECT_EQ(platform::UserStateFolderFrom("/srv/state", "/home/u"), "/srv/state");
    // A relative, empty or missing value falls back to the home folder plus .local/state.
    EXPECT_EQ(platform::UserStateFolderFrom("relative/state", "/home/u"), "/home/u/.local/state");
    EXPECT_EQ(platform::UserStateFolderFrom(nullptr, "/home/u"), "/home/u/.local/state");
    EXPECT_EQ(platform::UserStateFolderFrom("", "/home/u"), "/home/u/.local/state");
    // With no usable home either (missing, or relative like "home"), the result is the empty
    // string.
    EXPECT_EQ(platform::UserStateFolderFrom(nullptr, nullptr), "");
    EXPECT_EQ(platform::UserStateFolderFrom(nullptr, "home"), "");
}

// Two fleets started in the same second each get a folder of their own,
// and the folders above are made for the user alone.
TEST(DurableFile, FreshFoldersNeverMeet)
{
    testsupport::ScratchFolder scratch("durable");
    const fs::path parent = scratch.Path() / "state" / "tallowctl" / "fleet";
    // umask 0 means the 0700 checked below comes from the function itself and not from masking.
    const mode_t oldMask = ::umask(0);
    auto first = platform::MakeFreshFolder(parent.string(), "20250102T030405Z");
    auto second = platform::MakeFreshFolder(parent.string(), "20250102T030405Z");
    ::umask(oldMask);
    ASSERT_TRUE(first) << first.Error().Message();
    ASSERT_TRUE(second) << second.Error().Message();
    EXPECT_EQ(*first, (parent / "20250102T030405Z").string());
    // Both calls use the same stamp, so the second one gets the name with "-2".
    EXPECT_EQ(*second, (parent / "20250102T030405Z-2").string());
    // The state folder made on the way down to the fleet folder must also be 0700.
    EXPECT_EQ(PermissionsOf(scratch.Path() / "state"), 0700u);
    EXPECT_EQ(PermissionsOf(*second), 0700u);

    std::ofstream(scratch.Path() / "file") << "x";
    // When the parent path is a file, the call must fail and not make anything.
    EXPECT_FALSE(platform::MakeFreshFolder((scratch.Path() / "file").string(), "r")) << "a file is no folder";
}

} // namespace
