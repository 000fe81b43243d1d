#include "platform/core/LibraryError.h"

#include <cstring>
#include <string>

#include "platform/core/ProgramHooks.h"

namespace platform {
namespace {

// Plain arrays, not strings: a thread-local with a destructor would keep a
// dynamically loaded library that contains this code from unloading. Longer
// texts are cut; a path in /dev/shm and a call's name fit.
struct Kept {
    bool set;
    int code;
    char call[64];
    char context[1024];
};
thread_local Kept t_kept{};

void Copy(char* to, std::size_t size, const char* from)
{
    std::strncpy(to, from, size - 1);
    to[size - 1] = '\0';
}

void Keep(const char* context, const char* call, int code)
{
    t_kept.set = true;
    t_kept.code = code;
    Copy(t_kept.call, sizeof t_kept.call, call);
    Copy(t_kept.context, sizeof t_kept.context, context);
}

using Reporter = void (*)(const char*, const char*, int);

// A copy in a loaded library finds the program's keeper under the same
// name; the program's own copy finds itself and keeps the error here.
Reporter ProgramReporter()
{
    static const Reporter reporter = [] {
        return ProgramHook("tallow_report_library_error", &tallow_report_library_error);
    }();
    return reporter;
}

} // namespace

void ReportLibraryError(const SystemError& error)
{
    const std::string context = error.Context();
    if (const Reporter program = ProgramReporter())
        program(context.c_str(), error.Call().c_str(), error.Code());
    else
        Keep(context.c_str(), error.Call().c_str(), error.Code());
}

std::optional<SystemError> TakeLibraryError()
{
    if (!t_kept.set)
        return std::nullopt;
    t_kept.set = false;
    SystemError error(t_kept.call, t_kept.code);
    if (t_kept.context[0] != '\0')
        return error.WithContext(t_kept.context);
    return error;
}

} // namespace platform

extern "C" void tallow_report_library_error(const char* context, const char* call, int code)
{
    platform::Keep(context != nullptr ? context : "", call != nullptr ? call : "", code);
}
