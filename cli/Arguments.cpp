/*
 * Turns tallowctl's command line into a ParsedArguments of kind Run, Help, Version or Error.
 * kArgumentTable drives platform::ReadOptions, and every option's value is kept as raw text in its
 * Slot before anything is checked. ParseArguments then settles help and version first, hands
 * discover to DiscoverArguments and history to HistoryArguments, and runs status, check and
 * install through the stall, parallel, result-file, port-type and address checks. Each check
 * refuses through Refuse, which keeps what was parsed so far. An option that is not given leaves
 * its value in Options as it was.
 */
#include "cli/Arguments.h"

#include "platform/core/NetNames.h"
#include "platform/text/OptionTable.h"
#include "platform/text/Text.h"
#include "ports/PortType.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>

const char kUsageHint[] =
    "Usage: tallowctl [OPTION]... status|check|install|history|discover [RANGE]...\n"
    "Try 'tallowctl --help' for the options.\n";

namespace {

struct CommandRow {
    Command command;
    std::string_view name;
};

// Looked up both ways: an operand's text finds its Command in ParseArguments, and CommandName
// finds a Command's text; a Command missing here gets an empty name.
constexpr std::array<CommandRow, 5> kCommands{{
    {Command::Status, "status"},
    {Command::Check, "check"},
    {Command::Install, "install"},
    {Command::History, "history"},
    {Command::Discover, "discover"},
}};

// Takes the partly filled result by value, so the refusal still carries every option read before
// it. portRefused is true only for the port-type and address refusals at the end of
// ParseArguments.
ParsedArguments Refuse(ParsedArguments parsed, std::string error, bool portRefused = false)
{
    parsed.kind = ParsedArguments::Kind::Error;
    parsed.error = std::move(error);
    parsed.portRefused = portRefused;
    return parsed;
}

// from_chars into an unsigned type takes digits only, with no sign and no space. Any trailing
// character leaves stop short of end and is refused, and a value past 4294967295 gives an error.
// Example: "60s" stops at 's' and is refused; "0" with low 1 is below the range and is refused.
std::optional<std::uint32_t> WholeFromText(std::string_view text, std::uint32_t low, std::uint32_t high)
{
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

// Shared by --stall-timeout and --deadline, so both are held to 1 to kMaxStallTimeout seconds; the
// refusals in ParseArguments state this as 1 to 86400.
std::optional<std::chrono::seconds> SecondsFromText(std::string_view text)
{
    const auto seconds = WholeFromText(text, 1, static_cast<std::uint32_t>(Options::kMaxStallTimeout.count()));
    if (!seconds)
        return std::nullopt;
    return std::chrono::seconds{*seconds};
}


// Where an option's value or flag goes.
enum class Slot {
    // Each enumerator indexes SlotTexts, whose size is Version + 1, so Version must stay the last
    // enumerator or a later slot would fall outside the array.
    PortType,
    Address,
    Inventory,
    Parallel,
    Deadline,
    StallTimeout,
    SnmpTimeout,
    ResultFile,
    Limit,
    Rate,
    Timeout,
    Retries,
    MaxAddresses,
    Format,
    ReportFd,
    Json,
    All,
    ProgressLines,
    Help,
    Version,
};

// token.row from ReadOptions indexes this table, because ArgumentSyntaxes copies the rows in the
// same order.
struct ArgumentRow {
    platform::OptionSyntax syntax;
    Slot slot;
};

using platform::OptionValue;

// In the order of the help; the rows without help text are for programs,
// not people (a fleet's parent, a script that follows a run).
constexpr std::array<ArgumentRow, 20> kArgumentTable{{
    {{"--port-type", OptionValue::Required, "NAME",
      "Ethernet1, Ethernet2, Ethernet3, Ethernet4, USB or DLL_USB\n(default: this build's own)"},
     Slot::PortType},
    {{"--address", OptionValue::Required, "A",
      "the printer's IPv4 address (network port types only);\nrepeat it for several printers"},
     Slot::Address},
    {{"--inventory", OptionValue::Required, "FILE", "the printers, one a line: address [port type [name]]"},
     Slot::Inventory},
    {{"--parallel", OptionValue::Required, "N", "update at most N printers at once, 1 to 64 (default: 4)"},
     Slot::Parallel},
    {{"--deadline", OptionValue::Required, "S", "end a printer's run that takes more than S seconds"},
     Slot::Deadline},
    {{"--stall-timeout", OptionValue::Required, "S",
      "give up on a connection to the printer that makes no\nprogress for S seconds, 1 to 86400 (default: 60)"},
     Slot::StallTimeout},
    {{"--snmp-timeout", OptionValue::Required, "MS",
      "wait MS milliseconds for the printer's SNMP agent to\nanswer a status query, 1 to 60000 (default: 200)"},
     Slot::SnmpTimeout},
    {{"--json", OptionValue::None, {},
      "print one JSON object with the result on standard output\n(several printers: one a line, as each ends; "
      "discover:\none a device found)"},
     Slot::Json},
    {{"--result-file", OptionValue::Required, "FILE",
      "also write the JSON result to FILE, whole and flushed to\nthe disk (one printer; a fleet keeps each "
      "printer's in a\nresults folder)"},
     Slot::ResultFile},
    {{"--limit", OptionValue::Required, "N", "history: show only the N newest installs"}, Slot::Limit},
    {{"--rate", OptionValue::Required, "N",
      "discover: send at most N datagrams a second, retries\nincluded, 1 to 100000 (default: 500)"},
     Slot::Rate},
    {{"--timeout", OptionValue::Required, "MS",
      "discover: wait MS milliseconds for each address's answer,\n1 to 60000 (default: 500)"},
     Slot::Timeout},
    {{"--retries", OptionValue::Required, "N",
      "discover: ask a silent address N more times, 0 to 10\n(default: 1)"},
     Slot::Retries},
    {{"--max-addresses", OptionValue::Required, "N",
      "discover: refuse ranges of more than N addresses in all\n(default: 65536)"},
     Slot::MaxAddresses},
    {{"--all", OptionValue::None, {}, "discover: also list the answers that are no printer of\nthis build's models"},
     Slot::All},
    {{"--format", OptionValue::Required, "FORMAT",
      "discover: 'inventory' writes lines that --inventory reads"},
     Slot::Format},
    {{"--help", OptionValue::None, {}, "print this help", "-h"}, Slot::Help},
    {{"--version", OptionValue::None, {}, "print the version of tallowctl and of the firmware it installs"},
     Slot::Version},
    {{"--progress-lines", OptionValue::None, {}, {}}, Slot::ProgressLines},
    {{"--report-fd", OptionValue::Required, "N", {}}, Slot::ReportFd},
}};

// ReadOptions and OptionHelp take bare syntaxes, so the rows' syntaxes are copied once into a
// static array built on the first call. Index i here is row i of kArgumentTable.
const std::array<platform::OptionSyntax, kArgumentTable.size()>& ArgumentSyntaxes()
{
    static const auto syntaxes = [] {
        std::array<platform::OptionSyntax, kArgumentTable.size()> made;
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = kArgumentTable[i].syntax;
        return made;
    }();
    return syntaxes;
}

} // namespace

namespace {

// history reads the file only: the options that pick a printer to talk to
// would be silently ignored.
ParsedArguments HistoryArguments(ParsedArguments parsed, const std::optional<std::string>& limitText,
                                 bool printerOptions)
{
    // printerOptions comes from ParseArguments: any of port type, inventory, parallel, deadline,
    // stall, SNMP timeout or result file.
    if (printerOptions)
        return Refuse(parsed, "history takes only --address, --limit and --json");
    const std::vector<std::string>& addresses = parsed.options.addresses;
    // ParseArguments has already put every --address into addresses, so two or more are refused
    // here; one address narrows the history to that printer.
    if (addresses.size() > 1)
        return Refuse(parsed, "history takes one --address");
    if (!addresses.empty()) {
        if (std::optional<std::string> problem = AddressProblem(addresses.front()))
            return Refuse(parsed, *problem);
    }
    if (limitText) {
        // "0", a sign or anything past INT32_MAX is refused, so limit always fits an int.
        const auto limit = WholeFromText(*limitText, 1, INT32_MAX);
        if (!limit)
            return Refuse(parsed, "--limit takes a whole number from 1, not " + *limitText);
        parsed.options.limit = *limit;
    }
    parsed.kind = ParsedArguments::Kind::Run;
    return parsed;
}

using SlotTexts = std::array<std::optional<std::string>, static_cast<std::size_t>(Slot::Version) + 1>;

// A whole number from `low` to `high` for `option`, or the refusal that
// says so.
std::optional<std::string> WholeOption(const SlotTexts& texts, Slot slot, std::string_view option,
                                       std::uint64_t low, std::uint64_t high, std::uint64_t& value)
{
    // Returns nullopt both when the option is absent, which leaves value as the default, and when
    // the text is in range. Only a refusal returns text. Example: "--rate 0" gives "--rate takes a
    // whole number from 1 to <kMaxRate>, not 0".
    const std::optional<std::string>& text = texts[static_cast<std::size_t>(slot)];
    if (!text)
        return std::nullopt;
    std::uint64_t parsed = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, parsed);
    if (text->empty() || error != std::errc() || stop != end || parsed < low || parsed > high) {
        return std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not " + *text;
    }
    value = parsed;
    return std::nullopt;
}

// discover asks no one printer: the options that pick one would be
// silently ignored.
ParsedArguments DiscoverArguments(ParsedArguments parsed, const std::vector<std::string>& operands,
                                  const SlotTexts& texts, bool printerOptions)
{
    if (printerOptions)
        return Refuse(parsed, "discover takes only address ranges, --rate, --timeout, --retries, "
                              "--max-addresses, --all, --json and --format");
    Options& options = parsed.options;
    // The defaults are widened to 64 bits so that WholeOption overwrites them only when the option
    // is given.
    std::uint64_t rate = static_cast<std::uint64_t>(options.rate);
    std::uint64_t timeout = static_cast<std::uint64_t>(options.discoverTimeout.count());
    std::uint64_t retries = static_cast<std::uint64_t>(options.retries);
    // The chain stops at the first problem, so with several bad values only the one earliest in
    // the order rate, timeout, retries, max-addresses is reported.
    std::optional<std::string> problem = WholeOption(texts, Slot::Rate, "--rate", 1, Options::kMaxRate, rate);
    if (!problem)
        problem = WholeOption(texts, Slot::Timeout, "--timeout", 1,
                              static_cast<std::uint64_t>(Options::kMaxSnmpTimeout.count()), timeout);
    if (!problem)
        problem = WholeOption(texts, Slot::Retries, "--retries", 0, Options::kMaxRetries, retries);
    if (!problem)
        problem = WholeOption(texts, Slot::MaxAddresses, "--max-addresses", 1, UINT32_MAX, options.maxAddresses);
    if (problem)
        return Refuse(parsed, *problem);
    // These casts narrow only values that WholeOption has just range-checked.
    options.rate = static_cast<int>(rate);
    options.discoverTimeout = std::chrono::milliseconds{timeout};
    options.retries = static_cast<int>(retries);
    // Only the word "inventory" is accepted, and it cannot be combined with --json, since both
    // choose how results are printed.
    if (const std::optional<std::string>& format = texts[static_cast<std::size_t>(Slot::Format)]) {
        if (*format != "inventory")
            return Refuse(parsed, "--format takes 'inventory', not " + *format);
        if (options.json)
            return Refuse(parsed, "--json and --format exclude each other");
        options.inventoryFormat = true;
    }
    // Ranges are added in the order given; the first one that Add rejects ends the parse with its
    // own message.
    for (const std::string& operand : operands) {
        if (platform::Result<void, std::string> added = options.ranges.Add(operand); !added)
            return Refuse(parsed, added.Error());
    }
    // The limit applies to the sum over every range, whether maxAddresses is the default or was
    // given, so no single range can get round it.
    if (options.ranges.Count() > options.maxAddresses) {
        return Refuse(parsed, "the ranges hold " + std::to_string(options.ranges.Count()) +
                                  " addresses, more than " + std::to_string(options.maxAddresses) +
                                  "; --max-addresses allows more");
    }
    parsed.kind = ParsedArguments::Kind::Run;
    return parsed;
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
    // The parsed value's four bytes are read in memory order and put into a host number, first
    // byte in the top bits. Example: the bytes 192, 168, 1, 20 give 0xC0A80114.
    const auto octets = std::bit_cast<std::array<std::uint8_t, 4>>(*network);
    const DWORD host = (DWORD{octets[0]} << 24) | (DWORD{octets[1]} << 16) | (DWORD{octets[2]} << 8) | octets[3];
    // The all-ones broadcast address is turned into 0, which keeps 0 as the only value that means
    // unusable.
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

// Gives the name from PortTypeOf's row for the number; the USB refusal in ParseArguments uses it
// to name the port type.
std::string_view PortTypeText(int portType)
{
    return PortTypeOf(portType).name;
}

std::string UsageText()
{
    return "Usage: tallowctl [--port-type NAME] [--address A]... [--inventory FILE] [--parallel N]\n"
           "                 [--deadline S] [--stall-timeout S] [--snmp-timeout MS] [--json]\n"
           "                 [--result-file FILE]\n"
           "                 status|check|install\n"
           "       tallowctl [--address A] [--limit N] [--json] history\n"
           "       tallowctl discover [RANGE]... [--rate N] [--timeout MS] [--retries N]\n"
           "                 [--max-addresses N] [--all] [--json | --format inventory]\n"
           "       tallowctl --help | --version\n"
           "  status   print the printer's status text\n"
           "  check    check the printer's model and version against this build's firmware\n"
           "  install  check the printer, send the firmware and wait for it to be installed\n"
           "  history  list the installs this user's tallowctl ran, oldest first (of a printer\n"
           "           with --address)\n"
           "  discover list the printers of this build's models that answer in the RANGEs\n"
           "           (a.b.c.d, a.b.c.d-e.f.g.h or a.b.c.d/n); without one, those on USB\n"
           "           and the spooler\n" +
           platform::OptionHelp(ArgumentSyntaxes(), 20);
}

ParsedArguments ParseArguments(std::span<const std::string> args, int defaultPortType)
{
    // Reads every token first, keeping each value as text; only afterwards does it check values,
    // in an order that decides which refusal wins.
    ParsedArguments parsed;
    // Each value as given; every --address but the last is in the options
    // already.
    SlotTexts texts;
    const auto text = [&texts](Slot slot) -> std::optional<std::string>& {
        return texts[static_cast<std::size_t>(slot)];
    };
    std::optional<Command> command;
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;

    // ReadOptions takes string_views; they point into args, which outlives every token read here.
    const std::vector<std::string_view> views(args.begin(), args.end());
    for (const platform::OptionToken& token : platform::ReadOptions(ArgumentSyntaxes(), views)) {
        using Kind = platform::OptionToken::Kind;
        switch (token.kind) {
        // An option spelled wrongly, a flag given a value, and an empty value all get the same
        // refusal, showing the argument as written.
        case Kind::Unknown:
        case Kind::TakesNoValue:
        case Kind::EmptyValue:
            return Refuse(parsed, "unknown option " + std::string(token.argument));
        case Kind::NeedsValue:
            return Refuse(parsed, std::string(token.spelled) + " needs a value");
        case Kind::Operand: {
            std::optional<Command> named;
            for (const CommandRow& row : kCommands) {
                if (row.name == token.argument)
                    named = row.command;
            }
            // Discover's ranges; whether there is a discover to take them
            // is known at the end.
            const bool looksLikeRange =
                !token.argument.empty() && token.argument.front() >= '0' && token.argument.front() <= '9';
            if (!named && (looksLikeRange || command == Command::Discover)) {
                operands.emplace_back(token.argument);
                continue;
            }
            // A second command is refused even when it repeats the first, as in "status status".
            if (command)
                return Refuse(parsed, "more than one command (" + std::string(token.argument) + ")");
            if (!named)
                return Refuse(parsed, "unknown command " + std::string(token.argument));
            command = named;
            continue;
        }
        case Kind::Option:
            break;
        }
        const ArgumentRow& row = kArgumentTable[token.row];
        // The flags: each at most once, like the options with a value.
        bool* flag = nullptr;
        switch (row.slot) {
        case Slot::Json:
            flag = &parsed.options.json;
            break;
        case Slot::ProgressLines:
            flag = &parsed.options.progressLines;
            break;
        case Slot::Help:
            flag = &help;
            break;
        case Slot::Version:
            flag = &version;
            break;
        case Slot::All:
            flag = &parsed.options.all;
            break;
        default:
            break;
        }
        if (flag) {
            if (*flag)
                return Refuse(parsed, std::string(row.syntax.name) + " given twice");
            *flag = true;
            continue;
        }
        // The slot's text doubles as the "already given" marker for the duplicate check below.
        std::optional<std::string>& target = text(row.slot);
        // Every --address after the first names one more printer.
        if (row.slot == Slot::Address && target) {
            parsed.options.addresses.push_back(*target);
            target.reset();
        }
        if (target)
            return Refuse(parsed, std::string(token.spelled) + " given twice");
        target = std::string(*token.value);
    }
    const std::optional<std::string>& portTypeText = text(Slot::PortType);
    const std::optional<std::string>& addressText = text(Slot::Address);
    const std::optional<std::string>& stallText = text(Slot::StallTimeout);
    const std::optional<std::string>& inventoryText = text(Slot::Inventory);
    const std::optional<std::string>& parallelText = text(Slot::Parallel);
    const std::optional<std::string>& deadlineText = text(Slot::Deadline);
    const std::optional<std::string>& snmpText = text(Slot::SnmpTimeout);
    const std::optional<std::string>& resultFileText = text(Slot::ResultFile);
    const std::optional<std::string>& reportFdText = text(Slot::ReportFd);
    const std::optional<std::string>& limitText = text(Slot::Limit);

    // Checked before help and version, so a bad --report-fd is refused even alongside --help.
    if (reportFdText) {
        // 0 to 2 are the standard streams, which say things to people.
        const auto fd = WholeFromText(*reportFdText, 3, INT32_MAX);
        if (!fd)
            return Refuse(parsed, "--report-fd takes a descriptor number from 3, not " + *reportFdText);
        parsed.options.reportFd = static_cast<int>(*fd);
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
    // With no command, a leftover operand is named as the unknown command, because only discover
    // would have taken it as a range.
    if (!command)
        return Refuse(parsed, operands.empty() ? "no command given" : "unknown command " + operands.front());
    parsed.options.command = *command;
    // Operands that looked like ranges are refused once the command turns out not to be discover.
    if (*command != Command::Discover && !operands.empty())
        return Refuse(parsed, "unknown command " + operands.front());
    const bool discoverOptions = text(Slot::Rate) || text(Slot::Timeout) || text(Slot::Retries) ||
                                 text(Slot::MaxAddresses) || text(Slot::Format) || parsed.options.all;
    if (*command == Command::Discover) {
        // addresses already holds every --address except the last, and the last one is still in
        // the Address slot, so both are tested.
        const bool printerOptions = text(Slot::PortType) || text(Slot::Address) || !parsed.options.addresses.empty() ||
                                    text(Slot::Inventory) || text(Slot::Parallel) || text(Slot::Deadline) ||
                                    text(Slot::StallTimeout) || text(Slot::SnmpTimeout) || text(Slot::ResultFile) ||
                                    text(Slot::Limit) || parsed.options.progressLines;
        return DiscoverArguments(parsed, operands, texts, printerOptions);
    }
    if (discoverOptions)
        return Refuse(parsed, "--rate, --timeout, --retries, --max-addresses, --all and --format are for the "
                              "discover command");

    // Stall and SNMP values are range-checked before the history branch, so for history a bad
    // value gets its range message while a good one is refused as a printer option.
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

    // Appended only now, after the stall and SNMP checks, as the last of the addresses, so the
    // list keeps command-line order.
    if (addressText)
        parsed.options.addresses.push_back(*addressText);
    if (*command == Command::History)
        return HistoryArguments(parsed, limitText, portTypeText || inventoryText || parallelText || deadlineText ||
                                                       stallText || snmpText || resultFileText);
    if (limitText)
        return Refuse(parsed, "--limit is for the history command");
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
    // An empty --inventory name is refused only after --parallel and --deadline have been checked,
    // so their errors come first.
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

    // The build's default port type applies unless --port-type names another; PortTypeFromName
    // returns PORT_TYPE_NONE for a name it does not know.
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
        // Every address is checked, then compared with the ones before it by parsed value rather
        // than text, so two spellings that parse to the same printer still clash.
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            if (std::optional<std::string> problem = AddressProblem(addresses[i]))
                return Refuse(parsed, *problem, true);
            for (std::size_t j = 0; j < i; ++j) {
                // Two runs on one printer at once would both send it an image.
                if (HostAddressFromText(addresses[j]) == HostAddressFromText(addresses[i]))
                    return Refuse(parsed, "the printer at " + addresses[i] + " is named twice");
            }
        }
        // hostAddress holds only the first printer; the full list stays in addresses.
        if (!addresses.empty())
            parsed.options.hostAddress = HostAddressFromText(addresses.front());
    }
    parsed.kind = ParsedArguments::Kind::Run;
    return parsed;
}
