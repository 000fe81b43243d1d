#include "platform/net/SnmpSweep.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <random>
#include <unordered_map>

#include "platform/core/System.h"

namespace platform::snmp {
namespace {

using SweepClock = std::chrono::steady_clock;

// The largest UDP payload over IPv4.
constexpr std::size_t kSweepMaxDatagram = 65507;
// How long a wait lasts at most, so a stop request is seen promptly even
// when its signal came just before the wait began.
constexpr std::chrono::milliseconds kLongestWait{50};
// Room for a burst of answers; the system caps it at its own limit.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;
// Addresses in flight at most, whatever the rate: state stays bounded.
constexpr std::size_t kMaxInFlight = 16384;
// Datagrams read in one go before the sender gets its turn again.
constexpr int kMaxReadsPerWake = 256;
// ICMP destination unreachable (RFC 792).
constexpr std::uint8_t kIcmpDestinationUnreachable = 3;

struct Slot {
    std::int32_t requestId = 0;
    Bytes request;
    std::vector<std::size_t> asking; // positions in settings.oids of the request under way
    std::vector<std::optional<Bytes>> values;
    std::string detail;
    int attempts = 0;         // sends of the request under way
    std::uint64_t serial = 0; // of its latest send: older deadlines are stale
    bool queued = false;      // waiting in the send queue
};

struct Deadline {
    SweepClock::time_point at;
    std::uint32_t address; // network byte order
    std::uint64_t serial;
};

// The errors of a send that concern its destination only (no route, a
// broadcast address, a firewall): that address is done, the sweep goes on.
bool RefusedDestination(int code)
{
    return code == ENETUNREACH || code == EHOSTUNREACH || code == EACCES || code == EPERM ||
           code == EADDRNOTAVAIL || code == EHOSTDOWN || code == ENETDOWN;
}

// An ICMP error for an earlier datagram, handed to the next call on the
// socket; its details are in the error queue.
bool PendingIcmpError(int code)
{
    return code == ECONNREFUSED || code == EHOSTUNREACH || code == ENETUNREACH || code == EHOSTDOWN;
}

bool Transient(int code)
{
    return code == EAGAIN || code == EWOULDBLOCK || code == ENOBUFS || code == EINTR;
}

class Sweep {
public:
    Sweep(const AddressRanges& ranges, const SweepSettings& settings,
          const std::function<void(const SweepAnswer&)>& onAnswer)
        : m_cursor(ranges), m_settings(settings), m_onAnswer(onAnswer),
          m_burst(std::max(1.0, settings.rate / 100.0)), m_tokens(m_burst), m_buffer(kSweepMaxDatagram)
    {
        std::mt19937 generator{std::random_device{}()};
        m_nextId = std::uniform_int_distribution<std::int32_t>(1, std::numeric_limits<std::int32_t>::max() / 2)(
            generator);
    }

    SweepSummary Run()
    {
        if (!Open())
            return m_summary;
        m_refilled = SweepClock::now();
        while (true) {
            if (m_settings.stopRequested && m_settings.stopRequested()) {
                m_summary.stopped = true;
                break;
            }
            const SweepClock::time_point now = SweepClock::now();
            Refill(now);
            Expire(now);
            if (!SendWhatIsDue(now))
                break;
            if (m_rangesDone && m_inFlight.empty())
                break;
            if (!Wait(now))
                break;
        }
        return m_summary;
    }

private:
    bool Open()
    {
        SystemResult<UniqueFd> socket = sys::Socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK);
        if (!socket)
            return Fail(socket.Error());
        m_socket = std::move(*socket);
        // Without it an ICMP unreachable is not told apart from silence, and
        // the address waits out its time-out and retries.
        if (SystemResult<void> set = sys::SetSocketOption(m_socket.Get(), IPPROTO_IP, IP_RECVERR, 1); !set)
            return Fail(set.Error());
        // A smaller buffer only risks answers lost to a burst, which the
        // retries make up for.
        (void)sys::SetSocketOption(m_socket.Get(), SOL_SOCKET, SO_RCVBUF, kReceiveBuffer);
        return true;
    }

    bool Fail(const SystemError& error)
    {
        m_summary.error = error.WithContext("snmp sweep");
        return false;
    }

    void Refill(SweepClock::time_point now)
    {
        const std::chrono::duration<double> elapsed = now - m_refilled;
        m_refilled = now;
        m_tokens = std::min(m_burst, m_tokens + elapsed.count() * m_settings.rate);
    }

    void Expire(SweepClock::time_point now)
    {
        while (!m_deadlines.empty() && m_deadlines.front().at <= now) {
            const Deadline deadline = m_deadlines.front();
            m_deadlines.pop_front();
            const auto found = m_inFlight.find(deadline.address);
            if (found == m_inFlight.end() || found->second.serial != deadline.serial)
                continue;
            Slot& slot = found->second;
            if (slot.attempts <= m_settings.retries) {
                Queue(deadline.address, slot);
            } else {
                ++m_summary.silent;
                m_inFlight.erase(found);
            }
        }
    }

