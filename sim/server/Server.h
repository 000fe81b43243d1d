#pragma once
// The simulator's sockets and its one poll loop: the SNMP agent's datagram
// socket and the listening TCP sockets of a network port type, or the
// Unix-domain sockets of the endpoints in the host folder (the USB
// printer's device; the controller-library printer's device, its spooler
// port and a second printer's device), and every
// accepted connection, non-blocking, so that no peer can hold up another.
// Each connection's protocol is a Session; this class only moves bytes.
//
// The controller library's printer is also reached over the simulator link
// (DllUsbLink), whose threads answer only while they hold the core lock;
// the loop holds it at all times but while it waits in poll(2), from Open on.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "platform/core/UniqueFd.h"
#include "sim/server/Session.h"
#include "sim/server/SimContext.h"
#include "sim/server/SnmpResponder.h"
#include "sim/server/EndpointDevice.h"
#include "sim/server/DllUsbLink.h"

namespace sim::server {

class Server {
public:
    // Opens every socket the port type serves on the address, except the
    // refused ones; for USB and DLL_USB, the endpoints' sockets in the host
    // folder (none for a device that is gone). The error names the socket and the
    // call that failed.
    static platform::Result<std::unique_ptr<Server>, std::string> Open(SimContext& context);

    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until SIGTERM or SIGINT can be read from `signalFd`; the error
    // tells why the loop could not go on.
    platform::Result<void, std::string> Run(int signalFd);

private:
    // A device or port of the host folder, behind its socket file.
    struct Endpoint {
        std::unique_ptr<EndpointDevice> device;
        std::string socketName;          // as the endpoint table names it
        std::filesystem::path socketPath; // removed when the simulator stops
    };
    struct Listener {
        platform::UniqueFd fd;
        std::uint16_t port;       // 0: an endpoint
        std::size_t endpoint = 0; // which, when port is 0
    };
    struct Connection {
        platform::UniqueFd fd;
        std::uint16_t port; // 0: an endpoint
        std::size_t endpoint = 0;
        std::uint64_t id;
        std::unique_ptr<Session> session;
        std::uint64_t received = 0;
        bool ended = false;
    };

    explicit Server(SimContext& context);

    void ServeDatagram();
    // Sends the held-back SNMP answers whose time has come; how long until
    // the next one is due, if any is held.
    std::optional<std::chrono::milliseconds> SendDueAnswers();
    void Accept(const Listener& listener);
    // The session for a new connection: the port's protocol, or a handle
    // on an endpoint's device.
    std::unique_ptr<Session> NewSession(const Listener& listener, std::uint64_t id);
    // "port" for TCP, "socket" for an endpoint.
    void AddWhere(JsonObject& line, std::uint16_t port, std::size_t endpoint) const;
    // Listens on the endpoint's socket file, or (`gone`) makes sure none is
    // there. The socket's name, or nothing when gone.
    platform::Result<std::optional<std::string>, std::string> AddEndpoint(Endpoint endpoint, bool gone);
    static platform::Result<void, std::string> OpenUsb(Server& server, SimContext& context);
    static platform::Result<void, std::string> OpenDllUsb(Server& server, SimContext& context);
    void Serve(Connection& connection, short revents);
    // Sends what the session queued; false when the connection failed.
    bool Flush(Connection& connection);
    void Finish(Connection& connection, ConnectionEnd how);
    void Shutdown();

    SimContext& m_context;
    SnmpResponder m_snmp;
    platform::UniqueFd m_udp;
    std::vector<Endpoint> m_endpoints;
    std::vector<Listener> m_listeners;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::uint64_t m_nextConnection = 1;
    std::vector<std::uint8_t> m_buffer;
    // SNMP answers held back by --snmp-delay, in the order they fall due.
    struct DelayedAnswer {
        std::chrono::steady_clock::time_point due;
        std::vector<std::uint8_t> datagram;
        sockaddr_in to;
    };
    std::deque<DelayedAnswer> m_delayedAnswers;
    std::timed_mutex m_core;
    std::unique_lock<std::timed_mutex> m_coreLock;
    // Last: stopped before the lock it waits for goes.
    std::unique_ptr<DllUsbLink> m_link;
};

} // namespace sim::server
