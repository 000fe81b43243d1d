/*
 * Tests the JSON text writer: quoting of wide, byte and UTF-8 strings, and an object builder whose
 * chained calls append members in the order they are called. A byte string is quoted as one code
 * point per byte. The UTF-8 quote passes multibyte sequences through unchanged and escapes only
 * quotes, backslashes and control characters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/text/JsonWriter.h"

namespace {

// Bytes and wide characters take the same escapes for the same code point,
// so a record line and tallowctl's object say the same thing the same way.
TEST(JsonWriter, QuotesEachCodePointOnce)
{
    struct Row {
        std::wstring wide;
        std::string quoted;
    };
    const Row rows[] = {
        {L"", "\"\""},
        {L"plain ~ text", "\"plain ~ text\""},
        {L"\"\\\n\r\t", "\"\\\"\\\\\\n\\r\\t\""},
        {std::wstring(1, L'\0') + L"\x1f", "\"\\u0000\\u001f\""},
        {L"\x7f\xe9\xff", "\"\\u007f\\u00e9\\u00ff\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.quoted);
        EXPECT_EQ(platform::JsonQuote(row.wide), row.quoted);
        std::string bytes;
        for (wchar_t ch : row.wide)
            bytes += static_cast<char>(ch);
        EXPECT_EQ(platform::JsonQuote(std::string_view(bytes)), row.quoted);
    }
}

TEST(JsonWriter, WideTextBeyondLatin1)
{
    EXPECT_EQ(platform::JsonQuote(std::wstring_view(L"\u3042\uffff")), "\"\\u3042\\uffff\"");
    // Past 0xFFFF a character is written as a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose
    // top ten bits 0x3D give 0xD800 + 0x3D = 0xD83D and whose low ten bits 0x200 give 0xDC00 +
    // 0x200 = 0xDE00.
    EXPECT_EQ(platform::JsonQuote(std::wstring_view(L"\U0001F600")), "\"\\ud83d\\ude00\"");
    // 0x110000 is past the last Unicode code point, so it is written as the replacement character
    // instead.
    EXPECT_EQ(platform::JsonQuote(std::wstring(1, static_cast<wchar_t>(0x110000))), "\"\\ufffd\"");
}

// The log keeps UTF-8 as it is and escapes only what would break the line.
TEST(JsonWriter, Utf8QuoteKeepsTheScript)
{
    EXPECT_EQ(platform::JsonQuoteUtf8("\xe8\xb5\xb7\xe5\x8b\x95 \"a\\b\"\n"),
              "\"\xe8\xb5\xb7\xe5\x8b\x95 \\\"a\\\\b\\\"\\n\"");
    EXPECT_EQ(platform::JsonQuoteUtf8(std::string("\t\x01", 2)), "\"\\t\\u0001\"");
}

TEST(JsonWriter, MembersInCallOrder)
{
    platform::JsonObject inner;
    inner.Text("version", L"1.20");
    const std::vector<std::string> names = {"a", "\xe9"};
    const std::vector<std::uint16_t> ports = {515, 9100};
    platform::JsonObject json;
    json.Text("outcome", "installed")
        .Number("bytes", std::uint64_t{18446744073709551615u})
        .Number("code", -4)
        .Bool("ok", true)
        .Null("none")
        .OptionalText("absent", std::optional<std::wstring>())
        .OptionalText("present", std::optional<std::string>("x"))
        .TextArray("names", names)
        .NumberArray("ports", ports)
        .NumberArray("empty", {})
        .Object("after", inner);
    EXPECT_EQ(json.Str(), "{\"outcome\":\"installed\",\"bytes\":18446744073709551615,\"code\":-4,\"ok\":true,"
                          "\"none\":null,\"absent\":null,\"present\":\"x\",\"names\":[\"a\",\"\\u00e9\"],"
                          "\"ports\":[515,9100],\"empty\":[],\"after\":{\"version\":\"1.20\"}}");
    EXPECT_EQ(platform::JsonObject().Str(), "{}");
}

} // namespace
