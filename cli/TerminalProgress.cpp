/*
 * Builds the install's progress text and keeps it drawn on one terminal line. DescribeStep words
 * the phase, and DescribeProgress adds the elapsed clock. CTerminalProgress redraws that line in
 * place: Show stores the latest progress and the time it came, Tick redraws it with the time since
 * then added, and Finish closes the line. All three take the same mutex.
 */
#include "cli/TerminalProgress.h"

#include "ports/Wire.h"

#include <cstdio>
#include <ostream>

namespace {

std::string Elapsed(std::chrono::milliseconds elapsed)
{
    // Whole seconds, with minutes not capped at 60: 79500 ms gives [1:19], 3725000 ms gives
    // [62:05].
    const long long seconds = elapsed.count() / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "[%lld:%02lld]", seconds / 60, seconds % 60);
    return text;
}

std::string Bytes(const InstallProgress& progress)
{
    return std::to_string(progress.bytesSent) + " of " + std::to_string(progress.bytesTotal) + " bytes";
}

} // namespace

std::string DescribeProgress(const InstallProgress& progress)
{
    return DescribeStep(progress) + " " + Elapsed(progress.elapsed);
}

std::string DescribeStep(const InstallProgress& progress)
{
    std::string line;
    switch (progress.phase) {
    case InstallPhase::EnteringUpdateMode:
        line = "entering update mode";
        break;
    case InstallPhase::Pausing:
        // The pause is shown in whole seconds, its milliseconds divided by 1000.
        line = "waiting " + std::to_string(CInstallSession::kPauseBeforeSend.count() / 1000) +
               " s for the printer";
        break;
    // The total must be nonzero, so 0 of 0 bytes still reads as sending firmware.
    case InstallPhase::Sending:
        // Sent whole: the next thing is the wait before the first poll.
        if (progress.bytesTotal > 0 && progress.bytesSent == progress.bytesTotal)
            line = "firmware sent (" + std::to_string(progress.bytesSent) + " bytes), asking the printer in " +
                   std::to_string(CInstallSession::kPollInterval.count() / 1000) + " s";
        else
            line = "sending firmware: " + Bytes(progress);
        break;
    case InstallPhase::Installing:
        line = "installing: poll " + std::to_string(progress.poll) + " of " +
               std::to_string(CInstallSession::kMaxPolls) + ", " + Bytes(progress) + " sent";
        break;
    }
    return line;
}

void CTerminalProgress::Show(const InstallProgress& progress)
{
    const std::lock_guard lock(m_mutex);
    m_last = progress;
    m_shownAt = std::chrono::steady_clock::now();
    Draw(progress);
    // Set after the first draw, so Tick draws nothing before the first Show.
    m_lineOpen = true;
}

void CTerminalProgress::Tick()
{
    const std::lock_guard lock(m_mutex);
    if (!m_lineOpen)
        return;
    // A copy, so the stored progress keeps its own elapsed time and each tick adds only the time
    // since Show, not the time on top of the last tick.
    InstallProgress now = m_last;
    now.elapsed += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_shownAt);
    Draw(now);
}

void CTerminalProgress::Draw(const InstallProgress& progress)
{
    std::string line = DescribeProgress(progress);
    // The held-entry wording keeps DescribeProgress's [m:ss] suffix, found by its last bracket,
    // which that function always appends.
    if (m_heldEntry && progress.phase == InstallPhase::EnteringUpdateMode)
        line = "entering update mode: the boot connection stays open " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wire::kQuillBootHold).count()) +
               " s for the printer " + line.substr(line.rfind('['));
    // Carriage return and erase-to-end-of-line: every terminal since the
    // VT100 understands both.
    m_terminal << "\r\x1b[K" << line << std::flush;
}

void CTerminalProgress::Finish()
{
    const std::lock_guard lock(m_mutex);
    // Ends the line only if one is open; after this, Tick draws nothing until the next Show.
    if (m_lineOpen)
        m_terminal << '\n' << std::flush;
    m_lineOpen = false;
}
