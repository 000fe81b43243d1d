// The client side of the device endpoint protocol: one connected Unix-domain
// socket per open handle.
//
// The calls block as the device files they stand for do, with no time-out of
// their own: a device may hold a write as long as it likes. A device that
// goes away closes the connection, and that ends every wait (a send fails
// with EPIPE or ECONNRESET, a receive sees the end of the stream).

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cerrno>

#include "platform/core/LocalSocketCalls.h"
#include "platform/core/StreamCalls.h"
#include "platform/core/System.h"
#include "platform/devices/EndpointCodec.h"
#include "platform/devices/HostFolderDevices.h"
#include "platform/core/WaitLimit.h"
#include "platform/text/Unicode.h"

namespace platform::devices {
namespace {

std::uint32_t Clamp32(std::size_t size)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(size, wire::kMaxPayload));
}

struct Reply {
    std::uint32_t value = 0;
    std::vector<std::uint8_t> payload;
};

class EndpointChannel final : public DeviceChannel {
public:
    explicit EndpointChannel(UniqueFd fd) : m_fd(std::move(fd)) {}

    SystemResult<void> OpenDevice(std::string_view pathUtf8, DWORD access, DWORD shareMode)
    {
        const std::span<const std::uint8_t> path(reinterpret_cast<const std::uint8_t*>(pathUtf8.data()),
                                                 pathUtf8.size());
        auto reply = Exchange("CreateFile", EncodeFrame(wire::Op::Open, access, shareMode, path),
                              {wire::Op::Open, 0, UINT32_MAX});
        if (!reply)
            return reply.Error();
        return {};
    }

    SystemResult<DWORD> Write(std::span<const std::uint8_t> bytes) override
    {
        // A write may take fewer bytes than offered; the caller writes the
        // rest again, so a longer buffer than one frame holds is no error.
        const std::uint32_t offered = Clamp32(bytes.size());
        auto reply = Exchange("WriteFile", EncodeFrame(wire::Op::Write, 0, 0, bytes.first(offered)),
                              {wire::Op::Write, 0, offered});
        if (!reply)
            return reply.Error();
        return reply->value;
    }

    SystemResult<DWORD> Read(std::span<std::uint8_t> buffer) override
    {
        const std::uint32_t asked = Clamp32(buffer.size());
        auto reply = Exchange("ReadFile", EncodeFrame(wire::Op::Read, asked, 0), {wire::Op::Read, asked});
        if (!reply)
            return reply.Error();
        std::copy(reply->payload.begin(), reply->payload.end(), buffer.begin());
        return static_cast<DWORD>(reply->payload.size());
    }

    SystemResult<DWORD> IoControl(DWORD code, std::span<const std::uint8_t> input,
                                  std::span<std::uint8_t> output) override
    {
        if (input.size() > wire::kMaxPayload)
            return SystemError("DeviceIoControl", EINVAL);
        const std::uint32_t capacity = Clamp32(output.size());
        auto reply = Exchange("DeviceIoControl", EncodeFrame(wire::Op::IoControl, code, capacity, input),
                              {wire::Op::IoControl, capacity});
        if (!reply)
            return reply.Error();
        std::copy(reply->payload.begin(), reply->payload.end(), output.begin());
        return static_cast<DWORD>(reply->payload.size());
    }

    SystemResult<void> StartJob(std::string_view documentNameUtf8, std::string_view dataTypeUtf8) override
    {
        if (documentNameUtf8.size() > wire::kMaxDocumentNameBytes || dataTypeUtf8.size() > wire::kMaxDataTypeBytes)
            return SystemError("StartDocPrinter", ENAMETOOLONG);
        auto reply = Exchange("StartDocPrinter", EncodeStartJob(documentNameUtf8, dataTypeUtf8),
                              {wire::Op::StartJob, 0, UINT32_MAX});
        if (!reply)
            return reply.Error();
        return {};
    }

    SystemResult<void> EndJob() override
    {
        auto reply = Exchange("EndDocPrinter", EncodeFrame(wire::Op::EndJob, 0, 0), {wire::Op::EndJob, 0, UINT32_MAX});
        if (!reply)
            return reply.Error();
        return {};
    }

