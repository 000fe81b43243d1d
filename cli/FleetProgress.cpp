#include "cli/FleetProgress.h"

#include <ostream>

void CFleetProgress::Clear()
{
    // Cursor to the start of the block's first line, then erase to the end
    // of the screen: VT100 sequences every terminal understands.
    if (m_drawn > 0)
        m_terminal << "\x1b[" << m_drawn << "F\x1b[J";
    m_drawn = 0;
    m_terminal << std::flush;
}

void CFleetProgress::Draw(const std::vector<std::string>& lines)
{
    Clear();
    for (const std::string& line : lines)
        m_terminal << line.substr(0, kWidth) << '\n';
    m_drawn = lines.size();
    m_terminal << std::flush;
}
