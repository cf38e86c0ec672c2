#include "host/hart/serial_link.h"

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <type_traits>
#include <stdexcept>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "host/hart/frame.h"
#include "host/platform/serial.h"

namespace host::hart::serial {

namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Where ParseUrl(std::string_view url) {
    constexpr std::string_view scheme = "serial:", query = "?address=";
    if (!IsSerialUrl(url)) throw std::invalid_argument("'" + std::string(url) + "' is not a serial: address");
    std::string_view rest = url.substr(scheme.size());
    Where w;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        std::string_view tail = rest.substr(q);
        rest = rest.substr(0, q);
        std::string_view digits = tail.substr(std::min(tail.size(), query.size()));
        unsigned n = 0;
        bool ok = tail.rfind(query, 0) == 0 && !digits.empty() && digits.size() <= 2 &&
                  std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (ok) n = static_cast<unsigned>(std::stoul(std::string(digits)));
        if (!ok || n > 63)
            throw std::invalid_argument("'" + std::string(tail) + "' is not ?address=K with a polling address from 0 to 63");
        w.polling = static_cast<std::uint8_t>(n);
    }
    if (rest.empty()) throw std::invalid_argument("'" + std::string(url) + "' names no serial port (serial:/dev/ttyUSB0, serial:COM3)");
    w.path = std::string(rest);
    return w;
}

namespace {

// Delimiters of asynchronous frames: bits 3 and 4 (the physical layer) clear, a known frame type.
bool IsDelimiter(std::uint8_t b) {
    const int type = b & 0x07;
    return (b & 0x18) == 0 && (type == 1 || type == 2 || type == 6);
}

std::size_t HeaderOf(std::uint8_t delimiter) {
    return 1 + ((delimiter & 0x80) ? 5u : 1u) + ((delimiter >> 5) & 0x03u) + 2;  // delimiter .. byte count
}

// A descriptor on POSIX, a HANDLE on Windows.
template <typename Native>
platform::SerialHandle AsHandle(Native h) {
    if constexpr (std::is_pointer_v<Native>)
        return reinterpret_cast<platform::SerialHandle>(h);
    else
        return static_cast<platform::SerialHandle>(h);
}

platform::SerialHandle HandleOf(asio::serial_port& port) { return AsHandle(port.native_handle()); }

// Opens `path` and sets the HART line up on it, each setting read back.
void OpenLine(asio::serial_port& port, const std::string& path) {
    error_code ec;
    port.open(path, ec);
    if (ec) throw TransportError("cannot open serial port " + path + ": " + ec.message());
    auto fail = [&](const std::string& what) {
        port.close(ec);
        throw TransportError("serial port " + path + " " + what);
    };
    using P = asio::serial_port_base;
    port.set_option(P::baud_rate(kBitsPerSecond), ec);
    if (ec) fail("refuses " + std::to_string(kBitsPerSecond) + " bit/s: " + ec.message());
    // Parity last: each setting rewrites the others as read back, and where the parity does not read
    // back (a pty under Wine) a later setting would write it undefined.
    port.set_option(P::character_size(8), ec);
    if (!ec) port.set_option(P::stop_bits(P::stop_bits::one), ec);
    if (!ec) port.set_option(P::flow_control(P::flow_control::none), ec);
    if (!ec) port.set_option(P::parity(P::parity::odd), ec);
    if (ec) fail("refuses 8 data bits, odd parity, 1 stop bit, no flow control: " + ec.message());
    P::baud_rate speed;
    P::character_size size;
    P::parity parity;
    P::stop_bits stop;
    P::flow_control flow;
    port.get_option(speed, ec);
    if (!ec) port.get_option(size, ec);
    if (!ec) port.get_option(parity, ec);
    if (!ec) port.get_option(stop, ec);
    if (!ec) port.get_option(flow, ec);
    if (ec) fail("does not tell its settings: " + ec.message());
    if (speed.value() != kBitsPerSecond) fail("runs at " + std::to_string(speed.value()) + " bit/s, not " + std::to_string(kBitsPerSecond));
    if (size.value() != 8) fail("did not take 8 data bits");
    if (parity.value() != P::parity::odd && platform::ParityReadsBack(HandleOf(port))) fail("did not take odd parity");
    if (stop.value() != P::stop_bits::one) fail("did not take 1 stop bit");
    if (flow.value() != P::flow_control::none) fail("did not take no flow control");
    if (auto why = platform::MarkLineErrors(HandleOf(port)); !why.empty())
        fail("cannot report parity errors: " + why);
}

// The station a frame is for, the master and burst bits left out: where learnt preambles are kept.
std::string StationKey(std::span<const std::uint8_t> frame) {
    if (frame.empty()) return {};
    const bool isLong = frame[0] & 0x80;
    const std::size_t n = isLong ? 5 : 1;
    if (frame.size() < 1 + n) return {};
    std::string key(1, isLong ? 'L' : 'S');
    key.push_back(static_cast<char>(frame[1] & 0x3F));
    for (std::size_t i = 2; i <= n; ++i) key.push_back(static_cast<char>(frame[i]));
    return key;
}

// A frame as the other master sends or hears it: the master bit turned over, and the check byte
// with it, so that a corrupt frame stays corrupt.
void TurnMasterBit(std::span<std::uint8_t> frame) {
    if (frame.size() <= 2) return;
    frame[1] ^= 0x80;
    frame.back() ^= 0x80;
}

}  // namespace

