#pragma once
// A program's command-line options as one table, read by one small parser
// and printed as the help's option list, so the two cannot drift apart.
//
// The parser only splits the arguments: "--name value", "--name=value",
// "--name[=value]" for an optional value, a flag, an alias such as "-h",
// and operands. What an option means, whether it may come twice, and each
// message a user reads stay with the program: it walks the tokens in order
// and words their faults itself.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class OptionValue {
    None,     // a flag
    Required, // --name value or --name=value
    Optional, // --name or --name=value (never the next argument)
};

struct OptionSyntax {
    // "--port-type"; empty for a row that is only a paragraph of the help.
    std::string_view name;
    OptionValue value = OptionValue::None;
    std::string_view valueName; // "NAME": the help's "--port-type NAME"
    // Its lines in the help, '\n' between them (a continuation line may
    // indent itself further); empty: left out of the help. A paragraph
    // row's text is printed as it is, on lines of its own.
    std::string_view help;
    std::string_view alias{}; // "-h"; exact, never with a value
};

struct OptionToken {
    enum class Kind {
        Option,       // a known option, with its value if it takes one
        Operand,      // an argument that does not start with '-'
        Unknown,      // starts with '-' and is no option of the table
        NeedsValue,   // a Required option as the last argument
        TakesNoValue, // a flag given "=value"
        EmptyValue,   // an Optional option given "=" and nothing after it
    };
    Kind kind = Kind::Operand;
    std::size_t row = 0;       // the option's row in the table (Option and its faults)
    std::string_view argument; // as given
    std::string_view spelled;  // the option as given, before any '='
    std::optional<std::string_view> value;
};

// The arguments (without the program name) in order; the first fault is
// the last token.
std::vector<OptionToken> ReadOptions(std::span<const OptionSyntax> table, std::span<const std::string_view> args);

// The help's option list: "  LABEL" and the first line of the option's
// help at `column`, each further line indented to it. A label that reaches
// the column is followed by one space; one that passes it puts the help on
// the next line.
std::string OptionHelp(std::span<const OptionSyntax> table, std::size_t column);

} // namespace platform
