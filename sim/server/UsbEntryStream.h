#pragma once
// The update-mode entry as the USB printer reads it: the access-code
// message, "PIPE MONITOR" and the boot packet back to back in the one byte
// stream that every handle's writes feed, however the writes cut it.
//
// Bytes are matched as they come, so a stream that goes wrong is refused at
// its first wrong byte rather than after 543 bytes of whatever follows. A
// partial entry that the next write does not continue is given up, and that
// write starts anew: an installer that tries again after a failure gets in.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/server/PortProfile.h"

namespace sim::server {

class UsbEntryStream {
public:
    explicit UsbEntryStream(AccessCode code);

    struct Step {
        enum class Verdict {
            None,      // all `consumed` bytes were right; the entry goes on
            Complete,  // the entry's last byte was among them
            Refused,   // a wrong byte, the last one consumed; `reason` says what
            GivenUp,   // the partial entry before this write was dropped;
                       // nothing consumed, the write starts anew
        };
        std::size_t consumed = 0;
        Verdict verdict = Verdict::None;
        std::string reason;
        std::size_t entryBytes = 0; // of the entry judged (Complete, Refused, GivenUp)
    };

    // Takes bytes from the front of `bytes`: up to the end of the entry, or
    // up to and including the first wrong byte. `startsWrite`: the bytes
    // begin a write rather than continue one.
    Step Take(std::span<const std::uint8_t> bytes, bool startsWrite);

    // Bytes of a partial entry so far.
    std::size_t Pending() const { return m_matched; }
    // Forgets a partial entry (the write that would have continued it failed).
    void Reset() { m_matched = 0; }

private:
    AccessCode m_code;
    std::vector<std::uint8_t> m_expected;
    std::size_t m_matched = 0;
};

} // namespace sim::server
