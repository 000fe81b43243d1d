/*
 * Keeps the simulator's events in arrival order and turns each one into a line of text. Add
 * appends to a vector, and EventLog::Describe walks that vector and calls the free Describe for
 * each event. The free Describe picks the variant's alternative with std::visit and spells enums
 * through the ToString helpers. An absent optional text prints as (none), and a silent status
 * query prints as no reply.
 */
#include "sim/core/EventLog.h"

#include <type_traits>

namespace sim {
namespace {

// A value that matches none of the cases falls through to unknown, for example one cast from an
// out-of-range integer.
std::string_view ToString(Completion completion)
{
    switch (completion) {
    case Completion::NewVersion:
        return "new version";
    case Completion::NeverEnds:
        return "never ends";
    case Completion::OldVersion:
        return "old version kept";
    }
    return "unknown";
}

// Keeps an absent field apart from an empty one: nullopt prints (none), while an empty string
// prints nothing.
std::string OrMissing(const std::optional<std::string>& value)
{
    return value ? *value : std::string("(none)");
}

} // namespace

// Uses the same fallback as the Completion helper.
std::string_view ToString(EntryKind kind)
{
    switch (kind) {
    case EntryKind::AccessCodeSequence:
        return "access-code sequence";
    case EntryKind::BootFrame:
        return "boot frame";
    case EntryKind::ModeRequest:
        return "mode request";
    }
    return "unknown";
}

// The branch is chosen at compile time. The final else serves InstallEnded, the one alternative
// left. Any further alternative added to Event would also land there, and it would compile only if
// it had installPoll, completion, model and version.
std::string Describe(const Event& event)
{
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, StatusQueried>) {
                std::string line = "status query";
                // installPoll is 0 outside an installation, so only queries during one get the
                // suffix. For example, poll 2 with reply X gives: status query (install poll 2):
                // "X".
                if (e.installPoll > 0)
                    line += " (install poll " + std::to_string(e.installPoll) + ")";
                return line + ": " + (e.reply ? "\"" + *e.reply + "\"" : std::string("no reply"));
            } else if constexpr (std::is_same_v<T, ModeEntered>) {
                std::string line = "update-mode entry by " + std::string(ToString(e.kind));
                if (!e.detail.empty())
                    line += " (" + e.detail + ")";
                return line + (e.accepted ? ": accepted" : ": refused");
            } else if constexpr (std::is_same_v<T, ImageReceived>) {
                // version is printed as stored, in hundredths, and model and version are -1 when
                // no header parsed. For example: image of 1024 bytes, sha256 followed by 64 hex
                // digits, header model 70168 version 110: accepted.
                return "image of " + std::to_string(e.check.size) + " bytes, sha256 " + ToHex(e.check.digest) +
                       ", header model " + std::to_string(e.check.modelCode) + " version " +
                       std::to_string(e.check.version) + ": " + std::string(ToString(e.check.verdict));
            } else {
                return "installation ended at poll " + std::to_string(e.installPoll) + " (" +
                       std::string(ToString(e.completion)) + "): MDL " + OrMissing(e.model) + ", VER " +
                       OrMissing(e.version);
            }
        },
        event);
}

void EventLog::Add(Event event)
{
    m_events.push_back(std::move(event));
}

// Every line ends in a newline, so an empty log gives an empty string.
std::string EventLog::Describe() const
{
    std::string text;
    for (const Event& event : m_events) {
        text += sim::Describe(event);
        text += '\n';
    }
    return text;
}

} // namespace sim
