// tallowctl's history of installs: the two lines of an install joined, the
// lines a reader skips, the cap, and the history command's filters.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/History.h"
#include "cli/HistoryCommand.h"
#include "tests/support/Json.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// The run id also becomes the last digit of the start time's seconds. The image hash has 64
// characters, the hex length of a SHA-256 digest.
HistoryStart HistoryStartOf(const std::string& run, int pid, const std::string& address, const std::wstring& before)
{
    HistoryStart start;
    start.run = run;
    start.pid = pid;
    start.started = "2026-12-14T03:00:0" + run + ".000Z";
    start.user = "anne";
    start.portType = "Ethernet1";
    start.address = address;
    start.model = L"KX-70";
    start.versionBefore = before;
    start.imageSha256 = std::string(64, 'a');
    return start;
}

HistoryEnd HistoryEndOf(const std::string& run, const std::string& outcome, int exitCode)
{
    // Every end reports version 1.20 after the install, at one fixed end time.
    return HistoryEnd{run, "2026-12-14T03:01:00.000Z", L"1.20", outcome, exitCode};
}

TEST(History, TimesAreUtcToTheMillisecond)
{
    using namespace std::chrono;
    const system_clock::time_point when = sys_days{2026y / December / 14} + 3h + 15min + 36s + 123ms;
    // Times are written in UTC with exactly three millisecond digits, and a default time point
    // prints as the epoch.
    EXPECT_EQ(HistoryTime(when), "2026-12-14T03:15:36.123Z");
    EXPECT_EQ(HistoryTime(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

// Each install's start and end joined by its run id; a start without an end
// is running while its process lives and interrupted once it is gone.
TEST(History, JoinsEachInstallsLinesAndSkipsWhatIsNoRecord)
{
    const std::string first = WriteHistoryLine(HistoryStartOf("1", 100, "10.0.0.1", L"1.10"));
    const std::string second = WriteHistoryLine(HistoryStartOf("2", 200, "10.0.0.2", L"1.00"));
    const std::string killed = WriteHistoryLine(HistoryStartOf("3", 300, "10.0.0.3", L"1.10"));
    const std::string secondEnd = WriteHistoryLine(HistoryEndOf("2", "send_failed", 4));
    const std::string firstEnd = WriteHistoryLine(HistoryEndOf("1", "installed", 0));
    // The ends come in reverse order of their starts. Next come an end whose start is absent, a
    // line that is no JSON, and half of a start cut off as the last line.
    const std::string log = first + second + killed + secondEnd + firstEnd +
                            WriteHistoryLine(HistoryEndOf("0", "installed", 0)) // its start was trimmed away
                            + "not a record\n" + killed.substr(0, killed.size() / 2);
    // The liveness check reports only pid 200 as running. Run 2 has its end, so its pid does not
    // matter, and run 3's pid 300 is gone.
    const HistoryRead read = ReadHistory(log, [](int pid) { return pid == 200; });

    // The orphaned end and the two bad lines make no entries, and entries follow the order of
    // their start lines.
    ASSERT_EQ(read.entries.size(), 3u);
    const HistoryEntry& installed = read.entries[0];
    EXPECT_EQ(installed.address, "10.0.0.1");
    EXPECT_EQ(installed.portType, "Ethernet1");
    EXPECT_EQ(installed.model, "KX-70");
    EXPECT_EQ(installed.versionBefore, "1.10");
    EXPECT_EQ(installed.versionAfter, "1.20");
    EXPECT_EQ(installed.outcome, "installed");
    EXPECT_EQ(installed.exitCode, 0);
    EXPECT_EQ(installed.user, "anne");
    EXPECT_EQ(installed.imageSha256, std::string(64, 'a'));
    EXPECT_EQ(installed.ended, "2026-12-14T03:01:00.000Z");
    EXPECT_EQ(read.entries[1].outcome, "send_failed") << "an end finds its start past other lines";
    EXPECT_EQ(read.entries[1].exitCode, 4);
    EXPECT_EQ(read.entries[2].outcome, kHistoryInterrupted);
    EXPECT_FALSE(read.entries[2].exitCode);
    EXPECT_FALSE(read.entries[2].ended);

    ASSERT_EQ(read.warnings.size(), 2u);
    EXPECT_NE(read.warnings[0].find("line 7"), std::string::npos) << read.warnings[0];
    EXPECT_NE(read.warnings[1].find("last line"), std::string::npos) << read.warnings[1];

    // The same start with its pid alive reads as running instead.
    const HistoryRead live = ReadHistory(killed, [](int pid) { return pid == 300; });
    ASSERT_EQ(live.entries.size(), 1u);
    EXPECT_EQ(live.entries[0].outcome, kHistoryRunning) << "its process still runs";
}

// The printer's texts come back as the characters they were.
TEST(History, KeepsThePrintersTextsAndTheUsersName)
{
    HistoryStart start = HistoryStartOf("1", 0, "10.0.0.1", L"1.10");
    start.model = L"KX-70 \u30d7\u30ea\u30f3\u30bf";
    start.user = "j\xc3\xb6rg";
    const HistoryRead read = ReadHistory(WriteHistoryLine(start), [](int) { return false; });
    ASSERT_EQ(read.entries.size(), 1u);
    // The wide model text is stored as UTF-8, and the UTF-8 user name comes back unchanged in both
    // the entry and its JSON.
    EXPECT_EQ(read.entries[0].model, "KX-70 \xe3\x83\x97\xe3\x83\xaa\xe3\x83\xb3\xe3\x82\xbf");
    EXPECT_EQ(read.entries[0].user, "j\xc3\xb6rg");
    const std::optional<testsupport::Json> json = testsupport::ParseJson(WriteHistoryEntry(read.entries[0]));
    ASSERT_TRUE(json);
    EXPECT_EQ(json->at("user").get<std::string>(), "j\xc3\xb6rg");
}

// A full file loses its oldest installs, never the one just written, and
// stays under the cap.
TEST(History, AFullFileKeepsTheNewestInstallsUnderItsCap)
{
    testsupport::ScratchFolder scratch("history");
    const std::string path = HistoryFile(scratch.Path().string());
    std::ostringstream err;
    constexpr std::size_t kCap = 4096;
    for (int i = 0; i < 40; ++i) {
        // Each install opens a new history with a 4096-byte cap and writes a start and then an
        // end, as a separate run would.
        InstallHistory history(path, err, kCap);
        HistoryStart start = HistoryStartOf("x", 0, "10.0.0." + std::to_string(i + 1), L"1.10");
        history.Started(start);
        history.Ended(L"1.20", "installed", 0);
    }
    EXPECT_EQ(err.str(), "");
    EXPECT_LE(fs::file_size(path), kCap);
    const HistoryRead read = ReadHistory(testsupport::ReadFile(path), [](int) { return false; });
    ASSERT_GT(read.entries.size(), 5u);
    ASSERT_LT(read.entries.size(), 40u);
    EXPECT_EQ(read.entries.back().address, "10.0.0.40");
    EXPECT_EQ(read.entries.back().outcome, "installed");
    // If n installs are kept, the oldest kept address ends in 41 − n, for example 29 when 12 are
    // kept, so only the oldest were dropped.
    EXPECT_EQ(read.entries.front().address, "10.0.0." + std::to_string(41 - read.entries.size()))
        << "the oldest were dropped, and only those";
}

// A history that cannot be written is said and changes nothing else.
TEST(History, AnUnwritableFileIsSaidAndTheInstallGoesOn)
{
    testsupport::ScratchFolder scratch("history");
    // A plain file sits where the history's folder would be created, so writing fails.
    std::ofstream(scratch.Path() / "tallow") << "a file where the folder should be";
    std::ostringstream err;
    InstallHistory history(HistoryFile(scratch.Path().string()), err);
    history.Started(HistoryStartOf("1", 0, "10.0.0.1", L"1.10"));
    history.Ended(L"1.20", "installed", 0);
    // The failure goes to err, and Started and Ended return normally.
    EXPECT_NE(err.str().find("the install is not in the history"), std::string::npos) << err.str();
}

TEST(HistoryCommand, FiltersByPrinterAndKeepsTheNewest)
{
    testsupport::ScratchFolder scratch("history");
    const std::string path = (scratch.Path() / "history.jsonl").string();
    std::ofstream(path) << WriteHistoryLine(HistoryStartOf("1", 0, "10.0.0.1", L"1.00"))
                        << WriteHistoryLine(HistoryEndOf("1", "installed", 0))
                        << WriteHistoryLine(HistoryStartOf("2", 0, "10.0.0.2", L"1.00"))
                        << WriteHistoryLine(HistoryStartOf("3", 0, "10.0.0.1", L"1.10"))
                        << WriteHistoryLine(HistoryEndOf("3", "not_ready", 4))
                        << WriteHistoryLine(HistoryStartOf("4", 0, "10.0.0.1", L"1.20"));

    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> runs;
    };
    // --address filters first and --limit then keeps the newest N, so runs 1, 3 and 4 for that
    // printer become 3 and 4. No match gives no lines and still Success.
    const Row rows[] = {
        {"all", {"--json", "history"}, {"1", "2", "3", "4"}},
        {"one printer", {"--json", "--address", "10.0.0.1", "history"}, {"1", "3", "4"}},
        {"the newest", {"--json", "--limit", "2", "history"}, {"3", "4"}},
        {"one printer's newest", {"--json", "--address", "10.0.0.1", "--limit", "2", "history"}, {"3", "4"}},
        {"a printer with none", {"--json", "--address", "10.0.0.9", "history"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedArguments parsed = ParseArguments(row.args, 0);
        ASSERT_EQ(parsed.kind, ParsedArguments::Kind::Run) << parsed.error;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunHistory(parsed.options, path, out, err), ExitCode::Success);
        EXPECT_EQ(err.str(), "");
        std::vector<std::string> runs;
        std::istringstream lines(out.str());
        // With --json, each output line is one entry object carrying its run id.
        for (std::string line; std::getline(lines, line);) {
            const std::optional<testsupport::Json> json = testsupport::ParseJson(line);
            ASSERT_TRUE(json) << line;
            runs.push_back(json->at("run").get<std::string>());
        }
        EXPECT_EQ(runs, row.runs);
    }

    // For people: a header, then one line per install, oldest first.
    const ParsedArguments table = ParseArguments(std::vector<std::string>{"--address", "10.0.0.1", "history"}, 0);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunHistory(table.options, path, out, err), ExitCode::Success);
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    // The header plus that printer's three installs, oldest first.
    ASSERT_EQ(lines.size(), 4u) << out.str();
    EXPECT_EQ(lines[0].rfind("STARTED", 0), 0u);
    EXPECT_NE(lines[1].find("installed"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("not_ready"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(kHistoryInterrupted), std::string::npos) << lines[3];

    // No file yet: an empty history, not a failure.
    std::ostringstream none;
    EXPECT_EQ(RunHistory(table.options, (scratch.Path() / "none.jsonl").string(), none, err), ExitCode::Success);
    // The first and last newline in the same place means a single line, the header.
    EXPECT_EQ(none.str().find('\n'), none.str().rfind('\n')) << "the header alone";
}

} // namespace
