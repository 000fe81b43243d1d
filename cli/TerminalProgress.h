#pragma once
// The install sequence's progress as one line on a terminal, redrawn in
// place: phase, bytes sent of the total, poll n of the limit, elapsed time.

#include "update/InstallSession.h"

#include <iosfwd>
#include <chrono>
#include <mutex>
#include <string>

// The line, without terminal control: "installing: poll 3 of 36, 1310720 of
// 1310720 bytes sent [0:19]".
std::string DescribeProgress(const InstallProgress& progress);

// The same without the time: "installing: poll 3 of 36, ...".
std::string DescribeStep(const InstallProgress& progress);

// Safe to call from two threads: the install's, and a ticker's that keeps
// the clock running while the install waits in one long call (Quill's 21 s
// hold after the boot frame, the pause, the wait before each poll).
class CTerminalProgress {
public:
    // `heldEntry`: entering update mode holds a connection open for a while
    // (Quill's 21 s), which the line says instead of looking stuck.
    explicit CTerminalProgress(std::ostream& terminal, bool heldEntry = false)
        : m_terminal(terminal), m_heldEntry(heldEntry)
    {
    }

    void Show(const InstallProgress& progress);
    // Redraws the last line with its time brought up to now.
    void Tick();
    // Ends the line, so what is written next starts on a line of its own.
    void Finish();

private:
    void Draw(const InstallProgress& progress);

    std::ostream& m_terminal;
    bool m_heldEntry;
    std::mutex m_mutex;
    bool m_lineOpen = false;
    InstallProgress m_last;
    std::chrono::steady_clock::time_point m_shownAt;
};
