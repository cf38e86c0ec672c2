// ddhost web's HTTP server over a stand-in device session: each input is what one client sends on
// one connection (then it closes its side). "@H" in the input becomes the server's Host and "@T" its
// token, so that the fuzzer reaches past the guards. Every answer must be HTTP, none a 5xx, and the
// connection must end: the server never waits for a client that has gone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include "host/web/server.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
namespace http = boost::beast::http;
using Json = nlohmann::json;

namespace {

class StandIn : public host::web::Api {
public:
    void OnEvent(Emit emit) override { emit_ = std::move(emit); }
    void Request(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query, const Json& body,
                 Respond reply) override {
        Json q = Json::object();
        for (const auto& [k, v] : query) q[k] = v;
        if (emit_) emit_("values", {{"path", path}, {"body", body}});
        reply(path.rfind("variable/", 0) == 0 ? 404 : 200, {{"method", method}, {"path", path}, {"query", q}, {"error", "no " + path}});
    }
    void Answer(std::int64_t run, const Json& answer, const Respond& reply) override { reply(409, {{"run", run}, {"answer", answer}}); }
    void Run(std::int64_t run, const Respond& reply) override { reply(404, {{"error", "no run " + std::to_string(run)}}); }
    std::pair<std::string, std::string> Icon(bool device) const override {
        return device ? std::pair<std::string, std::string>{"image/bmp", "BM"} : std::pair<std::string, std::string>{};
    }
    void Listeners(std::size_t) override {}

private:
    Emit emit_;
};

[[noreturn]] void Fail(const std::string& what, const std::string& out) {
    std::fprintf(stderr, "web server: %s\n%s\n", what.c_str(), out.substr(0, 400).c_str());
    std::abort();
}

struct World {
    asio::io_context io;
    StandIn api;
    std::unique_ptr<host::web::Server> server;
    std::string host, token = "0123456789abcdef0123456789abcdef";
    World() {
        host::web::ServerOptions o;
        o.port = 0;
        o.token = token;
        o.maxBody = 4096;
        o.maxQueued = 4096;
        o.headerTimeout = o.bodyTimeout = std::chrono::milliseconds(2000);
        server = std::make_unique<host::web::Server>(io, api, o);
        host = "127.0.0.1:" + std::to_string(server->port());
    }
};

std::string Expand(std::string s, const World& w) {
    for (auto [mark, by] : {std::pair<std::string, const std::string*>{"@H", &w.host}, {"@T", &w.token}})
        for (std::size_t at = 0; (at = s.find(mark, at)) != std::string::npos; at += by->size()) s.replace(at, mark.size(), *by);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World w;
    const std::string bytes = Expand(std::string(reinterpret_cast<const char*>(data), size), w);
    tcp::socket client(w.io);
    // libFuzzer's timer signals can interrupt connect; a fresh socket tries again.
    boost::system::error_code connected;
    do {
        client.close(connected);
        client.connect({asio::ip::make_address("127.0.0.1"), w.server->port()}, connected);
    } while (connected == asio::error::interrupted);
    if (connected) Fail("connect", connected.message());
    std::string out;
    bool written = false, ended = false;
    asio::async_write(client, asio::buffer(bytes), [&](boost::system::error_code ec, std::size_t) {
        written = true;
        if (!ec) client.shutdown(tcp::socket::shutdown_send, ec);
    });
    asio::async_read(client, asio::dynamic_buffer(out), [&](boost::system::error_code, std::size_t) { ended = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(written && ended) && std::chrono::steady_clock::now() < deadline) w.io.run_one_for(std::chrono::milliseconds(100));
    if (!ended) Fail("the connection did not end", out);
    // Every answer on the connection is whole HTTP, and none is a server error.
    for (std::size_t at = 0; at < out.size();) {
        http::response_parser<http::string_body> p;
        p.eager(true);
        p.body_limit(boost::none);
        boost::system::error_code ec;
        while (!p.is_done()) {
            const std::size_t n = p.put(asio::buffer(out.data() + at, out.size() - at), ec);
            at += n;
            if (ec && ec != http::error::need_more) Fail("an answer that is no HTTP", out);
            if (p.is_done() || (n > 0 && at < out.size())) continue;
            // All there is: an answer read to the end of the connection (an event stream) ends here.
            ec = {};
            p.put_eof(ec);
            if (ec || !p.is_done()) Fail("a cut answer", out);
            at = out.size();
        }
        if (p.get().result_int() >= 500) Fail("a server error", out);
    }
    return 0;
}
