#pragma once
// JSON as the programs write it: tallowctl's result object, printer-sim's
// record lines, the test build's message-box log. One object on one line,
// members in call order.
//
// Text is escaped character by character: '"', '\', line feed, carriage
// return and tab by their short escapes, every other control character and
// everything outside ASCII as \u escapes (a pair of them beyond U+FFFF), so the
// output is ASCII, valid UTF-8 whatever the process locale, and text from a
// printer or the wire cannot break its syntax. A narrow text is a byte
// string: each byte stands for one character U+0000 to U+00FF, which is what
// a reader gets back, whether or not the bytes were UTF-8.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// `text` as a quoted JSON string, each wchar_t one code point.
std::string JsonQuote(std::wstring_view text);
// `bytes` as a quoted JSON string, each byte one code point.
std::string JsonQuote(std::string_view bytes);
// UTF-8 `text` as a quoted JSON string that keeps its characters beyond ASCII
// as they are, for a log a person reads; control characters are escaped.
std::string JsonQuoteUtf8(std::string_view text);

class JsonObject {
public:
    JsonObject& Text(std::string_view key, std::string_view value);
    JsonObject& Text(std::string_view key, const char* value) { return Text(key, std::string_view(value)); }
    JsonObject& Text(std::string_view key, std::wstring_view value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonObject& Number(std::string_view key, T value)
    {
        return Member(key, std::to_string(value));
    }
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    JsonObject& Object(std::string_view key, const JsonObject& value);
    // `json` as it is: a value another program of ours wrote (a fleet's child).
    JsonObject& Raw(std::string_view key, std::string_view json) { return Member(key, json); }
    JsonObject& TextArray(std::string_view key, std::span<const std::string> values);
    JsonObject& NumberArray(std::string_view key, std::span<const std::uint16_t> values);

    // Null when the value is absent.
    JsonObject& OptionalText(std::string_view key, const std::optional<std::wstring>& value);
    JsonObject& OptionalText(std::string_view key, const std::optional<std::string>& value);

    // The same members with the kind taken from the value's type, for
    // writers that add many members of mixed kinds (the simulator's record).
    JsonObject& Add(std::string_view key, std::string_view value) { return Text(key, value); }
    JsonObject& Add(std::string_view key, const char* value) { return Text(key, std::string_view(value)); }
    JsonObject& Add(std::string_view key, const std::string& value) { return Text(key, std::string_view(value)); }
    JsonObject& Add(std::string_view key, const std::optional<std::string>& value) { return OptionalText(key, value); }
    JsonObject& Add(std::string_view key, bool value) { return Bool(key, value); }
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonObject& Add(std::string_view key, T value)
    {
        return Number(key, value);
    }
    JsonObject& Add(std::string_view key, std::span<const std::string> values) { return TextArray(key, values); }
    JsonObject& Add(std::string_view key, std::span<const std::uint16_t> values) { return NumberArray(key, values); }

    // "{...}" without a line end.
    std::string Str() const { return "{" + m_members + "}"; }

private:
    JsonObject& Member(std::string_view key, std::string_view json);

    std::string m_members;
};

} // namespace platform
