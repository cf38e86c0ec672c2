// The HTTP layer of ddhost web on its own, over a stand-in for the device session: what a browser or
// a local stranger may send, and what the server does to stay up and keep serving the real user.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "host/web/server.h"
#include "tests/web/web_client.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Answers every request with what it was asked (echoing the path, as the real session's errors
// quote names); events are sent by the test.
class EchoApi : public host::web::Api {
public:
    EchoApi() : worker_([this] { Work(); }) {}
    ~EchoApi() override {
        {
            std::lock_guard l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }
    void OnEvent(Emit emit) override {
        std::lock_guard l(m_);
        emit_ = std::move(emit);
    }
    void Request(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query, const Json& body,
                 Respond reply) override {
        Json q = Json::object();
        for (const auto& [k, v] : query) q[k] = v;
        const int status = path.rfind("variable/", 0) == 0 ? 404 : 200;
        Json answer{{"method", method}, {"path", path}, {"query", q}, {"body", body}, {"error", "no " + path}};
        // From another thread, as the session's worker answers.
        std::lock_guard l(m_);
        jobs_.push_back([reply = std::move(reply), status, answer = std::move(answer)] { reply(status, answer); });
        cv_.notify_all();
    }
    void Answer(std::int64_t run, const Json&, const Respond& reply) override { reply(409, {{"error", "run " + std::to_string(run) + " waits for nothing"}}); }
    void Run(std::int64_t run, const Respond& reply) override { reply(200, {{"run", run}}); }
    std::pair<std::string, std::string> Icon(bool) const override { return {}; }
    void Listeners(std::size_t n) override {
        std::lock_guard l(m_);
        listeners_ = n;
        cv_.notify_all();
    }

    void Emit(const std::string& event, const Json& data) {
        std::lock_guard l(m_);
        if (emit_) emit_(event, data);
    }
    std::size_t Listening() {
        std::lock_guard l(m_);
        return listeners_;
    }
    bool WaitListeners(std::size_t n) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, 20s, [&] { return listeners_ == n; });
    }

