#include "platform/net/AddressRanges.h"

#include <algorithm>
#include <bit>
#include <array>
#include <charconv>

#include "platform/core/NetNames.h"

namespace platform {
namespace {

// Four dotted decimal numbers, in host byte order.
std::optional<std::uint32_t> HostAddress(std::string_view text)
{
    // The parser gives network byte order; reading its bytes in memory order puts the first octet
    // in octets[0], which is then shifted to the most significant byte.
    const std::optional<std::uint32_t> network = sys::ParseIpv4(text);
    if (!network)
        return std::nullopt;
    const auto octets = std::bit_cast<std::array<std::uint8_t, 4>>(*network);
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) | (std::uint32_t{octets[2]} << 8) |
           octets[3];
}

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// No host has 0.0.0.0 or 255.255.255.255: a datagram to them goes nowhere
// or everywhere.
std::optional<std::string> Unusable(std::string_view text, const AddressSpan& span)
{
    if (span.first == 0 || span.last == 0xFFFFFFFFu)
        return "the range " + Quoted(text) + " holds 0.0.0.0 or 255.255.255.255, which no printer has";
    return std::nullopt;
}

Result<AddressSpan, std::string> Network(std::string_view text, std::string_view addressText,
                                         std::string_view prefixText)
{
    const std::optional<std::uint32_t> address = HostAddress(addressText);
    if (!address)
        return Quoted(addressText) + " in " + Quoted(text) + " is not an IPv4 address";
    unsigned prefix = 0;
    const char* end = prefixText.data() + prefixText.size();
    const auto [stop, error] = std::from_chars(prefixText.data(), end, prefix);
    if (prefixText.empty() || error != std::errc() || stop != end || prefix > 32)
        return "the prefix length in " + Quoted(text) + " is not a whole number from 0 to 32";
    // Prefix 0 is taken apart because shifting a 32-bit value by 32 is undefined; for /24 the mask
    // is 0xFFFFFF00.
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    if ((*address & ~mask) != 0) {
        return Quoted(text) + " has bits set past its prefix length; the network is " +
               FormatHostAddress(*address & mask) + "/" + std::string(prefixText);
    }
    AddressSpan span{*address, *address | ~mask};
    // The network and broadcast addresses of a network with room for hosts
    // between them.
    if (prefix <= 30) {
        ++span.first;
        --span.last;
    }
    return span;
}

} // namespace

std::string FormatHostAddress(std::uint32_t host)
{
    return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFFu) + "." +
           std::to_string((host >> 8) & 0xFFu) + "." + std::to_string(host & 0xFFu);
}

Result<AddressSpan, std::string> ParseAddressSpan(std::string_view text)
{
    if (text.empty())
        return std::string("an empty address range");
    AddressSpan span{};
    // A slash is looked for before a dash, so text holding both is parsed as a network.
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        Result<AddressSpan, std::string> network = Network(text, text.substr(0, slash), text.substr(slash + 1));
        if (!network)
            return network;
        span = *network;
    } else if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        const std::optional<std::uint32_t> first = HostAddress(text.substr(0, dash));
        const std::optional<std::uint32_t> last = HostAddress(text.substr(dash + 1));
        if (!first || !last)
            return Quoted(text) + " is not a range of two IPv4 addresses (a.b.c.d-e.f.g.h)";
        // Equal ends are accepted and name one address.
        if (*first > *last)
            return "the range " + Quoted(text) + " ends before it starts";
        span = {*first, *last};
    } else {
        const std::optional<std::uint32_t> address = HostAddress(text);
        if (!address)
            return Quoted(text) + " is not an IPv4 address, a range a.b.c.d-e.f.g.h or a network a.b.c.d/n";
        span = {*address, *address};
    }
    if (std::optional<std::string> problem = Unusable(text, span))
        return *problem;
    return span;
}

Result<void, std::string> AddressRanges::Add(std::string_view text)
{
    Result<AddressSpan, std::string> span = ParseAddressSpan(text);
    if (!span)
        return span.Error();
    m_spans.push_back(*span);
    // Merging below needs the spans ordered by start.
    std::sort(m_spans.begin(), m_spans.end(), [](const AddressSpan& a, const AddressSpan& b) {
        return a.first < b.first;
    });
    // Overlapping and touching spans become one.
    std::vector<AddressSpan> merged;
    for (const AddressSpan& next : m_spans) {
        if (!merged.empty() && std::uint64_t{next.first} <= std::uint64_t{merged.back().last} + 1)
            merged.back().last = std::max(merged.back().last, next.last);
        else
            merged.push_back(next);
    }
    m_spans = std::move(merged);
    return {};
}

std::uint64_t AddressRanges::Count() const
{
    std::uint64_t count = 0;
    for (const AddressSpan& span : m_spans)
        count += std::uint64_t{span.last} - span.first + 1;
    return count;
}

std::optional<std::uint32_t> AddressRanges::Cursor::Next()
{
    while (m_span < m_spans->size()) {
        const AddressSpan& span = (*m_spans)[m_span];
        // The offset is added in 64 bits so that stepping past a span that ends at the top of the
        // space is seen as leaving it, not as wrapping to 0.
        const std::uint64_t address = std::uint64_t{span.first} + m_next;
        if (address <= span.last) {
            ++m_next;
            return static_cast<std::uint32_t>(address);
        }
        // The current span is used up: the next one starts at its own first address.
        ++m_span;
        m_next = 0;
    }
    return std::nullopt;
}

} // namespace platform
