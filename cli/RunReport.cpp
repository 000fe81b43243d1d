/*
 * Turns a RunReport into its one-line JSON text and back. WriteRunReport emits the members in a
 * fixed order and picks the facts' writer from the variant's alternative. RunReportFromJson reads
 * the same members by name through ObjectReader, which counts every member taken and fails the
 * whole read on a missing, ill-typed or leftover member. The command named in the text decides
 * which facts are read, so the reader mirrors the writer case for case. ReadRunReport parses text
 * first and then hands the value to RunReportFromJson.
 */
#include "cli/RunReport.h"

#include "cli/Json.h"
#include "cli/RunReportJson.h"
#include "platform/text/Unicode.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Written as an object of model and version, the shape ReadIdentity requires with nothing else in
// it.
JsonObject IdentityJson(const RunIdentity& identity)
{
    JsonObject json;
    json.OptionalText("model", identity.model);
    json.OptionalText("version", identity.version);
    return json;
}

void WriteFacts(JsonObject& json, const StatusFacts& facts)
{
    json.OptionalText("status", facts.status);
}

// Check facts nest their two check results under checks and the firmware version under firmware;
// ReadFacts looks for exactly these names.
void WriteFacts(JsonObject& json, const CheckFacts& facts)
{
    JsonObject checks;
    checks.OptionalText("printer", facts.printerCheck);
    checks.OptionalText("ready", facts.readyCheck);
    json.Object("checks", checks);
    json.Object("printer", IdentityJson(facts.printer));
    JsonObject firmware;
    firmware.OptionalText("version", facts.firmwareVersion);
    json.Object("firmware", firmware);
}

// Install facts add the last poll's result and the before and after identities; the five counters
// are written as numbers, which the reader accepts only as integers.
void WriteFacts(JsonObject& json, const InstallFacts& facts)
{
    JsonObject checks;
    checks.OptionalText("printer", facts.printerCheck);
    checks.OptionalText("ready", facts.readyCheck);
    checks.OptionalText("last_poll", facts.lastPoll);
    json.Object("checks", checks);
    json.Object("before", IdentityJson(facts.before));
    json.Object("after", IdentityJson(facts.after));
    json.OptionalText("cancelled", facts.cancelled);
    json.Number("bytes_sent", facts.bytesSent);
    json.Number("bytes_total", facts.bytesTotal);
    json.Number("polls", facts.polls);
    json.Number("max_polls", facts.maxPolls);
    json.Number("elapsed_ms", facts.elapsedMs);
}

// No facts, as for a refused command line or a busy printer: nothing is written, and the reader,
// finding no status or checks member, leaves the variant empty.
void WriteFacts(JsonObject&, std::monostate) {}

// Reads an object's members by name. A member missing or of the wrong kind
// spoils the read, and so does one left unread at the end: the writer would
// not write it again.
class ObjectReader {
public:
    // A value that is not an object starts spoiled, so every read from it fails and Whole is
    // false.
    explicit ObjectReader(const Json& value) : m_value(value), m_ok(value.is_object()) {}

    // Has neither counts the member as read nor spoils the reader when the member is missing.
    bool Has(const char* key) const { return m_ok && m_value.contains(key); }

    std::optional<std::wstring> Wide(const char* key)
    {
        const Json* member = Take(key);
        if (!member || !member->is_string())
            return Fail<std::wstring>();
        // What our writer escaped comes back as UTF-8.
        std::optional<std::wstring> text = platform::Utf8ToWideStrict(member->get_ref<const std::string&>());
        return text ? text : Fail<std::wstring>();
    }

    // Each character must fit in a byte: U+00E9 comes back as the byte 0xE9, while U+0100 spoils
    // the read.
    std::optional<std::string> Bytes(const char* key)
    {
        const std::optional<std::wstring> wide = Wide(key);
        if (!wide)
            return std::nullopt;
        std::string bytes;
        for (const wchar_t ch : *wide) {
            if (static_cast<std::uint32_t>(ch) > 0xFF)
                return Fail<std::string>();
            bytes += static_cast<char>(ch);
        }
        return bytes;
    }

