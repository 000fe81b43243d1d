/*
 * Opens the simulator's sockets for the chosen port type and serves them all from one poll loop.
 * Open takes one of three setups: the USB endpoint; the controller-library endpoints and their
 * link; or the SNMP datagram socket and the TCP listeners. Each setup writes its own "listening"
 * line. Each pass of Run rebuilds the pollfd array in a fixed order and releases the core lock
 * only while it waits. It then serves connections, the datagram socket and new connections, in
 * that order. Serve reads into the one shared buffer, hands the bytes to the connection's Session
 * and sends what the session queued; Finish records each close once.
 */
#include "sim/server/Server.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <system_error>

#include "platform/core/LocalSocketCalls.h"
#include "platform/core/StreamCalls.h"
#include "platform/core/System.h"
#include "platform/net/SnmpMessage.h"
#include "platform/text/Unicode.h"
#include "sim/server/BootFrameSession.h"
#include "sim/server/DllUsbDevice.h"
#include "sim/server/DllUsbHostFolder.h"
#include "sim/server/InstallerWire.h"
#include "sim/server/LocalListener.h"
#include "sim/server/LprSession.h"
#include "sim/server/RawImageSession.h"
#include "sim/server/SpoolerPort.h"
#include "sim/server/UsbDevice.h"
#include "sim/server/UsbEndpointSession.h"
#include "sim/server/UsbHostFolder.h"

