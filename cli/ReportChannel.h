#pragma once
// How a fleet's printer run tells its parent what it is doing and what it
// came to: one JSON object a line on a descriptor the parent handed it
// (--report-fd), apart from its standard error, which stays for people.
//   {"progress":"sending firmware: 1000 of 524288 bytes"}
//   {"report":{...}}   the run's report (cli/RunReport.h), its last line

#include "cli/RunReport.h"
#include "platform/fs/InheritedPipe.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The printer run's end. A line that cannot be written (the parent is gone)
// is dropped: the run goes on with its printer, which matters more.
class ReportChannel {
public:
    explicit ReportChannel(int fd) : m_pipe(fd) {}

    void Progress(std::string_view step);
    void Report(const RunReport& report);

private:
    void Send(const std::string& line);

    platform::InheritedPipe m_pipe;
};

// The parent's end: reads the whole lines as they arrive.
class ChannelReader {
public:
    // `text` is everything the channel has held so far; the lines read
    // before are passed over.
    void Read(std::string_view text);

    // The last step reported; empty before the first.
    const std::string& Progress() const { return m_progress; }
    // The run's report, once it came whole.
    const std::optional<RunReport>& Report() const { return m_report; }

private:
    std::size_t m_read = 0;
    std::string m_progress;
    std::optional<RunReport> m_report;
};