// ---- Receiver ----

void Receiver::Feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        if (!marked_) {
            Push(b);
            continue;
        }
        switch (escape_) {
            case 0:
                if (b == 0xFF) escape_ = 1;
                else Push(b);
                break;
            case 1:
                if (b == 0x00) {
                    escape_ = 2;
                    break;
                }
                escape_ = 0;
                Push(0xFF);
                if (b != 0xFF) Push(b);  // not a marking: an unescaped FF, taken as it came
                break;
            default:  // the character after FF 00 came with a parity or framing error
                escape_ = 0;
                ++lineErrors_;
                Push(b);
                break;
        }
    }
}

void Receiver::Push(std::uint8_t b) {
    if (frame_.empty()) {
        if (b == 0xFF) {
            preambles_ = std::min(preambles_ + 1, 1 << 16);  // a line stuck at FF counts no further
        } else if (preambles_ >= 2 && IsDelimiter(b)) {
            frame_.push_back(b);
            need_ = 0;
        } else {
            preambles_ = 0;  // noise
        }
        return;
    }
    frame_.push_back(b);
    if (need_ == 0 && frame_.size() == HeaderOf(frame_[0])) need_ = frame_.size() + frame_.back() + 1;
    if (need_ != 0 && frame_.size() == need_) {
        done_.emplace_back(std::move(frame_), lineErrors_ != errorsBefore_);
        errorsBefore_ = lineErrors_;
        frame_.clear();
        preambles_ = 0;
    }
}

std::optional<Bytes> Receiver::Take(bool* damaged) {
    if (done_.empty()) return std::nullopt;
    auto [f, bad] = std::move(done_.front());
    done_.erase(done_.begin());
    if (damaged) *damaged = bad;
    return std::move(f);
}

void Receiver::Restart() {
    errorsBefore_ = lineErrors_;
    preambles_ = 0;
    frame_.clear();
    need_ = 0;
}

// ---- Link ----

struct Link::Impl {
    Impl(const std::string& path, Options o) : path(path), options(o), port(io), timer(io) {}
    std::string path;
    Options options;
    asio::io_context io;
    asio::serial_port port;
    asio::steady_timer timer;
    std::map<std::string, int> preambles;  // by station, as command 0 or 11 asked
    Clock::time_point lineFree{};           // when the line's silence lets this master send
    Receiver listen{platform::LineErrorsInStream()};  // the line between transactions
    std::deque<Bytes> bursts;                         // heard, not yet handed out
    std::size_t damaged = 0, lost = 0;
    std::map<std::string, Clock::time_point> lastBurst;  // by station
    std::optional<Clock::time_point> anyBurst;
    Clock::duration burstInterval{};  // between the last two bursts of one device
    Clock::time_point read = Clock::now();  // the port last read: what waits came since

    Clock::time_point Limit(Clock::time_point t) const { return options.deadline ? std::min(t, *options.deadline) : t; }

