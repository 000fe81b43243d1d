// The option table both programs read their command lines with: how the
// arguments split into tokens, where it stops, and the help it prints.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/text/OptionTable.h"

namespace {

using platform::OptionSyntax;
using platform::OptionToken;
using platform::OptionValue;
using Kind = OptionToken::Kind;

// Row indices the expected tokens use: 0 --port-type, 1 the unnamed paragraph, 2 --silent, 3
// --second-printer, 4 --model-after-install, 5 --help with alias -h, 6 --hidden with no help text.
// The paragraph's leading newline gives the blank line before "Faults:".
constexpr OptionSyntax kTable[] = {
    {"--port-type", OptionValue::Required, "NAME", "the port type\n(default: the build's)"},
    {{}, OptionValue::None, {}, "\nFaults:"},
    {"--silent", OptionValue::None, {}, "answer nothing"},
    {"--second-printer", OptionValue::Optional, "HOW", "another printer:\n  silent or answers"},
    {"--model-after-install", OptionValue::Required, "NAME", "report MDL NAME"},
    {"--help", OptionValue::None, {}, "this text", "-h"},
    {"--hidden", OptionValue::Required, "N", {}},
};

// One token as a line: "kind row spelled=value".
std::string Describe(const OptionToken& token)
{
    // The names follow the order of OptionToken::Kind, because the kind's numeric value indexes
    // this array.
    static constexpr const char* kKinds[] = {"option", "operand", "unknown", "needs-value", "takes-no-value",
                                             "empty-value"};
    std::string text = kKinds[static_cast<int>(token.kind)];
    // Operands and unknown arguments match no row, so only the other kinds print a row index.
    if (token.kind != Kind::Operand && token.kind != Kind::Unknown)
        text += " " + std::to_string(token.row);
    text += " " + std::string(token.spelled);
    if (token.value)
        text += "=" + std::string(*token.value);
    return text;
}

TEST(OptionTable, SplitsTheArgumentsAndStopsAtTheFirstFault)
{
    const struct {
        const char* name;
        std::vector<std::string_view> args;
        std::vector<std::string> tokens;
    } rows[] = {
        {"values given both ways, flags, an alias and operands",
         {"check", "--port-type", "USB", "--port-type=--x", "-h", "--silent", "more"},
         {"operand check", "option 0 --port-type=USB", "option 0 --port-type=--x", "option 5 -h",
          "option 2 --silent", "operand more"}},
        {"the next argument is a value even if it looks like an option", {"--model-after-install", "--silent"},
         {"option 4 --model-after-install=--silent"}},
        {"an empty value after '='", {"--port-type="}, {"option 0 --port-type="}},
        {"an optional value only after '='", {"--second-printer", "answers", "--second-printer=refuses"},
         {"option 3 --second-printer", "operand answers", "option 3 --second-printer=refuses"}},
        {"a hidden option is an option", {"--hidden", "3"}, {"option 6 --hidden=3"}},
        {"unknown, then nothing", {"--verbose=1", "--silent"}, {"unknown --verbose"}},
        {"a single dash", {"-"}, {"unknown -"}},
        {"an alias takes no '='", {"-h=1"}, {"unknown -h=1"}},
        {"a paragraph is no option", {"--"}, {"unknown --"}},
        {"a value missing at the end", {"--silent", "--port-type"}, {"option 2 --silent", "needs-value 0 --port-type"}},
        {"a flag with a value", {"--silent=yes", "--help"}, {"takes-no-value 2 --silent"}},
        {"an optional value left empty", {"--second-printer=", "--help"}, {"empty-value 3 --second-printer="}},
    };
    // After a fault no further token appears, so "--silent" after "--verbose=1" and "--help" after
    // "--silent=yes" never show. A required value comes after '=' or from the next argument, even
    // one starting with dashes. An optional value comes only after '=', which leaves "answers" an
    // operand. An alias keeps its spelling, as with -h for row 5.
    for (const auto& row : rows) {
        std::vector<std::string> tokens;
        for (const OptionToken& token : platform::ReadOptions(kTable, row.args))
            tokens.push_back(Describe(token));
        EXPECT_EQ(tokens, row.tokens) << row.name;
    }
}

// The text lines up at the column whatever the label's length, hidden rows
// stay out, and paragraphs stand as they are.
TEST(OptionTable, HelpIsPrintedFromTheTable)
{
    // Labels are indented two spaces and text starts at column 24. "  --port-type NAME" has 18
    // characters and gets 6 spaces of padding. "  --second-printer[=HOW]" fills all 24 and is
    // followed by one space. "  --model-after-install NAME", at 28, moves its text to the next
    // line. Continuation lines are indented to the same column and keep their own leading spaces.
    EXPECT_EQ(platform::OptionHelp(kTable, 24),
              "  --port-type NAME      the port type\n"
              "                        (default: the build's)\n"
              "\n"
              "Faults:\n"
              "  --silent              answer nothing\n"
              "  --second-printer[=HOW] another printer:\n"
              "                          silent or answers\n"
              "  --model-after-install NAME\n"
              "                        report MDL NAME\n"
              "  -h, --help            this text\n");
}

} // namespace
