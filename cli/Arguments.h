#pragma once
// tallowctl's command line:
//   tallowctl [--port-type NAME] [--address A]... [--inventory FILE]
//             [--parallel N] [--deadline S] [--stall-timeout S]
//             [--snmp-timeout MS] [--json] [--result-file FILE]
//             status|check|install
//   tallowctl [--address A] [--limit N] [--json] history
//   tallowctl discover [RANGE]... [--rate N] [--timeout MS] [--retries N]
//             [--max-addresses N] [--all] [--json | --format inventory]
//   tallowctl --help | --version
// Options may come before or after the command, each at most once but
// --address; a value follows its option as the next argument or after "=".
// More than one printer (several --address, an inventory) or a deadline
// makes a fleet run (cli/FleetRunner.h).

#include "platform/core/WinTypes.h"
#include "platform/net/AddressRanges.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

enum class Command { Status, Check, Install, History, Discover };

struct Options {
    Command command = Command::Status;
    int portType = 0;
    // Host byte order (first octet most significant), as the installer's
    // address field gives it; 0 for the USB family.
    DWORD hostAddress = 0;
    bool json = false;
    // How long a connection to the printer may make no progress before the
    // step fails: tallowctl runs unattended and must not wait for ever.
    std::chrono::seconds stallTimeout{kDefaultStallTimeout};

    static constexpr std::chrono::seconds kDefaultStallTimeout{60};
    static constexpr std::chrono::seconds kMaxStallTimeout{86400};

    // How long a status query waits for the printer's SNMP agent: the
    // installer's 200 ms unless the user allows a slow agent more.
    std::chrono::milliseconds snmpTimeout{kDefaultSnmpTimeout};

    static constexpr std::chrono::milliseconds kDefaultSnmpTimeout{200};
    static constexpr std::chrono::milliseconds kMaxSnmpTimeout{60000};

    // Every --address as given, in order; validated, none twice.
    std::vector<std::string> addresses;
    // The inventory file; read and checked when the run starts.
    std::optional<std::string> inventory;
    // How many printers of a fleet are updated at once.
    int parallel = kDefaultParallel;
    // How long one printer of a fleet may take before it is ended.
    std::optional<std::chrono::seconds> deadline;
    // Each progress report as a line "progress: ..." on standard error, for
    // a script that follows the run.
    bool progressLines = false;
    // The descriptor a fleet's parent handed this printer's run for its
    // progress and its report (cli/ReportChannel.h); not for people, so
    // not in the help.
    std::optional<int> reportFd;
    // Where this run also writes its JSON result, whole and flushed to the
    // disk: how a fleet's printer keeps its result when its parent is gone.
    std::optional<std::string> resultFile;

    // history: at most this many installs, the newest.
    std::optional<std::size_t> limit;

    // discover: the addresses to sweep (each once), and how.
    platform::AddressRanges ranges;
    int rate = kDefaultRate;               // datagrams a second, retries included
    std::chrono::milliseconds discoverTimeout{kDefaultDiscoverTimeout}; // per address and attempt
    int retries = kDefaultRetries;         // more attempts for a silent address
    std::uint64_t maxAddresses = kDefaultMaxAddresses;
    bool all = false;                      // list the answers that are no printer of ours too
    bool inventoryFormat = false;          // --format inventory

    static constexpr int kDefaultRate = 500;
    static constexpr int kMaxRate = 100000;
    static constexpr std::chrono::milliseconds kDefaultDiscoverTimeout{500};
    static constexpr int kDefaultRetries = 1;
    static constexpr int kMaxRetries = 10;
    // A /16 and a bit: a larger sweep is asked for explicitly.
    static constexpr std::uint64_t kDefaultMaxAddresses = 65536;

    static constexpr int kDefaultParallel = 4;
    static constexpr int kMaxParallel = 64;

    // Several printers, an inventory or a deadline: the fleet runner's job.
    bool Fleet() const
    {
        return command != Command::History && command != Command::Discover &&
               (inventory.has_value() || addresses.size() > 1 || deadline.has_value());
    }
};

struct ParsedArguments {
    enum class Kind { Run, Help, Version, Error };
    Kind kind = Kind::Error;
    Options options;   // complete when kind is Run; json is set whenever --json was seen
    std::string error; // kind Error: what is wrong, for the user
    // kind Error: the port or its address is what is wrong, which the
    // installer answers with its own message (171).
    bool portRefused = false;
};

// `args` without the program name. `defaultPortType` applies when
// --port-type is not given (the build's own, from string 205).
ParsedArguments ParseArguments(std::span<const std::string> args, int defaultPortType);

// Why `text` is not a usable printer address, or nothing when it is.
std::optional<std::string> AddressProblem(std::string_view text);

// The address as the installer's address field reads it: four dotted decimal
// numbers to host byte order; 0 for anything else, and for 0.0.0.0 and
// 255.255.255.255, which the installer refuses too.
DWORD HostAddressFromText(std::string_view text);

std::string_view CommandName(Command command);
std::string_view PortTypeText(int portType); // "" for a code not in the table

// The whole help page, for --help; its options from the table the parser reads.
std::string UsageText();
// The synopsis on one line and where to read more, for a refused command line.
extern const char kUsageHint[];
