#pragma once
// A device endpoint on a thread: a Unix-domain socket in the test's own
// folder that plays the device side of the endpoint protocol from a script
// and records every request.
//
//   ScriptedEndpoint device(folder.Path() / "usb.sock", AnswerAll([](const Frame& request) {
//       return Answer(request, 0, request.payload.size());
//   }));
//   ... open, write and close through the client ...
//   auto seen = device.WaitForConnections(1);
//
// Connections are served one after another. Every wait of the device also
// watches for the endpoint's end and gives up after a patience far beyond
// any correct exchange, so a client that waits for a reply the script never
// sends sees the connection close instead of hanging the test.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/LocalSocketCalls.h"
#include "platform/core/StreamCalls.h"
#include "platform/core/System.h"
#include "platform/core/UniqueFd.h"
#include "platform/devices/EndpointCodec.h"

namespace devtest {

using Bytes = std::vector<std::uint8_t>;
using platform::devices::Frame;
namespace wire = platform::devices::wire;

inline constexpr std::chrono::milliseconds kPatience{10000};

// What the ports ask of a printer's device file: both directions, shared
// both ways, and the device-ID request.
inline constexpr std::uint32_t kReadWrite = wire::kGenericRead | wire::kGenericWrite;
inline constexpr std::uint32_t kShareBoth = wire::kFileShareRead | wire::kFileShareWrite;
inline constexpr std::uint32_t kQueryDeviceId = 0x0016000C;

inline Bytes BytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The reply to `request`: its operation echoed with a status, value and payload.
inline Frame Answer(const Frame& request, std::uint32_t status, std::uint32_t value = 0, Bytes payload = {})
{
    return Frame{request.op, status, value, std::move(payload)};
}

// The device's side of one connection.
class EndpointConnection {
public:
    EndpointConnection(platform::UniqueFd fd, int stopFd) : m_fd(std::move(fd)), m_stopFd(stopFd) {}

    // The next request, recorded; nothing when the client closed, the stream
    // is malformed, the endpoint is ending, or the patience ran out.
    std::optional<Frame> Next()
    {
        for (;;) {
            if (auto frame = m_reader.Next()) {
                requests.push_back(*frame);
                return frame;
            }
            std::uint8_t chunk[4096];
            const std::size_t count = Receive(chunk);
            if (count == 0 || !m_reader.Feed(std::span(chunk, count)))
                return std::nullopt;
        }
    }

    // Sends bytes as they stand (a reply the client must refuse, a cut frame).
    void Send(std::span<const std::uint8_t> bytes)
    {
        while (!bytes.empty() && m_fd.IsValid()) {
            auto sent = platform::sys::Send(m_fd.Get(), bytes);
            if (!sent) {
                if (sent.Error().Code() == EINTR)
                    continue;
                return;
            }
            bytes = bytes.subspan(*sent);
        }
    }

    void Reply(const Frame& reply) { Send(platform::devices::EncodeFrame(reply)); }

    // Waits for the client to close its side (bounded by the patience).
    void WaitForClientClose()
    {
        std::uint8_t chunk[4096];
        while (Receive(chunk) > 0) {
        }
    }

    void Close() { m_fd.Reset(); }

    std::vector<Frame> requests;

private:
    std::size_t Receive(std::span<std::uint8_t> buffer)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (m_fd.IsValid()) {
            pollfd entries[2] = {{m_fd.Get(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            auto ready = platform::sys::Poll(entries, std::chrono::milliseconds{200});
            if (ready && entries[1].revents != 0)
                return 0;
            if (ready && entries[0].revents != 0) {
                auto received = platform::sys::Recv(m_fd.Get(), buffer);
                return received ? *received : 0;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return 0;
        }
        return 0;
    }

    platform::UniqueFd m_fd;
    int m_stopFd;
    platform::devices::FrameReader m_reader;
};

using EndpointScript = std::function<void(EndpointConnection&)>;

// A device that takes every Open and Close and answers every other request
// with `answer`, until the client closes.
inline EndpointScript AnswerAll(std::function<Frame(const Frame&)> answer)
{
    return [answer = std::move(answer)](EndpointConnection& connection) {
        while (auto request = connection.Next()) {
            if (request->op == wire::Op::Open || request->op == wire::Op::Close)
                connection.Reply(Answer(*request, 0));
            else
                connection.Reply(answer(*request));
            if (request->op == wire::Op::Close)
                return;
        }
    };
}

class ScriptedEndpoint {
public:
    ScriptedEndpoint(std::filesystem::path socket, EndpointScript script)
        : m_socket(std::move(socket)), m_script(std::move(script)), m_stop(::eventfd(0, EFD_CLOEXEC))
    {
        if (!m_stop.IsValid())
            throw std::runtime_error("eventfd failed");
        auto listener = platform::sys::Socket(AF_UNIX, SOCK_STREAM);
        if (!listener)
            throw std::runtime_error(listener.Error().Message());
        m_listener = std::move(*listener);
        std::filesystem::create_directories(m_socket.parent_path());
        Check(platform::sys::BindLocal(m_listener.Get(), m_socket.native()));
        Check(platform::sys::Listen(m_listener.Get(), 8));
        m_thread = std::thread([this] { Serve(); });
    }

    ~ScriptedEndpoint()
    {
        const std::uint64_t one = 1;
        (void)!::write(m_stop.Get(), &one, sizeof one);
        m_thread.join();
        m_listener.Reset();
        std::error_code ignored;
        std::filesystem::remove(m_socket, ignored);
    }

    ScriptedEndpoint(const ScriptedEndpoint&) = delete;
    ScriptedEndpoint& operator=(const ScriptedEndpoint&) = delete;

    // The requests of each connection once `count` connections have ended
    // (fewer if they do not within the patience).
    std::vector<std::vector<Frame>> WaitForConnections(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kPatience, [&] { return m_records.size() >= count; });
        return m_records;
    }

private:
    static void Check(const platform::SystemResult<void>& result)
    {
        if (!result)
            throw std::runtime_error(result.Error().Message());
    }

    void Serve()
    {
        for (;;) {
            pollfd entries[2] = {{m_listener.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
            auto ready = platform::sys::Poll(entries, std::chrono::milliseconds{1000});
            if (!ready) {
                if (ready.Error().Code() == EINTR)
                    continue;
                return;
            }
            if (entries[1].revents != 0)
                return;
            if (entries[0].revents == 0)
                continue;
            auto accepted = platform::sys::AcceptLocal(m_listener.Get());
            if (!accepted)
                continue;
            EndpointConnection connection(std::move(*accepted), m_stop.Get());
            m_script(connection);
            connection.Close();
            std::lock_guard lock(m_mutex);
            m_records.push_back(std::move(connection.requests));
            m_changed.notify_all();
        }
    }

    std::filesystem::path m_socket;
    EndpointScript m_script;
    platform::UniqueFd m_stop;
    platform::UniqueFd m_listener;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<Frame>> m_records;
    std::thread m_thread;
};

// A socket file that nothing listens on: what a device program that has
// ended leaves behind.
inline void LeaveDeadSocket(const std::filesystem::path& socket)
{
    std::filesystem::create_directories(socket.parent_path());
    auto fd = platform::sys::Socket(AF_UNIX, SOCK_STREAM);
    if (!fd || !platform::sys::BindLocal(fd->Get(), socket.native()))
        throw std::runtime_error("cannot bind " + socket.native());
}

} // namespace devtest
