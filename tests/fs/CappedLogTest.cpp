/*
 * Tests the capped log in two layers. TrimmedLog is a pure rule over strings that decides which
 * lines survive when a record is added, and a table checks it with fixed strings.
 * AppendToCappedLog and ReadLog are then checked together on real files in a scratch folder: many
 * threads appending at once, a record after a torn last line, and reading a log that does not
 * exist. Every record has a fixed length, so record counts can be checked from byte sizes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/CappedLog.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// getline still returns a last line that has no newline, a trailing newline adds no empty line,
// and an empty text gives no lines.
std::vector<std::string> CappedLogLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The writer's line, padded to one length so the cap holds a known number.
std::string CappedLogRecord(int writer, int serial)
{
    // Writer 3, serial 7 gives "writer 03 record 0007\n", which is 22 bytes. The width stays fixed
    // while writer is below 100 and serial below 10000, which kWriters and kRecords respect.
    char text[32];
    std::snprintf(text, sizeof text, "writer %02d record %04d\n", writer, serial);
    return text;
}

TEST(CappedLog, TrimKeepsTheNewestWholeLinesThatFitWithTheRecord)
{
    struct Case {
        const char* name;
        std::string log;
        std::string record;
        std::size_t cap;
        std::string kept;
    };
    // In "drops the oldest line", the log and record together are 4 + 2 = 6 bytes, over the cap of
    // 5, so "a\n" goes and 4 bytes remain. In "drops lines, never cuts one", 7 + 2 = 9 is over 6,
    // so the whole "aaaa\n" goes rather than part of it. A record longer than the cap is written
    // alone, even though the result is still over the cap.
    const std::vector<Case> cases{
        {"fits as it is", "a\nb\n", "c\n", 6, "a\nb\nc\n"},
        {"drops the oldest line", "a\nb\n", "c\n", 5, "b\nc\n"},
        {"drops lines, never cuts one", "aaaa\nb\n", "c\n", 6, "b\nc\n"},
        {"a torn last line is ended, not glued", "a\nbro", "c\n", 100, "a\nbro\nc\n"},
        {"a record past the cap is kept alone", "a\nb\n", "longer than the cap\n", 4, "longer than the cap\n"},
        {"an empty log", "", "c\n", 2, "c\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::TrimmedLog(c.log, c.record, c.cap), c.kept) << c.name;
}

// Writers in parallel, each with its own descriptor (what a fleet's
// printer runs are): no record is lost, split or mixed with another while
// the log is under its cap, and past it the file holds whole lines, the
// newest of every writer, under the cap.
TEST(CappedLog, ParallelWritersKeepEveryRecordWholeAndTheCap)
{
    constexpr int kWriters = 8;
    constexpr int kRecords = 200;
    const std::size_t recordSize = CappedLogRecord(0, 0).size();
    // The first cap, 1 MiB, exceeds all 1600 records of 22 bytes (35200 bytes), so nothing may be
    // trimmed. The second cap, 1100 bytes, forces many trims while the writers run.
    for (const std::size_t cap : {std::size_t{1} << 20, 50 * recordSize}) {
        SCOPED_TRACE("cap " + std::to_string(cap));
        testsupport::ScratchFolder scratch("capped-log");
        // The test does not make state/tallow itself, so the appends are expected to succeed with
        // the log's folders not made beforehand.
        const std::string path = (scratch.Path() / "state" / "tallow" / "log.jsonl").string();
        std::vector<std::thread> writers;
        for (int writer = 0; writer < kWriters; ++writer) {
            // path is captured by reference. That holds because every thread is joined below,
            // before this loop turn ends.
            writers.emplace_back([&path, writer, cap] {
                for (int serial = 0; serial < kRecords; ++serial) {
                    const auto appended = platform::AppendToCappedLog(path, CappedLogRecord(writer, serial), cap);
                    EXPECT_TRUE(appended) << appended.Error().Message();
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();

        // The read limit is twice the cap, so a file that had grown past its cap would still be
        // read and then fail the size check.
        const auto log = platform::ReadLog(path, 2 * cap);
        ASSERT_TRUE(log) << log.Error().Message();
        EXPECT_LE(log->size(), cap);
        std::set<std::string> seen;
        std::vector<int> newest(kWriters, -1);
        for (const std::string& line : CappedLogLines(*log)) {
            int writer = -1;
            int serial = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "writer %d record %d", &writer, &serial), 2) << line;
            // Printing the parsed numbers again must give the line back byte for byte. This rules
            // out a line made of parts of two records.
            ASSERT_EQ(line + '\n', CappedLogRecord(writer, serial)) << "a whole line";
            EXPECT_TRUE(seen.insert(line).second) << "written once: " << line;
            // newest starts at -1 for every writer, so serial 0 passes. After that, each line must
            // carry a higher serial than the last one seen for the same writer.
            EXPECT_GT(serial, newest[static_cast<std::size_t>(writer)]) << "each writer's records in order";
            newest[static_cast<std::size_t>(writer)] = serial;
        }
        // Only the 1 MiB cap is at least 8 * 200 * 22 = 35200 bytes, so only that pass expects
        // every record.
        if (cap >= kWriters * kRecords * recordSize) {
            EXPECT_EQ(seen.size(), std::size_t{kWriters * kRecords});
        } else {
            // Trimmed to three quarters, then filled again.
            EXPECT_LE(seen.size(), cap / recordSize);
            // With the 1100-byte cap: at most 1100 / 22 = 50 lines, and at least (1100 - 275) / 22
            // = 37 lines.
            EXPECT_GE(seen.size(), (cap - cap / 4) / recordSize) << "trimmed no further than three quarters";
            const std::vector<std::string> lines = CappedLogLines(*log);
            ASSERT_FALSE(lines.empty());
            // The last append of all is some writer's serial 199. Cutting off the "writer NN"
            // prefix leaves " record 0199\n", which any writer's line can match.
            const std::string lastSerial = CappedLogRecord(0, kRecords - 1).substr(std::string("writer 00").size());
            EXPECT_TRUE((lines.back() + '\n').ends_with(lastSerial))
                << "the last record written is last: " << lines.back();
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator{}), 1)
            << "no trimmed copy left beside the log";
    }
}

// The next record after a writer that died mid-write starts a line of its
// own: only the torn line is lost.
TEST(CappedLog, ARecordAfterATornLineIsAWholeLine)
{
    testsupport::ScratchFolder scratch("capped-log");
    const fs::path path = scratch.Path() / "log.jsonl";
    // The last line has no newline, like a write cut off part way.
    std::ofstream(path) << "a\nbro";
    ASSERT_TRUE(platform::AppendToCappedLog(path.string(), "c\n", 1000));
    const auto log = platform::ReadLog(path.string(), 1000);
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, "a\nbro\nc\n");
}

TEST(CappedLog, AMissingLogReadsAsMissing)
{
    testsupport::ScratchFolder scratch("capped-log");
    // The expected error is ENOENT, which keeps "no log yet" apart from other read failures.
    const auto log = platform::ReadLog((scratch.Path() / "none.jsonl").string(), 100);
    ASSERT_FALSE(log);
    EXPECT_EQ(log.Error().Code(), ENOENT);
}

} // namespace
