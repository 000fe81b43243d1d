// The hint names another port type only when the printer's status answer is
// plainly written for it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/PortTypeHint.h"
#include "ports/PortType.h"

namespace {

TEST(PortTypeHint, NamesTheOtherLprPortTypeOnlyOnClearEvidence)
{
    // STATUS holds 8 hexadecimal digits in a word and 24 in records. The rows expect Ethernet1 to
    // take a word and Ethernet2 records, so a reply of the other shape names the other port type.
    const std::wstring words = L"MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:80000000;";
    const std::wstring records = L"MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:020400000108010880000000;";
    struct Row {
        const char* name;
        int portType;
        std::optional<std::wstring> reply;
        std::optional<std::string_view> fits;
    };
    // Ethernet3, boot mode, 4 digits or non-hexadecimal digits give no hint: only a well-formed
    // word or records of the other kind count.
    const Row rows[] = {
        {"records read as a word", PORT_TYPE_ETHERNET1, records, "Ethernet2"},
        {"a word read as records", PORT_TYPE_ETHERNET2, words, "Ethernet1"},
        {"the expected word", PORT_TYPE_ETHERNET1, words, std::nullopt},
        {"the expected records", PORT_TYPE_ETHERNET2, records, std::nullopt},
        {"a word on Vanta's object cannot be told apart", PORT_TYPE_ETHERNET3, words, std::nullopt},
        {"no answer", PORT_TYPE_ETHERNET1, std::nullopt, std::nullopt},
        {"no STATUS", PORT_TYPE_ETHERNET2, L"MDL:KX-70;VER:1.10;", std::nullopt},
        {"boot mode reports no code", PORT_TYPE_ETHERNET2, L"MDL:KX-70;VER:1.10;MODE:IPL;STATUS:80000000;",
         std::nullopt},
        {"a short word is neither", PORT_TYPE_ETHERNET2, L"MDL:KX-70;STATUS:8000;", std::nullopt},
        {"not hexadecimal", PORT_TYPE_ETHERNET2, L"MDL:KX-70;STATUS:READY...;", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // As the update driver keeps it: parsed, and nothing when the query failed.
        std::optional<CStatusReply> reply;
        // A row without a reply leaves reply empty, as a failed query does. Every given reply must
        // parse, even one without STATUS, so the hint alone judges the evidence.
        if (row.reply) {
            ASSERT_TRUE(reply.emplace().Parse(*row.reply));
        }
        EXPECT_EQ(PortTypeTheReplyFits(row.portType, reply), row.fits);
    }
}

} // namespace
