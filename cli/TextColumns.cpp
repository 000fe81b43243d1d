/*
 * Prints rows as aligned columns: a first pass finds each column's widest cell, and a second pads
 * every cell except a row's last to that width plus two blanks.
 */
#include "cli/TextColumns.h"

#include <algorithm>
#include <ostream>

void WriteTextColumns(const std::vector<TextRow>& rows, std::ostream& out)
{
    std::vector<std::size_t> widths;
    for (const TextRow& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    for (const TextRow& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size())
                line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        out << line << '\n';
    }
}
