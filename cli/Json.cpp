/*
 * Builds JSON text from wide strings: JsonQuote quotes and escapes one string, and JsonObject
 * gathers members in m_members, each a quoted key, a colon and a value, with each writer returning
 * the object so calls chain. Narrow keys and values are widened byte by byte, so only ASCII comes
 * out as written.
 */
#include "cli/Json.h"

#include <cstdio>

namespace {

void AppendEscape(std::string& out, unsigned unit)
{
    char buffer[8];
    // The mask keeps the escape at six characters; every caller passes a value below 0x10000.
    std::snprintf(buffer, sizeof buffer, "\\u%04x", unit & 0xFFFFu);
    out += buffer;
}

} // namespace

std::string JsonQuote(std::wstring_view text)
{
    std::string out = "\"";
    for (wchar_t ch : text) {
        const auto code = static_cast<std::uint32_t>(ch);
        switch (code) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (code < 0x20 || (code >= 0x7F && code < 0x10000)) {
                AppendEscape(out, code);
            } else if (code >= 0x10000 && code <= 0x10FFFF) {
                // A surrogate pair: U+1F600 gives v = 0xF600, a high unit of 0xD800 + 0x3D =
                // 0xD83D and a low one of 0xDC00 + 0x200 = 0xDE00.
                const std::uint32_t v = code - 0x10000;
                AppendEscape(out, 0xD800 + (v >> 10));
                AppendEscape(out, 0xDC00 + (v & 0x3FF));
            } else if (code > 0x10FFFF) {
                AppendEscape(out, 0xFFFD);
            } else {
                out += static_cast<char>(code);
            }
        }
    }
    out += '"';
    return out;
}

void JsonObject::Key(std::string_view key)
{
    // A comma goes before every member but the first, so the members never end in a comma.
    if (!m_members.empty())
        m_members += ',';
    std::wstring wide;
    for (char ch : key)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(ch));
    m_members += JsonQuote(wide);
    m_members += ':';
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value)
{
    // Narrow values are the program's own ASCII words and numbers.
    std::wstring wide;
    for (char ch : value)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(ch));
    return Text(key, std::wstring_view(wide));
}

JsonObject& JsonObject::Text(std::string_view key, std::wstring_view value)
{
    Key(key);
    m_members += JsonQuote(value);
    return *this;
}

JsonObject& JsonObject::Number(std::string_view key, std::int64_t value)
{
    Key(key);
    m_members += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Null(std::string_view key)
{
    Key(key);
    m_members += "null";
    return *this;
}

JsonObject& JsonObject::Object(std::string_view key, const JsonObject& value)
{
    Key(key);
    m_members += value.Str();
    return *this;
}

JsonObject& JsonObject::OptionalText(std::string_view key, const std::optional<std::wstring>& value)
{
    return value ? Text(key, std::wstring_view(*value)) : Null(key);
}

// The json text is appended as it is, with no check, so it must already be one valid JSON value.
JsonObject& JsonObject::Raw(std::string_view key, std::string_view json)
{
    Key(key);
    m_members += json;
    return *this;
}