    // A member that is there, null or a value; the value is read by `read`.
    template <typename T>
    std::optional<T> Nullable(const char* key, std::optional<T> (ObjectReader::*read)(const char*))
    {
        // A null member counts as read here, since Take is skipped; a missing one falls through to
        // `read`, whose Take spoils the reader.
        if (Has(key) && m_value.at(key).is_null()) {
            ++m_read;
            return std::nullopt;
        }
        return (this->*read)(key);
    }
    std::optional<std::wstring> NullableWide(const char* key) { return Nullable(key, &ObjectReader::Wide); }
    std::optional<std::string> NullableBytes(const char* key) { return Nullable(key, &ObjectReader::Bytes); }

    // Returns 0 for a missing or non-integer member and spoils the reader, so the caller may store
    // the value and let Whole reject the result.
    std::int64_t Integer(const char* key)
    {
        const Json* member = Take(key);
        if (!member || !member->is_number_integer()) {
            m_ok = false;
            return 0;
        }
        return member->get<std::int64_t>();
    }

    // A missing member yields a shared null value; an ObjectReader over it starts spoiled, so any
    // nested read of it fails.
    const Json& Object(const char* key)
    {
        static const Json kNone;
        const Json* member = Take(key);
        return member ? *member : kNone;
    }

    // Every member read, each as its kind.
    bool Whole() const { return m_ok && m_read == m_value.size(); }
    bool Ok() const { return m_ok; }
    // Only ever lowers m_ok: a later true does not undo an earlier failure.
    void Require(bool ok) { m_ok = m_ok && ok; }

private:
    // Once the reader is spoiled nothing more is counted; each successful take adds one to m_read,
    // which Whole compares with the object's member count.
    const Json* Take(const char* key)
    {
        if (!m_ok)
            return nullptr;
        const auto member = m_value.find(key);
        if (member == m_value.end()) {
            m_ok = false;
            return nullptr;
        }
        ++m_read;
        return &*member;
    }

    template <typename T>
    std::optional<T> Fail()
    {
        m_ok = false;
        return std::nullopt;
    }

    const Json& m_value;
    bool m_ok;
    std::size_t m_read = 0;
};

// Both members must be present, each null or text, and no third member may be:
// {"model":null,"version":"1.10"} reads, {"model":"X"} does not.
std::optional<RunIdentity> ReadIdentity(const Json& value)
{
    ObjectReader members(value);
    RunIdentity identity;
    identity.model = members.NullableWide("model");
    identity.version = members.NullableWide("version");
    return members.Whole() ? std::optional(identity) : std::nullopt;
}

// Only the three commands that write reports are looked up; a history or discover name yields
// nothing, and the caller then spoils the read.
std::optional<Command> CommandOf(std::string_view name)
{
    for (const Command command : {Command::Status, Command::Check, Command::Install}) {
        if (CommandName(command) == name)
            return command;
    }
    return std::nullopt;
}

// The command's facts, when its members are there (a busy printer's run has none).
bool ReadFacts(ObjectReader& members, Command command, RunReport& report)
{
    switch (command) {
    case Command::Status:
        // Without a status member the facts stay empty; with one, that member must be null or
        // text.
        if (members.Has("status"))
            report.facts = StatusFacts{members.NullableWide("status")};
        return true;
    case Command::Check: {
        // Without checks no facts were written; any printer or firmware member still present is
        // then left unread and fails the caller's Whole.
        if (!members.Has("checks"))
            return true;
        CheckFacts facts;
        ObjectReader checks(members.Object("checks"));
        facts.printerCheck = checks.NullableBytes("printer");
        facts.readyCheck = checks.NullableBytes("ready");
        // Each nested object is taken from members even after a failed check read; a missing one
        // spoils members itself through Take, which the caller's Whole catches.
        const std::optional<RunIdentity> printer = ReadIdentity(members.Object("printer"));
        ObjectReader firmware(members.Object("firmware"));
        facts.firmwareVersion = firmware.NullableWide("version");
        // Only the nested readers are judged here; losses on members itself, such as a missing
        // firmware object, are left to the caller's Whole.
        if (!checks.Whole() || !printer || !firmware.Whole())
            return false;
        facts.printer = *printer;
        report.facts = std::move(facts);
        return true;
    }
    case Command::Install: {
        if (!members.Has("checks"))
            return true;
        InstallFacts facts;
        ObjectReader checks(members.Object("checks"));
        facts.printerCheck = checks.NullableBytes("printer");
        facts.readyCheck = checks.NullableBytes("ready");
        facts.lastPoll = checks.NullableBytes("last_poll");
        const std::optional<RunIdentity> before = ReadIdentity(members.Object("before"));
        const std::optional<RunIdentity> after = ReadIdentity(members.Object("after"));
        facts.cancelled = members.NullableBytes("cancelled");
        // A failed Integer only spoils members and is caught by the caller's Whole; the zeros
        // stored meanwhile are discarded with the report.
        facts.bytesSent = members.Integer("bytes_sent");
        facts.bytesTotal = members.Integer("bytes_total");
        facts.polls = members.Integer("polls");
        facts.maxPolls = members.Integer("max_polls");
        facts.elapsedMs = members.Integer("elapsed_ms");
        if (!checks.Whole() || !before || !after)
            return false;
        facts.before = *before;
        facts.after = *after;
        report.facts = std::move(facts);
        return true;
    }
    case Command::History:
    case Command::Discover:
        // No run report is a history's or a discover's.
        return false;
    }
    // Reached only for a Command value outside its named cases.
    return false;
}

} // namespace

