// The host folder's endpoint table is text someone wrote by hand (or a
// simulator wrote and another process may have cut short): every entry the
// parser takes must be one that leads somewhere we can connect to, and no
// line may be both taken and refused.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/LocalSocketCalls.h"
#include "platform/devices/EndpointTable.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace devices = platform::devices;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const devices::EndpointTableLoad load = devices::ParseEndpointTable(text, "/run/host");

    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    lines += 1;
    Check(load.table.Entries().size() + load.diagnostics.size() <= lines);

    std::size_t lastLine = 0;
    for (const devices::EndpointDiagnostic& diagnostic : load.diagnostics) {
        Check(diagnostic.line > lastLine && diagnostic.line <= lines);
        Check(!diagnostic.message.empty());
        lastLine = diagnostic.line;
    }
    for (const devices::EndpointEntry& entry : load.table.Entries()) {
        Check(!entry.name.empty());
        Check(entry.name.find(L'\n') == std::wstring::npos);
        Check(!entry.socket.empty());
        Check(entry.socket.native().size() <= platform::sys::kMaxLocalSocketPath);
        // Every name finds a socket: its own entry's or an earlier one's.
        Check(load.table.Find(entry.name).has_value());
    }
    return 0;
}
