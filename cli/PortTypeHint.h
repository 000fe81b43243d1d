#pragma once
// Which port type a printer's reply looks like, when it is clearly not the
// one tallowctl was told.
//
// The two LPR printers share one status object but not its format: the
// Ethernet1 printer's STATUS is one 8-digit word, the Ethernet2 printer's a
// run of records. Read with the wrong port type, a records answer passes for
// a word that says "not ready" and a word answer has no status code at all:
// the run fails with a message about the printer's switches or the send,
// while the fault is the port type. Only that evidence is read: a printer
// that does not answer, or refuses a port, could be many things.

#include "update/StatusReply.h"

#include <optional>
#include <string_view>

// The name of the port type the reply's STATUS is written for, when that
// differs from `portType`'s and the reply leaves no doubt; nothing otherwise
// (nor without a reply).
std::optional<std::string_view> PortTypeTheReplyFits(int portType, const std::optional<CStatusReply>& reply);