// This member order is what makes a report that was read and written again come out as the same
// bytes; the reader reads by name and does not check the order.
std::string WriteRunReport(const RunReport& report)
{
    JsonObject json;
    // command, port_type and address are written only with a target, which the reader rebuilds
    // only when command is present.
    if (report.target)
        json.Text("command", CommandName(report.target->command));
    json.Text("outcome", report.outcome);
    json.Number("exit_code", report.exitCode);
    if (report.target) {
        json.Text("port_type", report.target->portType);
        json.OptionalText("address", report.target->address);
    }
    // std::visit picks the WriteFacts overload for the alternative held; the monostate one adds
    // nothing.
    std::visit([&json](const auto& facts) { WriteFacts(json, facts); }, report.facts);
    if (report.error)
        json.Text("error", *report.error);
    if (report.systemError)
        json.Text("system_error", *report.systemError);
    if (report.stall) {
        JsonObject stall;
        stall.Text("step", report.stall->step);
        stall.Text("wait", report.stall->wait);
        stall.Text("peer", report.stall->peer);
        stall.Number("seconds", report.stall->seconds);
        json.Object("stall", stall);
    }
    return json.Str();
}

std::optional<RunReport> RunReportFromJson(const nlohmann::json& value)
{
    // Each member below is taken at most once, so Whole at the end means the object held exactly
    // these members.
    ObjectReader members(value);
    RunReport report;
    std::optional<Command> command;
    if (members.Has("command")) {
        const std::optional<std::string> name = members.Bytes("command");
        // A name that is not text, or not one of the reporting commands, leaves command empty, and
        // Require then spoils the read.
        command = name ? CommandOf(*name) : std::nullopt;
        members.Require(command.has_value());
    }
    // value_or only fills a spoiled member with a placeholder; in that case the whole report is
    // dropped at the end.
    report.outcome = members.Bytes("outcome").value_or("");
    const std::int64_t exitCode = members.Integer("exit_code");
    // exit_code must fit a process exit status: 255 reads, while 256 or -1 spoils the report.
    members.Require(exitCode >= 0 && exitCode <= 255);
    report.exitCode = static_cast<int>(exitCode);
    if (command) {
        RunTarget target;
        target.command = *command;
        target.portType = members.Bytes("port_type").value_or("");
        target.address = members.NullableBytes("address");
        report.target = std::move(target);
        // A false from ReadFacts, from a broken nested object or a history or discover command,
        // spoils the outer reader.
        members.Require(ReadFacts(members, *command, report));
    }
    if (members.Has("error"))
        report.error = members.Bytes("error");
    if (members.Has("system_error"))
        report.systemError = members.Bytes("system_error");
    if (members.Has("stall")) {
        ObjectReader stall(members.Object("stall"));
        RunStall read;
        read.step = stall.Bytes("step").value_or("");
        read.wait = stall.Bytes("wait").value_or("");
        read.peer = stall.Bytes("peer").value_or("");
        read.seconds = stall.Integer("seconds");
        // The stall must hold exactly its four members; anything else spoils the outer read
        // through Require.
        members.Require(stall.Whole());
        report.stall = std::move(read);
    }
    // Any member not read above, such as port_type without command, makes the whole report
    // unreadable.
    if (!members.Whole())
        return std::nullopt;
    return report;
}

std::optional<RunReport> ReadRunReport(std::string_view json)
{
    // Parsed without exceptions: text that is cut, like a lone {"outcome": , or is not JSON comes
    // back discarded and yields nothing.
    const Json value = Json::parse(json, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return RunReportFromJson(value);
}
