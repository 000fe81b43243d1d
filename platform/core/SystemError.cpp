/*
 * Builds and formats SystemError values: a call name and a code, plus an optional library name and
 * description that take the place of errno's text. A context prefix is kept as one string of
 * "context: " pieces, outermost first, and Message puts it before the call.
 */
#include "platform/core/SystemError.h"

#include <cerrno>
#include <cstring>

namespace platform {

SystemError::SystemError(std::string_view call, int code) : m_call(call), m_code(code) {}

SystemError SystemError::FromErrno(std::string_view call)
{
    // errno must be read before any other call can change it, so this is called directly after the
    // failed call.
    return SystemError(call, errno);
}

SystemError SystemError::Named(std::string_view call, int code, std::string_view name, std::string_view description)
{
    SystemError error(call, code);
    error.m_name = name;
    error.m_description = description;
    return error;
}

// Example: adding "snmp" then "query" leaves m_context as "query: snmp: ", and dropping the last
// two characters gives "query: snmp".
std::string SystemError::Context() const
{
    // Each context was stored with ": " after it.
    return m_context.empty() ? std::string() : m_context.substr(0, m_context.size() - 2);
}

std::string SystemError::Name() const
{
    if (!m_name.empty())
        return m_name;
    // strerrorname_np returns null for a code it does not know, which leads to the numeric
    // fallback.
    if (const char* name = strerrorname_np(m_code))
        return name;
    return "errno " + std::to_string(m_code);
}

std::string SystemError::Description() const
{
    if (!m_description.empty())
        return m_description;
    return strerrordesc_np(m_code) ? strerrordesc_np(m_code) : "unknown error";
}

std::string SystemError::Message() const
{
    std::string text = m_context;
    text += m_call;
    text += ": ";
    text += Name();
    text += " (";
    text += Description();
    text += ')';
    return text;
}

SystemError SystemError::WithContext(std::string_view context) const
{
    SystemError copy = *this;
    // Inserting at the front puts the latest context outermost, ahead of the ones already stored.
    copy.m_context.insert(0, std::string(context) + ": ");
    return copy;
}

} // namespace platform
