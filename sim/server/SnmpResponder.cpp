/*
 * Answers SNMP GET datagrams for the simulated printer: each datagram is decoded, recorded as one
 * line, and answered only if its community is "public". The printer is queried for its status only
 * when a requested OID equals the profile's status OID. The response carries that status text for
 * the matching OID and marks any other OID noSuchName. A malformed request, a wrong community or a
 * silent printer yields no answer (nullopt), which the caller sends nothing for.
 */
#include "sim/server/SnmpResponder.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/System.h"
#include "platform/net/SnmpAgent.h"

namespace sim::server {
namespace {

constexpr char kCommunity[] = "public";

std::string Peer(const sockaddr_in& from)
{
    // Formats the sender as address:port, converting the port from network byte order first.
    return platform::sys::FormatIpv4(from.sin_addr.s_addr) + ":" + std::to_string(ntohs(from.sin_port));
}

} // namespace

SnmpResponder::SnmpResponder(SimContext& context) : m_context(context) {}

std::optional<platform::snmp::Bytes> SnmpResponder::Answer(std::span<const std::uint8_t> datagram,
                                                           const sockaddr_in& from)
{
    Recorder& recorder = m_context.recorder;
    // Bytes that do not decode as a GET request are recorded with their size and the decoder's
    // error, and are never answered.
    auto request = platform::snmp::DecodeGetRequest(datagram);
    if (!request) {
        recorder.Write(recorder.Line("snmp-malformed")
                           .Add("peer", Peer(from))
                           .Add("size", datagram.size())
                           .Add("error", platform::snmp::Describe(request.Error())));
        return std::nullopt;
    }

    std::vector<std::string> oids;
    for (const platform::snmp::Oid& oid : request->oids)
        oids.push_back(oid.ToString());
    // The line is filled before the community check, so refused requests are still recorded with
    // what they asked for.
    JsonObject line = recorder.Line("snmp-get");
    line.Add("peer", Peer(from))
        .Add("community", request->community)
        .Add("requestId", request->requestId)
        .Add("oids", oids);

    if (request->community != kCommunity) {
        recorder.Write(line.Add("answered", false).Add("reason", "unknown community"));
        return std::nullopt;
    }
    // A printer has one status object, that of the way it is reached.
    const std::optional<platform::snmp::Oid> statusOid =
        platform::snmp::Oid::Parse(m_context.options.profile.statusOid);
    // If the profile's status OID fails to parse, no OID ever matches, so the printer is never
    // queried and every object gets noSuchName.
    auto isStatusOid = [&](const platform::snmp::Oid& oid) { return statusOid && oid == *statusOid; };
    const bool asksStatus = std::any_of(request->oids.begin(), request->oids.end(), isStatusOid);
    std::optional<std::string> reply;
    if (asksStatus) {
        reply = m_context.printer.QueryStatus();
        if (!reply) {
            recorder.Write(line.Add("answered", false).Add("reason", "the printer does not answer"));
            return std::nullopt;
        }
    }
    bool unknownObject = false;
    platform::snmp::Bytes response = platform::snmp::EncodeGetResponse(
        *request, [&](const platform::snmp::Oid& oid) -> std::optional<platform::snmp::Bytes> {
            if (!isStatusOid(oid)) {
                unknownObject = true;
                return std::nullopt;
            }
            // Only matching OIDs reach this point, and a match means asksStatus was true and reply
            // was set above, so dereferencing reply is sound here.
            return platform::snmp::Bytes(reply->begin(), reply->end());
        });
    // When no status OID was asked, reply stays empty and is recorded as such.
    line.Add("answered", true).Add("reply", reply);
    if (unknownObject)
        line.Add("error", "noSuchName");
    recorder.Write(line);
    return response;
}

} // namespace sim::server
