#include "host/web/server.h"

#include <sys/resource.h>

#include <array>
#include <deque>
#include <list>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "host/web/assets.h"
#include "host/web/routes.h"
#include "host/web/session.h"

namespace host::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr int kMaxDepth = 64;  // JSON nesting the API ever needs is a handful
// Descriptors kept free of connections: the device link, the store, the component's files.
constexpr std::size_t kReserve = 32;
constexpr auto kBackOff = std::chrono::milliseconds(100);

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

// Outside text quoted in an error: valid UTF-8 stays, control characters and stray bytes become
// \xNN, so the answer names what arrived and always serialises.
std::string Quote(std::string_view s) {
    std::string out;
    auto escape = [&](unsigned char b) {
        out += "\\x";
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    };
    for (std::size_t i = 0; i < s.size() && out.size() < 200;) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok && n == 2) ok = b >= 0xC2;
        if (ok && n == 3) {
            const auto c = static_cast<unsigned char>(s[i + 1]);
            ok = !(b == 0xE0 && c < 0xA0) && !(b == 0xED && c >= 0xA0);
        }
        if (ok && n == 4) {
            const auto c = static_cast<unsigned char>(s[i + 1]);
            ok = b <= 0xF4 && !(b == 0xF0 && c < 0x90) && !(b == 0xF4 && c >= 0x90);
        }
        if (!ok || (n == 1 && (b < 0x20 || b == 0x7F))) {
            escape(b);
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// JSON of outside text never throws: bytes that are no UTF-8 become U+FFFD.
std::string Dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// Deeper than kMaxDepth: the parser and everything that walks the value recurse.
bool TooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') --depth;
    }
    return false;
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

Response Make(unsigned version, http::status status, std::string type, std::string body) {
    Response res{status, version};
    res.set("Content-Security-Policy", kPolicy);
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.set(http::field::cache_control, "no-store");
    res.set(http::field::content_type, std::move(type));
    res.body() = std::move(body);
    return res;
}

Response MakeJson(unsigned version, int status, const nlohmann::json& body) {
    return Make(version, static_cast<http::status>(status), "application/json", Dump(body));
}

// The descriptors this process may open.
std::size_t DescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(r.rlim_cur);
}

// The device session as the server sees it.
class SessionApi : public Api {
public:
    explicit SessionApi(PageSession& s) : s_(s) {}
    void OnEvent(Emit emit) override { s_.OnEvent(std::move(emit)); }
    void Request(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query, const Json& body,
                 Respond reply) override {
        s_.Request(method, path, query, body, std::move(reply));
    }
    void Answer(std::int64_t run, const Json& answer, const Respond& reply) override { s_.Answer(run, answer, reply); }
    void Run(std::int64_t run, const Respond& reply) override { s_.Run(run, reply); }
    std::pair<std::string, std::string> Icon(bool device) const override { return s_.Icon(device); }
    void Listeners(std::size_t n) override { s_.Listeners(n); }

private:
    PageSession& s_;
};

}  // namespace

std::string NewToken() {
    std::random_device rd;
    std::string t;
    for (int i = 0; i < 32; ++i) t += "0123456789abcdef"[rd() % 16];
    return t;
}