    // Runs one operation on the port until it completes or `until` passes (the port's operation is
    // then cancelled). The bytes it moved; nullopt when the time ran out.
    template <typename Start>
    std::optional<std::size_t> Run(Clock::time_point until, Start start) {
        bool finished = false;
        error_code result;
        std::size_t moved = 0;
        timer.expires_at(until);
        timer.async_wait([this](error_code ec) {
            if (!ec) {
                error_code ignored;
                port.cancel(ignored);
            }
        });
        start([&](error_code ec, std::size_t n) {
            finished = true;
            result = ec;
            moved = n;
            timer.cancel();
        });
        io.restart();
        io.run();
        if (!finished || result == asio::error::operation_aborted) return std::nullopt;
        if (result) throw TransportError("serial port " + path + ": " + result.message());
        return moved;
    }

    std::optional<std::size_t> ReadSome(std::span<std::uint8_t> buf, Clock::time_point until) {
        auto n = Run(until, [&](auto done) { port.async_read_some(asio::buffer(buf.data(), buf.size()), done); });
        read = Clock::now();
        return n;
    }

    bool Ours(const Bytes& f) const { return f.size() > 1 && ((f[1] & 0x80) != 0) == !options.secondary; }

    Clock::duration TurnWait() const { return std::max<Clock::duration>(options.burstTurnWait, 2 * burstInterval); }
    bool Bursting(Clock::time_point now) const { return anyBurst && now - *anyBurst < TurnWait(); }

    // Keeps a burst frame for NextBurst; whether it can give a master its turn (no line error, its
    // check byte right).
    bool Keep(Bytes f, bool lineError, Clock::time_point now) {
        if (lineError) {
            ++damaged;
            return false;
        }
        bool readable = true;
        try {
            (void)ParseFrame(f);
        } catch (const Error&) {
            readable = false;  // handed out all the same: the reader says what is wrong with it
        }
        if (readable) {
            const std::string station = StationKey(f);
            if (auto last = lastBurst.find(station); last != lastBurst.end()) burstInterval = now - last->second;
            lastBurst[station] = now;
            anyBurst = now;
        }
        if (bursts.size() >= kKeptBursts) {
            bursts.pop_front();
            ++lost;
        }
        bursts.push_back(std::move(f));
        return readable;
    }

    // Takes in what the line says between transactions. True when it ends with a whole burst frame
    // that gives this master its turn, nothing after it begun.
    bool Hear(std::span<const std::uint8_t> bytes) {
        const auto now = Clock::now();
        lineFree = std::max(lineFree, now + options.quiet);
        listen.Feed(bytes);
        bool turn = false, bad = false;
        while (auto f = listen.Take(&bad)) {
            const bool burst = ((*f)[0] & 0x07) == static_cast<int>(FrameType::Burst);
            const bool ours = burst && Ours(*f);
            turn = burst && Keep(std::move(*f), bad, now) && ours;
        }
        return turn && !listen.started();
    }

    // While a device bursts: listens for a burst frame with this master's bit, the turn to send.
    // False when none came within the wait.
    bool WaitForTurn() {
        const auto giveUp = Clock::now() + TurnWait();
        std::uint8_t buf[256];
        for (;;) {
            const auto limit = Limit(giveUp);
            auto n = ReadSome(buf, limit);
            if (!n) {
                if (limit < giveUp) throw TransportError("the time allowed ran out waiting for a turn on the line on " + path);
                return false;
            }
            if (Hear(std::span<const std::uint8_t>(buf, *n))) return true;
        }
    }

    // Waits until the line has been silent for the quiet time after the last transaction, throwing
    // away what comes meanwhile (a late reply must not pass for the next one's) but burst frames.
    void Quiet() {
        std::uint8_t buf[256];
        const auto giveUp = Clock::now() + 2s;
        while (Clock::now() < lineFree) {
            if (options.deadline && lineFree > *options.deadline)
                throw TransportError("the time allowed ran out before the line on " + path + " was free");
            if (Clock::now() >= giveUp) throw TransportError("the line on " + path + " does not go quiet");
            if (auto n = ReadSome(buf, lineFree)) Hear(std::span<const std::uint8_t>(buf, *n));  // something spoke: wait again
        }
        platform::DiscardInput(HandleOf(port));
        listen.Restart();
    }

    // The master's turn to send: right after a burst frame with its bit while a device bursts, else
    // after the quiet time.
    void TakeTurn() {
        if (Bursting(Clock::now())) {
            if (WaitForTurn()) return;
            lineFree = std::max(lineFree, Clock::now() + options.quiet);  // no turn came: silence it is
        }
        Quiet();
    }
};