    void Queue(std::uint32_t address, Slot& slot)
    {
        if (!slot.queued) {
            slot.queued = true;
            m_sendQueue.push_back(address);
        }
    }

    bool SomethingToSend() const
    {
        return !m_sendQueue.empty() || (!m_rangesDone && m_inFlight.size() < kMaxInFlight);
    }

    // The request of a slot, for the objects it still asks.
    void Prepare(Slot& slot)
    {
        Message message;
        message.version = kVersion1;
        message.community = m_settings.community;
        message.pdu.type = Tag::GetRequest;
        slot.requestId = m_nextId;
        m_nextId = m_nextId == std::numeric_limits<std::int32_t>::max() ? 1 : m_nextId + 1;
        message.pdu.requestId = slot.requestId;
        for (const std::size_t index : slot.asking)
            message.pdu.varBinds.push_back({m_settings.oids[index], Null{}});
        slot.request = EncodeMessage(message);
        slot.attempts = 0;
        // Any deadline of the earlier request no longer applies.
        ++slot.serial;
    }

    // The next address whose request is due: a retry or a follow-up
    // before a new address.
    std::optional<std::uint32_t> NextToSend()
    {
        while (!m_sendQueue.empty()) {
            const std::uint32_t address = m_sendQueue.front();
            m_sendQueue.pop_front();
            const auto found = m_inFlight.find(address);
            if (found == m_inFlight.end() || !found->second.queued)
                continue;
            found->second.queued = false;
            return address;
        }
        if (m_rangesDone || m_inFlight.size() >= kMaxInFlight)
            return std::nullopt;
        const std::optional<std::uint32_t> host = m_cursor.Next();
        if (!host) {
            m_rangesDone = true;
            return std::nullopt;
        }
        const std::uint32_t address = htonl(*host);
        Slot& slot = m_inFlight[address];
        for (std::size_t i = 0; i < m_settings.oids.size(); ++i)
            slot.asking.push_back(i);
        slot.values.resize(m_settings.oids.size());
        Prepare(slot);
        ++m_summary.addresses;
        return address;
    }

    // False when the sweep cannot go on (m_summary.error says why).
    bool SendWhatIsDue(SweepClock::time_point now)
    {
        m_sendBlocked = false;
        while (m_tokens >= 1.0) {
            const std::optional<std::uint32_t> address = NextToSend();
            if (!address)
                return true;
            Slot& slot = m_inFlight.at(*address);
            const sockaddr_in to = sys::MakeSockAddr(*address, m_settings.port);
            SystemResult<std::size_t> sent = sys::SendTo(m_socket.Get(), slot.request, to);
            // An ICMP error for another address surfaces at the next call:
            // it was not this send's, which is tried again.
            for (int again = 0; !sent && PendingIcmpError(sent.Error().Code()) && again < 2; ++again)
                sent = sys::SendTo(m_socket.Get(), slot.request, to);
            if (!sent) {
                const int code = sent.Error().Code();
                if (Transient(code)) {
                    // The system's queue is full: this address goes first
                    // once it drains.
                    slot.queued = true;
                    m_sendQueue.push_front(*address);
                    m_sendBlocked = true;
                    return true;
                }
                if (RefusedDestination(code)) {
                    Finish(*address, std::nullopt);
                    ++m_summary.unreachable;
                    continue;
                }
                return Fail(sent.Error().WithContext(sys::FormatIpv4(*address) + ":" +
                                                     std::to_string(m_settings.port)));
            }
            m_tokens -= 1.0;
            ++m_summary.datagrams;
            ++slot.attempts;
            ++slot.serial;
            m_deadlines.push_back({now + m_settings.timeout, *address, slot.serial});
        }
        return true;
    }