private:
    void Work() {
        std::unique_lock l(m_);
        for (;;) {
            cv_.wait(l, [&] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            l.unlock();
            job();
            l.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    Api::Emit emit_;
    std::size_t listeners_ = 0;
    std::thread worker_;
};

struct Answer {
    int status = 0;  // 0: the connection ended without an answer
    unsigned version = 0;
    std::string body, allow;
    Json json() const { return Json::parse(body, nullptr, false); }
};

class WebLimits : public ::testing::Test {
protected:
    void Start(host::web::ServerOptions o = {}) {
        o.host = "127.0.0.1";
        o.port = 0;
        server_ = std::make_unique<host::web::Server>(io_, api_, o);
        token_ = server_->token();
        host_ = "127.0.0.1:" + std::to_string(server_->port());
        thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        if (server_) webtest::RunOnLoop(io_, [this] { server_->Stop(); });
        io_.stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }

    tcp::socket Connect(asio::io_context& io) {
        tcp::socket s(io);
        s.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
        return s;
    }
    // Sends `bytes` as they are and reads one answer (5 s at most).
    Answer Raw(const std::string& bytes) {
        asio::io_context io;
        beast::tcp_stream s(Connect(io));
        asio::write(s.socket(), asio::buffer(bytes));
        return Read(s);
    }
    static Answer Read(beast::tcp_stream& s) {
        s.expires_after(5s);
        beast::flat_buffer buf;
        http::response_parser<http::string_body> p;
        p.body_limit(1 << 24);
        beast::error_code ec;
        http::read(s, buf, p, ec);
        Answer a;
        if (ec) return a;
        a.status = static_cast<int>(p.get().result_int());
        a.version = p.get().version();
        a.body = p.get().body();
        a.allow = std::string(p.get()[http::field::allow]);
        return a;
    }
    std::string Head(const std::string& line, const std::string& extra = {}) {
        return line + " HTTP/1.1\r\nHost: " + host_ + "\r\nAuthorization: Bearer " + token_ + "\r\n" + extra + "\r\n";
    }
    bool Alive() { return Raw(Head("GET /api/state")).status == 200; }

    asio::io_context io_;
    EchoApi api_;
    std::unique_ptr<host::web::Server> server_;
    std::thread thread_;
    std::string token_, host_;
};

// Whatever arrives gets a 4xx that names it where it can, and the server goes on.
TEST_F(WebLimits, AnyBytesGetAClientErrorAndTheServerGoesOn) {
    Start();
    const std::string deep(65000, '[');
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"no HTTP at all", std::string("\x00\x01\xff garbage\r\n\r\n", 15), 400},
        {"a header line without a colon", "GET / HTTP/1.1\r\nHost " + host_ + "\r\n\r\n", 400},
        {"a Host that is no UTF-8, no token", "GET / HTTP/1.1\r\nHost: \xc3(:1\r\n\r\n", 421},
        {"a path that is no UTF-8", Head("GET /%C3"), 404},
        {"an API name that is no UTF-8", Head("GET /api/variable/%C3%28"), 404},
        {"a run number that is none", Head("GET /api/runs/12x"), 404},
        {"JSON nested 65,000 deep", Head("POST /api/variable/tag", "Content-Length: 65000\r\n") + deep, 400},
        {"a body that is no JSON", Head("POST /api/variable/tag", "Content-Length: 3\r\n") + "{\xff}", 400},
        {"a body over the limit", Head("POST /api/variable/tag", "Content-Length: 70000\r\n"), 413},
        {"a chunked body over the limit", Head("POST /api/variable/tag", "Transfer-Encoding: chunked\r\n") + "20000\r\n", 413},
        {"a header over the limit", Head("GET /api/state", "X-Fill: " + std::string(20000, 'a') + "\r\n"), 431},
        {"another method", Head("PUT /api/state"), 405},
    };
    for (const auto& c : cases) {
        Answer a = Raw(c.bytes);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
        EXPECT_FALSE(a.json().is_discarded()) << c.what << ": " << a.body;
        ASSERT_TRUE(Alive()) << "after " << c.what;
    }
    // Names that are no UTF-8 are quoted byte by byte, never dropped silently.
    EXPECT_NE(Raw("GET / HTTP/1.1\r\nHost: \xc3(:1\r\n\r\n").json()["error"].get<std::string>().find("\\xc3("), std::string::npos);
    Answer lang = Raw(Head("GET /api/menu/root?lang=%FF%FE"));
    EXPECT_EQ(lang.status, 200);
    EXPECT_EQ(lang.json()["query"]["lang"], "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The route table decides: a path it lacks is 404, one it has asked with another method 405 naming
// the methods it takes; the token is asked for first, except where the table opens a route.
TEST_F(WebLimits, PathsAndMethodsTheTableLacksAreRefused) {
    Start();
    const std::string noToken = "HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
    struct Case {
        std::string request;
        int status;
        const char* allow;
    };
    const Case cases[] = {
        {Head("GET /api/nothing"), 404, ""},
        {Head("GET /api/variable/tag/more"), 404, ""},
        {Head("GET /api/methods/"), 404, ""},
        {Head("POST /api/state"), 405, "GET, HEAD"},
        {Head("DELETE /api/variable/tag"), 405, "GET, HEAD, POST"},
        {Head("GET /api/runs/1/answer"), 405, "POST"},
        {Head("POST /api/methods"), 405, "GET, HEAD"},
        {Head("POST /index.html"), 405, "GET, HEAD"},
        {"GET /api/nothing " + noToken, 401, ""},
        {"POST /api/icons/device " + noToken, 401, ""},
        {"GET /api/icons/device " + noToken, 404, ""},  // open, and this stand-in has no icon
    };
    for (const auto& c : cases) {
        Answer a = Raw(c.request);
        const std::string line = c.request.substr(0, c.request.find(" HTTP"));
        EXPECT_EQ(a.status, c.status) << line << ": " << a.body;
        EXPECT_EQ(a.allow, c.allow) << line;
        EXPECT_TRUE(a.json().contains("error")) << line << ": " << a.body;
    }
}

// Refused on the header alone: a stranger's body is never waited for nor kept.
TEST_F(WebLimits, TheTokenIsCheckedBeforeTheBodyIsRead) {
    Start();
    for (const std::string auth : {"", "Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n"}) {
        Answer a = Raw("POST /api/variable/tag HTTP/1.1\r\nHost: " + host_ + "\r\n" + auth + "Content-Length: 60000\r\n\r\n");
        EXPECT_EQ(a.status, 401) << auth;
    }
    // Nor a cookie: every server on this host would receive it.
    Answer cookie = Raw("GET /api/state HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: ddhost_token=" + token_ + "\r\n\r\n");
    EXPECT_EQ(cookie.status, 401);
    // The page's own files hold no device data: served without it, and nothing set.
    asio::io_context io;
    beast::tcp_stream s(Connect(io));
    asio::write(s.socket(), asio::buffer("GET /?token=" + token_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"));
    s.expires_after(5s);
    beast::flat_buffer buf;
    http::response<http::string_body> page;
    http::read(s, buf, page);
    EXPECT_EQ(page.result_int(), 200u);
    EXPECT_EQ(page[http::field::set_cookie], "");
    EXPECT_NE(page.body().find("<html"), std::string::npos);
}

// Answers come from another thread while many arrive at once: every one whole and in order.
TEST_F(WebLimits, ConcurrentAnswersAreWhole) {
    Start();
    std::atomic<int> bad{0}, good{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&, t] {
            asio::io_context io;
            beast::tcp_stream s(Connect(io));
            for (int i = 0; i < 40; ++i) {
                const std::string path = "/api/menu/x" + std::to_string(t) + "-" + std::to_string(i);
                asio::write(s.socket(), asio::buffer(Head("GET " + path)));
                Answer a = Read(s);
                if (a.status == 200 && a.version == 11 && a.json()["path"] == path.substr(5)) ++good;
                else ++bad;
            }
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(good.load(), 8 * 40);
}

// Connections that never send a request give way to a new one, and slow ones time out.
TEST_F(WebLimits, IdleConnectionsGiveWayAndSlowOnesTimeOut) {
    host::web::ServerOptions o;
    o.maxConnections = 8;
    o.headerTimeout = 300ms;
    Start(o);
    asio::io_context io;
    std::vector<tcp::socket> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(Connect(io));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Alive());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Half a header, then nothing: closed, without an answer.
    tcp::socket slow = Connect(io);
    asio::write(slow, asio::buffer(std::string("GET /api/state HTTP/1.1\r\nHo")));
    std::array<char, 256> buf;
    boost::system::error_code ec;
    const auto before = std::chrono::steady_clock::now();
    const std::size_t n = slow.read_some(asio::buffer(buf), ec);
    EXPECT_TRUE(ec) << std::string(buf.data(), n);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

// A stream that is never read is dropped once it falls behind; the streams are capped.
TEST_F(WebLimits, EventStreamsAreBounded) {
    host::web::ServerOptions o;
    o.maxQueued = 64 * 1024;
    o.maxStreams = 2;
    Start(o);
    asio::io_context io;
    tcp::socket reader = Connect(io);
    reader.set_option(asio::socket_base::receive_buffer_size(4096));
    asio::write(reader, asio::buffer(Head("GET /api/events")));
    ASSERT_TRUE(api_.WaitListeners(1));
    beast::tcp_stream second(Connect(io));
    asio::write(second.socket(), asio::buffer(Head("GET /api/events")));
    ASSERT_TRUE(api_.WaitListeners(2));
    EXPECT_EQ(Raw(Head("GET /api/events")).status, 503);
    second.close();
    ASSERT_TRUE(api_.WaitListeners(1));
    // Events the first never reads: once it is too far behind it goes, and the server stays.
    const std::string big(16 * 1024, 'x');
    for (int i = 0; i < 4000 && api_.Listening() == 1; ++i) api_.Emit("values", {{"fill", big}});
    EXPECT_TRUE(api_.WaitListeners(0));
    EXPECT_TRUE(Alive());
}

}  // namespace
