/*
 * Parses printer-sim's arguments into a CommandLine and prints its help, both from one table of
 * Option rows. Each row pairs the syntax that platform::ReadOptions matches with an apply
 * function, which checks the value and writes it into the options, and a scope of port types.
 * ParseCommandLine applies every option in argument order, so for a repeated setting the last one
 * wins. Only after all options are applied does it check scopes and required options against the
 * final --port-type, which may therefore appear anywhere. Usage prints the same rows through
 * OptionHelp, so the help and the parser share one list of options.
 */
#include "sim/server/CommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/core/System.h"
#include "platform/net/SnmpMessage.h"
#include "platform/text/OptionTable.h"
#include "sim/server/InstallerWire.h"
#include "sim/server/UsbHostFolder.h"

namespace sim::server {
namespace {

// What an option does with its value; the error names what is wrong with it.
using Apply = std::function<std::optional<std::string>(std::string_view value, CommandLine& line)>;

// Which port types an option means something for; any other is an error
// rather than a silent no-op, so a caller learns of its mistake.
enum Scope : unsigned {
    // The scopes are bits, so a row may name several port types, and ScopeOf's single bit is
    // tested against a row with &.
    kNetwork = 1,
    kUsb = 2,
    kDllUsb = 4,
    // Covers both USB port types. For example, --host-folder with Ethernet1 gives 6 & 1 == 0,
    // which is an error.
    kHostFolder = kUsb | kDllUsb,
    // The default for rows that set no scope: printer options that every port type accepts.
    kAny = kNetwork | kUsb | kDllUsb,
};

using platform::OptionValue;

// Where each option's text starts in the help.
constexpr std::size_t kHelpColumn = 25;

// One row of the table. Paragraph rows keep the null apply and the kAny scope and carry only help
// text.
struct Option {
    platform::OptionSyntax syntax; // a row without a name is a paragraph of the help
    Apply apply = nullptr;
    unsigned scope = kAny;
};

// Maps a profile to exactly one scope bit. usb is tested before controllerLibrary, so a profile
// with both counts as USB.
unsigned ScopeOf(const PortProfile& profile)
{
    if (profile.usb)
        return kUsb;
    if (profile.controllerLibrary)
        return kDllUsb;
    return kNetwork;
}

// "--port-type USB", "--port-type USB or DLL_USB", "the network port types".
std::string ScopeText(unsigned scope)
{
    if (scope == kNetwork)
        return "the network port types";
    // The text is built from the USB bits alone. With the table's scopes that is kUsb, kDllUsb or
    // kHostFolder.
    std::string text = "--port-type ";
    if (scope & kUsb)
        text += "USB";
    // The separator appears only when both USB bits are set, as in kHostFolder.
    if ((scope & kUsb) && (scope & kDllUsb))
        text += " or ";
    if (scope & kDllUsb)
        text += "DLL_USB";
    return text;
}

// Succeeds only when from_chars consumes the whole text without error. 12a, an empty text, or 256
// for std::uint8_t all give nullopt. from_chars takes no leading '+' or blank, and for unsigned
// types no '-', so -1 fails for std::uint32_t instead of wrapping.
template <typename T>
std::optional<T> ParseNumber(std::string_view text, int base = 10)
{
    T value{};
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || last != end)
        return std::nullopt;
    return value;
}

// Reads pairs of hex digits in either letter case: 00fF gives {0x00, 0xFF}. An odd length, an
// empty text or a non-hex pair gives nullopt, so a result always holds at least one byte.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text)
{
    if (text.empty() || text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto byte = ParseNumber<std::uint8_t>(text.substr(i, 2), 16);
        if (!byte)
            return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

// The ports a printer of some port type serves; --refuse-port takes these.
constexpr std::array<std::uint16_t, 5> kServedPorts = {platform::snmp::kAgentPort, wire::kLprDefaultPort,
                                                       wire::kImagePort, wire::kVantaBootPort,
                                                       wire::kQuillBootPort};

// A mode request reported later than a minute would only hold a test up.
constexpr std::uint32_t kMaxModeDelayMs = 60000;
// The largest --busy-reads value; anything above it is refused, not stored.
constexpr std::uint32_t kMaxBusyReads = 1000000;
// As long as tallowctl may be told to wait for an answer.
constexpr std::uint32_t kMaxSnmpDelayMs = 60000;

// Accepts an optional 0x or 0X, then 1 to 8 hex digits. 0x80000000 parses, but 000000001 fails
// because its length is checked before parsing, and 0x alone leaves an empty text that ParseNumber
// refuses.
std::optional<std::uint32_t> ParseHex32(std::string_view value)
{
    if (value.starts_with("0x") || value.starts_with("0X"))
        value.remove_prefix(2);
    return value.size() <= 8 ? ParseNumber<std::uint32_t>(value, 16) : std::nullopt;
}

// Shared by the byte-count options: the range is 0 to kMaxImageBytes, both included. For example,
// --close-after-bytes abc fails with --close-after-bytes 'abc': expected a byte count from 0 to
// kMaxImageBytes.
std::optional<std::string> SetByteCount(std::string_view value, std::optional<std::uint64_t>& target)
{
    auto count = ParseNumber<std::uint64_t>(value);
    if (!count || *count > kMaxImageBytes)
        return "expected a byte count from 0 to " + std::to_string(kMaxImageBytes);
    target = count;
    return std::nullopt;
}

// ParseLprStep decides which step texts are valid. Each valid step is appended, so repeating the
// option collects several steps in order.
std::optional<std::string> AddLprStep(std::string_view value, std::vector<LprStep>& steps)
{
    auto step = ParseLprStep(value);
    if (!step)
        return std::string("expected job, subcommand or data, optionally with :N (N from 1)");
    steps.push_back(*step);
    return std::nullopt;
}

// Serves every option without a value. It never fails, so giving a flag twice changes nothing.
std::optional<std::string> Flag(bool& target)
{
    target = true;
    return std::nullopt;
}

// The serial number names the socket file and goes into key names and
// device paths, where backslashes, '#', '&' and '/' have meanings of their
// own.
bool IsSerial(std::string_view text)
{
    constexpr std::size_t kMaxSerial = 64;
    auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    };
    // For example, SIM0001 and a.b pass, while .hidden, A/B and a 65-character text fail.
    return !text.empty() && text.size() <= kMaxSerial && text.front() != '.' && std::ranges::all_of(text, allowed);
}

// An instance ID becomes a key name with its backslashes turned into '#',
// so it may hold no '#' of its own, nor a bracket that would end the key
// line of the .reg file; the key name stays within the registry's 255.
std::optional<std::string> AddStaleDevice(std::string_view value, CommandLine& line)
{
    // The instance gets whatever kMaxKeyName leaves after the key name built around an empty
    // instance, so the full key name never exceeds kMaxKeyName.
    const std::size_t maxInstance = kMaxKeyName - InterfaceKeyName("").size();
    // Accepts space through '~'. Backslashes are allowed, since the key name turns them into '#'.
    auto allowed = [](char c) { return c >= 0x20 && c < 0x7F && c != '#' && c != '[' && c != ']'; };
    if (value.empty() || value.size() > maxInstance || !std::ranges::all_of(value, allowed))
        return "expected an instance ID such as USB\\VID_1D6F&PID_0A01\\OLD1: printable ASCII without '#', '[' "
               "or ']', at most " + std::to_string(maxInstance) + " characters";
    // Each value is appended and duplicates are kept, so the option is repeatable.
    line.options.usb.staleDevices.emplace_back(value);
    return std::nullopt;
}

// In the order of the help, which is printed from it.
const std::vector<Option>& Options()
{
    // Built once, on the first call. Syntaxes() copies its rows and ParseCommandLine keeps
    // pointers into it, which stay valid because this static vector never changes after
    // construction.
    static const std::vector<Option> options = {
        {{"--address", OptionValue::Required, "A",
          "the IPv4 address to serve (required for Ethernet1..4)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             auto address = platform::sys::ParseIpv4(value);
             if (!address)
                 return std::string("expected an IPv4 address such as 127.20.0.1");
             // The address is stored as parsed. A later --address replaces it.
             line.options.address = *address;
             return std::nullopt;
         },
         kNetwork},
        {{"--port-type", OptionValue::Required, "TYPE",
          "Ethernet1 | Ethernet2 | Ethernet3 | Ethernet4 | USB |\n"
          "DLL_USB (required, any letter case)\n"
          "  Ethernet1: LPR on 515, access code A, STATUS as a word\n"
          "  Ethernet2: LPR on 515, access code B, STATUS as records\n"
          "  Ethernet3: boot frame on 9101, image on 9100 (Vanta)\n"
          "  Ethernet4: boot frame on 9500, image on 9100 (Quill)\n"
          "  USB: device-ID request and writes, access code A,\n"
          "  STATUS as a word\n"
          "  DLL_USB: the controller library's vendor requests\n"
          "  (also over its simulator link), mode request 1, the\n"
          "  image as a spooler job on USB001 or a link's output\n"
          "  file, STATUS as records"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             // FindPortProfile decides which spellings match. A later --port-type replaces an
             // earlier one, and the scope and required-option checks use the last.
             auto profile = FindPortProfile(value);
             if (!profile)
                 return std::string("expected Ethernet1, Ethernet2, Ethernet3, Ethernet4, USB or DLL_USB");
             line.options.profile = *profile;
             return std::nullopt;
         }},
        {{"--model", OptionValue::Required, "NAME",
          "MDL reported (KX-70)"},
         [](std::string_view value, CommandLine& line) {
             // --model, --version and --mode store any text, even an empty one, without checking
             // it.
             line.options.printer.model = std::string(value);
             return std::optional<std::string>();
         }},
        {{"--version", OptionValue::Required, "TEXT",
          "VER reported (1.10)"},
         [](std::string_view value, CommandLine& line) {
             line.options.printer.version = std::string(value);
             return std::optional<std::string>();
         }},
        {{"--mode", OptionValue::Required, "TEXT",
          "MODE reported (NORMAL)"},
         [](std::string_view value, CommandLine& line) {
             line.options.printer.mode = std::string(value);
             return std::optional<std::string>();
         }},
        {{"--omit", OptionValue::Required, "KEY",
          "leave MDL, VER or MODE out of the status (repeatable)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             // --omit only clears the field, so order matters. --omit MDL --model X leaves a model
             // set, while --model X --omit MDL leaves none.
             PrinterConfig& printer = line.options.printer;
             if (value == "MDL")
                 printer.model.reset();
             else if (value == "VER")
                 printer.version.reset();
             else if (value == "MODE")
                 printer.mode.reset();
             else
                 return std::string("expected MDL, VER or MODE");
             return std::nullopt;
         }},
        {{"--status-code", OptionValue::Required, "HEX",
          "the status code, bit 31 = ready (80000000)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             // Same rule as ParseHex32: an optional 0x, then at most 8 hex digits. For example,
             // 80000000 sets only bit 31.
             if (value.starts_with("0x") || value.starts_with("0X"))
                 value.remove_prefix(2);
             auto code = value.size() <= 8 ? ParseNumber<std::uint32_t>(value, 16) : std::nullopt;
             if (!code)
                 return std::string("expected up to 8 hexadecimal digits");
             line.options.printer.statusCode = *code;
             return std::nullopt;
         }},
        {{"--model-code", OptionValue::Required, "N",
          "the model code an image header must carry (70168)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             // from_chars accepts '-' for int, so negative codes are caught here. A value past the
             // int range already fails in ParseNumber.
             auto code = ParseNumber<int>(value);
             if (!code || *code < 0)
                 return std::string("expected a model code such as 70168");
             line.options.printer.modelCode = *code;
             return std::nullopt;
         }},
        {{"--expect-sha256", OptionValue::Required, "HEX",
          "install only an image with this SHA-256"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             // Exactly 64 hex digits are needed, because ParseHexBytes makes each pair one byte
             // and the digest holds 32 bytes. The bytes are copied in order, first pair first.
             auto bytes = ParseHexBytes(value);
             if (!bytes || bytes->size() != Sha256Digest().size())
                 return std::string("expected 64 hexadecimal digits");
             Sha256Digest digest{};
             std::copy(bytes->begin(), bytes->end(), digest.begin());
             line.options.printer.expectedImage = digest;
             return std::nullopt;
         }},
        {{"--install-polls", OptionValue::Required, "N",
          "status queries answered as installing before the\n"
          "result shows (3)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             // 0 is accepted, meaning no status query is answered as installing before the result.
             auto polls = ParseNumber<int>(value);
             if (!polls || *polls < 0)
                 return std::string("expected a number of polls from 0");
             line.options.printer.installPolls = *polls;
             return std::nullopt;
         }},
        {{"--install-reply", OptionValue::Required, "R",
          "the answer while installing: silent | partial (no MDL\n"
          "and VER) | ipl (MODE IPL) (ipl)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             // Maps the help's names onto InstallReply: partial is WithoutModelAndVersion, and ipl
             // is IplMode.
             if (value == "silent")
                 line.options.printer.installReply = InstallReply::Silent;
             else if (value == "partial")
                 line.options.printer.installReply = InstallReply::WithoutModelAndVersion;
             else if (value == "ipl")
                 line.options.printer.installReply = InstallReply::IplMode;
             else
                 return std::string("expected silent, partial or ipl");
             return std::nullopt;
         }},
        {{"--record", OptionValue::Required, "FILE",
          "one JSON object per line for every exchange, flushed\n"
          "per line (see docs/printer-sim.md)"},
         [](std::string_view value, CommandLine& line) {
             // Only the path is kept. main opens the file later, and fails with exit 1 if it
             // cannot.
             line.options.recordFile = std::filesystem::path(value);
             return std::optional<std::string>();
         }},
        {{"--ready-file", OptionValue::Required, "FILE",
          "written (\"ready\") once every port listens"},
         [](std::string_view value, CommandLine& line) {
             line.options.readyFile = std::filesystem::path(value);
             return std::optional<std::string>();
         }},
        {{"--print-ready", OptionValue::None, {},
          "print \"ready\" on standard output once every port listens"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.printReady); }},
        {{"--help", OptionValue::None, {},
          "this text"},
         [](std::string_view, CommandLine& line) { return Flag(line.help); }},
        {{{}, OptionValue::None, {}, "\n"
            "The USB printers (--port-type USB and DLL_USB; --stale-device USB only):"}},
        {{"--host-folder", OptionValue::Required, "DIR",
          "the host folder to write and serve (required):\n"
          "DIR/registry/usb-SERIAL.reg (DLL_USB:\n"
          "dllusb-SERIAL.reg), DIR/endpoints and the socket\n"
          "DIR/sockets/SERIAL.sock (DLL_USB: also USB001.sock)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             // Only an empty value is refused here. Nothing on disk is touched until main writes
             // the host folder, after the server has opened.
             if (value.empty())
                 return std::string("expected a folder");
             line.options.usb.hostFolder = std::filesystem::path(value);
             return std::nullopt;
         },
         kHostFolder},
        {{"--serial", OptionValue::Required, "S",
          "the device's serial number (SIM0001)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             // IsSerial sets the rule, and the error text spells it out for the user.
             if (!IsSerial(value))
                 return std::string("expected 1 to 64 letters, digits, '-', '_' or '.', not starting with '.'");
             line.options.usb.serial = std::string(value);
             return std::nullopt;
         },
         kHostFolder},
        {{"--usb-product-id", OptionValue::Required, "HEX",
          "the product ID of USB\\VID_1D6F&PID_xxxx (0A02)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             if (value.starts_with("0x") || value.starts_with("0X"))
                 value.remove_prefix(2);
             // The length is checked after the prefix is removed. 0A02 and 0xa02 both give 0x0A02,
             // while 12345 is refused.
             auto id = value.size() <= 4 ? ParseNumber<std::uint16_t>(value, 16) : std::nullopt;
             if (!id)
                 return std::string("expected up to 4 hexadecimal digits such as 0A02");
             line.options.usb.productId = *id;
             return std::nullopt;
         },
         kHostFolder},
        {{"--stale-device", OptionValue::Required, "ID",
          "also register the interface of a device that has\n"
          "gone, e.g. USB\\VID_1D6F&PID_0A01\\OLD1 (repeatable)"},
         AddStaleDevice, kUsb},
        {{{}, OptionValue::None, {}, "\n"
            "Image limit: an image (one 9100 connection, one LPR job, one USB handle, one\n"
            "spooler job) of\n"
            "more than 67108864 bytes (64 MiB) is refused: its connection is closed, or\n"
            "the USB write that passes the limit fails with EIO.\n"
            "\n"
            "Faults on the wire:"}},
        {{"--refuse-port", OptionValue::Required, "P",
          "do not listen on P (161, 515, 9100, 9101, 9500), so\n"
          "connections are refused (repeatable)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             auto port = ParseNumber<std::uint16_t>(value);
             // Only the five ports in kServedPorts may be refused; any other number is an error.
             // Repeats are appended, duplicates included.
             if (!port || std::find(kServedPorts.begin(), kServedPorts.end(), *port) == kServedPorts.end())
                 return std::string("expected 161, 515, 9100, 9101 or 9500");
             line.options.faults.refusedPorts.push_back(*port);
             return std::nullopt;
         },
         kNetwork},
        {{"--lpr-nack", OptionValue::Required, "STEP",
          "acknowledge with 01 at STEP (repeatable)"},
         [](std::string_view value, CommandLine& line) { return AddLprStep(value, line.options.faults.lprNack); },
         kNetwork},
        {{"--lpr-close", OptionValue::Required, "STEP",
          "close the connection instead of acknowledging at STEP\n"
          "(repeatable)\n"
          "  STEP: job[:N] | subcommand[:N] | data[:N], N counted\n"
          "  from 1 over the run: the Nth receive-job command, the\n"
          "  subcommand of the Nth data file, the zero byte that\n"
          "  ends the Nth data file. An update's entry job carries\n"
          "  data files 1-3, the image job 4 onwards."},
         [](std::string_view value, CommandLine& line) { return AddLprStep(value, line.options.faults.lprClose); },
         kNetwork},
        {{"--lpr-ack", OptionValue::Required, "HEX",
          "the bytes of every positive acknowledgement, first 00 (00)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             auto bytes = ParseHexBytes(value);
             // The length is capped at kLprReplyBufferSize and the first byte must be
             // kLprAcknowledge, because the installer takes each acknowledgement in one read of
             // that buffer and looks at its first byte alone. front() always has a byte, since
             // ParseHexBytes never returns an empty vector.
             if (!bytes || bytes->size() > wire::kLprReplyBufferSize || bytes->front() != wire::kLprAcknowledge)
                 return std::string("expected 1 to 64 bytes in hexadecimal, the first 00");
             line.options.faults.lprAck = std::move(*bytes);
             return std::nullopt;
         },
         kNetwork},
        {{"--close-after-bytes", OptionValue::Required, "N",
          "close every image connection after N image bytes"},
         [](std::string_view value, CommandLine& line) {
             // Accepts any count from 0 to kMaxImageBytes. With 0, the image connection closes
             // before any image byte is taken.
             return SetByteCount(value, line.options.faults.closeAfterBytes);
         },
         kNetwork},
        {{"--stall-after-bytes", OptionValue::Required, "N",
          "stop reading every image connection after N image bytes\n"
          "  (image connection: 9100, or an LPR job that starts\n"
          "  while the printer waits for an image)"},
         [](std::string_view value, CommandLine& line) {
             // Uses the same range and parsing as --close-after-bytes, through SetByteCount.
             return SetByteCount(value, line.options.faults.stallAfterBytes);
         },
         kNetwork},
        {{"--talk-and-read-slowly", OptionValue::None, {},
          "send status lines on 9100 (when a connection opens\n"
          "and every 64 KiB) and after every LPR acknowledgement's\n"
          "00, and read image ports 1 KiB at a time\n"
          "  (with this or a byte fault, 9100 and 515 listen\n"
          "  with an 8 KiB receive buffer)"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.faults.talkAndReadSlowly); },
         kNetwork},
        {{"--snmp-delay", OptionValue::Required, "MS",
          "send every SNMP answer MS milliseconds (0 to 60000)\n"
          "after its request came: a slow agent"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             auto ms = ParseNumber<std::uint32_t>(value);
             // The bound is inclusive: 60000 is accepted and 60001 is refused. The value is stored
             // as a duration.
             if (!ms || *ms > kMaxSnmpDelayMs)
                 return "expected milliseconds from 0 to " + std::to_string(kMaxSnmpDelayMs);
             line.options.faults.snmpDelay = std::chrono::milliseconds(*ms);
             return std::nullopt;
         },
         kNetwork},
        {{{}, OptionValue::None, {}, "\n"
            "The controller library's printer (--port-type DLL_USB only):"}},
        {{"--big-endian", OptionValue::None, {},
          "numbers in big-endian order (the handshake's marker\n"
          "arrives as 12 34)"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.dllUsb.bigEndian); }, kDllUsb},
        {{"--mode-delay", OptionValue::Required, "MS",
          "status word 0 shows bit 31 this long after an accepted\n"
          "mode request (500)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             auto ms = ParseNumber<std::uint32_t>(value);
             // Bounded by kMaxModeDelayMs, inclusive. 0 is accepted.
             if (!ms || *ms > kMaxModeDelayMs)
                 return "expected milliseconds from 0 to " + std::to_string(kMaxModeDelayMs);
             line.options.dllUsb.modeDelay = std::chrono::milliseconds(*ms);
             return std::nullopt;
         },
         kDllUsb},
        {{"--status-word", OptionValue::Required, "HEX",
          "status word 0 outside a reported mode request (0)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             // Accepts an optional 0x, then up to 8 hex digits. The value is stored as given.
             auto word = ParseHex32(value);
             if (!word)
                 return std::string("expected up to 8 hexadecimal digits");
             line.options.dllUsb.statusWord = *word;
             return std::nullopt;
         },
         kDllUsb},
        {{"--busy-reads", OptionValue::Required, "N",
          "status reads after each command that show it running\n"
          "(word 1 bits 6 and 5) (1)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             auto reads = ParseNumber<std::uint32_t>(value);
             // Accepts 0 to kMaxBusyReads. 0 is allowed, for status reads that show no running
             // command.
             if (!reads || *reads > kMaxBusyReads)
                 return "expected a number of status reads from 0 to " + std::to_string(kMaxBusyReads);
             line.options.dllUsb.busyReads = *reads;
             return std::nullopt;
         },
         kDllUsb},
        {{"--second-printer", OptionValue::Optional, "HOW",
          "another queue with the driver, \"Back Office KX-70\" on\n"
          "USB002, first in the spooler's order, whose device:\n"
          "silent (the handshake request fails; the default),\n"
          "refuses (handshake result 1), answers (result 0)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             using Second = DllUsbOptions::SecondPrinter;
             // Given without a value, the token's value is empty, which picks Silent just as the
             // word silent does.
             if (value.empty() || value == "silent")
                 line.options.dllUsb.secondPrinter = Second::Silent;
             else if (value == "refuses")
                 line.options.dllUsb.secondPrinter = Second::Refuses;
             else if (value == "answers")
                 line.options.dllUsb.secondPrinter = Second::Answers;
             else
                 return std::string("expected silent, refuses or answers");
             return std::nullopt;
         },
         kDllUsb},
        {{{}, OptionValue::None, {}, "\n"
            "Faults of the USB device (USB and DLL_USB):"}},
        {{"--device-gone", OptionValue::None, {},
          "write the keys and the endpoint line, listen on nothing\n"
          "(DLL_USB: the printer is detached; the port listens)"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.usbFaults.deviceGone); }, kHostFolder},
        {{"--device-busy", OptionValue::None, {},
          "refuse every open with EBUSY, as when another program\n"
          "holds the device"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.usbFaults.deviceBusy); }, kHostFolder},
        {{"--ioctl-fail", OptionValue::None, {},
          "fail the device-ID request with EIO"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.usbFaults.ioctlFail); }, kHostFolder},
        {{{}, OptionValue::None, {}, "\n"
            "Faults of the USB device's writes (--port-type USB only; on DLL_USB the image\n"
            "goes through the spooler's port):"}},
        {{"--write-fail-after", OptionValue::Required, "N",
          "once N bytes were written (over the run), fail the next\n"
          "write with EIO, once"},
         [](std::string_view value, CommandLine& line) {
             // Accepts 0 to kMaxImageBytes through SetByteCount, so 0 fails the very first write.
             return SetByteCount(value, line.options.usbFaults.writeFailAfter);
         },
         kUsb},
        {{"--short-writes", OptionValue::Required, "N",
          "take at most N bytes per write"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             auto count = ParseNumber<std::uint64_t>(value);
             // Unlike SetByteCount, this refuses 0, leaving zero-byte writes to
             // --zero-write-after. The upper bound is still kMaxImageBytes.
             if (!count || *count == 0 || *count > kMaxImageBytes)
                 return "expected a byte count from 1 to " + std::to_string(kMaxImageBytes);
             line.options.usbFaults.shortWrites = count;
             return std::nullopt;
         },
         kUsb},
        {{"--zero-write-after", OptionValue::Required, "N",
          "once N bytes were written, take 0 bytes per write"},
         [](std::string_view value, CommandLine& line) {
             // Accepts 0 to kMaxImageBytes, counted over the run as the help says.
             return SetByteCount(value, line.options.usbFaults.zeroWriteAfter);
         },
         kUsb},
        {{"--stall-write-after", OptionValue::Required, "N",
          "once N bytes were written, leave the next write\n"
          "  unanswered and read nothing more on its handle, once\n"
          "  (a write never takes bytes past the N of\n"
          "  --write-fail-after or --zero-write-after)"},
         [](std::string_view value, CommandLine& line) {
             // Uses the same range as the other write thresholds, through SetByteCount.
             return SetByteCount(value, line.options.usbFaults.stallWriteAfter);
         },
         kUsb},
        {{{}, OptionValue::None, {}, "\n"
            "Faults of the controller library's printer:"}},
        {{"--no-handshake", OptionValue::None, {},
          "fail the handshake request with EIO"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.dllUsbFaults.noHandshake); }, kDllUsb},
        {{"--handshake-result", OptionValue::Required, "N",
          "answer the handshake with result N (1-65535)"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             auto result = ParseNumber<std::uint16_t>(value);
             // 0 is refused. A value past 65535 already fails in ParseNumber, since the target is
             // std::uint16_t.
             if (!result || *result == 0)
                 return std::string("expected a result from 1 to 65535");
             line.options.dllUsbFaults.handshakeResult = *result;
             return std::nullopt;
         },
         kDllUsb},
        {{"--fail-bit", OptionValue::None, {},
          "set word 1 bit 4 (failure) in every status block"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.dllUsbFaults.failBit); }, kDllUsb},
        {{"--never-settle", OptionValue::None, {},
          "set word 1 bit 5 (settling) in every status block"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.dllUsbFaults.neverSettle); }, kDllUsb},
        {{"--no-reply", OptionValue::None, {},
          "leave no reply bytes and no parameter frames"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.dllUsbFaults.noReply); }, kDllUsb},
        {{"--bulk-out-refused", OptionValue::None, {},
          "take 0 bytes of every bulk-out write (on the simulator\n"
          "link: byte 0 bit 7 set)"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.dllUsbFaults.bulkOutRefused); }, kDllUsb},
        {{"--mode-never-reported", OptionValue::None, {},
          "enter update mode on a mode request, but never show\n"
          "bit 31"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.dllUsbFaults.modeNeverReported); },
         kDllUsb},
        {{"--detached", OptionValue::None, {},
          "the simulator link's block says no printer is attached\n"
          "(byte 1 bit 0 clear)"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.dllUsbFaults.detached); }, kDllUsb},
        {{"--stall-request", OptionValue::Required, "N",
          "leave the Nth I/O-control request of the run\n"
          "unanswered and read nothing more on its handle"},
         [](std::string_view value, CommandLine& line) -> std::optional<std::string> {
             auto number = ParseNumber<std::uint64_t>(value);
             // Requests are counted from 1, so 0 is refused. Any std::uint64_t count is accepted.
             if (!number || *number == 0)
                 return std::string("expected a request number from 1");
             line.options.dllUsbFaults.stallRequest = *number;
             return std::nullopt;
         },
         kDllUsb},
        {{"--refuse-job-end", OptionValue::None, {},
          "refuse each spooler job at its end (EIO) and drop it"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.dllUsbFaults.refuseJobEnd); }, kDllUsb},
        {{{}, OptionValue::None, {}, "\n"
            "Faults of the printer:"}},
        {{"--silent", OptionValue::None, {},
          "answer no status query"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.printer.faults.silent); }},
        {{"--not-ready", OptionValue::None, {},
          "status bit 31 clear and MODE not IPL; refuses the\n"
          "update-mode entry"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.printer.faults.notReady); }},
        {{"--refuse-entry", OptionValue::None, {},
          "ignore every update-mode entry"},
         [](std::string_view, CommandLine& line) { return Flag(line.options.printer.faults.refuseEntry); }},
        {{"--raw-reply", OptionValue::Required, "TEXT",
          "answer every status query with exactly TEXT"},
         [](std::string_view value, CommandLine& line) {
             // The text is stored exactly as given, even when empty.
             line.options.printer.faults.rawReply = std::string(value);
             return std::optional<std::string>();
         }},
        {{"--model-after-install", OptionValue::Required, "NAME",
          "report MDL NAME once an installation has ended"},
         [](std::string_view value, CommandLine& line) {
             // Stored as given. It takes effect only once an installation has ended.
             line.options.printer.faults.modelAfterInstall = std::string(value);
             return std::optional<std::string>();
         }},
        {{"--never-finish", OptionValue::None, {},
          "go on answering as installing for ever"},
         [](std::string_view, CommandLine& line) {
             // --never-finish and --keep-old-version both write the same completion field.
             // ParseCommandLine therefore refuses the pair instead of letting the later one win.
             line.options.printer.faults.completion = Completion::NeverEnds;
             return std::optional<std::string>();
         }},
        {{"--keep-old-version", OptionValue::None, {},
          "end the installation with the old version"},
         [](std::string_view, CommandLine& line) {
             line.options.printer.faults.completion = Completion::OldVersion;
             return std::optional<std::string>();
         }},
    };
    // Always the same vector, so row indexes stay stable across calls.
    return options;
}

