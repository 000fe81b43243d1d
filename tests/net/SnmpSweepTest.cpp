// The sweep against agents on loopback addresses of the test's own, on the
// agent port: what it takes as an answer, what it drops, its retries, its
// pace and its stop. Each case sweeps a /24 of its own (127.81.<case>.0),
// so the cases run side by side.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/AddressRanges.h"
#include "platform/net/SnmpAgent.h"
#include "platform/net/SnmpSweep.h"
#include "tests/net/TestAgent.h"

namespace {

using namespace platform::snmp;
using namespace std::chrono_literals;
using nettest::Replies;
using nettest::TestAgent;

const Oid kFirst = *Oid::Parse(".1.3.6.1.4.1.32473.2.2.2.1.24.1");
const Oid kSecond = *Oid::Parse(".1.3.6.1.4.1.39021.3.2.1.1");
// Long enough for an in-test agent's thread on a loaded machine; only the
// silent peers wait it out.
constexpr auto kAnswerWait = 2s;

// 127.81.<net>.<host> in network byte order.
std::uint32_t Address(std::uint8_t net, std::uint8_t host)
{
    return htonl((127u << 24) | (81u << 16) | (std::uint32_t{net} << 8) | host);
}

std::string Range(std::uint8_t net, const std::string& part)
{
    return "127.81." + std::to_string(net) + "." + part;
}

platform::AddressRanges Ranges(const std::string& text)
{
    platform::AddressRanges ranges;
    EXPECT_TRUE(ranges.Add(text));
    return ranges;
}

SweepSettings Settings(std::chrono::milliseconds timeout, int retries, int rate = 500)
{
    SweepSettings settings;
    settings.oids = {kFirst, kSecond};
    settings.timeout = timeout;
    settings.retries = retries;
    settings.rate = rate;
    return settings;
}

Bytes SweepOctets(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// An agent that has `objects` (OID, text) and answers noSuchName for the rest.
nettest::Handler AgentServing(std::map<Oid, std::string> objects)
{
    return [objects = std::move(objects)](const GetRequest& request) {
        return Replies{{EncodeGetResponse(request, [&](const Oid& oid) -> std::optional<Bytes> {
            const auto found = objects.find(oid);
            if (found == objects.end())
                return std::nullopt;
            return SweepOctets(found->second);
        })}};
    };
}

Bytes SweepResponseTo(const GetRequest& request, std::int32_t requestId, std::int32_t errorStatus = 0)
{
    Message message;
    message.community = request.community;
    message.pdu.type = Tag::GetResponse;
    message.pdu.requestId = requestId;
    message.pdu.errorStatus = errorStatus;
    message.pdu.errorIndex = errorStatus == 0 ? 0 : 1;
    for (const Oid& oid : request.oids)
        message.pdu.varBinds.push_back({oid, OctetString{SweepOctets("MDL:spoofed;")}});
    return EncodeMessage(message);
}

struct Outcome {
    SweepSummary summary;
    std::map<std::uint32_t, SweepAnswer> answers;
};

Outcome Sweep(const platform::AddressRanges& ranges, const SweepSettings& settings)
{
    Outcome outcome;
    outcome.summary = SweepAgents(ranges, settings, [&outcome](const SweepAnswer& answer) {
        EXPECT_TRUE(outcome.answers.emplace(answer.address, answer).second) << "one answer per address";
    });
    EXPECT_FALSE(outcome.summary.error) << outcome.summary.error->Message();
    return outcome;
}

// An agent's thread may count a datagram a little after the sweep has
// ended: its count once it reached `expected`, or after a generous wait.
int ReceivedBy(const TestAgent& agent, int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (agent.Received() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return agent.Received();
}

std::optional<std::string> Text(const SweepAnswer& answer, std::size_t object)
{
    if (!answer.values.at(object))
        return std::nullopt;
    return std::string(answer.values[object]->begin(), answer.values[object]->end());
}

TEST(SnmpSweep, TakesOnlyTheAnswersToItsRequests)
{
    constexpr std::uint8_t kNet = 100;
    // Each object alone, both, neither, and an error answer.
    TestAgent first(Address(kNet, 2), AgentServing({{kFirst, "first"}}), 161);
    TestAgent second(Address(kNet, 3), AgentServing({{kSecond, "second"}}), 161);
    TestAgent both(Address(kNet, 4), AgentServing({{kFirst, "one"}, {kSecond, "two"}}), 161);
    TestAgent neither(Address(kNet, 5), AgentServing({}), 161);
    TestAgent failing(Address(kNet, 6), [](const GetRequest& request) {
        return Replies{{SweepResponseTo(request, request.requestId, 5)}};
    }, 161);
    // A peer that sends junk, one that answers another request id, and one
    // whose answer comes from another port: none of them answered.
    TestAgent garbage(Address(kNet, 7), [](const GetRequest&) {
        return Replies{{Bytes{0x30, 0x03, 0x02, 0x01}}, {SweepOctets("not SNMP at all")}};
    }, 161);
    TestAgent wrongId(Address(kNet, 8), [](const GetRequest& request) {
        return Replies{{SweepResponseTo(request, request.requestId + 1)}};
    }, 161);
    TestAgent wrongPort(Address(kNet, 9), [](const GetRequest& request) {
        return Replies{{SweepResponseTo(request, request.requestId), true}};
    }, 161);
    // The same stray datagrams, then the real answer: it still counts.
    TestAgent patient(Address(kNet, 10), [](const GetRequest& request) {
        Replies replies{{SweepOctets("junk")}, {SweepResponseTo(request, request.requestId + 7)},
                        {SweepResponseTo(request, request.requestId), true}};
        Replies real = AgentServing({{kFirst, "late"}})(request);
        replies.insert(replies.end(), real.begin(), real.end());
        return replies;
    }, 161);

    const Outcome outcome = Sweep(Ranges(Range(kNet, "1-") + Range(kNet, "12")), Settings(kAnswerWait, 0));
    EXPECT_EQ(outcome.summary.addresses, 12u);
    ASSERT_EQ(outcome.answers.size(), 6u);
    using Kind = SweepAnswer::Kind;
    const auto& answers = outcome.answers;
    EXPECT_EQ(Text(answers.at(Address(kNet, 2)), 0), "first");
    EXPECT_EQ(Text(answers.at(Address(kNet, 2)), 1), std::nullopt);
    EXPECT_EQ(Text(answers.at(Address(kNet, 3)), 0), std::nullopt);
    EXPECT_EQ(Text(answers.at(Address(kNet, 3)), 1), "second");
    EXPECT_EQ(Text(answers.at(Address(kNet, 4)), 0), "one");
    EXPECT_EQ(Text(answers.at(Address(kNet, 4)), 1), "two");
    EXPECT_EQ(answers.at(Address(kNet, 5)).kind, Kind::Answered);
    EXPECT_EQ(Text(answers.at(Address(kNet, 5)), 0), std::nullopt);
    EXPECT_EQ(Text(answers.at(Address(kNet, 5)), 1), std::nullopt);
    EXPECT_EQ(answers.at(Address(kNet, 6)).kind, Kind::ErrorStatus);
    EXPECT_NE(answers.at(Address(kNet, 6)).detail.find("genErr"), std::string::npos)
        << answers.at(Address(kNet, 6)).detail;
    EXPECT_EQ(Text(answers.at(Address(kNet, 10)), 0), "late");
    // Both objects in one request; an agent with one of them is asked once
    // more for the other.
    EXPECT_EQ(both.Received(), 1);
    EXPECT_EQ(first.Received(), 2);
    EXPECT_EQ(second.Received(), 2);
    EXPECT_EQ(neither.Received(), 2);
    // The junk, wrong-id and wrong-port peers are silent; the addresses
    // where nothing listens are unreachable, or silent where the system's
    // ICMP budget, shared by every program, ran out.
    EXPECT_GE(outcome.summary.silent, 3u);
    EXPECT_EQ(outcome.summary.silent + outcome.summary.unreachable, 6u);
}

TEST(SnmpSweep, AsksASilentAddressAgainAsOftenAsAllowed)
{
    constexpr std::uint8_t kNet = 101;
    // Answers only its second datagram.
    std::atomic<int> calls{0};
    TestAgent late(Address(kNet, 1), [&calls](const GetRequest& request) {
        return ++calls == 1 ? Replies{} : AgentServing({{kFirst, "second try"}})(request);
    }, 161);
    TestAgent silent(Address(kNet, 2), [](const GetRequest&) { return Replies{}; }, 161);

    const Outcome once = Sweep(Ranges(Range(kNet, "1-") + Range(kNet, "2")), Settings(kAnswerWait, 1));
    ASSERT_EQ(once.answers.size(), 1u);
    EXPECT_EQ(Text(once.answers.at(Address(kNet, 1)), 0), "second try");
    EXPECT_EQ(ReceivedBy(silent, 2), 2) << "the first request and one retry";
    EXPECT_EQ(once.summary.silent, 1u);
    EXPECT_EQ(once.summary.datagrams, 2u + 2u + 1u) << "the late agent's retry and its follow-up for the second object";

    calls = 0;
    const Outcome never = Sweep(Ranges(Range(kNet, "1-") + Range(kNet, "2")), Settings(kAnswerWait, 0));
    EXPECT_TRUE(never.answers.empty());
    EXPECT_EQ(ReceivedBy(silent, 3), 3);
    EXPECT_EQ(never.summary.silent, 2u);
}

// Where nothing listens the system says so at once, and the address is
// done without its time-out or a retry. The system sends only so many ICMP
// messages a second, shared by every program on the machine: an address
// whose message was not sent waits out its time-out like a silent one.
TEST(SnmpSweep, AnUnreachableAddressIsDoneWithoutARetry)
{
    constexpr std::uint8_t kNet = 102;
    const Outcome outcome = Sweep(Ranges(Range(kNet, "1-") + Range(kNet, "40")), Settings(2s, 1));
    EXPECT_TRUE(outcome.answers.empty());
    EXPECT_EQ(outcome.summary.unreachable + outcome.summary.silent, 40u);
    EXPECT_GT(outcome.summary.unreachable, 0u);
    EXPECT_EQ(outcome.summary.datagrams, 40u + outcome.summary.silent) << "a retry only where no ICMP came";
}

// Every datagram counts against the rate, retries included: no more went
// out than the burst and the rate allow in the time the sweep took.
TEST(SnmpSweep, KeepsToItsRate)
{
    constexpr std::uint8_t kNet = 103;
    constexpr int kRate = 100;
    constexpr int kAgents = 20;
    std::vector<std::unique_ptr<TestAgent>> agents;
    for (int i = 1; i <= kAgents; ++i)
        agents.push_back(std::make_unique<TestAgent>(Address(kNet, static_cast<std::uint8_t>(i)),
                                                     [](const GetRequest&) { return Replies{}; }, 161));

    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = Sweep(Ranges(Range(kNet, "1-") + Range(kNet, std::to_string(kAgents))),
                                Settings(20ms, 1, kRate));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    int received = 0;
    for (const auto& agent : agents)
        received += ReceivedBy(*agent, 2);
    EXPECT_EQ(received, 2 * kAgents);
    EXPECT_EQ(outcome.summary.datagrams, static_cast<std::uint64_t>(received));
    const double burst = 1.0; // a hundredth of a second's worth, at least one
    EXPECT_LE(static_cast<double>(outcome.summary.datagrams), burst + kRate * elapsed.count())
        << "in " << elapsed.count() << " s";
}

// A stop ends the sweep with what it found; the rest of the range is never
// asked.
TEST(SnmpSweep, StopsOnRequestKeepingWhatItFound)
{
    constexpr std::uint8_t kNet = 104;
    TestAgent agent(Address(kNet, 1), AgentServing({{kFirst, "found"}}), 161);
    bool found = false;
    SweepSettings settings = Settings(500ms, 1);
    settings.stopRequested = [&found] { return found; };

    std::vector<SweepAnswer> answers;
    // 127.81.104.1 to 127.81.119.254: some 4000 addresses, eight seconds at the rate.
    const SweepSummary summary = SweepAgents(Ranges(Range(kNet, "1-") + "127.81.119.254"), settings,
                                             [&](const SweepAnswer& answer) {
                                                 answers.push_back(answer);
                                                 found = true;
                                             });
    EXPECT_TRUE(summary.stopped);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Text(answers.front(), 0), "found");
    EXPECT_LT(summary.addresses, 4000u);
}

} // namespace
