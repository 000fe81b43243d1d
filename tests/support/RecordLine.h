#pragma once
// One line of printer-sim's record, read strictly: a flat JSON object whose
// values are strings, whole numbers, true, false, null or arrays of those,
// each key once. A line that is anything else does not parse, so the tests
// also check that the simulator writes valid JSON.
//
// The record writes byte strings, one character U+0000 to U+00FF per byte;
// Get gives those bytes back.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class RecordLine {
public:
    static std::optional<RecordLine> Parse(std::string_view text);

    const std::string& Text() const { return m_text; }
    bool Has(const std::string& key) const { return m_values.count(key) != 0; }

    // A string's bytes, or the literal as written (12, true, null). Throws
    // for a missing key, so a test fails with the line in its message.
    const std::string& Get(const std::string& key) const;
    // An array's elements.
    const std::vector<std::string>& List(const std::string& key) const;
    std::int64_t Int(const std::string& key) const { return std::stoll(Get(key)); }
    bool True(const std::string& key) const { return Get(key) == "true"; }
    const std::string& Event() const { return Get("event"); }

private:
    // A scalar is kept as a list of one, an array as its elements.
    using Values = std::map<std::string, std::vector<std::string>>;

    std::string m_text;
    Values m_values;
};

// An entry (or another step) the printer took, for WaitFor.
inline bool IsAccepted(const RecordLine& line)
{
    return line.True("accepted");
}

} // namespace testsupport