namespace sim::server {
namespace {

using platform::SystemError;
using platform::UniqueFd;
namespace sys = platform::sys;

// Used both for the TCP listeners and for the endpoints' socket files.
constexpr int kBacklog = 16;
// Connections served at once; more wait in the listen backlog. Also keeps a
// flood of connections from running the process out of descriptors, where a
// listener that cannot accept would wake the poll for ever.
constexpr std::size_t kMaxConnections = 256;
// A datagram is below 64 KiB.
constexpr std::size_t kDatagramBuffer = 64 * 1024;
// Nothing in the loop is timed but the SNMP answers held back by
// --snmp-delay; otherwise the poll only wakes for input.
constexpr std::chrono::milliseconds kPollWait{60 * 60 * 1000};

// Gives the "address:port/protocol" context for socket errors; the address is passed in network
// byte order, as SimOptions keeps it.
std::string Where(std::uint32_t address, std::uint16_t port, const char* protocol)
{
    return sys::FormatIpv4(address) + ":" + std::to_string(port) + "/" + protocol;
}

// Only the port is converted from network order; the address goes to FormatIpv4 as it came, the
// same way Where passes it.
std::string Peer(const sockaddr_in& peer)
{
    return sys::FormatIpv4(peer.sin_addr.s_addr) + ":" + std::to_string(ntohs(peer.sin_port));
}

// Each step's failure is returned as the call's message with the Where context, so the error names
// the socket. The steps run in a set order: socket, address reuse (TCP only), receive buffer,
// bind, listen (TCP only), then non-blocking.
platform::Result<UniqueFd, std::string> OpenSocket(std::uint32_t address, std::uint16_t port, int type,
                                                   std::optional<int> receiveBuffer = std::nullopt)
{
    const std::string where = Where(address, port, type == SOCK_STREAM ? "tcp" : "udp");
    auto fail = [&where](const SystemError& error) { return error.WithContext(where).Message(); };
    auto socket = sys::Socket(AF_INET, type);
    if (!socket)
        return fail(socket.Error());
    const int fd = socket->Get();
    if (type == SOCK_STREAM) {
        // A simulator restarted on the same address must not wait for the
        // old connections' TIME_WAIT.
        if (auto reuse = sys::SetSockOptInt(fd, SOL_SOCKET, SO_REUSEADDR, 1); !reuse)
            return fail(reuse.Error());
    }
    // Set before listening, so accepted connections inherit it and the
    // window they offer is scaled to it.
    if (receiveBuffer) {
        // Set only for the image ports under a wire fault. It must come before Listen so that
        // accepted sockets start with this size.
        if (auto sized = sys::SetSockOptInt(fd, SOL_SOCKET, SO_RCVBUF, *receiveBuffer); !sized)
            return fail(sized.Error());
    }
    if (auto bound = sys::Bind(fd, sys::MakeSockAddr(address, port)); !bound)
        return fail(bound.Error());
    if (type == SOCK_STREAM) {
        if (auto listening = sys::Listen(fd, kBacklog); !listening)
            return fail(listening.Error());
    }
    if (auto nonBlocking = sys::SetNonBlocking(fd, true); !nonBlocking)
        return fail(nonBlocking.Error());
    return std::move(*socket);
}

// Gives the "by" field of a close line; the final return is reached only for a value outside the
// four enumerators.
const char* EndName(ConnectionEnd how)
{
    switch (how) {
    case ConnectionEnd::PeerClosed:
        return "peer";
    case ConnectionEnd::PeerReset:
        return "reset";
    case ConnectionEnd::ClosedBySimulator:
        return "simulator";
    case ConnectionEnd::SimulatorStopped:
        return "stopped";
    }
    return "unknown";
}

// EINTR counts as "try again", so an interrupted Recv or Send leaves the connection to the next
// poll instead of ending it as reset.
bool WouldBlock(const SystemError& error)
{
    return error.Code() == EAGAIN || error.Code() == EWOULDBLOCK || error.Code() == EINTR;
}

} // namespace

// m_buffer (64 KiB) serves both datagrams and connection reads. Constructing m_coreLock from
// m_core locks it at once, so the core is held from construction on.
Server::Server(SimContext& context)
    : m_context(context), m_snmp(context), m_buffer(kDatagramBuffer), m_coreLock(m_core)
{
}

Server::~Server() = default;

// The USB and controller-library profiles return early: they open no UDP or TCP socket and write
// their own "listening" line. A network profile opens the SNMP port, then each TCP port of the
// profile, skipping refused ones. The first failure ends Open with its message.
platform::Result<std::unique_ptr<Server>, std::string> Server::Open(SimContext& context)
{
    std::unique_ptr<Server> server(new Server(context));
    const SimOptions& options = context.options;
    const TransportFaults& faults = options.faults;
    Recorder& recorder = context.recorder;

    if (options.profile.usb) {
        if (auto opened = OpenUsb(*server, context); !opened)
            return opened.Error();
        return server;
    }
    if (options.profile.controllerLibrary) {
        if (auto opened = OpenDllUsb(*server, context); !opened)
            return opened.Error();
        return server;
    }

    std::vector<std::uint16_t> udpPorts;
    std::vector<std::uint16_t> tcpPorts;
    if (!faults.Refuses(platform::snmp::kAgentPort)) {
        auto udp = OpenSocket(options.address, platform::snmp::kAgentPort, SOCK_DGRAM);
        if (!udp)
            return udp.Error();
        server->m_udp = std::move(*udp);
        udpPorts.push_back(platform::snmp::kAgentPort);
    }
    for (std::uint16_t port : options.profile.TcpPorts()) {
        if (faults.Refuses(port))
            continue;
        // Both image ports take the small receive buffer, but only when a fault makes the printer
        // stall, close or read slowly, so the peer cannot run far ahead of what the printer took.
        const bool imagePort = port == wire::kImagePort || port == wire::kLprDefaultPort;
        auto listener = OpenSocket(options.address, port, SOCK_STREAM,
                                   imagePort && faults.SmallReceiveBuffer() ? std::optional(kSmallReceiveBuffer)
                                                                            : std::nullopt);
        if (!listener)
            return listener.Error();
        server->m_listeners.push_back({std::move(*listener), port});
        tcpPorts.push_back(port);
    }
    // Lists only the ports actually opened, next to the refused ones, so a test can tell them
    // apart.
    recorder.Write(recorder.Line("listening")
                       .Add("address", sys::FormatIpv4(options.address))
                       .Add("portType", options.profile.name)
                       .Add("udp", udpPorts)
                       .Add("tcp", tcpPorts)
                       .Add("refused", faults.refusedPorts));
    return server;
}

// Creates the socket's directory first. A gone device's stale socket file is removed and its path
// cleared, so Shutdown has nothing to delete. The endpoint is stored either way.
platform::Result<std::optional<std::string>, std::string> Server::AddEndpoint(Endpoint endpoint, bool gone)
{
    std::error_code error;
    std::filesystem::create_directories(endpoint.socketPath.parent_path(), error);
    if (error)
        return "cannot create " + endpoint.socketPath.parent_path().string() + ": " + error.message();
    std::optional<std::string> socket;
    if (gone) {
        if (auto removed = RemoveStaleSocket(endpoint.socketPath); !removed)
            return removed.Error();
        endpoint.socketPath.clear();
    } else {
        auto listener = ListenOnSocketFile(endpoint.socketPath, kBacklog);
        if (!listener)
            return listener.Error();
        // The index is taken before the push_back below, so it is the position this endpoint will
        // have in m_endpoints; swapping the two lines would point the listener at the next
        // endpoint.
        m_listeners.push_back({std::move(*listener), 0, m_endpoints.size()});
        socket = endpoint.socketName;
    }
    m_endpoints.push_back(std::move(endpoint));
    return socket;
}

// A single endpoint. When the device is gone, the listening line's "socket" is the empty optional
// AddEndpoint returned.
platform::Result<void, std::string> Server::OpenUsb(Server& server, SimContext& context)
{
    const SimOptions& options = context.options;
    const UsbHostFolder folder(options.usb);
    auto socket = server.AddEndpoint({std::make_unique<UsbDevice>(context, folder.DevicePath()), folder.SocketName(),
                                      folder.SocketPath()},
                                     options.usbFaults.deviceGone);
    if (!socket)
        return socket.Error();
    Recorder& recorder = context.recorder;
    recorder.Write(recorder.Line("listening")
                       .Add("portType", options.profile.name)
                       .Add("devicePath", folder.DevicePath())
                       .Add("socket", *socket));
    return {};
}

// Adds the printer's device endpoint, opens the link on that same device whether or not it
// listens, and adds the spooler port's endpoint, which always listens. A second printer is added
// when the folder names more than one.
platform::Result<void, std::string> Server::OpenDllUsb(Server& server, SimContext& context)
{
    const SimOptions& options = context.options;
    const DllUsbHostFolder folder(options.usb, options.dllUsb);
    const DllUsbPrinterKeys& printer = folder.Printer();
    const DllUsbDevice::Handshake handshake{options.dllUsbFaults.noHandshake, options.dllUsbFaults.handshakeResult};
    auto device = std::make_unique<DllUsbDevice>(context, printer.devicePath, handshake);
    // Taken before the unique_ptr moves into the Endpoint. Only the pointer moves, so the device
    // stays where this reference points and the link can use it.
    DllUsbDevice& played = *device;
    auto socket = server.AddEndpoint({std::move(device), printer.socketName, folder.SocketPath(printer.socketName)},
                                     options.usbFaults.deviceGone);
    if (!socket)
        return socket.Error();
    // The endpoint's own printer, whether or not its socket listens.
    auto link = DllUsbLink::Open(context, played, server.m_core, platform::Utf8ToWide(printer.queue));
    if (!link)
        return link.Error();
    server.m_link = std::move(*link);
    auto port = server.AddEndpoint({std::make_unique<SpoolerPort>(context, printer.port), folder.PortSocketName(),
                                    folder.SocketPath(folder.PortSocketName())},
                                   false);
    if (!port)
        return port.Error();
    Recorder& recorder = context.recorder;
    JsonObject line = recorder.Line("listening");
    line.Add("portType", options.profile.name)
        .Add("devicePath", printer.devicePath)
        .Add("socket", *socket)
        .Add("spoolerPort", printer.port)
        .Add("portSocket", *port);
    if (folder.Printers().size() > 1) {
        const DllUsbPrinterKeys& second = folder.Printers()[1];
        using Second = DllUsbOptions::SecondPrinter;
        const Second kind = options.dllUsb.secondPrinter;
        // The second printer's answer follows its kind: Silent fails the handshake; Refuses
        // answers result 1; any other kind answers 0. Refuses, for example, gives {false, 1}.
        const DllUsbDevice::Handshake answer{kind == Second::Silent, std::uint16_t(kind == Second::Refuses ? 1 : 0)};
        auto secondSocket = server.AddEndpoint({std::make_unique<DllUsbDevice>(context, second.devicePath, answer),
                                                second.socketName, folder.SocketPath(second.socketName)},
                                               false);
        if (!secondSocket)
            return secondSocket.Error();
        line.Add("secondDevicePath", second.devicePath).Add("secondSocket", *secondSocket);
    }
    recorder.Write(line);
    return {};
}

platform::Result<void, std::string> Server::Run(int signalFd)
{
    std::vector<pollfd> fds;
    while (true) {
        // Sockets first, then connections; the order is how revents are read back.
        fds.clear();
        // Index 0 is the signal fd and 1 the datagram socket. A -1 there makes poll skip the entry
        // when no SNMP socket is open. The listeners follow from 2, then the connections.
        fds.push_back({signalFd, POLLIN, 0});
        fds.push_back({m_udp.IsValid() ? m_udp.Get() : -1, POLLIN, 0});
        // At kMaxConnections the listeners are polled for no events, so new connections wait in
        // the backlog until one ends.
        const short accepting = m_connections.size() < kMaxConnections ? POLLIN : 0;
        for (const Listener& listener : m_listeners)
            fds.push_back({listener.fd.Get(), accepting, 0});
        // Counted before the pass, because Accept appends connections that have no pollfd entry
        // yet; they are first polled on the next pass.
        const std::size_t connectionCount = m_connections.size();
        for (const auto& connection : m_connections) {
            short events = 0;
            // A session reading nothing (ReadLimit 0) is not polled for input; poll still reports
            // POLLHUP and POLLERR, which Serve turns into a reset.
            if (connection->session->ReadLimit() > 0)
                events |= POLLIN;
            if (!connection->session->Output().empty())
                events |= POLLOUT;
            fds.push_back({connection->fd.Get(), events, 0});
        }

        // Due SNMP answers go out before the wait, which is cut to the next due one: an answer due
        // in 150 ms makes poll wait 150 ms instead of an hour.
        const std::optional<std::chrono::milliseconds> nextAnswer = SendDueAnswers();
        // The only time the lock is released, so the link's threads can reach the core only while
        // nothing here is touching it.
        m_coreLock.unlock();
        auto ready = sys::Poll(fds, nextAnswer ? std::min(*nextAnswer, kPollWait) : kPollWait);
        m_coreLock.lock();
        if (!ready) {
            if (ready.Error().Code() == EINTR)
                continue;
            return ready.Error().Message();
        }

        // Signals other than SIGTERM and SIGINT are read and ignored, and the pass goes on.
        if (fds[0].revents & POLLIN) {
            auto signal = sys::ReadSignal(signalFd);
            if (!signal)
                return signal.Error().Message();
            if (*signal == SIGTERM || *signal == SIGINT) {
                Shutdown();
                Recorder& recorder = m_context.recorder;
                recorder.Write(recorder.Line("stopped").Add("signal", *signal == SIGTERM ? "SIGTERM" : "SIGINT"));
                return {};
            }
        }
        for (std::size_t i = 0; i < connectionCount; ++i) {
            const short revents = fds[2 + m_listeners.size() + i].revents;
            Connection& connection = *m_connections[i];
            // A connection with no events is still served if its session asked to close, since no
            // poll event would ever finish it.
            if (revents == 0 && !connection.session->CloseRequested())
                continue;
            try {
                Serve(connection, revents);
            } catch (const std::exception& error) {
                // A fault of the simulator's own: record it, drop the
                // connection, keep serving the others.
                Recorder& recorder = m_context.recorder;
                recorder.Write(recorder.Line("error").Add("connection", connection.id).Add("what", error.what()));
                // Marked ended so that the erase at the end of the pass drops it.
                connection.ended = true;
            }
        }
        if (fds[1].revents & POLLIN)
            ServeDatagram();
        for (std::size_t i = 0; i < m_listeners.size(); ++i) {
            if (!(fds[2 + i].revents & POLLIN))
                continue;
            try {
                Accept(m_listeners[i]);
            } catch (const std::exception& error) {
                Recorder& recorder = m_context.recorder;
                recorder.Write(recorder.Line("error").Add("port", m_listeners[i].port).Add("what", error.what()));
            }
        }
        // Done only after every fds index has been used, because erasing earlier would shift the
        // connections against their pollfd entries.
        std::erase_if(m_connections, [](const auto& connection) { return connection->ended; });
        // Runs after every pass, so any core events caused by this pass's exchanges are recorded
        // in order.
        m_context.recorder.WriteCoreEvents(m_context.printer.Log());
    }
}

void Server::ServeDatagram()
{
    // One datagram per wake-up; any others stay queued and wake the next poll.
    auto received = sys::RecvFrom(m_udp.Get(), m_buffer);
    if (!received)
        return; // EAGAIN, or an ICMP error of an earlier reply: nothing to answer
    Recorder& recorder = m_context.recorder;
    // A datagram that did not fit the buffer is recorded and dropped unanswered.
    if (received->truncated) {
        recorder.Write(recorder.Line("snmp-malformed")
                           .Add("size", received->size)
                           .Add("error", "a datagram larger than the buffer"));
        return;
    }
    try {
        auto answer = m_snmp.Answer(std::span(m_buffer).first(received->size), received->from);
        if (!answer)
            return;
        if (const std::chrono::milliseconds delay = m_context.options.faults.snmpDelay; delay.count() > 0) {
            // Every held answer gets the same delay and is appended in arrival order, so the deque
            // stays sorted by due time.
            m_delayedAnswers.push_back({std::chrono::steady_clock::now() + delay, std::move(*answer), received->from});
            return;
        }
        if (auto sent = sys::SendTo(m_udp.Get(), *answer, received->from); !sent)
            recorder.Write(recorder.Line("error").Add("what", sent.Error().WithContext("snmp reply").Message()));
    } catch (const std::exception& error) {
        recorder.Write(recorder.Line("error").Add("what", error.what()));
    }
}

// Only the front is checked, because the deque is sorted by due time. The remainder is rounded up,
// so poll does not wake early: 0.4 ms left becomes 1 ms. A failed send is recorded and the answer
// is dropped anyway.
std::optional<std::chrono::milliseconds> Server::SendDueAnswers()
{
    while (!m_delayedAnswers.empty()) {
        const auto now = std::chrono::steady_clock::now();
        const DelayedAnswer& next = m_delayedAnswers.front();
        if (next.due > now)
            return std::chrono::ceil<std::chrono::milliseconds>(next.due - now);
        if (auto sent = sys::SendTo(m_udp.Get(), next.datagram, next.to); !sent) {
            Recorder& recorder = m_context.recorder;
            recorder.Write(recorder.Line("error").Add("what", sent.Error().WithContext("snmp reply").Message()));
        }
        m_delayedAnswers.pop_front();
    }
    return std::nullopt;
}

void Server::Accept(const Listener& listener)
{
    platform::UniqueFd fd;
    std::optional<sockaddr_in> peer;
    // Port 0 marks an endpoint's socket file. It has no IP peer and gets no TCP option.
    if (listener.port == 0) {
        auto accepted = sys::AcceptLocal(listener.fd.Get());
        if (!accepted)
            return; // the peer went away before we took it, or EAGAIN
        fd = std::move(*accepted);
    } else {
        auto accepted = sys::Accept(listener.fd.Get());
        if (!accepted)
            return;
        fd = std::move(accepted->fd);
        peer = accepted->peer;
        // Acknowledgements are single bytes that the peer waits for.
        (void)sys::SetSockOptInt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, 1);
    }
    // If the socket cannot be made non-blocking, it is dropped and no connection is created or
    // recorded.
    if (auto nonBlocking = sys::SetNonBlocking(fd.Get(), true); !nonBlocking) {
        Recorder& recorder = m_context.recorder;
        recorder.Write(recorder.Line("error").Add("what", nonBlocking.Error().Message()));
        return;
    }

    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(fd);
    connection->port = listener.port;
    connection->endpoint = listener.endpoint;
    // Ids start at 1 and rise with each accepted connection; a socket dropped above uses no id.
    connection->id = m_nextConnection++;
    Recorder& recorder = m_context.recorder;
    JsonObject line = recorder.Line("connect");
    line.Add("connection", connection->id);
    AddWhere(line, listener.port, listener.endpoint);
    if (peer)
        line.Add("peer", Peer(*peer));
    recorder.Write(line);
    connection->session = NewSession(listener, connection->id);
    // A session may want to close before reading anything (a byte fault at
    // 0); the poll would not wake for it.
    Serve(*connection, 0);
    m_connections.push_back(std::move(connection));
}