const std::vector<platform::OptionSyntax>& Syntaxes()
{
    // Copies each row's syntax in table order, once. A token.row from ReadOptions therefore
    // indexes Options() too.
    static const std::vector<platform::OptionSyntax> syntaxes = [] {
        std::vector<platform::OptionSyntax> made;
        for (const Option& option : Options())
            made.push_back(option.syntax);
        return made;
    }();
    return syntaxes;
}

} // namespace

// The first problem found ends the parse, and each string returned is the error that main prints
// before exiting with 2. A CommandLine is returned only when every check passes.
platform::Result<CommandLine, std::string> ParseCommandLine(std::span<const std::string_view> args)
{
    CommandLine line;
    // These record whether an option was named, since a stored value alone cannot tell a default
    // from an explicit setting.
    bool haveAddress = false;
    bool havePortType = false;
    bool haveHostFolder = false;
    // The options given, for the error when the port type has no use for one.
    std::vector<const Option*> given;
    // Collected for the exclusion check after the loop, which a single completion field cannot
    // make.
    bool neverFinish = false;
    bool keepOldVersion = false;
    // Tokens arrive in argument order, so each apply sees the options as set by earlier arguments.
    for (const platform::OptionToken& token : platform::ReadOptions(Syntaxes(), args)) {
        using Kind = platform::OptionToken::Kind;
        // The option as this token spells it, so every message repeats what the user typed.
        const std::string spelled(token.spelled);
        switch (token.kind) {
        case Kind::Operand:
            return "unexpected argument '" + std::string(token.argument) + "'";
        // Text that matches no row: a word starting with -- is an unknown option, and anything
        // else, such as -x, is an unexpected argument.
        case Kind::Unknown:
            if (!token.argument.starts_with("--"))
                return "unexpected argument '" + std::string(token.argument) + "'";
            return "unknown option '" + spelled + "'";
        case Kind::NeedsValue:
            return spelled + " needs a value";
        case Kind::EmptyValue:
            // The option was written with '=' and nothing after it.
            return spelled + "= needs a value after '='";
        case Kind::TakesNoValue:
            return spelled + " takes no value";
        case Kind::Option:
            break;
        }
        // Only Option tokens get here. token.row indexes Options() because Syntaxes() holds its
        // rows in the same order.
        const Option& option = Options()[token.row];
        // An option given without a value gets an empty view. Flag lambdas ignore it, and
        // --second-printer reads it as silent.
        const std::string_view value = token.value.value_or(std::string_view());
        // The error names the option and the value, for example --serial '.x': expected 1 to 64
        // letters, and so on.
        if (std::optional<std::string> error = option.apply(value, line))
            return spelled + " '" + std::string(value) + "': " + *error;
        // The name comes from the row, not the spelling, so these flags do not depend on how the
        // option was written.
        const std::string_view name = option.syntax.name;
        haveAddress |= name == "--address";
        havePortType |= name == "--port-type";
        haveHostFolder |= name == "--host-folder";
        // Pointers into the static table, kept for the scope check once the final port type is
        // known.
        given.push_back(&option);
        neverFinish |= name == "--never-finish";
        keepOldVersion |= name == "--keep-old-version";
    }
    // --help succeeds only if every token parsed. It then skips the required-option and scope
    // checks, so no --port-type is needed.
    if (line.help)
        return line;
    if (!havePortType)
        return std::string("--port-type is required");
    const PortProfile& profile = line.options.profile;
    // Every option given is checked against the final profile, whatever its position. For example,
    // --stale-device with DLL_USB gives 2 & 4 == 0, which is an error.
    for (const Option* option : given) {
        if (option->scope & ScopeOf(profile))
            continue;
        // Network-only options name the profile given, for example: --refuse-port is for the
        // network port types, not USB.
        if (option->scope == kNetwork)
            return std::string(option->syntax.name) + " is for the network port types, not " + std::string(profile.name);
        // For example: --stale-device is for --port-type USB.
        return std::string(option->syntax.name) + " is for " + ScopeText(option->scope);
    }
    // Profiles for which InHostFolder() is true need --host-folder, and all others need --address.
    // An --address given with such a profile has already failed the scope check.
    const bool inHostFolder = profile.InHostFolder();
    if (!inHostFolder && !haveAddress)
        return std::string("--address is required");
    if (inHostFolder && !haveHostFolder)
        return "--host-folder is required for --port-type " + std::string(profile.name);
    if (neverFinish && keepOldVersion)
        return std::string("--never-finish and --keep-old-version exclude each other");
    // Done last, once the final --port-type is known, so the printer's status format always
    // follows the profile.
    line.options.printer.statusFormat = line.options.profile.statusFormat;
    return line;
}

std::string Usage()
{
    // The fixed text is followed by the help of the same rows ReadOptions parses. Each description
    // starts at kHelpColumn.
    return "Usage: printer-sim --address A --port-type Ethernet1..4 [options]\n"
           "       printer-sim --port-type USB --host-folder DIR [options]\n"
           "       printer-sim --port-type DLL_USB --host-folder DIR [options]\n"
           "\n"
           "Plays a network printer on one IPv4 address (on Linux any 127.x.y.z is local):\n"
           "an SNMPv1 agent on UDP 161 and the TCP ports of the port type. Or plays a USB\n"
           "printer: writes a host folder for it (registry keys of its device interface,\n"
           "the endpoint table; for DLL_USB also its spooler queue and the device tree\n"
           "from the queue's port to the interface) and serves its device endpoint (and\n"
           "the spooler port's) on a Unix-domain socket there. Runs until SIGTERM or SIGINT (exit 0). Bad arguments: exit 2; a port\n"
           "or socket that cannot be opened, a host folder that cannot be written: exit 1.\n"
           "Serving the fixed ports below 1024 needs root or CAP_NET_BIND_SERVICE.\n"
           "\n" +
           platform::OptionHelp(Syntaxes(), kHelpColumn);
}

} // namespace sim::server
