#pragma once
// Asking many SNMP agents at once: a sweep of SNMPv1 GETs over a set of
// addresses from one UDP socket.
//
// Each address gets one GetRequest for all the objects asked. An agent that
// lacks one of them answers noSuchName with its position (SNMPv1 has no
// per-object exceptions), and the rest are asked again without it, so an
// agent that has only one object costs one more exchange while a silent
// address costs no more than one request per attempt.
//
// The pace is a token bucket: at most `rate` datagrams a second, retries
// included, with a burst of a hundredth of a second's worth. An address that
// stays silent for `timeout` is asked again, `retries` times. An ICMP
// unreachable for it (the socket's error queue) ends it at once; where no
// ICMP comes, its time-out does.
//
// A reply counts only when it comes from the address asked and the agent
// port, decodes as an SNMPv1 GetResponse and carries the request id of the
// request under way there; anything else is dropped. Only the addresses in
// flight hold state (bounded by the rate and the time-out), and the ranges
// are walked one address at a time, so the cost does not grow with the
// range. The addresses are asked in ascending order; answers come as they
// arrive.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/SystemError.h"
#include "platform/net/AddressRanges.h"
#include "platform/net/Ber.h"
#include "platform/net/Oid.h"
#include "platform/net/SnmpMessage.h"

namespace platform::snmp {

struct SweepSettings {
    std::string community = "public";
    std::vector<Oid> oids; // asked together; at least one
    int rate = 500;        // datagrams a second
    std::chrono::milliseconds timeout{500};
    int retries = 1;
    std::uint16_t port = kAgentPort;
    // Asked between waits; true ends the sweep with what was found so far.
    std::function<bool()> stopRequested;
};

struct SweepAnswer {
    enum class Kind {
        Answered,    // `values` holds what the agent has of the objects
        ErrorStatus, // the agent answered with an error other than a missing object: `detail`
    };
    std::uint32_t address = 0; // network byte order
    Kind kind = Kind::Answered;
    // One per settings.oids: its OCTET STRING; nothing when the agent has no
    // such object or gave a value of another type (`detail` says which).
    std::vector<std::optional<Bytes>> values;
    std::string detail;
};

struct SweepSummary {
    std::uint64_t addresses = 0; // asked
    std::uint64_t datagrams = 0; // sent, retries included
    std::uint64_t answered = 0;
    std::uint64_t unreachable = 0; // an ICMP unreachable, or a send the system refused for that address
    std::uint64_t silent = 0;      // no answer after every attempt
    bool stopped = false;          // stopRequested ended it
    // A system call that failed for the sweep as a whole (the socket);
    // the sweep ended there.
    std::optional<SystemError> error;
};

// Sweeps `ranges`; `onAnswer` gets each agent's answer as it completes.
SweepSummary SweepAgents(const AddressRanges& ranges, const SweepSettings& settings,
                         const std::function<void(const SweepAnswer&)>& onAnswer);

} // namespace platform::snmp