std::unique_ptr<Session> Server::NewSession(const Listener& listener, std::uint64_t id)
{
    // The listener's port picks the protocol: 0 is an endpoint's device, the LPR port runs LPR,
    // the image port takes raw image bytes, and every other port runs BootFrameSession.
    switch (listener.port) {
    case 0:
        return std::make_unique<UsbEndpointSession>(m_context, id, *m_endpoints[listener.endpoint].device);
    case wire::kLprDefaultPort:
        return std::make_unique<LprSession>(m_context, id);
    case wire::kImagePort:
        return std::make_unique<RawImageSession>(m_context, id);
    default:
        return std::make_unique<BootFrameSession>(m_context, id, listener.port);
    }
}

void Server::AddWhere(JsonObject& line, std::uint16_t port, std::size_t endpoint) const
{
    if (port == 0)
        line.Add("socket", m_endpoints[endpoint].socketName);
    else
        line.Add("port", port);
}

void Server::Serve(Connection& connection, short revents)
{
    Session& session = *connection.session;
    // Reads at most what the session accepts and what the shared buffer holds. Example: a slow
    // reader's 1024 bytes gives 1024; the default 64 KiB gives the full buffer.
    const std::size_t limit = std::min(session.ReadLimit(), m_buffer.size());
    // On hangup or error the read itself decides the end: 0 bytes means the peer closed, and a
    // failed read means a reset. Only one recv happens per call.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && limit > 0) {
        auto count = sys::Recv(connection.fd.Get(), std::span(m_buffer).first(limit));
        if (!count) {
            if (!WouldBlock(count.Error())) {
                Finish(connection, ConnectionEnd::PeerReset);
                return;
            }
        } else if (*count == 0) {
            Finish(connection, ConnectionEnd::PeerClosed);
            return;
        } else {
            connection.received += *count;
            session.Receive(std::span(m_buffer).first(*count));
        }
    } else if (revents & (POLLHUP | POLLERR)) {
        // Not reading (stalled), and the connection has failed under it.
        Finish(connection, ConnectionEnd::PeerReset);
        return;
    }
    // Runs even when nothing was read, so output queued by Receive or left over from an earlier
    // pass goes out on POLLOUT.
    if (!Flush(connection)) {
        Finish(connection, ConnectionEnd::PeerReset);
        return;
    }
    // The close waits until the output is drained, so a queued reply or acknowledgement reaches
    // the peer before the simulator closes.
    if (session.CloseRequested() && session.Output().empty())
        Finish(connection, ConnectionEnd::ClosedBySimulator);
}

