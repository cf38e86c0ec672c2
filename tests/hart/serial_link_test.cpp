// The serial link over pseudo-terminals: the line's settings on the port, framing by byte count,
// the modem's echo, noise, broken and late replies, and ddhost against `ddhost sim --serial`.
// A pty takes bytes at any speed and knows no parity: what is tested is what the port is set to and
// what the link makes of the bytes.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "host/device/sim_device.h"
#include "host/hart/frame.h"
#include "host/hart/master.h"
#include "host/hart/serial_link.h"
#include "tests/e2e/process.h"
#include "support/pty_cable.h"

namespace {

using namespace host::hart;
using namespace std::chrono_literals;

Bytes Preambled(int n, const Bytes& frame) {
    Bytes out(static_cast<std::size_t>(n), 0xFF);
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

Bytes Command0Reply() {
    host::device::SimDevice d;
    Frame f;
    f.address = Address::Short(0);
    return d.Handle(BuildFrame(f));
}

TEST(SerialReceiver, FindsFramesByTheirByteCountPastNoiseAndMarkedErrors) {
    const Bytes reply = Command0Reply();
    struct Case {
        const char* what;
        Bytes in;
        bool marked;
        std::size_t frames;
        std::size_t errors;
    };
    Bytes twoFrames = Preambled(5, reply);
    Bytes again = Preambled(3, reply);
    twoFrames.insert(twoFrames.end(), again.begin(), again.end());
    Bytes noisy = {0x12, 0xFF, 0x86, 0x00, 0xFF};  // an FF, a delimiter after one preamble: still noise
    for (auto b : Preambled(2, reply)) noisy.push_back(b);
    Bytes escaped;  // as a POSIX driver with PARMRK hands it over: FF doubled
    for (auto b : Preambled(5, reply)) {
        escaped.push_back(b);
        if (b == 0xFF) escaped.push_back(0xFF);
    }
    Bytes spoilt = escaped;
    spoilt.insert(spoilt.begin() + 12, {0xFF, 0x00});  // the character there came with a parity error
    const Case cases[] = {
        {"two frames in one read", twoFrames, false, 2, 0},
        {"noise before the preambles", noisy, false, 1, 0},
        {"escaped FF", escaped, true, 1, 0},
        {"a marked parity error", spoilt, true, 1, 1},
        {"one preamble only", Preambled(1, reply), false, 0, 0},
        {"cut short", Bytes(twoFrames.begin(), twoFrames.begin() + 20), false, 0, 0},
    };
    for (const auto& c : cases) {
        // Fed one byte at a time and all at once: a frame may come in any number of reads.
        for (bool bytewise : {false, true}) {
            serial::Receiver rx(c.marked);
            if (bytewise)
                for (auto b : c.in) rx.Feed(std::span<const std::uint8_t>(&b, 1));
            else
                rx.Feed(c.in);
            std::size_t frames = 0;
            while (auto f = rx.Take()) {
                EXPECT_EQ(*f, reply) << c.what;
                ++frames;
            }
            EXPECT_EQ(frames, c.frames) << c.what;
            EXPECT_EQ(rx.lineErrors(), c.errors) << c.what;
        }
    }
}

TEST(SerialUrl, PathAndAddress) {
    auto w = serial::ParseUrl("serial:/dev/ttyUSB0?address=3");
    EXPECT_EQ(w.path, "/dev/ttyUSB0");
    EXPECT_EQ(w.polling, 3);
    EXPECT_FALSE(serial::ParseUrl("serial:COM3").polling);
    for (const char* bad : {"serial:", "serial:?address=1", "serial:/dev/x?address=64", "serial:/dev/x?adress=1", "serial:/dev/x?address="})
        EXPECT_THROW(serial::ParseUrl(bad), std::invalid_argument) << bad;
}

// A pty whose far end the test plays: a device that may echo, babble, break off or answer late.
class PtyDevice {
public:
    enum class Mode { Plain, Echo, Garbage, Truncate, Silent, Late, Crosstalk };
    explicit PtyDevice(Mode mode, std::chrono::milliseconds late = 0ms) : mode_(mode), late_(late) {
        char name[128];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        path_ = name;
        thread_ = std::thread([this] { Serve(); });
    }
    ~PtyDevice() {
        stop_ = true;
        thread_.join();
        close(master_);
        close(slave_);
    }
    const std::string& path() const { return path_; }
    int port() const { return slave_; }  // the host's side, for reading its settings
    host::device::SimDevice& device() { return device_; }  // touched by the test only before the link starts
    std::vector<int> preambles() {
        std::lock_guard l(m_);
        return preambles_;
    }
    void Answer(Mode m) { mode_ = m; }
    std::vector<bool> primary() {  // the master bit of each request
        std::lock_guard l(m_);
        return primary_;
    }
    // When the first byte from the host was read (never earlier than it came).
    std::optional<std::chrono::steady_clock::time_point> firstHeard() {
        std::lock_guard l(m_);
        return firstHeard_;
    }
    // Waits until `n` replies have been written (late ones included).
    bool WaitSent(int n) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (sent_ < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        return sent_ >= n;
    }

private:
    void Serve() {
        serial::Receiver rx(false);
        int leading = 0, before = 0;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            std::uint8_t buf[512];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            {
                std::lock_guard l(m_);
                if (!firstHeard_) firstHeard_ = std::chrono::steady_clock::now();
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (!rx.inFrame() && buf[i] == 0xFF) ++leading;
                else if (!rx.inFrame()) before = std::exchange(leading, 0);  // the delimiter, or noise
                rx.Feed(std::span<const std::uint8_t>(buf + i, 1));
                if (auto f = rx.Take()) {
                    {
                        std::lock_guard l(m_);
                        preambles_.push_back(before);
                        primary_.push_back(((*f)[1] & 0x80) != 0);
                    }
                    Reply(*f);
                }
            }
        }
    }
    void Send(const Bytes& b) { (void)!write(master_, b.data(), b.size()); }
    void Reply(const Bytes& request) {
        Bytes reply = Preambled(5, device_.Handle(Preambled(5, request)));
        switch (mode_.load()) {
            case Mode::Plain: Send(reply); break;
            case Mode::Echo: Send(Preambled(5, request)); Send(reply); break;
            case Mode::Garbage: Send({0x00, 0x55, 0x86, 0x13}); Send(reply); Send({0x42, 0xFF}); break;
            case Mode::Truncate: Send(Bytes(reply.begin(), reply.end() - 3)); break;
            case Mode::Silent: break;
            case Mode::Crosstalk: {  // first a reply to the other master, as on a line with two
                Bytes other = reply;
                other[6] ^= 0x80;
                other.back() ^= 0x80;
                Send(other);
                Send(reply);
                break;
            }
            case Mode::Late:
                std::this_thread::sleep_for(late_);  // the fault under test: an answer after the time-out
                Send(reply);
                break;
        }
        ++sent_;
    }
    std::atomic<Mode> mode_;
    std::atomic<int> sent_{0};
    std::chrono::milliseconds late_;
    host::device::SimDevice device_;
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<int> preambles_;
    std::vector<bool> primary_;
    std::optional<std::chrono::steady_clock::time_point> firstHeard_;
    std::thread thread_;
};

// Generous against a loaded machine; the late device answers well past it.
serial::Options Patient() {
    serial::Options o;
    o.slaveTimeout = 1500ms;
    o.gapTimeout = 1000ms;
    return o;
}

Frame Command(const Address& to, std::uint8_t command) {
    Frame f;
    f.address = to;
    f.command = command;
    return f;
}

TEST(SerialLink, SetsThePortTo1200BitsOddParityAndNoFlowControl) {
    PtyDevice d(PtyDevice::Mode::Plain);
    serial::Link link(d.path());
    termios t{};
    ASSERT_EQ(tcgetattr(d.port(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B1200);
    EXPECT_EQ(cfgetispeed(&t) == B1200 || cfgetispeed(&t) == B0, true);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // Linux clears PARENB on a pty whatever is asked (a pty carries no parity bit); PARODD stays.
    EXPECT_EQ(t.c_cflag & PARODD, static_cast<tcflag_t>(PARODD));
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK));  // parity errors reach the link
    EXPECT_EQ(link.Describe(), "serial port " + d.path());
}

TEST(SerialLink, RefusesAPortThatIsNone) {
    try {
        serial::Link link("/nonexistent/ttyHART");
        FAIL() << "opened";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/ttyHART"), std::string::npos) << e.what();
    }
}

// Five preambles until command 0 tells what the device asks for; then its count, at either address.
TEST(SerialLink, SendsThePreamblesTheDeviceAsksFor) {
    PtyDevice d(PtyDevice::Mode::Plain);
    d.device().values().Set("request_preambles", com::Variant::I4(9));
    serial::Link link(d.path(), Patient());
    Identity id = Identify(link, 0);
    EXPECT_EQ(id.requestPreambles, 9);
    Exchange(link, Command(id.LongAddress(), 13));
    Exchange(link, Command(Address::Short(0), 0));
    EXPECT_EQ(d.preambles(), (std::vector<int>{5, 9, 9}));
}

// The reply is taken past a modem's echo and noise; a broken-off or missing reply is a transport
// error of the transaction, and a late one is never taken as the next request's answer.
TEST(SerialLink, EchoNoiseTruncationSilenceAndLateness) {
    using Mode = PtyDevice::Mode;
    for (Mode m : {Mode::Echo, Mode::Garbage}) {
        PtyDevice d(m);
        serial::Link link(d.path(), Patient());
        EXPECT_EQ(Identify(link, 0).deviceId, 0x00A41Cu);
        EXPECT_EQ(Exchange(link, Command(Identify(link, 0).LongAddress(), 13)).command, 13);
    }
    struct Case {
        Mode mode;
        const char* says;
    };
    for (auto c : {Case{Mode::Truncate, "broke off"}, Case{Mode::Silent, "no reply"}}) {
        PtyDevice d(c.mode);
        serial::Options o;
        o.slaveTimeout = 200ms;
        o.gapTimeout = 200ms;
        serial::Link link(d.path(), o);
        try {
            Identify(link, 0);
            ADD_FAILURE() << c.says;
        } catch (const TransportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    {
        PtyDevice d(Mode::Late, 600ms);
        serial::Options o;
        o.slaveTimeout = 200ms;
        serial::Link link(d.path(), o);
        EXPECT_THROW(Exchange(link, Command(Address::Short(0), 0)), TransportError);
        // The late reply waits in the port's input once it came: the next transaction throws it away
        // and takes its own answer.
        ASSERT_TRUE(d.WaitSent(1));
        d.Answer(Mode::Plain);
        EXPECT_EQ(Exchange(link, Command(Address::Long(host::device::kManufacturer, host::device::kDeviceType, 0x00A41C), 1)).command, 1);
    }
}

// The secondary master clears the master bit of its requests and passes over the replies to the
// primary; the host above it sees the reply as to the request it made.
TEST(SerialLink, SecondaryMasterBesideAPrimary) {
    for (bool secondary : {false, true}) {
        PtyDevice d(PtyDevice::Mode::Crosstalk);
        serial::Options o = Patient();
        o.secondary = secondary;
        serial::Link link(d.path(), o);
        Frame r = Exchange(link, Command(Address::Short(0), 0));
        EXPECT_TRUE(r.address.primaryMaster);
        EXPECT_EQ(r.data, ParseFrame(Command0Reply()).data);
        EXPECT_EQ(d.primary(), std::vector<bool>{!secondary});
    }
}

// A master that has just opened the port knows nothing of the line: it leaves it silent for RT1
// before its first request, the secondary longer than the primary.
TEST(SerialLink, TakesANewLineOnlyAfterRt1OfSilence) {
    for (bool secondary : {false, true}) {
        PtyDevice d(PtyDevice::Mode::Plain);
        serial::Options o = Patient();
        o.secondary = secondary;
        EXPECT_EQ(o.Rt1(), secondary ? 376ms : 303ms);  // 41 or 33 characters of 11 bits at 1200 bit/s
        const auto opened = std::chrono::steady_clock::now();
        serial::Link link(d.path(), o);
        Exchange(link, Command(Address::Short(0), 0));
        ASSERT_TRUE(d.firstHeard());
        EXPECT_GE(*d.firstHeard() - opened, o.Rt1()) << (secondary ? "secondary" : "primary");
    }
}

using testing_support::PtyCable;

// `ddhost sim --serial` on one end of the cable until the object goes.
class SerialSim {
public:
    SerialSim(const std::string& port, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {DDHOST_PATH, "sim", "--serial", port, "--lifetime", "600"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<e2e::Interactive>(args);
        if (!sim_->WaitFor("serving on serial port", 30s)) throw std::runtime_error("ddhost sim said: " + sim_->Said());
    }
    ~SerialSim() { sim_->Signal(SIGTERM); }

private:
    std::unique_ptr<e2e::Interactive> sim_;
};

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The main job, a shell edit read back, and a scan of a multidrop line paced as on a 1200 bit/s loop.
TEST(SerialSimulator, MainJobShellEditAndMultidropScan) {
    PtyCable cable;
    {
        SerialSim sim(cable.end(1));
        e2e::Outcome o = e2e::Ddhost({"--device", "serial:" + cable.end(0), "--slave-timeout", "2000", "--gap-timeout", "1000"});
        EXPECT_EQ(o.status, 0) << o.err << o.out;
        EXPECT_TRUE(Has(o.out, "serial port " + cable.end(0))) << o.out;
        EXPECT_TRUE(Has(o.out, "FT-101")) << o.out;

        o = e2e::Ddhost({"shell", "--device", "serial:" + cable.end(0), "--slave-timeout", "2000"}, "edit tag\nPUMP7\nshow tag\nquit\n");
        EXPECT_EQ(o.status, 0) << o.err << o.out;
        EXPECT_TRUE(Has(o.out, "value: \"PUMP7\"")) << o.out;
    }
    SerialSim sim(cable.end(1), {"--devices", "3", "--polling-address", "1", "--line-speed", "1200"});
    e2e::Outcome o = e2e::Ddhost({"scan", "--device", "serial:" + cable.end(0), "--last-address", "4", "--slave-timeout", "1000"});
    EXPECT_EQ(o.status, 0) << o.err << o.out;
    EXPECT_TRUE(Has(o.out, "3 devices at polling addresses 0 to 4")) << o.out;
    for (const char* tag : {"FT-102", "FT-103", "FT-104"}) EXPECT_TRUE(Has(o.out, tag)) << o.out;
}

// The same through socat's pty pair, as a person would set one up on a machine without a modem.
TEST(SerialSimulator, ThroughSocatsPtyPair) {
    if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed (scripts/deps.sh installs it)";
    char dir[] = "/tmp/ddhost-serial-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string a = std::string(dir) + "/host", b = std::string(dir) + "/device";
    pid_t socat = e2e::SpawnQuiet({"/usr/bin/socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
    ASSERT_GT(socat, 0);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while ((access(a.c_str(), F_OK) != 0 || access(b.c_str(), F_OK) != 0) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);  // polling for the links socat makes
    {
        SerialSim sim(b);
        e2e::Outcome o = e2e::Ddhost({"--device", "serial:" + a + "?address=0", "--rts", "--slave-timeout", "2000"});  // RTS: a pty has no modem lines, the drain still runs
        EXPECT_EQ(o.status, 0) << o.err << o.out;
        EXPECT_TRUE(Has(o.out, "FT-101")) << o.out;
    }
    kill(socat, SIGTERM);
    waitpid(socat, nullptr, 0);
    unlink(a.c_str());
    unlink(b.c_str());
    rmdir(dir);
}

}  // namespace
