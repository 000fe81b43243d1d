// Address ranges as a user writes them for discover: what each form holds,
// every form refused, and the merged walk over overlapping parts.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/AddressRanges.h"

namespace {

using platform::AddressRanges;
using platform::AddressSpan;

constexpr std::uint32_t Host(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

TEST(AddressRanges, ReadsEachForm)
{
    struct Row {
        const char* text;
        AddressSpan span;
    };
    const Row rows[] = {
        {"10.1.2.3", {Host(10, 1, 2, 3), Host(10, 1, 2, 3)}},
        {"10.1.2.250-10.1.3.5", {Host(10, 1, 2, 250), Host(10, 1, 3, 5)}},
        {"10.1.2.7-10.1.2.7", {Host(10, 1, 2, 7), Host(10, 1, 2, 7)}},
        // Networks with room for hosts leave out their network and broadcast addresses.
        {"10.1.2.0/24", {Host(10, 1, 2, 1), Host(10, 1, 2, 254)}},
        {"10.1.0.0/20", {Host(10, 1, 0, 1), Host(10, 1, 15, 254)}},
        {"10.1.2.4/30", {Host(10, 1, 2, 5), Host(10, 1, 2, 6)}},
        {"10.1.2.4/31", {Host(10, 1, 2, 4), Host(10, 1, 2, 5)}},
        {"10.1.2.9/32", {Host(10, 1, 2, 9), Host(10, 1, 2, 9)}},
        {"0.0.0.0/0", {1, 0xFFFFFFFEu}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto span = platform::ParseAddressSpan(row.text);
        ASSERT_TRUE(span) << span.Error();
        EXPECT_EQ(*span, row.span);
    }
}

TEST(AddressRanges, RefusesWithTheReason)
{
    struct Row {
        const char* text;
        const char* reason; // a part of the message
    };
    const Row rows[] = {
        {"", "empty"},
        {"10.1.2", "not an IPv4 address"},
        {"printer", "not an IPv4 address"},
        {"10.1.2.300", "not an IPv4 address"},
        {"10.1.2.9-10.1.2.3", "ends before it starts"},
        {"10.1.2.3-", "not a range of two IPv4 addresses"},
        {"10.1.2.3-10.1.2", "not a range of two IPv4 addresses"},
        {"10.1.2.0/33", "prefix length"},
        {"10.1.2.0/", "prefix length"},
        {"10.1.2.0/2x", "prefix length"},
        {"10.1.2.0/-1", "prefix length"},
        {"10.1.2/24", "not an IPv4 address"},
        {"10.1.2.1/24", "the network is 10.1.2.0/24"},
        {"0.0.0.0", "0.0.0.0 or 255.255.255.255"},
        {"255.255.255.255", "0.0.0.0 or 255.255.255.255"},
        {"255.255.255.250-255.255.255.255", "0.0.0.0 or 255.255.255.255"},
        {"0.0.0.0/31", "0.0.0.0 or 255.255.255.255"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        AddressRanges ranges;
        const auto added = ranges.Add(row.text);
        ASSERT_FALSE(added);
        EXPECT_NE(added.Error().find(row.reason), std::string::npos) << added.Error();
        EXPECT_TRUE(ranges.Empty());
    }
}

// Overlapping and touching parts count each address once and are walked
// in ascending order, whatever order they were given in.
TEST(AddressRanges, MergesOverlapsAndWalksInOrder)
{
    AddressRanges ranges;
    for (const char* part : {"10.0.1.3-10.0.1.5", "10.0.0.0/24", "10.0.0.200-10.0.1.2", "10.0.0.7", "9.9.9.9"})
        ASSERT_TRUE(ranges.Add(part));
    // 9.9.9.9, then 10.0.0.1 to 10.0.1.5 in one span.
    EXPECT_EQ(ranges.Spans(), (std::vector<AddressSpan>{{Host(9, 9, 9, 9), Host(9, 9, 9, 9)},
                                                        {Host(10, 0, 0, 1), Host(10, 0, 1, 5)}}));
    EXPECT_EQ(ranges.Count(), 1u + 255u + 6u);

    std::vector<std::uint32_t> walked;
    AddressRanges::Cursor cursor(ranges);
    while (const std::optional<std::uint32_t> address = cursor.Next())
        walked.push_back(*address);
    ASSERT_EQ(walked.size(), ranges.Count());
    EXPECT_EQ(walked.front(), Host(9, 9, 9, 9));
    EXPECT_EQ(walked[1], Host(10, 0, 0, 1));
    EXPECT_EQ(walked.back(), Host(10, 0, 1, 5));
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    EXPECT_EQ(std::adjacent_find(walked.begin(), walked.end()), walked.end());
    EXPECT_FALSE(cursor.Next()) << "stays at its end";
}

// The widest range there is costs no more than a small one to hold and
// to start walking.
TEST(AddressRanges, HoldsTheWholeSpaceAsOneSpan)
{
    AddressRanges ranges;
    ASSERT_TRUE(ranges.Add("0.0.0.0/0"));
    ASSERT_TRUE(ranges.Add("10.0.0.0/8"));
    EXPECT_EQ(ranges.Spans().size(), 1u);
    EXPECT_EQ(ranges.Count(), 0xFFFFFFFEull);
    AddressRanges::Cursor cursor(ranges);
    EXPECT_EQ(cursor.Next(), 1u);
    EXPECT_EQ(cursor.Next(), 2u);
}

} // namespace
