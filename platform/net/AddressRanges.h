#pragma once
// Sets of IPv4 addresses as a user writes them for a sweep: one address
// (192.0.2.7), a span (192.0.2.10-192.0.2.20) or a network in CIDR form
// (192.0.2.0/24). A network of /30 or wider leaves out its network and
// broadcast addresses, which no printer has: a /24 is 254 addresses.
//
// The parts overlap as the user likes; each address counts, and is visited,
// once. The set is kept as its merged spans, so it costs the same whatever
// its size, and its addresses are visited in ascending order one at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace platform {

// Host byte order (first octet most significant), so that order and
// arithmetic are the addresses' own.
struct AddressSpan {
    std::uint32_t first;
    std::uint32_t last; // inclusive
    bool operator==(const AddressSpan&) const = default;
};

// "192.0.2.7" for an address in host byte order.
std::string FormatHostAddress(std::uint32_t host);

// One part as written; the error says what is wrong with it, for the user.
Result<AddressSpan, std::string> ParseAddressSpan(std::string_view text);

class AddressRanges {
public:
    // Adds the part `text`; nothing is added when it is refused.
    Result<void, std::string> Add(std::string_view text);

    // How many different addresses the parts name.
    std::uint64_t Count() const;
    bool Empty() const { return m_spans.empty(); }

    // The merged spans, ascending and apart.
    const std::vector<AddressSpan>& Spans() const { return m_spans; }

    // The addresses in ascending order, one at a time.
    class Cursor {
    public:
        explicit Cursor(const AddressRanges& ranges) : m_spans(&ranges.m_spans) {}
        // The next address in host byte order, nothing after the last.
        std::optional<std::uint32_t> Next();

    private:
        const std::vector<AddressSpan>* m_spans;
        std::size_t m_span = 0;
        std::uint64_t m_next = 0; // the next offset into the current span
    };

private:
    std::vector<AddressSpan> m_spans;
};

} // namespace platform
