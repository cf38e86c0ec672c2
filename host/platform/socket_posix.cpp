/*
 * Implements the IPv4 socket calls on POSIX descriptors. Sockets from Open and Accept pass through
 * one helper that makes them non-blocking, so the caller waits with Poll and then sends or
 * receives. Addresses are in host byte order for callers and are swapped on the way to and from
 * the system. The outcomes of sending and receiving are sorted into a few statuses in one place.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/platform/socket.h"

namespace host::platform::net {
namespace {

// One per thread, so a failure on one thread does not replace the reason another is about to read.
// Success does not clear it.
thread_local std::string lastError;

// The default argument is evaluated at the call, so errno is picked up before the string work here
// can change it.
void Remember(const char* what, int err = errno) { lastError = std::string(what) + ": " + std::strerror(err); }

int Fd(Handle h) { return static_cast<int>(h); }

// Every socket is non-blocking and stays out of child processes.
Handle Prepared(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

sockaddr_in ToSockaddr(const Address& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    sa.sin_addr.s_addr = htonl(a.ip);
    return sa;
}

Address FromSockaddr(const sockaddr_in& sa) { return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)}; }

IoResult Result(ssize_t n, const char* what) {
    if (n >= 0) return {Io::Done, static_cast<std::size_t>(n)};
    // An interrupted call counts as one that would block: nothing was transferred and the caller
    // can try again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {Io::WouldBlock};
    Remember(what);
    if (errno == ECONNREFUSED) return {Io::Refused};
    if (errno == ECONNRESET || errno == EPIPE) return {Io::Closed};
    return {Io::Failed};
}

}  // namespace

std::string LastError() { return lastError; }

Handle Open(bool udp) {
    int fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0) {
        Remember("socket");
        return kNoSocket;
    }
    return Prepared(fd);
}

void Close(Handle h) {
    if (h != kNoSocket) ::close(Fd(h));
}

void SetNoDelay(Handle h) {
    int one = 1;
    setsockopt(Fd(h), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::optional<std::string> Connect(Handle h, const Address& to, std::chrono::milliseconds timeout) {
    sockaddr_in sa = ToSockaddr(to);
    if (::connect(Fd(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return std::nullopt;
    // On a non-blocking socket EINPROGRESS means the attempt has begun; another error is final.
    if (errno != EINPROGRESS) return std::string(std::strerror(errno));
    pollfd p{Fd(h), POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::string("timed out");
    // Becoming writable only says that the attempt has ended; SO_ERROR tells whether it succeeded.
    if (getsockopt(Fd(h), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return std::string(std::strerror(errno));
    if (err != 0) return std::string(std::strerror(err));
    return std::nullopt;
}

void PrepareListener(Handle h) {
    int one = 1;
    setsockopt(Fd(h), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

std::uint16_t Bind(Handle h, const Address& at, bool listen) {
    if (listen) PrepareListener(h);
    sockaddr_in sa = ToSockaddr(at);
    if (::bind(Fd(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (listen && ::listen(Fd(h), 8) != 0)) {
        Remember(listen ? "listen" : "bind");
        return 0;
    }
    socklen_t len = sizeof sa;
    // Binding to port 0 lets the system choose one, so the real number is read back.
    getsockname(Fd(h), reinterpret_cast<sockaddr*>(&sa), &len);
    return FromSockaddr(sa).port;
}

Handle Accept(Handle listener) {
    int fd = ::accept(Fd(listener), nullptr, nullptr);
    return fd < 0 ? kNoSocket : Prepared(fd);
}

IoResult Send(Handle h, std::span<const std::uint8_t> bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE, which by
    // default ends the process.
    return Result(::send(Fd(h), bytes.data(), bytes.size(), MSG_NOSIGNAL), "send");
}

IoResult Receive(Handle h, std::span<std::uint8_t> into) {
    ssize_t n = ::recv(Fd(h), into.data(), into.size(), 0);
    // On a stream, zero bytes means the peer has closed; an empty buffer gives zero as well and
    // says nothing about the peer.
    if (n == 0 && !into.empty()) return {Io::Closed};
    return Result(n, "recv");
}

IoResult SendTo(Handle h, std::span<const std::uint8_t> bytes, const Address& to) {
    sockaddr_in sa = ToSockaddr(to);
    return Result(::sendto(Fd(h), bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa), "sendto");
}

IoResult ReceiveFrom(Handle h, std::span<std::uint8_t> into, Address& from) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    IoResult r = Result(::recvfrom(Fd(h), into.data(), into.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len), "recvfrom");
    if (r.status == Io::Done) from = FromSockaddr(sa);
    return r;
}

int Poll(std::span<PollItem> items, int ms) {
    std::vector<pollfd> fds;
    fds.reserve(items.size());
    for (const auto& i : items) fds.push_back({Fd(i.h), static_cast<short>(i.write ? POLLOUT : POLLIN), 0});
    int r = ::poll(fds.data(), fds.size(), ms);
    if (r < 0) {
        if (errno == EINTR) return 0;
        Remember("poll");
        return -1;
    }
    // Hang-up and error bits come back unasked, so a broken socket counts as ready and the next
    // call on it finds out why.
    for (std::size_t k = 0; k < items.size(); ++k) items[k].ready = fds[k].revents != 0;
    return r;
}

}  // namespace host::platform::net