class Connection;
using Request = http::request<http::string_body>;

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    Impl(asio::io_context& io, Api& api, const ServerOptions& o) : io(io), acceptor(io), api(api), options(o), keepAlive(io), retry(io) {}

    asio::io_context& io;
    tcp::acceptor acceptor;
    Api& api;
    ServerOptions options;
    asio::steady_timer keepAlive, retry;
    std::string token, host;
    std::uint16_t port = 0;
    std::size_t maxConnections = 0;
    std::set<std::string> hosts;  // the Host headers this server answers to
    std::set<std::shared_ptr<Connection>> connections, streams;
    // Connections waiting for a request, oldest first: the first to go when a new one needs room.
    std::list<std::shared_ptr<Connection>> idle;
    bool stopped = false;

    void Accept();
    bool Evict();
    // A request's header: answered at once when refused, else its body is read and Route runs.
    void Header(const std::shared_ptr<Connection>& c, const http::request_header<>& h);
    void Route(const std::shared_ptr<Connection>& c, Request& req);
    void Broadcast(const std::string& text);
    void Listeners() { api.Listeners(streams.size()); }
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

    // Waits for the next request's header; idle (and so the first to give way) until it comes.
    void Read() {
        head_.emplace();
        head_->header_limit(kHeaderLimit);
        head_->body_limit(server_->options.maxBody);
        stream_.expires_after(server_->options.headerTimeout);
        idleAt_ = server_->idle.insert(server_->idle.end(), shared_from_this());
        http::async_read_header(stream_, buffer_, *head_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->Busy();
            if (self->closed_) return;
            if (ec) return self->Failed(ec);
            self->server_->Header(self, self->head_->get());
        });
    }

    // The body of the request whose header was read, bounded; then the request is routed.
    void ReadBody() {
        body_.emplace(std::move(*head_));
        head_.reset();
        body_->body_limit(server_->options.maxBody);
        if (body_->is_done()) return server_->Route(shared_from_this(), body_->get());
        stream_.expires_after(server_->options.bodyTimeout);
        http::async_read(stream_, buffer_, *body_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (self->closed_) return;
            if (ec) return self->Failed(ec);
            self->server_->Route(self, self->body_->get());
        });
    }

    // Answers the request read last; reads the next one when the connection stays open.
    void Send(Response res, bool keepAlive) {
        if (closed_) return;
        auto sp = std::make_shared<Response>(std::move(res));
        sp->keep_alive(keepAlive);
        sp->prepare_payload();
        stream_.expires_after(server_->options.bodyTimeout);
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
    // A stream that has fallen this far behind is dropped: the page reconnects and loads anew.
    void Push(const std::string& text) {
        if (closed_) return;
        if (queued_ + text.size() > server_->options.maxQueued) return Close();
        queued_ += text.size();
        out_.push_back(text);
        if (out_.size() == 1) WriteNext();
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        auto self = shared_from_this();
        Busy();
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
        server_->connections.erase(self);
        if (events_ && server_->streams.erase(self)) server_->Listeners();
    }

private:
    void Busy() {
        if (idleAt_) server_->idle.erase(*idleAt_);
        idleAt_.reset();
    }

    // A request that cannot be read: the client hears why where it can, then the connection ends.
    void Failed(beast::error_code ec) {
        int status = 0;
        std::string why;
        if (ec == http::error::body_limit) status = 413, why = "the body is larger than " + std::to_string(server_->options.maxBody) + " bytes";
        else if (ec == http::error::header_limit) status = 431, why = "the header is too large";
        else if (ec.category() == beast::error_code(http::error::end_of_stream).category() && ec != http::error::end_of_stream)
            status = 400, why = "no HTTP request: " + ec.message();
        if (!status) return Close();
        Send(MakeJson(11, status, {{"error", why}}), false);
    }

    void WriteNext() {
        asio::async_write(stream_, asio::buffer(out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Close();
            self->queued_ -= self->out_.front().size();
            self->out_.pop_front();
            if (!self->out_.empty()) self->WriteNext();
        });
    }

    beast::tcp_stream stream_;
    std::shared_ptr<Server::Impl> server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> head_;
    std::optional<http::request_parser<http::string_body>> body_;
    std::optional<std::list<std::shared_ptr<Connection>>::iterator> idleAt_;
    std::deque<std::string> out_;
    std::size_t queued_ = 0;
    std::array<char, 64> sink_{};
    bool events_ = false, closed_ = false;
};

// The oldest connection still waiting for a request gives way; false when there is none.
bool Server::Impl::Evict() {
    if (idle.empty()) return false;
    auto c = idle.front();
    c->Close();
    return true;
}

