#pragma once
// Why a call into a loaded library failed, when its own results cannot say.
//
// The controller library answers its host with true and false only (its
// interface is fixed), yet the reason for a false may be a system call the
// user can act on: a machine-wide mutex file that another user made and that
// we may not open. The library has its own copy of the platform code, so a
// value it keeps is not the program's. Its copy therefore hands the error to
// the program through a function the program exports
// (tallow_report_library_error, as tallowctl exports its wait limit); the
// port that called the library takes it and passes it on as its system error.
// A program that exports nothing (an installer with a window, which shows no
// such reason) leaves the error in the library's copy, unread.
//
// Errors are kept per thread: the library runs on its caller's thread, and
// fleet runs drive several ports at once.

#include <optional>

#include "platform/core/SystemError.h"

namespace platform {

// Hands `error` to the program (or, in the program, keeps it) for this
// thread; a later report replaces an earlier one. The library's own error
// names (SystemError::Named) are not carried: the call, the errno and the
// context are.
void ReportLibraryError(const SystemError& error);

// The error reported on this thread since the last take, if any; taking it
// forgets it.
std::optional<SystemError> TakeLibraryError();

} // namespace platform
