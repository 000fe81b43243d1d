/*
 * Splits command-line arguments against an OptionSyntax table and prints the same table as help
 * text. ReadOptions makes one pass over the arguments, finding options by name or alias through
 * RowOf, and stops after the first faulty token. OptionHelp labels each row through LabelOf and
 * aligns its help at a column. Tokens hold views of what args points to, so that text must outlive
 * them.
 */
#include "platform/text/OptionTable.h"

namespace platform {
namespace {

std::optional<std::size_t> RowOf(std::span<const OptionSyntax> table, std::string_view spelled)
{
    for (std::size_t row = 0; row < table.size(); ++row) {
        const OptionSyntax& syntax = table[row];
        // Paragraph rows have an empty name and never match. The first matching row wins, and
        // matching is exact and case-sensitive.
        if (!syntax.name.empty() && (syntax.name == spelled || (!syntax.alias.empty() && syntax.alias == spelled)))
            return row;
    }
    return std::nullopt;
}

std::string LabelOf(const OptionSyntax& syntax)
{
    std::string label;
    if (!syntax.alias.empty())
        label = std::string(syntax.alias) + ", ";
    label += syntax.name;
    if (syntax.value == OptionValue::Required)
        label += " " + std::string(syntax.valueName);
    else if (syntax.value == OptionValue::Optional)
        label += "[=" + std::string(syntax.valueName) + "]";
    return label;
}

} // namespace

std::vector<OptionToken> ReadOptions(std::span<const OptionSyntax> table, std::span<const std::string_view> args)
{
    std::vector<OptionToken> tokens;
    for (std::size_t i = 0; i < args.size(); ++i) {
        OptionToken token;
        token.argument = args[i];
        token.spelled = args[i];
        if (!token.argument.starts_with('-')) {
            tokens.push_back(token);
            continue;
        }
        // Only a long option carries its value after '='.
        std::optional<std::string_view> inlineValue;
        // A short option's '=' stays part of its spelling, so "-h=1" is looked up whole.
        if (const std::size_t equals = token.argument.find('=');
            token.argument.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = token.argument.substr(equals + 1);
            token.spelled = token.argument.substr(0, equals);
        }
        const std::optional<std::size_t> row = RowOf(table, token.spelled);
        if (!row) {
            token.kind = OptionToken::Kind::Unknown;
            tokens.push_back(token);
            // Stopping here makes the fault the last token; the arguments after it are not read.
            break;
        }
        token.row = *row;
        token.kind = OptionToken::Kind::Option;
        switch (table[*row].value) {
        case OptionValue::None:
            if (inlineValue)
                token.kind = OptionToken::Kind::TakesNoValue;
            break;
        case OptionValue::Required:
            if (inlineValue)
                token.value = inlineValue;
            else if (i + 1 < args.size())
                token.value = args[++i];
            else
                token.kind = OptionToken::Kind::NeedsValue;
            break;
        case OptionValue::Optional:
            // The next argument is never its value: it may be an option.
            if (inlineValue && inlineValue->empty())
                token.kind = OptionToken::Kind::EmptyValue;
            // Without an '=', the value stays empty, which tells the caller the option was given
            // bare.
            token.value = inlineValue;
            break;
        }
        tokens.push_back(token);
        if (token.kind != OptionToken::Kind::Option)
            break;
    }
    return tokens;
}

std::string OptionHelp(std::span<const OptionSyntax> table, std::size_t column)
{
    std::string help;
    for (const OptionSyntax& syntax : table) {
        if (syntax.help.empty())
            continue;
        if (syntax.name.empty()) {
            help += syntax.help;
            help += '\n';
            continue;
        }
        std::string line = "  " + LabelOf(syntax);
        // With column 20, a 12-character line is padded to 20 and a 20-character one gets one
        // space. A 25-character line ends there, and its help starts 20 spaces into the next line.
        if (line.size() < column)
            line.resize(column, ' ');
        else if (line.size() == column)
            line += ' ';
        else
            line += '\n' + std::string(column, ' ');
        help += line;
        std::string_view text = syntax.help;
        // Each '\n' in the help ends a line and indents the next line to the column; the text
        // after the last '\n' closes the entry.
        for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
            help += text.substr(0, end);
            help += '\n' + std::string(column, ' ');
        }
        help += text;
        help += '\n';
    }
    return help;
}

} // namespace platform
