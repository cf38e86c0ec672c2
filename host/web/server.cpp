#include "host/web/server.h"

#include <array>
#include <deque>
#include <sstream>
#include <map>
#include <random>
#include <set>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "host/web/assets.h"
#include "host/web/session.h"

namespace host::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kCookie = "ddhost_token";
constexpr const char* kPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";
constexpr const char* kOpenPrinted = "Open the address that ddhost web printed.\n";
constexpr auto kKeepAlive = std::chrono::seconds(15);

using Response = http::response<http::string_body>;

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out += ' ';
        else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
            i += 2;
        } else out += s[i];
    }
    return out;
}

std::map<std::string, std::string> Query(std::string_view q) {
    std::map<std::string, std::string> out;
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        auto eq = pair.find('=');
        out[Decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : Decode(pair.substr(eq + 1));
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    }
    return out;
}

// The value of cookie `name` in a Cookie header.
std::string CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        auto semi = header.find(';');
        std::string_view c = header.substr(0, semi);
        while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
        if (c.size() > name.size() && c.substr(0, name.size()) == name && c[name.size()] == '=') return std::string(c.substr(name.size() + 1));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    }
    return {};
}

// Compares without stopping at the first difference, so timing tells nothing of the token.
bool SameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

const Asset* FindAsset(std::string_view path) {
    if (path == "/") path = "/index.html";
    for (const auto& a : Assets())
        if (a.path == path) return &a;
    return nullptr;
}

void Secure(Response& res) {
    res.set("Content-Security-Policy", kPolicy);
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.set(http::field::cache_control, "no-store");
}

}  // namespace

std::string NewToken() {
    std::random_device rd;
    std::string t;
    for (int i = 0; i < 32; ++i) t += "0123456789abcdef"[rd() % 16];
    return t;
}

class Connection;

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    Impl(asio::io_context& io, DeviceSession& session) : io(io), acceptor(io), session(session), keepAlive(io) {}

    asio::io_context& io;
    tcp::acceptor acceptor;
    DeviceSession& session;
    asio::steady_timer keepAlive;
    std::string token, host;
    std::uint16_t port = 0;
    std::set<std::string> hosts;  // the Host headers this server answers to
    std::set<std::shared_ptr<Connection>> connections, streams;
    bool stopped = false;

    void Accept();
    void Handle(const std::shared_ptr<Connection>& c, http::request<http::string_body>& req);
    void Broadcast(const std::string& text);
    void Listeners() { session.Listeners(streams.size()); }
    void KeepAlive() {
        keepAlive.expires_after(kKeepAlive);
        keepAlive.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->stopped) return;
            self->Broadcast(": keep-alive\n\n");
            self->KeepAlive();
        });
    }
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<Server::Impl> server) : stream_(std::move(socket)), server_(std::move(server)) {}

    void Read() {
        req_ = {};
        stream_.expires_after(std::chrono::seconds(120));
        http::async_read(stream_, buffer_, req_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Close();
            self->server_->Handle(self, self->req_);
        });
    }

    // Answers the request read last; reads the next one when the connection stays open.
    void Send(Response res, bool keepAlive) {
        auto sp = std::make_shared<Response>(std::move(res));
        sp->keep_alive(keepAlive);
        sp->prepare_payload();
        http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
            if (ec || !sp->keep_alive()) return self->Close();
            self->Read();
        });
    }

    // Turns the connection into an event stream: the header, then events until the page goes.
    void StartEvents(const std::string& header) {
        stream_.expires_never();
        events_ = true;
        Push(header);
        Push(": connected\n\n");
        // Nothing more comes from the page; a read ends when it goes.
        stream_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code, std::size_t) { self->Close(); });
    }
    void Push(const std::string& text) {
        if (closed_) return;
        out_.push_back(text);
        if (out_.size() == 1) WriteNext();
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
        auto self = shared_from_this();
        server_->connections.erase(self);
        if (events_ && server_->streams.erase(self)) server_->Listeners();
    }

