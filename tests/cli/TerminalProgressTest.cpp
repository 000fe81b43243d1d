// The progress line says what the install waits for, also while it waits
// inside one long call.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/TerminalProgress.h"

namespace {

TEST(TerminalProgress, SaysWhatItWaitsFor)
{
    struct Row {
        InstallPhase phase;
        DWORD sent;
        int poll;
        bool heldEntry;
        std::string line;
    };
    // Each draw begins with a carriage return and ESC [K, which erases the line, so it replaces
    // the last draw. 7500 ms shows as [0:07], whole seconds rounded down.
    const Row rows[] = {
        {InstallPhase::EnteringUpdateMode, 0, 0, false, "\r\x1b[Kentering update mode [0:07]"},
        {InstallPhase::EnteringUpdateMode, 0, 0, true,
         "\r\x1b[Kentering update mode: the boot connection stays open 21 s for the printer [0:07]"},
        {InstallPhase::Pausing, 0, 0, true, "\r\x1b[Kwaiting 4 s for the printer [0:07]"},
        {InstallPhase::Sending, 0, 0, false, "\r\x1b[Ksending firmware: 0 of 1000 bytes [0:07]"},
        {InstallPhase::Sending, 1000, 0, false, "\r\x1b[Kfirmware sent (1000 bytes), asking the printer in 5 s [0:07]"},
        {InstallPhase::Installing, 1000, 3, false, "\r\x1b[Kinstalling: poll 3 of 36, 1000 of 1000 bytes sent [0:07]"},
    };
    for (const Row& row : rows) {
        std::ostringstream terminal;
        // With heldEntry, entering update mode also tells how long the boot connection stays open,
        // and the pause names its wait.
        CTerminalProgress progress(terminal, row.heldEntry);
        InstallProgress report;
        report.phase = row.phase;
        report.bytesSent = row.sent;
        // A total of 1000 lets the Sending row with 1000 sent show the finished text instead of a
        // count.
        report.bytesTotal = 1000;
        report.poll = row.poll;
        report.elapsed = std::chrono::milliseconds{7500};
        progress.Show(report);
        EXPECT_EQ(terminal.str(), row.line);
        // A tick redraws the same line, its clock taken on from the report.
        progress.Tick();
        // The check takes what the tick wrote after the first draw. That text must start with the
        // first line minus its last six characters, the clock, which may have moved on.
        EXPECT_EQ(terminal.str().substr(row.line.size()).rfind(row.line.substr(0, row.line.size() - 6), 0), 0u)
            << terminal.str();
        progress.Finish();
        // After Finish a tick adds nothing, so the output still ends with the line feed, which
        // none of the drawn lines holds.
        progress.Tick();
        EXPECT_TRUE(terminal.str().ends_with("\n")) << "nothing is drawn after the line is finished";
    }
}

} // namespace
