/*
 * Writes and reads the fleet's report channel. ReportChannel wraps each progress step or run
 * report in a one-member JSON object and sends it as one line. ChannelReader is given the
 * channel's whole text on each call, parses only the lines completed since its last call, and
 * keeps the latest step and report.
 */
#include "cli/ReportChannel.h"

#include "cli/Json.h"
#include "cli/RunReportJson.h"
#include "platform/text/Unicode.h"

#include <nlohmann/json.hpp>

void ReportChannel::Progress(std::string_view step)
{
    JsonObject line;
    line.Text("progress", step);
    Send(line.Str());
}

void ReportChannel::Report(const RunReport& report)
{
    JsonObject line;
    line.Raw("report", WriteRunReport(report));
    Send(line.Str());
}

void ReportChannel::Send(const std::string& line)
{
    (void)m_pipe.Write(line + '\n');
}

void ChannelReader::Read(std::string_view text)
{
    // A line still being written counts once it is whole.
    for (std::size_t end; (end = text.find('\n', m_read)) != std::string_view::npos; m_read = end + 1) {
        // m_read moves past each whole line, so the next call starts there; a trailing piece
        // without its newline waits for a later call.
        const std::string_view line = text.substr(m_read, end - m_read);
        // Parsed without exceptions: a broken line comes back discarded, which is not an object,
        // so it is skipped like any line that is not exactly one member.
        const nlohmann::json record = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
        if (!record.is_object() || record.size() != 1)
            continue;
        if (const auto progress = record.find("progress"); progress != record.end() && progress->is_string()) {
            // The step is the child's narrow text, written byte by byte.
            const std::wstring step = platform::Utf8ToWide(progress->get_ref<const std::string&>());
            m_progress.clear();
            for (const wchar_t ch : step)
                m_progress += static_cast<char>(ch);
        } else if (const auto report = record.find("report"); report != record.end()) {
            // A report line that does not read whole sets m_report back to empty, even after an
            // earlier good one.
            m_report = RunReportFromJson(*report);
        }
    }
}