// Sends until the queue is empty or the socket would block. A would-block returns true and leaves
// the unsent bytes queued for the next POLLOUT.
bool Server::Flush(Connection& connection)
{
    std::vector<std::uint8_t>& output = connection.session->Output();
    while (!output.empty()) {
        auto sent = sys::Send(connection.fd.Get(), output);
        if (!sent)
            return WouldBlock(sent.Error());
        // A partial send removes only the bytes taken: 100 queued and 60 sent leaves the last 40
        // at the front.
        output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(*sent));
    }
    return true;
}

void Server::Finish(Connection& connection, ConnectionEnd end)
{
    // The ended flag makes a second Finish for the same connection do nothing, so each close is
    // recorded and each session ended once.
    if (connection.ended)
        return;
    connection.ended = true;
    Recorder& recorder = m_context.recorder;
    JsonObject line = recorder.Line("close");
    line.Add("connection", connection.id);
    AddWhere(line, connection.port, connection.endpoint);
    // "received" counts every byte handed to the session over the connection.
    recorder.Write(line.Add("by", EndName(end)).Add("received", connection.received));
    connection.fd.Reset();
    // The socket is closed before End, so the session ends with its connection already gone.
    connection.session->End(end);
}

// Ends every connection as stopped and stops the link. It then writes the remaining core events,
// closes the listeners and deletes the socket files. A gone endpoint's cleared path is skipped.
void Server::Shutdown()
{
    for (auto& connection : m_connections)
        Finish(*connection, ConnectionEnd::SimulatorStopped);
    m_connections.clear();
    if (m_link) {
        m_link->Stop();
        m_context.recorder.Write(m_context.recorder.Line("link-closed"));
    }
    m_context.recorder.WriteCoreEvents(m_context.printer.Log());
    // The devices go with the simulator; their keys stay in the registry, as
    // Windows keeps them, so the next probe finds the interface not present.
    m_listeners.clear();
    for (const Endpoint& endpoint : m_endpoints) {
        std::error_code ignored;
        if (!endpoint.socketPath.empty())
            std::filesystem::remove(endpoint.socketPath, ignored);
    }
}

} // namespace sim::server
