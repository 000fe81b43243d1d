#include "cli/Arguments.h"

#include "platform/core/NetNames.h"
#include "platform/text/Text.h"
#include "ports/PortType.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>

const char kUsage[] =
    "Usage: tallowctl [--port-type NAME] [--address A]... [--inventory FILE] [--parallel N]\n"
    "                 [--deadline S] [--stall-timeout S] [--snmp-timeout MS] [--json]\n"
    "                 [--result-file FILE]\n"
    "                 status|check|install\n"
    "       tallowctl --help | --version\n"
    "  status   print the printer's status text\n"
    "  check    check the printer's model and version against this build's firmware\n"
    "  install  check the printer, send the firmware and wait for it to be installed\n"
    "  --port-type NAME  Ethernet1, Ethernet2, Ethernet3, Ethernet4, USB or DLL_USB\n"
    "                    (default: this build's own)\n"
    "  --address A       the printer's IPv4 address (network port types only);\n"
    "                    repeat it for several printers\n"
    "  --inventory FILE  the printers, one a line: address [port type [name]]\n"
    "  --parallel N      update at most N printers at once, 1 to 64 (default: 4)\n"
    "  --deadline S      end a printer's run that takes more than S seconds\n"
    "  --stall-timeout S give up on a connection to the printer that makes no\n"
    "                    progress for S seconds, 1 to 86400 (default: 60)\n"
    "  --snmp-timeout MS wait MS milliseconds for the printer's SNMP agent to\n"
    "                    answer a status query, 1 to 60000 (default: 200)\n"
    "  --json            print one JSON object with the result on standard output\n"
    "                    (several printers: one a line, as each ends)\n"
    "  --result-file FILE also write the JSON result to FILE, whole and flushed to\n"
    "                    the disk (one printer; a fleet keeps each printer's in a\n"
    "                    results folder)\n"
    "  -h, --help        print this help\n"
    "  --version         print the version of tallowctl and of the firmware it installs\n";

const char kUsageHint[] =
    "Usage: tallowctl [OPTION]... status|check|install\n"
    "Try 'tallowctl --help' for the options.\n";

