#pragma once
// A table for people on a terminal: each column as wide as its widest cell
// and two blanks between columns, the last one not padded. Widths count
// bytes, as the cells are mostly ASCII names, addresses and versions.

#include <iosfwd>
#include <string>
#include <vector>

using TextRow = std::vector<std::string>;

// `rows` in order, the heading first; every row has the heading's cells.
void WriteTextColumns(const std::vector<TextRow>& rows, std::ostream& out);
