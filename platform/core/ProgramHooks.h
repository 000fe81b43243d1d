#pragma once
// What a program shares with the controller library it loads: the one
// declaration of that contract.
//
// The library is loaded into the program (dlopen) and carries its own copy
// of the platform code, so what the program's copy keeps is not the
// library's: the stall limit tallowctl set for the calling thread, where a
// failed system call's reason goes, and a test run's names for machine-wide
// objects. A program that has any of these exports the functions below, with
// exactly these names and signatures (cmake/ProgramHooks.cmake adds the
// exports); the library's copy of the platform code asks the program's
// function (ProgramHook) and falls back on its own copy's value when the
// program exports none. The library's own interface is fixed by the
// printer's maker, so nothing of this passes through it.
//
// Each function is defined once, in the platform file that keeps the value
// (WaitLimit.cpp, LibraryError.cpp, sync/ObjectNames.cpp), and every copy of
// the platform code has it; only a program's export is visible to dlsym.

#include <dlfcn.h>

#include <cstdint>

extern "C" {

// The calling thread's limit on a wait for a peer that makes no progress,
// in milliseconds; -1 for none (platform/core/WaitLimit.h).
__attribute__((visibility("default"))) std::int64_t tallow_wait_limit_ms();

// Keeps the reason a library call failed, for the calling thread
// (platform/core/LibraryError.h). The texts may be null.
__attribute__((visibility("default"))) void tallow_report_library_error(const char* context, const char* call,
                                                                        int code);

// The test run's tag of machine-wide object names, empty outside a test
// run (platform/sync/ObjectNames.h).
__attribute__((visibility("default"))) const char* tallow_machine_wide_run_tag();

} // extern "C"

namespace platform {

// The program's export of the hook `own` (one of the functions above, named
// `name`), or null: the program exports none, or this copy of the platform
// code is the program's own and finds itself.
template <typename Function>
Function* ProgramHook(const char* name, Function* own)
{
    auto* found = reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
    return found == own ? nullptr : found;
}

} // namespace platform