Link::Link(const std::string& path, Options options) : impl_(std::make_unique<Impl>(path, options)) {
    OpenLine(impl_->port, path);
    if (options.rts) platform::SetRts(HandleOf(impl_->port), false);
    platform::DiscardInput(HandleOf(impl_->port));
    impl_->lineFree = Clock::now() + options.Rt1();  // another master may be mid-transaction
}

Link::~Link() = default;

std::string Link::Describe() const { return "serial port " + impl_->path; }

std::optional<Bytes> Link::NextBurst(Clock::time_point until) {
    Impl& m = *impl_;
    std::uint8_t buf[256];
    while (m.bursts.empty()) {
        auto n = m.ReadSome(buf, m.Limit(until));
        if (!n) return std::nullopt;
        m.Hear(std::span<const std::uint8_t>(buf, *n));
    }
    Bytes f = std::move(m.bursts.front());
    m.bursts.pop_front();
    return f;
}

std::vector<Bytes> Link::HeardBursts() {
    Impl& m = *impl_;
    std::uint8_t buf[256];
    // Unread that long, the port may hold what a full driver buffer kept long ago, and the frames
    // kept are older still: none of it is news.
    if (Clock::now() - m.read > kWaitingTrusted) {
        m.bursts.clear();
        platform::DiscardInput(HandleOf(m.port));
        m.listen.Restart();
        m.read = Clock::now();
    }
    // A read whose time is already up completes only with what the driver holds.
    while (auto n = m.ReadSome(buf, Clock::now())) {
        if (*n == 0) break;
        m.Hear(std::span<const std::uint8_t>(buf, *n));
    }
    std::vector<Bytes> out(std::make_move_iterator(m.bursts.begin()), std::make_move_iterator(m.bursts.end()));
    m.bursts.clear();
    if (m.options.secondary)
        for (Bytes& f : out) TurnMasterBit(f);  // as replies go up: this master's frames with the primary bit
    return out;
}

std::size_t Link::damagedBursts() const { return impl_->damaged; }
std::size_t Link::lostBursts() const { return impl_->lost; }

