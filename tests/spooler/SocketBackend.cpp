// A CUPS backend for the private scheduler of the CUPS spooler tests: it
// plays the socket backend, which Debian ships in the `cups` package (with
// filters and Ghostscript) and not in `cups-daemon`. Like it, it sends the
// job's file (or standard input) unchanged to host:port of DEVICE_URI
// ("socket://127.50.1.2:9100"), ends its side of the connection, and waits
// for the printer to close its own, so the job is done only once the
// printer has all of it.
//
// Exit codes as CUPS reads them: 0 the job is done, 1 it failed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kBackendOk = 0;
constexpr int kBackendFailed = 1;
// How long the printer may keep the connection open once it has the job.
constexpr int kDrainLimitMs = 10000;

int Failed(const char* what)
{
    std::fprintf(stderr, "ERROR: socket backend: %s: %s\n", what, std::strerror(errno));
    return kBackendFailed;
}

bool WriteAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        // Device discovery: the scheme this backend serves.
        std::puts("network socket \"Unknown\" \"Raw socket (test)\"");
        return kBackendOk;
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return kBackendFailed;
    }
    const char* uri = std::getenv("DEVICE_URI");
    const std::string prefix = "socket://";
    if (!uri || std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) {
        std::fprintf(stderr, "ERROR: socket backend: DEVICE_URI is not socket://HOST:PORT\n");
        return kBackendFailed;
    }
    std::string hostPort = uri + prefix.size();
    hostPort = hostPort.substr(0, hostPort.find_first_of("/?"));
    const std::size_t colon = hostPort.rfind(':');
    const std::string host = hostPort.substr(0, colon);
    const int port = colon == std::string::npos ? 9100 : std::atoi(hostPort.c_str() + colon + 1);

    const int input = argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    if (input < 0)
        return Failed("open");

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr, "ERROR: socket backend: %s is not an IPv4 address\n", host.c_str());
        return kBackendFailed;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failed("socket");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Failed("connect");

    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(input, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Failed("read");
        if (got == 0)
            break;
        if (!WriteAll(fd, buffer, static_cast<std::size_t>(got)))
            return Failed("send");
    }
    if (::shutdown(fd, SHUT_WR) != 0)
        return Failed("shutdown");
    // Whatever the printer says back is not read; its close is the end.
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, kDrainLimitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
    }
    ::close(fd);
    return kBackendOk;
}
