#pragma once
// Output of one JSON object a line (tallowctl's --json for several printers,
// discover, history): every line must be one, and a line that is not fails
// the test with the line shown.

#include "tests/support/Json.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<Json> JsonLines(const std::string& text)
{
    std::vector<Json> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (std::optional<Json> object = ParseJson(line))
            objects.push_back(*object);
        else
            ADD_FAILURE() << "not a JSON object: " << line;
    }
    return objects;
}

} // namespace testsupport
