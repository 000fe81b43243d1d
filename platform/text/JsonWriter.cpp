/*
 * Builds JSON text. The quoting functions escape wide text and byte text as one code point per
 * unit, and keep UTF-8 bytes as they are. JsonObject collects comma-separated "key":value pairs in
 * m_members; each typed adder formats its value and hands it to Member. Str wraps the pairs in
 * braces, which is how Object nests one object in another.
 */
#include "platform/text/JsonWriter.h"

namespace platform {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendEscape(std::string& out, std::uint32_t unit)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHexDigits[(unit >> shift) & 0x0Fu];
}

// True when `code` has an escape of its own or is a control character;
// appends that escape.
bool AppendControl(std::string& out, std::uint32_t code)
{
    switch (code) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default:
        if (code >= 0x20)
            return false;
        AppendEscape(out, code);
        return true;
    }
}

void AppendCodePoint(std::string& out, std::uint32_t code)
{
    if (AppendControl(out, code))
        return;
    // DEL (0x7F) and every code above it are written as escapes, which keeps the output ASCII.
    if (code < 0x7F) {
        out += static_cast<char>(code);
    } else if (code < 0x10000) {
        AppendEscape(out, code);
    } else if (code <= 0x10FFFF) {
        const std::uint32_t v = code - 0x10000;
        AppendEscape(out, 0xD800 + (v >> 10));
        AppendEscape(out, 0xDC00 + (v & 0x3FF));
    } else {
        // A code above U+10FFFF becomes the replacement character U+FFFD.
        AppendEscape(out, 0xFFFD);
    }
}

} // namespace

std::string JsonQuote(std::wstring_view text)
{
    std::string out = "\"";
    for (wchar_t ch : text)
        AppendCodePoint(out, static_cast<std::uint32_t>(ch));
    return out + '"';
}

std::string JsonQuote(std::string_view bytes)
{
    std::string out = "\"";
    // Each byte takes at least one output character, plus the two quotes.
    out.reserve(bytes.size() + 2);
    for (char byte : bytes)
        AppendCodePoint(out, static_cast<unsigned char>(byte));
    return out + '"';
}

std::string JsonQuoteUtf8(std::string_view text)
{
    std::string out = "\"";
    for (char byte : text) {
        // Printable ASCII and bytes from 0x80 up are copied unchanged, so a multibyte UTF-8
        // sequence stays whole.
        if (!AppendControl(out, static_cast<unsigned char>(byte)))
            out += byte;
    }
    return out + '"';
}

JsonObject& JsonObject::Member(std::string_view key, std::string_view json)
{
    // A comma goes before every member except the first. Keys are not checked, so a repeated key
    // is written twice.
    if (!m_members.empty())
        m_members += ',';
    m_members += JsonQuote(key);
    m_members += ':';
    m_members += json;
    return *this;
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value)
{
    return Member(key, JsonQuote(value));
}

JsonObject& JsonObject::Text(std::string_view key, std::wstring_view value)
{
    return Member(key, JsonQuote(value));
}

JsonObject& JsonObject::Bool(std::string_view key, bool value)
{
    return Member(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(std::string_view key)
{
    return Member(key, "null");
}

JsonObject& JsonObject::Object(std::string_view key, const JsonObject& value)
{
    return Member(key, value.Str());
}

JsonObject& JsonObject::TextArray(std::string_view key, std::span<const std::string> values)
{
    std::string array = "[";
    for (const std::string& value : values) {
        // A size above 1 means an element already follows the '['.
        if (array.size() > 1)
            array += ',';
        array += JsonQuote(std::string_view(value));
    }
    return Member(key, array + ']');
}

JsonObject& JsonObject::NumberArray(std::string_view key, std::span<const std::uint16_t> values)
{
    std::string array = "[";
    for (std::uint16_t value : values) {
        if (array.size() > 1)
            array += ',';
        array += std::to_string(value);
    }
    return Member(key, array + ']');
}

JsonObject& JsonObject::OptionalText(std::string_view key, const std::optional<std::wstring>& value)
{
    // An absent value still writes its key, with the value null.
    return value ? Text(key, std::wstring_view(*value)) : Null(key);
}

JsonObject& JsonObject::OptionalText(std::string_view key, const std::optional<std::string>& value)
{
    return value ? Text(key, std::string_view(*value)) : Null(key);
}

} // namespace platform