Bytes Link::Transact(std::span<const std::uint8_t> request) {
    Impl& m = *impl_;
    std::size_t skip = 0;
    while (skip < request.size() && request[skip] == 0xFF) ++skip;  // the preambles are the line's business
    const auto frame = request.subspan(skip);
    const std::string station = StationKey(frame);
    const auto known = m.preambles.find(station);
    const int count = known == m.preambles.end() ? kMinPreambles : known->second;

    if (m.options.deadline && Clock::now() >= *m.options.deadline)
        throw TransportError("the time allowed ran out before a request to " + m.path);
    m.TakeTurn();
    platform::TakeLineErrors(HandleOf(m.port));

    Bytes wire(static_cast<std::size_t>(count), 0xFF);
    wire.insert(wire.end(), frame.begin(), frame.end());
    if (m.options.secondary) TurnMasterBit(std::span<std::uint8_t>(wire).subspan(static_cast<std::size_t>(count)));  // the host speaks as primary
    WireModel line;
    line.bitsPerSecond = kBitsPerSecond;
    const auto onLine = std::chrono::duration_cast<Clock::duration>(line.Characters(static_cast<double>(wire.size())));
    const auto sent = Clock::now();
    if (m.options.rts) platform::SetRts(HandleOf(m.port), true);
    auto written = m.Run(m.Limit(sent + onLine + 2s), [&](auto done) { asio::async_write(m.port, asio::buffer(wire), done); });
    if (m.options.rts) {
        // The transmitter stays keyed until the last bit has left the port, not only the driver.
        if (written) platform::Drain(HandleOf(m.port));
        platform::SetRts(HandleOf(m.port), false);
    }
    if (!written) throw TransportError("serial port " + m.path + " did not take the request");
    // Without a drain the request may still be on its way out when write returns.
    const auto left = m.options.rts ? Clock::now() : std::max(Clock::now(), sent + onLine);

    Receiver rx(platform::LineErrorsInStream());
    auto until = left + m.options.slaveTimeout;
    std::uint8_t buf[512];
    std::size_t heard = 0, errorsBefore = 0;
    bool damaged = false;
    for (;;) {
        const auto limit = m.Limit(until);
        auto n = m.ReadSome(buf, limit);
        const auto now = Clock::now();
        if (!n) {
            m.lineFree = now + m.options.Rt1();  // no whole reply: the line's state is unknown
            if (limit < until) throw TransportError("the time allowed ran out waiting for a reply on " + m.path);
            if (!rx.started())
                throw TransportError("no reply on " + m.path + " within " + std::to_string(m.options.slaveTimeout.count()) +
                                     " ms of the request");
            throw TransportError("the reply on " + m.path + " broke off after " + std::to_string(heard) + " bytes");
        }
        heard += *n;
        rx.Feed(std::span<const std::uint8_t>(buf, *n));
        while (auto f = rx.Take(&damaged)) {
            const int type = (*f)[0] & 0x07;
            if (type != static_cast<int>(FrameType::Response)) {
                // The modem's echo of the request, another master's request or a burst frame: the
                // reply follows, within the slave time-out of it.
                if (type == static_cast<int>(FrameType::Burst)) m.Keep(std::move(*f), damaged, now);
                rx.Restart();
                errorsBefore = rx.lineErrors();
                heard = 0;
                until = now + m.options.slaveTimeout;
                continue;
            }
            if (f->size() > 2 && ((*f)[1] & 0x80) != (m.options.secondary ? 0 : 0x80)) {
                rx.Restart();  // the other master's reply
                errorsBefore = rx.lineErrors();
                heard = 0;
                until = now + m.options.slaveTimeout;
                continue;
            }
            // The host above speaks as one master: the reply goes up as to the request it sent.
            if (m.options.secondary) TurnMasterBit(*f);
            m.lineFree = now + m.options.quiet;
            m.listen.Restart();
            const std::size_t errors = rx.lineErrors() - errorsBefore + platform::TakeLineErrors(HandleOf(m.port));
            if (errors)
                throw TransportError(std::to_string(errors) + (errors == 1 ? " character" : " characters") + " of the reply on " + m.path +
                                     " came with a parity or framing error");
            // The preambles the device asks for, from the identity of command 0 or 11.
            const std::size_t header = HeaderOf((*f)[0]);
            const std::uint8_t command = (*f)[header - 2];
            if ((command == 0 || command == 11) && f->size() >= header + 6 && (*f)[header] == 0) {
                const int asked = std::clamp<int>((*f)[header + 5], kMinPreambles, kMaxPreambles);
                m.preambles[station] = asked;
                m.preambles[StationKey(*f)] = asked;
                if (f->size() >= header + 15) {  // the device's long address, for the requests that follow
                    Bytes longFrame = {0x82, static_cast<std::uint8_t>((*f)[header + 3] & 0x3F), (*f)[header + 4], (*f)[header + 11],
                                       (*f)[header + 12], (*f)[header + 13]};
                    m.preambles[StationKey(longFrame)] = asked;
                }
            }
            return std::move(*f);
        }
        if (rx.started()) until = now + m.options.gapTimeout;
    }
}

// ---- Slave ----

struct Slave::Impl : std::enable_shared_from_this<Impl> {
    Impl(asio::io_context& io, Handler h, std::optional<WireModel> pace, Bursts b)
        : port(io), timer(io), burstTimer(io), handler(std::move(h)), bursts(std::move(b)), pace(pace), rx(platform::LineErrorsInStream()) {
        const WireModel line = pace.value_or(WireModel{});
        turn = std::chrono::duration_cast<Clock::duration>(line.Characters(line.gapCharacters));
    }
    asio::serial_port port;
    asio::steady_timer timer;
    asio::steady_timer burstTimer;
    Handler handler;
    Bursts bursts;
    std::optional<WireModel> pace;
    Receiver rx;
    std::array<std::uint8_t, 512> buf{};
    // Replies and burst frames paced out one character at a time.
    Bytes outgoing;
    std::size_t next = 0;
    Clock::time_point startAt{};
    bool writing = false;
    bool stopped = false;
    // Burst mode: the frames due wait for the line; a reply waits for the burst frame going out.
    std::deque<Bytes> dueBursts;
    bool sendingBurst = false;
    Bytes waitingReply;
    Clock::time_point lineFreeAt{};  // the masters' pause after the last frame sent
    Clock::duration turn{};          // RT2
    Clock::time_point lastHeard{};
    std::size_t collisions = 0;

    void Read() {
        port.async_read_some(asio::buffer(buf), [self = shared_from_this()](error_code ec, std::size_t n) {
            if (ec || self->stopped) return;
            self->Heard(n);
            self->Read();
        });
    }