namespace {

struct CommandRow {
    Command command;
    std::string_view name;
};

constexpr std::array<CommandRow, 3> kCommands{{
    {Command::Status, "status"},
    {Command::Check, "check"},
    {Command::Install, "install"},
}};

ParsedArguments Refuse(ParsedArguments parsed, std::string error, bool portRefused = false)
{
    parsed.kind = ParsedArguments::Kind::Error;
    parsed.error = std::move(error);
    parsed.portRefused = portRefused;
    return parsed;
}

std::optional<std::uint32_t> WholeFromText(std::string_view text, std::uint32_t low, std::uint32_t high)
{
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<std::chrono::seconds> SecondsFromText(std::string_view text)
{
    const auto seconds = WholeFromText(text, 1, static_cast<std::uint32_t>(Options::kMaxStallTimeout.count()));
    if (!seconds)
        return std::nullopt;
    return std::chrono::seconds{*seconds};
}

} // namespace

std::optional<std::string> AddressProblem(std::string_view text)
{
    if (HostAddressFromText(text) == 0)
        return "not a usable IPv4 address: " + std::string(text);
    return std::nullopt;
}

DWORD HostAddressFromText(std::string_view text)
{
    const std::optional<std::uint32_t> network = platform::sys::ParseIpv4(text);
    if (!network)
        return 0;
    const auto octets = std::bit_cast<std::array<std::uint8_t, 4>>(*network);
    const DWORD host = (DWORD{octets[0]} << 24) | (DWORD{octets[1]} << 16) | (DWORD{octets[2]} << 8) | octets[3];
    return host == 0xFFFFFFFFu ? 0 : host;
}

std::string_view CommandName(Command command)
{
    for (const CommandRow& row : kCommands) {
        if (row.command == command)
            return row.name;
    }
    return {};
}

std::string_view PortTypeText(int portType)
{
    return PortTypeOf(portType).name;
}

ParsedArguments ParseArguments(std::span<const std::string> args, int defaultPortType)
{
    ParsedArguments parsed;
    std::optional<std::string> portTypeText;
    std::optional<std::string> addressText;
    std::optional<std::string> stallText;
    std::optional<std::string> inventoryText;
    std::optional<std::string> parallelText;
    std::optional<std::string> deadlineText;
    std::optional<std::string> snmpText;
    std::optional<std::string> resultFileText;
    std::optional<Command> command;
    bool help = false;
    bool version = false;

    // The flags: each at most once, like the options with a value.
    struct Flag {
        std::string_view name;
        std::string_view alias;
        bool* target;
    };
    const Flag flags[] = {
        {"--json", {}, &parsed.options.json},
        {"--progress-lines", {}, &parsed.options.progressLines},
        {"--help", "-h", &help},
        {"--version", {}, &version},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const Flag* flag = nullptr;
        for (const Flag& row : flags) {
            if (arg == row.name || (!row.alias.empty() && arg == row.alias))
                flag = &row;
        }
        if (flag) {
            if (*flag->target)
                return Refuse(parsed, std::string(flag->name) + " given twice");
            *flag->target = true;
            continue;
        }
        std::optional<std::string>* target = nullptr;
        std::string_view option = arg;
        std::optional<std::string> inlineValue;
        if (const std::size_t equals = option.find('='); option.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = std::string(option.substr(equals + 1));
            option = option.substr(0, equals);
        }
        if (option == "--port-type")
            target = &portTypeText;
        else if (option == "--address")
            target = &addressText;
        else if (option == "--stall-timeout")
            target = &stallText;
        else if (option == "--inventory")
            target = &inventoryText;
        else if (option == "--parallel")
            target = &parallelText;
        else if (option == "--deadline")
            target = &deadlineText;
        else if (option == "--snmp-timeout")
            target = &snmpText;
        else if (option == "--result-file")
            target = &resultFileText;
        if (target) {
            // Every --address after the first names one more printer.
            if (target == &addressText && addressText.has_value()) {
                parsed.options.addresses.push_back(*addressText);
                addressText.reset();
            }
            if (target->has_value())
                return Refuse(parsed, std::string(option) + " given twice");
            if (inlineValue) {
                *target = std::move(*inlineValue);
            } else if (i + 1 < args.size()) {
                *target = args[++i];
            } else {
                return Refuse(parsed, std::string(option) + " needs a value");
            }
            continue;
        }
        if (arg.starts_with("-"))
            return Refuse(parsed, "unknown option " + arg);
        if (command)
            return Refuse(parsed, "more than one command (" + arg + ")");
        for (const CommandRow& row : kCommands) {
            if (row.name == arg)
                command = row.command;
        }
        if (!command)
            return Refuse(parsed, "unknown command " + arg);
    }

    if (help && version)
        return Refuse(parsed, "--help and --version exclude each other");
    if (help) {
        parsed.kind = ParsedArguments::Kind::Help;
        return parsed;
    }
    if (version) {
        parsed.kind = ParsedArguments::Kind::Version;
        return parsed;
    }
    if (!command)
        return Refuse(parsed, "no command given");
    parsed.options.command = *command;

    if (stallText) {
        const std::optional<std::chrono::seconds> stall = SecondsFromText(*stallText);
        if (!stall)
            return Refuse(parsed, "--stall-timeout takes whole seconds from 1 to 86400, not " + *stallText);
        parsed.options.stallTimeout = *stall;
    }
    if (snmpText) {
        const auto ms = WholeFromText(*snmpText, 1, static_cast<std::uint32_t>(Options::kMaxSnmpTimeout.count()));
        if (!ms)
            return Refuse(parsed, "--snmp-timeout takes whole milliseconds from 1 to 60000, not " + *snmpText);
        parsed.options.snmpTimeout = std::chrono::milliseconds{*ms};
    }

    if (addressText)
        parsed.options.addresses.push_back(*addressText);
    parsed.options.inventory = inventoryText;
    if (parallelText) {
        const auto parallel = WholeFromText(*parallelText, 1, Options::kMaxParallel);
        if (!parallel)
            return Refuse(parsed, "--parallel takes a whole number from 1 to 64, not " + *parallelText);
        parsed.options.parallel = static_cast<int>(*parallel);
    }
    if (deadlineText) {
        const std::optional<std::chrono::seconds> deadline = SecondsFromText(*deadlineText);
        if (!deadline)
            return Refuse(parsed, "--deadline takes whole seconds from 1 to 86400, not " + *deadlineText);
        parsed.options.deadline = *deadline;
    }
    if (inventoryText && inventoryText->empty())
        return Refuse(parsed, "--inventory needs a file name");
    if (resultFileText) {
        if (resultFileText->empty())
            return Refuse(parsed, "--result-file needs a file name");
        // One file cannot hold several printers' results, and a fleet keeps
        // each printer's in a folder of its own.
        if (parsed.options.inventory || parsed.options.addresses.size() > 1 || parsed.options.deadline)
            return Refuse(parsed, "--result-file is for one printer's run; a fleet writes each printer's result "
                                  "into its results folder");
        parsed.options.resultFile = resultFileText;
    }

    parsed.options.portType = defaultPortType;
    if (portTypeText) {
        parsed.options.portType = PortTypeFromName(platform::AnsiToWide(*portTypeText));
        if (parsed.options.portType == PORT_TYPE_NONE)
            return Refuse(parsed, "unknown port type " + *portTypeText, true);
    }
    const std::vector<std::string>& addresses = parsed.options.addresses;
    if (IsUsbFamily(parsed.options.portType)) {
        if (!addresses.empty())
            return Refuse(parsed, "--address is not for the USB port type " +
                                      std::string(PortTypeText(parsed.options.portType)), true);
    } else {
        // An inventory names its printers itself.
        if (addresses.empty() && !inventoryText)
            return Refuse(parsed, "the network port types need --address", true);
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            if (std::optional<std::string> problem = AddressProblem(addresses[i]))
                return Refuse(parsed, *problem, true);
            for (std::size_t j = 0; j < i; ++j) {
                // Two runs on one printer at once would both send it an image.
                if (HostAddressFromText(addresses[j]) == HostAddressFromText(addresses[i]))
                    return Refuse(parsed, "the printer at " + addresses[i] + " is named twice");
            }
        }
        if (!addresses.empty())
            parsed.options.hostAddress = HostAddressFromText(addresses.front());
    }
    parsed.kind = ParsedArguments::Kind::Run;
    return parsed;
}