void Server::Impl::Accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (self->stopped || ec == asio::error::operation_aborted) return;
        if (ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
            ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
            // Out of descriptors: an idle connection makes room, or the loop waits a moment
            // instead of failing the same accept again and again.
            if (self->Evict()) return self->Accept();
            self->retry.expires_after(kBackOff);
            self->retry.async_wait([self](beast::error_code e) {
                if (!e && !self->stopped) self->Accept();
            });
            return;
        }
        if (!ec) {
            if (self->connections.size() >= self->maxConnections && !self->Evict()) {
                beast::error_code ignored;
                socket.close(ignored);  // every connection busy: this one cannot be served
            } else {
                auto c = std::make_shared<Connection>(std::move(socket), self);
                self->connections.insert(c);
                c->Read();
            }
        }
        self->Accept();
    });
}

void Server::Impl::Broadcast(const std::string& text) {
    for (const auto& s : std::vector<std::shared_ptr<Connection>>(streams.begin(), streams.end())) s->Push(text);
}

void Server::Impl::Header(const std::shared_ptr<Connection>& c, const http::request_header<>& h) {
    const unsigned version = h.version();
    auto refuse = [&](int status, const std::string& text, const std::string& allow = {}) {
        Response res = MakeJson(version, status, {{"error", text}});
        if (!allow.empty()) res.set(http::field::allow, allow);
        c->Send(std::move(res), false);
    };

    // Only the names this server listens under: a page of another site that a DNS name was turned to
    // point here (rebinding) sends its own name.
    const std::string hostHeader(h[http::field::host]);
    if (!hosts.count(hostHeader)) return refuse(421, "this server does not answer to Host '" + Quote(hostHeader) + "'");
    const std::string target(h.target());
    const std::string path = Decode(target.substr(0, target.find('?')));
    const bool api = path.rfind("/api/", 0) == 0;
    const std::string method(h.method_string());
    const RouteMatch route = api ? MatchRoute(method, path) : RouteMatch{};
    const std::string auth(h[http::field::authorization]);
    const bool bearer = auth.rfind("Bearer ", 0) == 0 && SameToken(std::string_view(auth).substr(7), token);
    // The page's own files and the routes the table opens (the icons: an <img> sends no token) hold
    // no device data. Everything else under /api/, known or not, needs the token.
    const bool open = !api || (route.route && !route.route->token);
    if (!open && !bearer) return refuse(401, "no access token: open the address that ddhost web printed");
    const bool get = h.method() == http::verb::get || h.method() == http::verb::head;
    const bool post = h.method() == http::verb::post;
    if (!api && !get) return refuse(405, "only GET here", "GET, HEAD");
    if (api && !route.route) {
        if (route.allowed.empty()) return refuse(404, "no such request: " + Quote(method) + " " + Quote(path));
        return refuse(405, Quote(path) + " takes " + route.allowed + ", not " + Quote(method), route.allowed);
    }
    if (post) {
        // Writes come from this server's own page, or from a program that holds the token.
        const std::string origin(h[http::field::origin]);
        if (!origin.empty() && origin != "http://" + hostHeader) return refuse(403, "a change must come from this server's own page");
        if (h["Sec-Fetch-Site"] == "cross-site") return refuse(403, "a change must come from this server's own page");
    }
    c->ReadBody();
}