    SystemResult<void> Close() override
    {
        // A connection already broken has nothing to say goodbye to: its
        // failure was reported when it happened, and the handle goes now.
        SystemResult<void> result;
        if (m_fd.IsValid() && m_broken == 0) {
            if (auto reply = Exchange("CloseHandle", EncodeFrame(wire::Op::Close, 0, 0), {wire::Op::Close}); !reply)
                result = reply.Error();
        }
        m_fd.Reset();
        return result;
    }

private:
    // Sends one request and reads its reply. A device's failure comes back
    // with the device's errno and leaves the connection usable; a broken
    // connection or protocol leaves it unusable, and every later call fails
    // with the same errno.
    SystemResult<Reply> Exchange(std::string_view call, const std::vector<std::uint8_t>& request,
                                 const ReplyLimits& limits)
    {
        if (!m_fd.IsValid())
            return SystemError(call, EBADF);
        if (m_broken != 0)
            return SystemError(call, m_broken);
        // Under a stall limit (a command-line run) a device that stops
        // taking or answering fails the call instead of holding it for ever.
        m_limit = CurrentWaitLimit();
        if (const bool nonBlocking = m_limit.has_value(); nonBlocking != m_nonBlocking) {
            if (auto set = sys::SetNonBlocking(m_fd.Get(), nonBlocking); !set)
                return Break(call, set.Error().Code(), "device request");
            m_nonBlocking = nonBlocking;
        }
        if (auto sent = SendAll(request); !sent)
            return Break(call, sent.Error().Code(), "device request");

        std::array<std::uint8_t, wire::kHeaderSize> header{};
        if (auto received = ReceiveAll(header); !received)
            return Break(call, received.Error().Code(), "device reply");
        auto checked = CheckReplyHeader(header, limits);
        if (!checked)
            return Break(call, EPROTO, "device reply: " + checked.Error());
        if (checked->status != 0)
            return SystemError(call, static_cast<int>(checked->status));

        Reply reply{checked->value, std::vector<std::uint8_t>(checked->payloadBytes)};
        if (auto received = ReceiveAll(reply.payload); !received)
            return Break(call, received.Error().Code(), "device reply");
        return reply;
    }

    SystemError Break(std::string_view call, int code, const std::string& context)
    {
        m_broken = code;
        return SystemError(call, code).WithContext(context);
    }

    SystemResult<void> SendAll(std::span<const std::uint8_t> bytes)
    {
        while (!bytes.empty()) {
            auto sent = sys::Send(m_fd.Get(), bytes);
            if (!sent) {
                if (sent.Error().Code() == EINTR)
                    continue;
                if (WouldBlock(sent.Error())) {
                    if (auto ready = WaitReady(POLLOUT); !ready)
                        return ready.Error();
                    continue;
                }
                return sent.Error();
            }
            bytes = bytes.subspan(*sent);
        }
        return {};
    }

    // Fills `buffer`; the end of the stream before it is full means the
    // device has gone (ECONNRESET), wherever in a frame that happens.
    SystemResult<void> ReceiveAll(std::span<std::uint8_t> buffer)
    {
        while (!buffer.empty()) {
            auto count = sys::Recv(m_fd.Get(), buffer);
            if (!count) {
                if (count.Error().Code() == EINTR)
                    continue;
                if (WouldBlock(count.Error())) {
                    if (auto ready = WaitReady(POLLIN); !ready)
                        return ready.Error();
                    continue;
                }
                return count.Error();
            }
            if (*count == 0)
                return SystemError("recv", ECONNRESET);
            buffer = buffer.subspan(*count);
        }
        return {};
    }

    static bool WouldBlock(const SystemError& error)
    {
        return error.Code() == EAGAIN || error.Code() == EWOULDBLOCK;
    }

    // Waits for the socket to take or give bytes for at most the stall
    // limit: the limit counts from the last progress, as for a connection
    // to a network printer.
    SystemResult<void> WaitReady(short events)
    {
        for (;;) {
            pollfd entry{m_fd.Get(), events, 0};
            auto ready = sys::Poll(std::span<pollfd>(&entry, 1), m_limit.value_or(std::chrono::milliseconds(-1)));
            if (!ready) {
                if (ready.Error().Code() == EINTR)
                    continue;
                return ready.Error();
            }
            if (*ready == 0)
                return SystemError("poll", ETIMEDOUT);
            return {};
        }
    }

    UniqueFd m_fd;
    int m_broken = 0;
    bool m_nonBlocking = false;
    std::optional<std::chrono::milliseconds> m_limit;
};

SystemResult<void> ConnectRetryingInterrupts(int fd, const std::filesystem::path& socket)
{
    for (;;) {
        auto connected = sys::ConnectLocal(fd, socket.native());
        if (connected || connected.Error().Code() != EINTR)
            return connected;
    }
}

} // namespace

SystemResult<std::unique_ptr<DeviceChannel>> OpenEndpoint(const std::filesystem::path& socket,
                                                          std::wstring_view path, DWORD access, DWORD shareMode)
{
    const std::string pathUtf8 = WideToUtf8(path);
    if (pathUtf8.size() > wire::kMaxPathBytes)
        return SystemError("CreateFile", ENAMETOOLONG);
    auto fd = sys::Socket(AF_UNIX, SOCK_STREAM);
    if (!fd)
        return SystemError("CreateFile", fd.Error().Code());
    if (auto connected = ConnectRetryingInterrupts(fd->Get(), socket); !connected)
        return SystemError("CreateFile", connected.Error().Code());
    auto channel = std::make_unique<EndpointChannel>(std::move(*fd));
    if (auto opened = channel->OpenDevice(pathUtf8, access, shareMode); !opened)
        return opened.Error();
    return std::unique_ptr<DeviceChannel>(std::move(channel));
}

bool EndpointAccepts(const std::filesystem::path& socket)
{
    auto fd = sys::Socket(AF_UNIX, SOCK_STREAM);
    if (!fd || !sys::SetNonBlocking(fd->Get(), true))
        return false;
    // Non-blocking, so a listener that is not accepting cannot hold the
    // probe up: its full queue (EAGAIN) still says that it is there.
    auto connected = sys::ConnectLocal(fd->Get(), socket.native());
    return connected || connected.Error().Code() == EAGAIN;
}

} // namespace platform::devices
