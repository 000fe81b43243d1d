#pragma once
// A fleet run's progress on a terminal: one line per printer being updated
// and a line that counts the rest, redrawn in place below what the run has
// already written.

#include <iosfwd>
#include <string>
#include <vector>

class CFleetProgress {
public:
    explicit CFleetProgress(std::ostream& terminal) : m_terminal(terminal) {}

    // Replaces the lines drawn before with `lines`.
    void Draw(const std::vector<std::string>& lines);
    // Erases the lines drawn, so other output takes their place.
    void Clear();

    // Longer lines would wrap and leave the redraw a line short of its block.
    static constexpr std::size_t kWidth = 79;

private:
    std::ostream& m_terminal;
    std::size_t m_drawn = 0;
};
