// The manager against a live agent on loopback: what it accepts, what it
// drops, and how long it waits.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/core/System.h"
#include "platform/net/SnmpAgent.h"
#include "platform/net/SnmpManager.h"
#include "tests/net/TestAgent.h"

namespace {

using namespace platform::snmp;
using namespace std::chrono_literals;
using nettest::Replies;
using nettest::TestAgent;
using Kind = SnmpGetResult::Kind;

// Tests SnmpGet against a TestAgent on a loopback address whose handler turns each decoded
// GetRequest into a list of datagrams to send back. Each case calls SnmpGet with an address,
// community, OID, time-out, retry count and port, then checks the result's kind, octets and detail
// and how many requests the agent counted. Serves builds honest answers through the agent codec's
// lookup; ResponseWith builds hand-made ones with any value and request id, so a case can feed the
// manager answers it must reject.
const char* const kStatusOidText = ".1.3.6.1.4.1.32473.2.2.2.1.24.1";
const std::string kIdleStatusText = "MDL:KX-70;VER:1.10;MODE:NORMAL;STATUS:80000000;";
const std::uint32_t kScriptedAgentAddress = nettest::Loopback(61);
// Long enough for a loaded machine; the rows that answer return at once.
constexpr auto kPatient = 5000ms;

Bytes OctetsOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The lookup knows only the status OID and returns nullopt for every other one, which the row for
// an unknown object expects to come back as noSuchName at index 1.
OctetStringLookup Serves(std::string text)
{
    return [text = std::move(text)](const Oid& oid) -> std::optional<Bytes> {
        if (oid != *Oid::Parse(kStatusOidText))
            return std::nullopt;
        return OctetsOf(text);
    };
}

// A response to `request` carrying `value` for its first object.
Bytes ResponseWith(const GetRequest& request, Value value, std::int32_t requestId)
{
    Message message;
    message.community = request.community;
    // The request id is a separate parameter so a case can answer with an id the manager never
    // sent; error status and error index are both 0.
    message.pdu = {Tag::GetResponse, requestId, 0, 0, {{request.oids.at(0), std::move(value)}}};
    return EncodeMessage(message);
}

TEST(SnmpGet, ReadsWhatTheAgentAnswers)
{
    struct Row {
        const char* name;
        const char* oid;
        nettest::Handler handler;
        Kind kind;
        std::string octets;
        std::string detail;
    };
    const Row rows[] = {
        {"the status text", kStatusOidText,
         [](const GetRequest& request) { return Replies{{EncodeGetResponse(request, Serves(kIdleStatusText))}}; },
         Kind::OctetString, kIdleStatusText, ""},
        {"stray datagrams first, then the answer", kStatusOidText,
         [](const GetRequest& request) {
             // Only the last datagram may count: the first carries the wrong request id, the
             // second is not BER, and the third, flagged true, is the one the row names as coming
             // from another port.
             return Replies{
                 {ResponseWith(request, OctetString{OctetsOf("STALE")}, request.requestId + 1)},
                 {OctetsOf("not BER at all")},
                 {ResponseWith(request, OctetString{OctetsOf("OTHER PORT")}, request.requestId), true},
                 {EncodeGetResponse(request, Serves(kIdleStatusText))},
             };
         },
         Kind::OctetString, kIdleStatusText, ""},
        {"an INTEGER", kStatusOidText,
         [](const GetRequest& request) { return Replies{{ResponseWith(request, Integer{42}, request.requestId)}}; },
         Kind::OtherAnswer, "", "a value of type INTEGER"},
        {"an object the agent does not have", ".1.3.6.1.4.1.32473.9",
         [](const GetRequest& request) { return Replies{{EncodeGetResponse(request, Serves(kIdleStatusText))}}; },
         Kind::OtherAnswer, "", "error status 2 (noSuchName) at index 1"},
    };
    for (const Row& row : rows) {
        TestAgent agent(kScriptedAgentAddress, row.handler);
        SnmpGetResult result = SnmpGet(agent.Address(), "public", row.oid, kPatient, 0, agent.Port());
        EXPECT_EQ(result.kind, row.kind) << row.name << ": " << result.Describe();
        EXPECT_EQ(std::string(result.octets.begin(), result.octets.end()), row.octets) << row.name;
        EXPECT_EQ(result.detail, row.detail) << row.name;
        // With zero retries, every row must cost exactly one request, the stray datagrams
        // included.
        EXPECT_EQ(agent.Received(), 1) << row.name;
    }
}

TEST(SnmpGet, GivesUpAfterTheTimeOut)
{
    // An agent that reads the request and never answers, and a port where
    // nothing listens (the system's "port unreachable" must not end the
    // wait early either: a printer without an agent costs the full wait).
    TestAgent silent(kScriptedAgentAddress, [](const GetRequest&) { return Replies{}; });
    // The inner agent is destroyed at the end of its scope, so its port is left with nothing bound
    // to it.
    std::uint16_t closedPort = 0;
    {
        TestAgent gone(kScriptedAgentAddress, [](const GetRequest&) { return Replies{}; });
        closedPort = gone.Port();
    }
    for (std::uint16_t port : {silent.Port(), closedPort}) {
        const auto start = std::chrono::steady_clock::now();
        SnmpGetResult result = SnmpGet(kScriptedAgentAddress, "public", kStatusOidText, 200ms, 0, port);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.kind, Kind::NoAnswer) << result.Describe();
        EXPECT_FALSE(result.Answered());
        // The lower bound leaves 50 ms of slack on the 200 ms time-out, and the upper bound
        // catches a wait far past it.
        EXPECT_GE(waited, 150ms);
        EXPECT_LT(waited, 5s);
    }
    // With zero retries the silent agent sees one request; nothing counts what went to the closed
    // port.
    EXPECT_EQ(silent.Received(), 1);
}

TEST(SnmpGet, EachRetrySendsTheRequestAgain)
{
    // The mutable counter drops the first request and answers the second, so the single retry at
    // 200 ms gets the answer and the agent counts two.
    TestAgent agent(kScriptedAgentAddress, [calls = 0](const GetRequest& request) mutable {
        return ++calls == 1 ? Replies{} : Replies{{EncodeGetResponse(request, Serves(kIdleStatusText))}};
    });
    SnmpGetResult result = SnmpGet(agent.Address(), "public", kStatusOidText, 200ms, 1, agent.Port());
    EXPECT_EQ(result.kind, Kind::OctetString) << result.Describe();
    EXPECT_EQ(agent.Received(), 2);
}

TEST(SnmpGet, ReportsWhatFailedLocally)
{
    // The non-numeric part makes the OID fail to parse, which yields BadOid rather than any kind
    // of answer.
    SnmpGetResult badOid = SnmpGet(kScriptedAgentAddress, "public", "1.3.6.x", kPatient, 0, 161);
    EXPECT_EQ(badOid.kind, Kind::BadOid);
    EXPECT_FALSE(badOid.Answered());

    // The system refuses to send to port 0.
    SnmpGetResult local = SnmpGet(kScriptedAgentAddress, "public", kStatusOidText, kPatient, 0, 0);
    ASSERT_EQ(local.kind, Kind::LocalError) << local.Describe();
    ASSERT_TRUE(local.error);
    EXPECT_EQ(local.error->Call(), "sendto");
    // Describe joins the address and port, the failing call, the errno name and its text.
    EXPECT_EQ(local.Describe(), "snmp 127.0.0.61:0: sendto: EINVAL (Invalid argument)");
}

} // namespace