    void Heard(std::size_t n) {
        const auto now = Clock::now();
        lastHeard = now;
        rx.Feed(std::span<const std::uint8_t>(buf.data(), n));
        while (auto f = rx.Take()) {
            if (((*f)[0] & 0x07) != static_cast<int>(FrameType::Request)) continue;
            if (sendingBurst) ++collisions;
            Bytes reply = handler(*f);
            if (reply.empty()) continue;
            if (sendingBurst) {
                // On a pty the request came whole past the burst frame: answered once it has gone.
                if (waitingReply.empty()) waitingReply = std::move(reply);
                continue;
            }
            if (!outgoing.empty()) continue;  // a slave answers one request at a time
            // The request took its time on the line (the pty passed it at once), then the turnaround.
            const auto start = pace ? now + std::chrono::duration_cast<Clock::duration>(pace->Characters(static_cast<double>(f->size() + kMinPreambles)) +
                                                                                      pace->turnaround)
                                    : now;
            Send(std::move(reply), start);
        }
    }

    void Send(Bytes frame, Clock::time_point start) {
        outgoing = std::move(frame);
        next = 0;
        if (!pace) {
            Write(outgoing.size());
            return;
        }
        startAt = start;
        Tick();
    }

    // After a reply or a burst frame: the masters' pause, then a reply that waited or the next burst.
    void Sent() {
        const auto now = Clock::now();
        lineFreeAt = now + turn;
        const bool wasBurst = std::exchange(sendingBurst, false);
        if (wasBurst && !waitingReply.empty()) {
            Send(std::exchange(waitingReply, {}), pace ? now + std::chrono::duration_cast<Clock::duration>(pace->turnaround) : now);
            return;
        }
        Burst();
    }

    // Sends the next burst frame due once the line is free: nothing going out and no request coming
    // in. Looks again soon while burst mode may be on.
    void Burst() {
        if (stopped || !bursts || !outgoing.empty() || writing) return;
        const auto now = Clock::now();
        if (rx.started() && now - lastHeard > 200ms) rx.Restart();  // preambles that led to nothing
        if (now >= lineFreeAt && !rx.started()) {
            if (dueBursts.empty())
                for (auto& f : bursts(now)) dueBursts.push_back(std::move(f));
            if (!dueBursts.empty()) {
                sendingBurst = true;
                Bytes f = std::move(dueBursts.front());
                dueBursts.pop_front();
                Send(std::move(f), now);
                return;
            }
        }
        burstTimer.expires_at(std::max(lineFreeAt, now + 20ms));
        burstTimer.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec && !self->stopped) self->Burst();
        });
    }

    // The characters due by now go out; the timer wakes for the next one.
    void Tick() {
        if (stopped || outgoing.empty() || writing) return;
        const auto now = Clock::now();
        const auto perCharacter = std::chrono::duration_cast<Clock::duration>(pace->Characters(1));
        std::size_t due = now < startAt ? 0 : std::min(outgoing.size(), static_cast<std::size_t>((now - startAt) / perCharacter) + 1);
        if (due > next) {
            Write(due);
            return;
        }
        timer.expires_at(startAt + perCharacter * static_cast<long>(next));
        timer.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec) self->Tick();
        });
    }

    void Write(std::size_t upTo) {
        writing = true;
        asio::async_write(port, asio::buffer(outgoing.data() + next, upTo - next), [self = shared_from_this(), upTo](error_code ec, std::size_t) {
            self->writing = false;
            if (ec || self->stopped) return;
            self->next = upTo;
            if (self->next >= self->outgoing.size()) {
                self->outgoing.clear();
                self->next = 0;
                self->Sent();
                return;
            }
            self->Tick();
        });
    }
};

Slave::Slave(asio::io_context& io, const std::string& path, Handler handler, std::optional<WireModel> pace, Bursts bursts)
    : impl_(std::make_shared<Impl>(io, std::move(handler), pace, std::move(bursts))) {
    OpenLine(impl_->port, path);
    impl_->Read();
    impl_->Burst();
}

Slave::~Slave() { Stop(); }

std::size_t Slave::collisions() const { return impl_->collisions; }

void Slave::Stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    error_code ignored;
    impl_->timer.cancel();
    impl_->burstTimer.cancel();
    impl_->port.cancel(ignored);
    impl_->port.close(ignored);
}

}  // namespace host::hart::serial
