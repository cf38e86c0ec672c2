// Winsock. Started once, on first use, and left running for the process.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <vector>

#include "host/platform/socket.h"

namespace host::platform::net {
namespace {

// Kept per thread, as Winsock keeps its own last error, so threads do not overwrite each other's
// reason.
thread_local std::string lastError;

std::string Text(int err) {
    char buf[256] = {};
    // IGNORE_INSERTS leaves placeholders such as %1 in a system message as they are, since no
    // arguments are passed to fill them. If no text is found, n is 0 and the string starts empty.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(err), 0, buf,
                             sizeof buf, nullptr);
    // System messages tend to end with a full stop and a line break, which are trimmed so that the
    // text can be joined to other text.
    std::string s(buf, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s.empty() ? "Winsock error " + std::to_string(err) : s;
}

void Remember(const char* what, int err = WSAGetLastError()) { lastError = std::string(what) + ": " + Text(err); }

// SOCKET is unsigned and Handle signed; the cast keeps the bits, so INVALID_SOCKET and kNoSocket
// are the same pattern.
SOCKET S(Handle h) { return static_cast<SOCKET>(h); }

bool Started() {
    // A local static is initialised once even when several threads arrive together, and a failed
    // start is remembered, not tried again.
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

sockaddr_in ToSockaddr(const Address& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    sa.sin_addr.s_addr = htonl(a.ip);
    return sa;
}

Address FromSockaddr(const sockaddr_in& sa) { return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)}; }

IoResult Result(int n, const char* what) {
    if (n != SOCKET_ERROR) return {Io::Done, static_cast<std::size_t>(n)};
    // Read once and before anything else, because further calls on this thread may replace the
    // code.
    int err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK || err == WSAEINTR) return {Io::WouldBlock};
    Remember(what, err);
    if (err == WSAECONNREFUSED) return {Io::Refused};
    // A datagram socket learns of a closed port as a reset connection.
    if (err == WSAECONNRESET) return {Io::Closed};
    return {Io::Failed};
}

// Winsock takes lengths as int, so a longer buffer is cut to 2147483647 bytes; the count in the
// result shows how much was handled.
int Len(std::size_t n) { return static_cast<int>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n); }

}  // namespace

std::string LastError() { return lastError; }

Handle Open(bool udp) {
    // The other socket calls need a handle that began here, so this is the one place that starts
    // Winsock.
    if (!Started()) {
        lastError = "Winsock could not start";
        return kNoSocket;
    }
    SOCKET s = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        Remember("socket");
        return kNoSocket;
    }
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    return static_cast<Handle>(s);
}

void Close(Handle h) {
    if (h != kNoSocket) closesocket(S(h));
}

void SetNoDelay(Handle h) {
    BOOL one = TRUE;
    setsockopt(S(h), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

std::optional<std::string> Connect(Handle h, const Address& to, std::chrono::milliseconds timeout) {
    sockaddr_in sa = ToSockaddr(to);
    if (::connect(S(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return std::nullopt;
    int err = WSAGetLastError();
    // Winsock reports an attempt in progress as WSAEWOULDBLOCK, where POSIX says EINPROGRESS.
    if (err != WSAEWOULDBLOCK) return Text(err);
    // select, not WSAPoll: only select reliably reports a refused connection.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(S(h), &writable);
    FD_SET(S(h), &failed);
    // Split into whole seconds and microseconds: 2500 ms becomes 2 and 500000.
    timeval tv{static_cast<long>(timeout.count() / 1000), static_cast<long>(timeout.count() % 1000 * 1000)};
    // Winsock ignores the first argument. A connection that succeeds shows up in the writable set,
    // one that fails in the failed set.
    int r = ::select(0, nullptr, &writable, &failed, &tv);
    if (r == 0) return std::string("timed out");
    if (r < 0) return Text(WSAGetLastError());
    if (FD_ISSET(S(h), &failed)) {
        int so = 0;
        int len = sizeof so;
        getsockopt(S(h), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so), &len);
        // A socket in the failed set is an error even if SO_ERROR gives 0; a refused connection is
        // then reported.
        return Text(so ? so : WSAECONNREFUSED);
    }
    return std::nullopt;
}

// Windows lets SO_REUSEADDR share a port that is in use; exclusive use is what a server wants.
void PrepareListener(Handle h) {
    BOOL one = TRUE;
    setsockopt(S(h), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
}

std::uint16_t Bind(Handle h, const Address& at, bool listen) {
    // Exclusive use has to be set before bind to apply to this binding.
    if (listen) PrepareListener(h);
    sockaddr_in sa = ToSockaddr(at);
    if (::bind(S(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (listen && ::listen(S(h), 8) != 0)) {
        Remember(listen ? "listen" : "bind");
        return 0;
    }
    int len = sizeof sa;
    getsockname(S(h), reinterpret_cast<sockaddr*>(&sa), &len);
    return FromSockaddr(sa).port;
}

Handle Accept(Handle listener) {
    SOCKET s = ::accept(S(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return kNoSocket;
    u_long on = 1;
    // Sets the mode explicitly, so an accepted socket is non-blocking like one from Open.
    ioctlsocket(s, FIONBIO, &on);
    return static_cast<Handle>(s);
}

IoResult Send(Handle h, std::span<const std::uint8_t> bytes) {
    return Result(::send(S(h), reinterpret_cast<const char*>(bytes.data()), Len(bytes.size()), 0), "send");
}

IoResult Receive(Handle h, std::span<std::uint8_t> into) {
    int n = ::recv(S(h), reinterpret_cast<char*>(into.data()), Len(into.size()), 0);
    // An orderly close by the peer reads as zero bytes; the check for an empty buffer keeps a
    // zero-length read from looking like one.
    if (n == 0 && !into.empty()) return {Io::Closed};
    return Result(n, "recv");
}

IoResult SendTo(Handle h, std::span<const std::uint8_t> bytes, const Address& to) {
    sockaddr_in sa = ToSockaddr(to);
    return Result(::sendto(S(h), reinterpret_cast<const char*>(bytes.data()), Len(bytes.size()), 0, reinterpret_cast<sockaddr*>(&sa),
                           sizeof sa),
                  "sendto");
}

IoResult ReceiveFrom(Handle h, std::span<std::uint8_t> into, Address& from) {
    sockaddr_in sa{};
    int len = sizeof sa;
    IoResult r = Result(::recvfrom(S(h), reinterpret_cast<char*>(into.data()), Len(into.size()), 0, reinterpret_cast<sockaddr*>(&sa), &len),
                        "recvfrom");
    // `from` is written only on success, so the caller's address survives WouldBlock and errors.
    if (r.status == Io::Done) from = FromSockaddr(sa);
    return r;
}

int Poll(std::span<PollItem> items, int ms) {
    std::vector<WSAPOLLFD> fds;
    fds.reserve(items.size());
    for (const auto& i : items) fds.push_back({S(i.h), static_cast<SHORT>(i.write ? POLLWRNORM : POLLRDNORM), 0});
    int r = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms);
    if (r == SOCKET_ERROR) {
        Remember("WSAPoll");
        return -1;
    }
    // WSAPoll reports hang-up, error and invalid-socket bits without being asked, so these make an
    // item ready too.
    for (std::size_t k = 0; k < items.size(); ++k) items[k].ready = fds[k].revents != 0;
    return r;
}

}  // namespace host::platform::net