    bool Wait(SweepClock::time_point now)
    {
        SweepClock::time_point wake = now + kLongestWait;
        if (!m_deadlines.empty())
            wake = std::min(wake, m_deadlines.front().at);
        if (m_sendBlocked) {
            wake = std::min(wake, now + std::chrono::milliseconds{1});
        } else if (SomethingToSend() && m_tokens < 1.0) {
            const std::chrono::duration<double> refill((1.0 - m_tokens) / m_settings.rate);
            wake = std::min(wake, now + std::chrono::ceil<std::chrono::microseconds>(refill));
        }
        pollfd readable{m_socket.Get(), POLLIN, 0};
        SystemResult<int> ready =
            sys::Poll({&readable, 1}, std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, {})));
        if (!ready)
            return ready.Error().Code() == EINTR || Fail(ready.Error());
        if (readable.revents & POLLERR) {
            if (!ReadErrorQueue())
                return false;
        }
        if (readable.revents & POLLIN)
            return ReadAnswers();
        return true;
    }

    bool ReadErrorQueue()
    {
        while (true) {
            SystemResult<std::optional<sys::QueuedError>> queued = sys::ReceiveQueuedError(m_socket.Get());
            if (!queued) {
                // An entry without its description names no address.
                if (queued.Error().Code() == EBADMSG)
                    continue;
                return Fail(queued.Error());
            }
            if (!*queued)
                return true;
            const sys::QueuedError& error = **queued;
            if (error.origin != SO_EE_ORIGIN_ICMP || error.icmpType != kIcmpDestinationUnreachable ||
                ntohs(error.to.sin_port) != m_settings.port)
                continue;
            if (m_inFlight.contains(error.to.sin_addr.s_addr)) {
                Finish(error.to.sin_addr.s_addr, std::nullopt);
                ++m_summary.unreachable;
            }
        }
    }

    bool ReadAnswers()
    {
        for (int reads = 0; reads < kMaxReadsPerWake; ++reads) {
            SystemResult<sys::Received> received = sys::RecvFrom(m_socket.Get(), m_buffer);
            if (!received) {
                const int code = received.Error().Code();
                if (code == EAGAIN || code == EWOULDBLOCK)
                    return true;
                // The error queue has it; the next wait reads it.
                if (code == EINTR || PendingIcmpError(code) || code == EAFNOSUPPORT)
                    continue;
                return Fail(received.Error());
            }
            if (received->truncated || ntohs(received->from.sin_port) != m_settings.port)
                continue;
            Judge(received->from.sin_addr.s_addr, std::span(m_buffer).first(received->size));
        }
        return true;
    }

    void Judge(std::uint32_t address, std::span<const std::uint8_t> datagram)
    {
        const auto found = m_inFlight.find(address);
        if (found == m_inFlight.end())
            return;
        Slot& slot = found->second;
        Result<Message, DecodeError> message = DecodeMessage(datagram);
        if (!message)
            return;
        const Pdu& pdu = message->pdu;
        if (message->version != kVersion1 || pdu.type != Tag::GetResponse || pdu.requestId != slot.requestId)
            return;

        if (pdu.errorStatus == static_cast<std::int32_t>(ErrorStatus::NoSuchName) && pdu.errorIndex >= 1 &&
            static_cast<std::size_t>(pdu.errorIndex) <= slot.asking.size()) {
            // That object is not there; the others are asked again without it.
            slot.asking.erase(slot.asking.begin() + (pdu.errorIndex - 1));
            if (slot.asking.empty()) {
                Complete(address, SweepAnswer::Kind::Answered);
                return;
            }
            Prepare(slot);
            Queue(address, slot);
            return;
        }
        if (pdu.errorStatus != 0) {
            slot.detail = "error status " + std::to_string(pdu.errorStatus) + " (" +
                          std::string(ErrorStatusName(pdu.errorStatus)) + ") at index " +
                          std::to_string(pdu.errorIndex);
            Complete(address, SweepAnswer::Kind::ErrorStatus);
            return;
        }
        if (pdu.varBinds.size() != slot.asking.size()) {
            slot.detail = std::to_string(pdu.varBinds.size()) + " bindings for " +
                          std::to_string(slot.asking.size()) + " objects asked";
            Complete(address, SweepAnswer::Kind::Answered);
            return;
        }
        for (std::size_t i = 0; i < slot.asking.size(); ++i) {
            const VarBind& binding = pdu.varBinds[i];
            const Oid& asked = m_settings.oids[slot.asking[i]];
            const auto* text = std::get_if<OctetString>(&binding.value);
            if (binding.name != asked)
                slot.detail = "a binding for " + binding.name.ToString() + " in place of " + asked.ToString();
            else if (!text)
                slot.detail = asked.ToString() + " is a value of type " + TypeName(binding.value);
            else
                slot.values[slot.asking[i]] = text->bytes;
        }
        Complete(address, SweepAnswer::Kind::Answered);
    }

    void Complete(std::uint32_t address, SweepAnswer::Kind kind)
    {
        Slot& slot = m_inFlight.at(address);
        SweepAnswer answer;
        answer.address = address;
        answer.kind = kind;
        answer.values = std::move(slot.values);
        answer.detail = std::move(slot.detail);
        ++m_summary.answered;
        Finish(address, answer);
    }

    void Finish(std::uint32_t address, const std::optional<SweepAnswer>& answer)
    {
        m_inFlight.erase(address);
        if (answer && m_onAnswer)
            m_onAnswer(*answer);
    }

    AddressRanges::Cursor m_cursor;
    const SweepSettings& m_settings;
    const std::function<void(const SweepAnswer&)>& m_onAnswer;
    const double m_burst;
    double m_tokens;
    SweepClock::time_point m_refilled;
    Bytes m_buffer;
    UniqueFd m_socket;
    std::unordered_map<std::uint32_t, Slot> m_inFlight;
    std::deque<std::uint32_t> m_sendQueue;
    std::deque<Deadline> m_deadlines;
    std::int32_t m_nextId = 1;
    bool m_rangesDone = false;
    bool m_sendBlocked = false;
    SweepSummary m_summary;
};

} // namespace

SweepSummary SweepAgents(const AddressRanges& ranges, const SweepSettings& settings,
                         const std::function<void(const SweepAnswer&)>& onAnswer)
{
    SweepSettings checked = settings;
    checked.rate = std::max(checked.rate, 1);
    checked.retries = std::max(checked.retries, 0);
    return Sweep(ranges, checked, onAnswer).Run();
}

} // namespace platform::snmp
