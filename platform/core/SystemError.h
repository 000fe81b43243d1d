#pragma once
// The failure of one system call: which call, and errno.
//
// "sendto: ECONNREFUSED (Connection refused)" says what went wrong where
// "failed" does not. Each system call is wrapped once (platform/core/System.h)
// and its wrapper returns this on failure; callers add context as the error
// rises ("snmp 192.0.2.7:161: sendto: ...").

#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace platform {

class SystemError {
public:
    SystemError(std::string_view call, int code);

    // The error of `call` that just failed, from errno.
    static SystemError FromErrno(std::string_view call);

    // A failure reported by a library with error names of its own (libusb's
    // "LIBUSB_ERROR_BUSY"): `code` is the nearest errno, for callers that
    // tell failures apart, while the name and description stay the
    // library's, since that is what its documentation and bug reports use.
    static SystemError Named(std::string_view call, int code, std::string_view name, std::string_view description);

    const std::string& Call() const { return m_call; }
    // The contexts, outermost first, as Message puts them before the call
    // ("query: snmp"); empty without one.
    std::string Context() const;
    int Code() const { return m_code; }

    // The symbolic errno name ("ECONNREFUSED"), or the library's own name
    // (Named); "errno 1234" for a code the C library has no name for.
    std::string Name() const;

    // errno's text, or the library's own (Named).
    std::string Description() const;

    // "[context: ]call: NAME (description)".
    std::string Message() const;

    // A copy that says where the call was made; contexts nest outwards,
    // the latest first ("snmp: socket: ..." then "query: snmp: socket: ...").
    SystemError WithContext(std::string_view context) const;

    bool operator==(const SystemError&) const = default;

private:
    std::string m_context;
    std::string m_call;
    int m_code;
    std::string m_name;        // empty: errno's
    std::string m_description; // empty: errno's
};

template <typename T>
using SystemResult = Result<T, SystemError>;

} // namespace platform
