/*
 * Turns the wide argument vector into the printer's address or USB text. ReadCommandLine walks the
 * arguments after the program name and hands each recognised option to ReadOptionValue. It then
 * refuses any mix that does not name exactly one port. WideArguments builds the vector from a
 * narrow argv.
 */
#include "app/CommandLine.h"

#include "platform/text/AsciiCase.h"
#include "update/InstallerExitCode.h"
#include "platform/text/Text.h"

// Takes the value glued to the letter, else the next argument, moving `next` past it; a repeated
// option or a bare letter at the end throws ILLEGAL_PARAMETER.
void ReadOptionValue(std::wstring& strValue, std::wstring_view rest, std::span<const std::wstring> arguments,
                     std::size_t& next)
{
    if (!strValue.empty())
        throw TallowExitCode::ILLEGAL_PARAMETER;
    if (!rest.empty()) {
        strValue = rest;
        return;
    }
    if (next >= arguments.size())
        throw TallowExitCode::ILLEGAL_PARAMETER;
    strValue = arguments[next++];
}

CommandLineValues ReadCommandLine(std::span<const std::wstring> arguments)
{
    CommandLineValues values;
    // With the program name alone nothing is checked and both values stay empty.
    if (arguments.size() < 2)
        return values;

    for (std::size_t next = 1; next < arguments.size();) {
        const std::wstring_view argument = arguments[next++];
        // Non-option words and one-character arguments are skipped silently.
        if (argument.size() < 2 || (argument[0] != L'-' && argument[0] != L'/'))
            continue;
        const std::wstring_view rest = argument.substr(2);
        // Only ASCII letters fold: an option letter is one of i and u.
        switch (platform::AsciiLower(argument[1])) {
        case L'i':
            ReadOptionValue(values.strAddress, rest, arguments, next);
            break;
        case L'u':
            ReadOptionValue(values.strUsb, rest, arguments, next);
            break;
        default:
            break;
        }
    }

    // Both empty (say "foo" alone) or both set throws.
    if (values.strAddress.empty() == values.strUsb.empty())
        throw TallowExitCode::ILLEGAL_PARAMETER;
    return values;
}

std::vector<std::wstring> WideArguments(int argc, const char* const* argv)
{
    std::vector<std::wstring> arguments;
    arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
        arguments.push_back(platform::AnsiToWide(argv[i]));
    return arguments;
}
