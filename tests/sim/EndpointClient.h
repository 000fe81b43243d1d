#pragma once
// The device-file side of the endpoint protocol, cut down to what the tests
// of printer-sim's USB printer need: requests one at a time over a plain
// Unix-domain socket, every wait with a deadline, so a simulator that does
// not answer fails the test instead of hanging it.

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/LocalSocketCalls.h"
#include "platform/core/StreamCalls.h"
#include "platform/core/System.h"
#include "platform/devices/EndpointCodec.h"

namespace simtest {

namespace endpoint = platform::devices::wire;
using platform::devices::Frame;

inline constexpr std::uint32_t kReadWrite = endpoint::kGenericRead | endpoint::kGenericWrite;
inline constexpr std::uint32_t kShareReadWrite = endpoint::kFileShareRead | endpoint::kFileShareWrite;

class EndpointClient {
public:
    static platform::SystemResult<EndpointClient> Connect(const std::filesystem::path& socket)
    {
        auto fd = platform::sys::Socket(AF_UNIX, SOCK_STREAM);
        if (!fd)
            return fd.Error();
        if (auto connected = platform::sys::ConnectLocal(fd->Get(), socket.string()); !connected)
            return connected.Error();
        return EndpointClient(std::move(*fd));
    }

    // Sends one request and waits for its reply; nothing when the
    // connection ends, or nothing arrives within `within`, first.
    std::optional<Frame> Call(endpoint::Op op, std::uint32_t arg0 = 0, std::uint32_t arg1 = 0,
                              std::span<const std::uint8_t> payload = {},
                              std::chrono::milliseconds within = std::chrono::seconds(5))
    {
        if (!SendRaw(platform::devices::EncodeFrame(op, arg0, arg1, payload)))
            return std::nullopt;
        return Reply(within);
    }

    std::optional<Frame> Open(std::string_view path, std::uint32_t access = kReadWrite,
                              std::uint32_t share = kShareReadWrite)
    {
        return Call(endpoint::Op::Open, access, share,
                    std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
    }
    std::optional<Frame> Write(std::span<const std::uint8_t> bytes) { return Call(endpoint::Op::Write, 0, 0, bytes); }
    std::optional<Frame> IoControl(std::uint32_t code, std::uint32_t capacity)
    {
        return Call(endpoint::Op::IoControl, code, capacity);
    }
    std::optional<Frame> Close() { return Call(endpoint::Op::Close); }

    bool SendRaw(std::span<const std::uint8_t> bytes)
    {
        while (!bytes.empty()) {
            auto sent = platform::sys::Send(m_fd.Get(), bytes);
            if (!sent)
                return false;
            bytes = bytes.subspan(*sent);
        }
        return true;
    }

    // The next reply, as above.
    std::optional<Frame> Reply(std::chrono::milliseconds within = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (true) {
            if (std::optional<Frame> frame = m_reader.Next())
                return frame;
            if (!WaitReadable(deadline))
                return std::nullopt;
            std::vector<std::uint8_t> buffer(64 * 1024);
            auto count = platform::sys::Recv(m_fd.Get(), buffer);
            if (!count || *count == 0 || !m_reader.Feed(std::span(buffer).first(*count)))
                return std::nullopt;
        }
    }

    // True once bytes (or the end) are waiting to be read, without reading
    // them.
    bool Readable(std::chrono::milliseconds within = std::chrono::seconds(5))
    {
        return WaitReadable(std::chrono::steady_clock::now() + within);
    }

    // True when the peer ended the connection within `within`; what it
    // sent before is read and dropped.
    bool Ended(std::chrono::milliseconds within = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (WaitReadable(deadline)) {
            std::vector<std::uint8_t> buffer(4096);
            auto count = platform::sys::Recv(m_fd.Get(), buffer);
            if (!count || *count == 0)
                return true;
        }
        return false;
    }

    void Disconnect() { m_fd.Reset(); }

private:
    explicit EndpointClient(platform::UniqueFd fd) : m_fd(std::move(fd)) {}

    bool WaitReadable(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        pollfd fd{m_fd.Get(), POLLIN, 0};
        auto ready = platform::sys::Poll(std::span(&fd, 1), std::max(left, std::chrono::milliseconds(0)));
        return ready && *ready > 0;
    }

    platform::UniqueFd m_fd;
    platform::devices::FrameReader m_reader;
};

} // namespace simtest
