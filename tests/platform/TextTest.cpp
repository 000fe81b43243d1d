/*
 * Tests the text helpers: C-library-style number parsing with fixed 32-bit limits and no locale
 * dependence, conversion between wide text and the narrow encoding of LC_CTYPE, a printf-style
 * formatter over typed arguments, and case folding for ASCII only. Tests that depend on a locale
 * set it themselves and restore the saved name afterwards, either in the NarrowText fixture or
 * inline.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/text/AsciiCase.h"
#include "platform/text/Crt.h"
#include "platform/text/Format.h"
#include "platform/text/Text.h"

namespace {

TEST(Crt, AtoiReadsLikeTheCLibrary)
{
    struct Row {
        const char* text;
        std::int32_t expected;
    } rows[] = {
        {"070168", 70168},      {"  42abc", 42},       {"\t-17", -17},          {"+8", 8},
        {"", 0},                {"abc", 0},            {"- 5", 0},              {"2147483647", 2147483647},
        {"2147483648", INT32_MAX}, {"9999999999", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
    };
    // Atoi skips leading spaces and tabs, takes one sign, then reads decimal digits up to the
    // first other character. "070168" reads as 70168, not as octal, and "- 5" gives 0 because a
    // digit must follow the sign directly. Values past the int32 range clamp to INT32_MAX or
    // INT32_MIN instead of wrapping.
    for (const Row& row : rows)
        EXPECT_EQ(platform::Atoi(row.text), row.expected) << '"' << row.text << '"';
}

TEST(Crt, AtofReadsTheDecimalFormOnlyWhateverTheLocale)
{
    // A locale with a decimal comma must not change how "1.20" reads.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the string setlocale returns may be overwritten by the next
    // setlocale call.
    std::string saved = previous ? previous : "C";
    // Where this locale is missing, the checks still run in the current one, and the log below
    // says so.
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_DOUBLE_EQ(platform::Atof("1.20"), 1.20);
    // Parsing stops at the first character that cannot continue a decimal number: "1.2.3" gives
    // 1.2 and "1e2x" gives 1e2 = 100. "0x78" reads only its leading 0, and "infinity" and a sign
    // followed by a space give 0.
    EXPECT_DOUBLE_EQ(platform::Atof("  1.2.3"), 1.2);
    EXPECT_DOUBLE_EQ(platform::Atof("12"), 12.0);
    EXPECT_DOUBLE_EQ(platform::Atof("1e2x"), 100.0);
    EXPECT_DOUBLE_EQ(platform::Atof("."), 0.0);
    EXPECT_DOUBLE_EQ(platform::Atof("abc"), 0.0);
    EXPECT_DOUBLE_EQ(platform::Atof("-1.20"), -1.20);
    EXPECT_DOUBLE_EQ(platform::Atof("0x78"), 0.0);
    EXPECT_DOUBLE_EQ(platform::Atof("infinity"), 0.0);
    EXPECT_DOUBLE_EQ(platform::Atof("- 5"), 0.0);
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched)
        GTEST_LOG_(INFO) << "de_DE.UTF-8 not installed; the locale switch was not exercised";
}

TEST(Crt, WcstolAndWcstoulBase16HaveThirtyTwoBitLongs)
{
    struct Row {
        const wchar_t* text;
        std::int32_t asLong;
        std::uint32_t asUnsigned;
    } rows[] = {
        {L"01", 1, 1u},
        {L"ff", 255, 255u},
        {L"  0x1A", 26, 26u},
        {L"0x", 0, 0u},            // the prefix without digits reads as the 0
        {L"zz", 0, 0u},
        {L"-1", -1, 0xFFFFFFFFu},  // negation modulo 2^32
        {L"-80000000", INT32_MIN, 0x80000000u},
        {L"80000000", INT32_MAX, 0x80000000u},
        {L"F0000000", INT32_MAX, 0xF0000000u},
        {L"7fffffff", INT32_MAX, 0x7FFFFFFFu},
        {L"100000000", INT32_MAX, 0xFFFFFFFFu},  // beyond 32 bits
        {L"-100000000", INT32_MIN, 0xFFFFFFFFu}, // overflow wins over the sign
        {L"+C0", 0xC0, 0xC0u},
    };
    // Worked rows: "80000000" is 2147483648, one past INT32_MAX, so the signed read clamps while
    // the unsigned read holds it. "100000000" is 2^32 and overflows both. "-80000000" is exactly
    // INT32_MIN.
    for (const Row& row : rows) {
        EXPECT_EQ(platform::Wcstol(row.text, 16), row.asLong) << '"' << platform::WideToAnsi(row.text) << '"';
        EXPECT_EQ(platform::Wcstoul(row.text, 16), row.asUnsigned) << '"' << platform::WideToAnsi(row.text) << '"';
    }
}

TEST(Crt, TruncateToInt32RefusesWhatDoesNotFit)
{
    // Truncation goes toward zero: 119.999 gives 119 and -120.4 gives -120. 2147483647.9 truncates
    // to INT32_MAX and fits, while 2147483648.0, NaN and HUGE_VAL have no int32 value and give
    // nullopt.
    EXPECT_EQ(platform::TruncateToInt32(119.999), 119);
    EXPECT_EQ(platform::TruncateToInt32(-120.4), -120);
    EXPECT_EQ(platform::TruncateToInt32(2147483647.9), INT32_MAX);
    EXPECT_EQ(platform::TruncateToInt32(2147483648.0), std::nullopt);
    EXPECT_EQ(platform::TruncateToInt32(-2147483649.0), std::nullopt);
    EXPECT_EQ(platform::TruncateToInt32(std::nan("")), std::nullopt);
    EXPECT_EQ(platform::TruncateToInt32(HUGE_VAL), std::nullopt);
}

class NarrowText : public testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::setlocale(LC_CTYPE, nullptr);
        m_saved = previous ? previous : "C";
        // C.UTF-8 makes the narrow encoding UTF-8, which the byte counts below assume; where that
        // locale is missing, the fixture fails at once.
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, m_saved.c_str()); }

private:
    std::string m_saved;
};

TEST_F(NarrowText, FixedBufferHoldsFifteenBytesAndTheTerminator)
{
    std::array<char, 16> buffer;
    EXPECT_TRUE(platform::WideToAnsi(L"DLL_USB", buffer));
    EXPECT_STREQ(buffer.data(), "DLL_USB");
    EXPECT_TRUE(platform::WideToAnsi(L"123456789012345", buffer));
    EXPECT_STREQ(buffer.data(), "123456789012345");
    // One more character does not fit: the buffer is left empty, not cut.
    EXPECT_FALSE(platform::WideToAnsi(L"1234567890123456", buffer));
    EXPECT_STREQ(buffer.data(), "");
    // The limit counts bytes of the narrow encoding: five 3-byte characters
    // fit, six do not.
    EXPECT_TRUE(platform::WideToAnsi(L"インストー", buffer));
    EXPECT_EQ(std::string(buffer.data()).size(), 15u);
    EXPECT_FALSE(platform::WideToAnsi(L"インストール", buffer));
    // Text stops at an embedded zero, as a C string would.
    EXPECT_TRUE(platform::WideToAnsi(std::wstring_view(L"AB\0CD", 5), buffer));
    EXPECT_STREQ(buffer.data(), "AB");
}

TEST_F(NarrowText, RoundTripsAndMarksWhatDoesNotDecode)
{
    EXPECT_EQ(platform::WideToAnsi(L"KX-70 ユーザー"), "KX-70 \xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC");
    EXPECT_EQ(platform::AnsiToWide("KX-70 \xE3\x83\xA6"), L"KX-70 ユ");
    EXPECT_EQ(platform::AnsiToWide("A\xFF" "B"), L"A\uFFFDB");
    // The cut-off sequence has two bytes, and each byte becomes its own U+FFFD.
    EXPECT_EQ(platform::AnsiToWide("A\xE3\x83"), L"A\uFFFD\uFFFD"); // cut-off sequence
    // Unlike the fixed-buffer form, AnsiToWide on a string_view keeps an embedded zero and the
    // text after it.
    EXPECT_EQ(platform::AnsiToWide(std::string_view("A\0B", 3)), std::wstring(L"A\0B", 3));
}

TEST(NarrowTextInCLocale, UnrepresentableCharactersBecomeQuestionMarks)
{
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "C");
    // The C locale's narrow encoding cannot hold U+00E9, so that character is written as '?'.
    EXPECT_EQ(platform::WideToAnsi(L"KX\u00E9-70"), "KX?-70");
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Format, FillsTheProgramsFormats)
{
    struct Row {
        const wchar_t* format;
        std::wstring expected;
        std::initializer_list<platform::FormatArg> args;
    };
    const Row rows[] = {
        {L"%d.%02d", L"1.20", {1, 20}},
        {L"%d.%02d", L"0.05", {0, 5}},
        {L"%s [ %s ] ", L"KX-70 [ office ] ", {std::wstring_view(L"KX-70"), std::wstring_view(L"office")}},
        {L"From %s  To %s", L"From -.--  To 1.20", {std::wstring_view(L"-.--"), std::wstring_view(L"1.20")}},
        {L"Current version is %s. \nInstallation is not necessary.",
         L"Current version is 1.20. \nInstallation is not necessary.", {std::wstring_view(L"1.20")}},
        {L"100%% %5d|%-4d|%04d", L"100%     7|7   |-007", {7, 7, -7}},
        // A placeholder without an argument, or of another type, prints
        // nothing instead of reading whatever follows.
        {L"[%s][%d]", L"[][]", {}},
        {L"[%s]", L"[]", {42}},
        {L"tail %", L"tail ", {}},
    };
    // Worked row: "%04d" with -7 pads with zeros after the sign to four characters, "-007". "%5d"
    // right-aligns 7 in five places, "%-4d" left-aligns it in four, and "%%" prints one percent
    // sign.
    for (const Row& row : rows)
        EXPECT_EQ(platform::Format(row.format, row.args), row.expected) << platform::WideToAnsi(row.format);
}

// Only the 26 ASCII letters fold, with no locale: the characters just
// outside A-Z and a-z, Latin-1 and full-width letters stay as they are.
TEST(AsciiCase, FoldsAsciiLettersOnly)
{
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    };
    // "@", "[", "`" and "{" sit next to A, Z, a and z. "@" (0x40) and "`" (0x60), like "[" (0x5B)
    // and "{" (0x7B), differ by the same 0x20 as a case pair. They stay unequal only if folding is
    // limited to letters, and the same holds for 0xC9 and 0xE9.
    const Row rows[] = {
        {"DLL_USB", "dll_usb", true},   {"EtherNet4", "eTHERnET4", true}, {"", "", true},
        {"usb", "usb ", false},         {"@[`{", "@[`{", true},           {"@", "`", false},
        {"[", "{", false},              {"Z", "z", true},                 {"A", "a", true},
        {"\xC9", "\xE9", false},        {"\xEF\xBC\xB5", "\xEF\xBD\x95", false},
    };
    // Each byte as the character of the same number: the wide compare
    // must give the same answers.
    auto widen = [](std::string_view bytes) {
        std::wstring wide;
        // Casting through unsigned char keeps bytes from 0x80 up at 0x80 to 0xFF; a plain char may
        // be signed and would widen to a negative number.
        for (char c : bytes)
            wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
        return wide;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        EXPECT_EQ(platform::EqualsIgnoringAsciiCase(std::string_view(row.a), std::string_view(row.b)), row.equal);
        EXPECT_EQ(platform::EqualsIgnoringAsciiCase(widen(row.a), widen(row.b)), row.equal);
    }
    // Both pairs differ by 0x20, as a case pair does, but they are not ASCII letters.
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(std::wstring_view(L"\u00C9"), std::wstring_view(L"\u00E9")));
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(std::wstring_view(L"\uFF35"), std::wstring_view(L"\uFF55")));
    EXPECT_EQ(platform::AsciiLower('Q'), 'q');
    // U+0130's Unicode lowercase is 'i', but AsciiLower leaves it as it is.
    EXPECT_EQ(platform::AsciiLower(L'\u0130'), L'\u0130');
}

TEST(AsciiCase, PrefixMustBeWhole)
{
    struct Row {
        const wchar_t* text;
        const wchar_t* prefix;
        bool starts;
    };
    const Row rows[] = {
        {L"dword:0000001f", L"DWORD:", true}, {L"HEX(7):00", L"hex", true}, {L"he", L"hex", false},
        {L"", L"", true},                     {L"x", L"", true},            {L"hax", L"hex", false},
    };
    // The prefix must match whole, so "he" fails against "hex", while an empty prefix matches any
    // text, the empty text included.
    for (const Row& row : rows)
        EXPECT_EQ(platform::StartsWithIgnoringAsciiCase(row.text, row.prefix), row.starts)
            << ::testing::PrintToString(std::wstring(row.text));
}

} // namespace