private:
    void WriteNext() {
        asio::async_write(stream_, asio::buffer(out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Close();
            self->out_.pop_front();
            if (!self->out_.empty()) self->WriteNext();
        });
    }

    beast::tcp_stream stream_;
    std::shared_ptr<Server::Impl> server_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> req_;
    std::deque<std::string> out_;
    std::array<char, 64> sink_{};
    bool events_ = false, closed_ = false;
};

void Server::Impl::Accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (self->stopped) return;
        if (!ec) {
            auto c = std::make_shared<Connection>(std::move(socket), self);
            self->connections.insert(c);
            c->Read();
        }
        self->Accept();
    });
}

void Server::Impl::Broadcast(const std::string& text) {
    for (const auto& s : std::vector<std::shared_ptr<Connection>>(streams.begin(), streams.end())) s->Push(text);
}

void Server::Impl::Handle(const std::shared_ptr<Connection>& c, http::request<http::string_body>& req) {
    const unsigned version = req.version();
    const bool keepAlive = req.keep_alive();
    auto make = [&](http::status status, std::string type, std::string body) {
        Response res{status, version};
        Secure(res);
        res.set(http::field::content_type, type);
        res.body() = std::move(body);
        return res;
    };
    auto json = [&](int status, const Json& body) {
        return make(static_cast<http::status>(status), "application/json", body.dump());
    };
    auto error = [&](int status, const std::string& text) { c->Send(json(status, {{"error", text}}), keepAlive); };

    // Only the names this server listens under: a page of another site that a DNS name was turned to
    // point here (rebinding) sends its own name.
    const std::string hostHeader(req[http::field::host]);
    if (!hosts.count(hostHeader)) return error(421, "this server does not answer to Host '" + hostHeader + "'");

    const std::string target(req.target());
    const auto q = target.find('?');
    const std::string path = Decode(target.substr(0, q));
    const auto query = q == std::string::npos ? std::map<std::string, std::string>() : Query(std::string_view(target).substr(q + 1));
    const bool api = path.rfind("/api/", 0) == 0;
    const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
    const bool post = req.method() == http::verb::post;

    // The first visit: the token of the printed address goes into a cookie.
    if (get && path == "/" && query.count("token")) {
        if (!SameToken(query.at("token"), token))
            return c->Send(make(http::status::unauthorized, "text/plain; charset=utf-8", kOpenPrinted), keepAlive);
        Response res = make(http::status::see_other, "text/plain; charset=utf-8", "");
        res.set(http::field::location, "/");
        res.set(http::field::set_cookie, std::string(kCookie) + "=" + token + "; HttpOnly; SameSite=Strict; Path=/");
        return c->Send(std::move(res), keepAlive);
    }
    const std::string auth(req[http::field::authorization]);
    const bool bearer = auth.rfind("Bearer ", 0) == 0 && SameToken(auth.substr(7), token);
    if (!bearer && !SameToken(CookieValue(std::string(req[http::field::cookie]), kCookie), token)) {
        if (api) return error(401, "no access token: open the address that ddhost web printed");
        return c->Send(make(http::status::unauthorized, "text/plain; charset=utf-8", kOpenPrinted), keepAlive);
    }
    if (post) {
        // Writes come from this server's own page, or from a program that holds the token.
        const std::string origin(req[http::field::origin]);
        if (origin.empty() ? !bearer : origin != "http://" + hostHeader)
            return error(403, "a change must come from this server's own page");
        if (req["Sec-Fetch-Site"] == "cross-site") return error(403, "a change must come from this server's own page");
    }
    if (!get && !post) return error(405, "only GET and POST");

    if (!api) {
        const Asset* a = get ? FindAsset(path) : nullptr;
        if (!a) return error(404, "nothing at " + path);
        return c->Send(make(http::status::ok, std::string(a->type), std::string(a->body)), keepAlive);
    }
    const std::string rest = path.substr(5);
    if (get && rest == "events") {
        Response head = make(http::status::ok, "text/event-stream", "");
        std::ostringstream h;
        h << "HTTP/1.1 200 OK\r\n";
        for (const auto& f : head) h << f.name_string() << ": " << f.value() << "\r\n";
        h << "\r\n";
        streams.insert(c);
        c->StartEvents(h.str());
        Listeners();
        return;
    }
    if (get && (rest == "icons/device" || rest == "icons/maker")) {
        auto [type, bytes] = session.Icon(rest == "icons/device");
        if (bytes.empty()) return error(404, "no icon");
        return c->Send(make(http::status::ok, type, bytes), keepAlive);
    }
    // The reply may come from the worker thread: the answer goes out on the loop.
    auto reply = [self = shared_from_this(), c, json, keepAlive](int status, Json body) {
        asio::post(self->io, [c, res = json(status, body), keepAlive]() mutable { c->Send(std::move(res), keepAlive); });
    };
    Json body = nullptr;
    if (post && !req.body().empty()) {
        body = Json::parse(req.body(), nullptr, false);
        if (body.is_discarded()) return error(400, "the body is no JSON");
    }
    if (rest.rfind("runs/", 0) == 0) {
        std::string id = rest.substr(5);
        const bool answer = post && id.size() > 7 && id.substr(id.size() - 7) == "/answer";
        if (answer) id.resize(id.size() - 7);
        std::int64_t run = 0;
        try {
            run = std::stoll(id);
        } catch (const std::exception&) {
            return error(404, "no run " + id);
        }
        if (answer) return session.Answer(run, body, reply);
        if (get) return session.Run(run, reply);
        return error(404, "nothing at " + path);
    }
    session.Request(post ? "POST" : "GET", rest, query, body, reply);
}

