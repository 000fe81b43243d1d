#pragma once
// libcups, loaded when the machine's CUPS is first asked for something.
//
// libcups brings a TLS stack, Kerberos and mDNS with it: linked into the
// programs, the dynamic linker loads and relocates them at every start,
// though only a USB run on the real machine ever talks to CUPS (the network
// builds, and every run against a host folder, never do). Loaded here, they
// cost only the runs that use them.
//
// Only CupsCalls.cpp calls libcups, through this table; the prototypes are
// libcups's own header's, so a call cannot drift from them.

#include <cups/cups.h>

#include <string>

#include "platform/core/Result.h"

namespace platform::cups {

#define TALLOW_CUPS_FUNCTIONS(X)                                                                                       \
    X(cupsCancelJob2)                                                                                                  \
    X(cupsCreateJob)                                                                                                   \
    X(cupsDoRequest)                                                                                                   \
    X(cupsEncryption)                                                                                                  \
    X(cupsFinishDocument)                                                                                              \
    X(cupsLastError)                                                                                                   \
    X(cupsLastErrorString)                                                                                             \
    X(cupsServer)                                                                                                      \
    X(cupsSetPasswordCB2)                                                                                              \
    X(cupsStartDocument)                                                                                               \
    X(cupsWriteRequestData)                                                                                            \
    X(httpClose)                                                                                                       \
    X(httpConnect2)                                                                                                    \
    X(httpError)                                                                                                       \
    X(httpSetTimeout)                                                                                                  \
    X(httpStatus)                                                                                                      \
    X(ippAddStrings)                                                                                                   \
    X(ippDelete)                                                                                                       \
    X(ippErrorString)                                                                                                  \
    X(ippFirstAttribute)                                                                                               \
    X(ippGetGroupTag)                                                                                                  \
    X(ippGetInteger)                                                                                                   \
    X(ippGetName)                                                                                                      \
    X(ippGetStatusCode)                                                                                                \
    X(ippGetString)                                                                                                    \
    X(ippNewRequest)                                                                                                   \
    X(ippNextAttribute)                                                                                                \
    X(ippPort)

struct CupsFunctions {
#define TALLOW_CUPS_POINTER(name) decltype(&::name) name = nullptr;
    TALLOW_CUPS_FUNCTIONS(TALLOW_CUPS_POINTER)
#undef TALLOW_CUPS_POINTER
};

// The soname the programs were built against.
inline constexpr const char* kCupsLibraryName = "libcups.so.2";

// The functions, libcups loaded on the first call and kept for the
// process; or why it cannot be loaded (then on every call: a machine
// without libcups stays without it).
Result<const CupsFunctions*, std::string> Cups();

} // namespace platform::cups
