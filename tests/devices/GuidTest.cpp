/*
 * Tests UuidFromString, which accepts only the 36-character hyphenated hex form in any letter case
 * and without braces. It also tests FormatGuid, which writes that same form in lower case and
 * parses back to an equal value.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/devices/Guid.h"

namespace {

using platform::devices::FormatGuid;
using platform::devices::Guid;
using platform::devices::UuidFromString;

// The value every valid row must parse to.
const Guid kUsbPrint{0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

TEST(Guid, ParsesTheShapeUuidFromStringTakes)
{
    struct Row {
        const char* name;
        std::wstring text;
        bool valid;
    };
    // Anything off the 8-4-4-4-12 layout is refused: braces, one character short or over, a moved
    // hyphen, a non-hex letter, a blank, a non-ASCII digit, or empty text.
    const Row rows[] = {
        {"lower case", L"28d78fad-5a12-11d1-ae5b-0000f803a8c2", true},
        {"upper case", L"28D78FAD-5A12-11D1-AE5B-0000F803A8C2", true},
        {"mixed case", L"28d78FAD-5a12-11D1-ae5B-0000f803A8c2", true},
        {"braces", L"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", false},
        {"35 characters", L"28d78fad-5a12-11d1-ae5b-0000f803a8c", false},
        {"37 characters", L"28d78fad-5a12-11d1-ae5b-0000f803a8c2a", false},
        {"hyphen one place early", L"28d78fa-d5a12-11d1-ae5b-0000f803a8c2", false},
        {"hyphen in the last group", L"28d78fad-5a12-11d1-ae5b0-000f803a8c2", false},
        {"non-hex letter", L"28d78fad-5a12-11d1-ae5b-0000f803a8g2", false},
        {"blank inside", L"28d78fad-5a12-11d1-ae5b-0000f803a8 2", false},
        {"fullwidth digit", L"28d78fad-5a12-11d1-ae5b-0000f803a8\xFF12", false},
        {"empty", L"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto guid = UuidFromString(row.text);
        ASSERT_EQ(guid.has_value(), row.valid);
        if (row.valid) {
            EXPECT_EQ(*guid, kUsbPrint);
        }
    }
}

TEST(Guid, FormatsLowerCaseWithoutBracesAndReadsBack)
{
    EXPECT_EQ(FormatGuid(kUsbPrint), L"28d78fad-5a12-11d1-ae5b-0000f803a8c2");
    // Mixes all-ones and all-zero fields with every hex digit, to show each field is zero-padded
    // and printed in lower case.
    const Guid extremes{0xffffffff, 0x0000, 0xabcd, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    EXPECT_EQ(FormatGuid(extremes), L"ffffffff-0000-abcd-0123-456789abcdef");
    EXPECT_EQ(UuidFromString(FormatGuid(extremes)), extremes);
}

} // namespace
