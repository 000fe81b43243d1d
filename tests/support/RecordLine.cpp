/*
 * Parses a record line strictly with nlohmann's parser, using a callback that notes the top-level
 * keys so that a repeated key rejects the line. Every value is then turned into strings: string
 * values back into bytes, other scalars into their JSON text. Get and List look a key up and throw
 * with the whole line in the message.
 */
#include "tests/support/RecordLine.h"

#include <set>
#include <stdexcept>

#include "tests/support/Json.h"

namespace testsupport {
namespace {

// The bytes a decoded string stands for; nothing when a character is
// beyond U+00FF, which the record never writes.
std::optional<std::string> Latin1(const std::string& utf8)
{
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[++i]);
            bytes += static_cast<char>(((lead & 0x1F) << 6) | (next & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<std::string> Scalar(const Json& value)
{
    if (value.is_string())
        return Latin1(value.get_ref<const std::string&>());
    // Whole numbers, booleans and null keep their JSON text, so Get gives 12 or true as written;
    // fractions, objects and nested arrays give nothing.
    if (value.is_number_integer() || value.is_boolean() || value.is_null())
        return value.dump();
    return std::nullopt;
}

} // namespace

std::optional<RecordLine> RecordLine::Parse(std::string_view text)
{
    std::set<std::string> keys;
    bool repeated = false;
    const Json::parser_callback_t noteKeys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 holds the top-level object's own keys; returning true keeps every value.
        if (event == Json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    const Json json = Json::parse(text, noteKeys, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object() || repeated)
        return std::nullopt;

    RecordLine line;
    line.m_text = text;
    for (const auto& [key, value] : json.items()) {
        // operator[] creates the entry first, so an empty array still makes Has true and List
        // empty.
        std::vector<std::string>& values = line.m_values[key];
        if (!value.is_array()) {
            std::optional<std::string> scalar = Scalar(value);
            if (!scalar)
                return std::nullopt;
            values.push_back(std::move(*scalar));
            continue;
        }
        for (const Json& element : value) {
            std::optional<std::string> scalar = Scalar(element);
            if (!scalar)
                return std::nullopt;
            values.push_back(std::move(*scalar));
        }
    }
    return line;
}

const std::string& RecordLine::Get(const std::string& key) const
{
    auto found = m_values.find(key);
    // A scalar and an array of one element are stored alike, so Get reads either; an empty or
    // longer array throws as if the key were missing.
    if (found == m_values.end() || found->second.size() != 1)
        throw std::out_of_range("no value \"" + key + "\" in " + m_text);
    return found->second.front();
}

const std::vector<std::string>& RecordLine::List(const std::string& key) const
{
    auto found = m_values.find(key);
    if (found == m_values.end())
        throw std::out_of_range("no array \"" + key + "\" in " + m_text);
    return found->second;
}

} // namespace testsupport