void Server::Impl::Route(const std::shared_ptr<Connection>& c, Request& req) {
    const unsigned version = req.version();
    const bool keepAlive = req.keep_alive();
    auto error = [&](int status, const std::string& text) { c->Send(MakeJson(version, status, {{"error", text}}), keepAlive); };
    try {
        const std::string target(req.target());
        const auto q = target.find('?');
        const std::string path = Decode(target.substr(0, q));
        const auto query = q == std::string::npos ? std::map<std::string, std::string>() : Query(std::string_view(target).substr(q + 1));
        const bool post = req.method() == http::verb::post;

        if (path.rfind("/api/", 0) != 0) {
            const Asset* a = FindAsset(path);
            if (!a) return error(404, "nothing at " + Quote(path));
            return c->Send(Make(version, http::status::ok, std::string(a->type), std::string(a->body)), keepAlive);
        }
        // The header was matched already: the route is there.
        const RouteMatch route = MatchRoute(std::string(req.method_string()), path);
        if (!route.route) return error(404, "nothing at " + Quote(path));
        const std::string rest = path.substr(5);
        switch (route.route->op) {
            case Op::Events: {
                if (streams.size() >= options.maxStreams) return error(503, "too many event streams");
                Response head = Make(version, http::status::ok, "text/event-stream", "");
                std::ostringstream h;
                h << "HTTP/1.1 200 OK\r\n";
                for (const auto& f : head) h << f.name_string() << ": " << f.value() << "\r\n";
                h << "\r\n";
                streams.insert(c);
                c->StartEvents(h.str());
                Listeners();
                return;
            }
            case Op::DeviceIcon:
            case Op::MakerIcon: {
                auto [type, bytes] = api.Icon(route.route->op == Op::DeviceIcon);
                if (bytes.empty()) return error(404, "no icon");
                return c->Send(Make(version, http::status::ok, type, bytes), keepAlive);
            }
            default: break;
        }
        // The reply may come from the worker thread: the answer is built and sent on the loop, from
        // values only.
        auto reply = [self = shared_from_this(), c, version, keepAlive](int status, Json body) {
            asio::post(self->io, [c, version, keepAlive, status, body = std::move(body)] {
                c->Send(MakeJson(version, status, body), keepAlive);
            });
        };
        Json body = nullptr;
        if (post && !req.body().empty()) {
            if (TooDeep(req.body())) return error(400, "the body is nested deeper than " + std::to_string(kMaxDepth));
            body = Json::parse(req.body(), nullptr, false);
            if (body.is_discarded()) return error(400, "the body is no JSON");
        }
        if (route.route->op == Op::Run || route.route->op == Op::AnswerRun) {
            const std::string& id = route.param("id");
            std::int64_t run = 0;
            std::size_t used = 0;
            try {
                run = std::stoll(id, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != id.size()) return error(404, "no run " + Quote(id));
            if (route.route->op == Op::AnswerRun) return api.Answer(run, body, reply);
            return api.Run(run, reply);
        }
        api.Request(post ? "POST" : "GET", rest, query, body, reply);
    } catch (const std::exception& e) {
        // A handler's failure is this request's, never the server's.
        error(500, std::string("the request failed: ") + Quote(e.what()));
    }
}

Server::Server(asio::io_context& io, PageSession& session, const ServerOptions& options) : own_(std::make_unique<SessionApi>(session)) {
    Init(io, *own_, options);
}

Server::Server(asio::io_context& io, Api& api, const ServerOptions& options) { Init(io, api, options); }

void Server::Init(asio::io_context& io, Api& api, const ServerOptions& options) {
    impl_ = std::make_shared<Impl>(io, api, options);
    Impl& s = *impl_;
    s.token = options.token.empty() ? NewToken() : options.token;
    const std::size_t limit = DescriptorLimit();
    s.maxConnections = std::max<std::size_t>(4, std::min(options.maxConnections, limit > 2 * kReserve ? limit - kReserve : limit / 2));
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
    api.OnEvent([weak, &io](const std::string& event, const Json& data) {
        std::string text = "event: " + event + "\ndata: " + Dump(data) + "\n\n";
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
    impl_->api.OnEvent({});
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
    s.retry.cancel();
    for (const auto& c : std::vector<std::shared_ptr<Connection>>(s.connections.begin(), s.connections.end())) c->Close();
}

}  // namespace host::web