Server::Server(asio::io_context& io, DeviceSession& session, const ServerOptions& options)
    : impl_(std::make_shared<Impl>(io, session)) {
    Impl& s = *impl_;
    s.token = options.token.empty() ? NewToken() : options.token;
    beast::error_code ec;
    auto address = asio::ip::make_address(options.host, ec);
    if (ec) throw std::runtime_error("--listen: '" + options.host + "' is no IP address");
    tcp::endpoint ep(address, options.port);
    s.acceptor.open(ep.protocol(), ec);
    if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(ep, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + ec.message());
    s.port = s.acceptor.local_endpoint().port();
    s.host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    const std::string p = ":" + std::to_string(s.port);
    s.hosts = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p, s.host + p};
    std::weak_ptr<Impl> weak = impl_;
    session.OnEvent([weak, &io](const std::string& event, const Json& data) {
        std::string text = "event: " + event + "\ndata: " + data.dump() + "\n\n";
        asio::post(io, [weak, text = std::move(text)] {
            if (auto s = weak.lock(); s && !s->stopped) s->Broadcast(text);
        });
    });
    s.Accept();
    s.KeepAlive();
}

// With the loop no longer running. The connections hold the server's state and it holds them: a
// Stop the loop never ran would leave that cycle (and its sockets) behind.
Server::~Server() {
    impl_->session.OnEvent({});
    Stop();
}

std::uint16_t Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->token; }
std::string Server::Address() const { return "http://" + impl_->host + ":" + std::to_string(impl_->port) + "/?token=" + impl_->token; }
bool Server::loopback() const { return impl_->acceptor.local_endpoint().address().is_loopback(); }

void Server::Stop() {
    Impl& s = *impl_;
    if (s.stopped) return;
    s.stopped = true;
    beast::error_code ec;
    s.acceptor.close(ec);
    s.keepAlive.cancel();
    for (const auto& c : std::vector<std::shared_ptr<Connection>>(s.connections.begin(), s.connections.end())) c->Close();
}

}  // namespace host::web
