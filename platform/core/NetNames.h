#pragma once
// IPv4 addresses and service ports by name, as text and numbers only: the
// callers that parse or print an address need none of the socket headers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::sys {

// inet_ntop(3): "192.0.2.7" for an address in network byte order.
std::string FormatIpv4(std::uint32_t address);

// inet_pton(3): the address in network byte order, or nothing for text that
// is not four dotted decimal numbers.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

// getservbyname(3): the port of a service in host byte order, nothing when
// the services database has no entry.
std::optional<std::uint16_t> ServicePort(const std::string& name, const std::string& protocol);

} // namespace platform::sys
