// A HART modem on a serial port: the master's side (Link, a command channel) and the slave's side
// (Slave, for the simulated device on a port), both on one Boost.Asio io_context with its timers.
// The line runs at 1200 bit/s, 8 data bits, odd parity, 1 stop bit, no flow control.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/hart/frame_link.h"
#include "host/hart/wire_model.h"

namespace boost::asio {
class io_context;
}

namespace host::hart::serial {

inline constexpr unsigned kBitsPerSecond = 1200;

// "serial:PATH" or "serial:PATH?address=K" (a polling address, 0 to 63); std::invalid_argument
// otherwise.
struct Where {
    std::string path;
    std::optional<std::uint8_t> polling;
};
Where ParseUrl(std::string_view url);
inline bool IsSerialUrl(std::string_view url) { return url.rfind("serial:", 0) == 0; }

struct Options {
    // Raise RTS before the first byte and drop it once the last has left: RS-232 modems key their
    // transmitter on it. USB modems key themselves.
    bool rts = false;
    // From the moment the request has left the port to the reply's first character. HART's slave
    // time-out is 28 characters (257 ms at 1200 bit/s); the rest is room for a USB modem's latency.
    std::chrono::milliseconds slaveTimeout{350};
    // The most silence between two characters of one reply before it counts as broken off.
    std::chrono::milliseconds gapTimeout{150};
    // The silence a master leaves after a transaction (RT2, 8 characters), heard on the line: bytes
    // that come meanwhile (a late reply, another master's traffic) are thrown away.
    std::chrono::milliseconds quiet{74};
    // Speak as the secondary master (a handheld beside the control system, which is primary): the
    // master bit of the requests cleared, and replies to the other master passed over.
    bool secondary = false;
    // The silence a master waits for before it takes a line it knows nothing of: after opening the
    // port, and after a transaction that got no whole reply (RT1). The primary's is the shorter, 33
    // characters against 41, so that when both masters wait the primary speaks first.
    std::chrono::milliseconds Rt1() const { return std::chrono::milliseconds(secondary ? 376 : 303); }
    // While a device bursts, a request waits for a burst frame that carries this master's bit and
    // goes out right after it, in the pause the device leaves. Past this wait (or twice the period
    // the bursts came at, if longer) the request takes the line after the quiet time instead.
    std::chrono::milliseconds burstTurnWait{3000};
    // No wait goes past it, and no request starts after.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Finds frames in the bytes of a line: noise skipped until two preambles and a delimiter, the
// frame's end from its byte count. With `marked`, the bytes come as a POSIX driver marks them
// (PARMRK): FF FF is an FF, FF 00 xx a character received with a parity or framing error.
class Receiver {
public:
    explicit Receiver(bool marked) : marked_(marked) {}
    void Feed(std::span<const std::uint8_t> bytes);
    // The next whole frame (delimiter to check byte), in arrival order. `damaged`, when given, tells
    // whether a marked parity or framing error came since the frame before it.
    std::optional<Bytes> Take(bool* damaged = nullptr);
    // A delimiter has come and its frame has not ended.
    bool inFrame() const { return !frame_.empty(); }
    // Preambles (or a frame) have come: the reply has started.
    bool started() const { return preambles_ >= 2 || inFrame(); }
    std::size_t lineErrors() const { return lineErrors_; }
    void Restart();  // after a frame that was passed over: the next one is awaited

private:
    void Push(std::uint8_t b);
    bool marked_;
    int escape_ = 0;  // FF seen (1), FF 00 seen (2)
    int preambles_ = 0;
    Bytes frame_;
    std::size_t need_ = 0;  // the frame's length, once its header has come
    std::size_t lineErrors_ = 0;
    std::size_t errorsBefore_ = 0;  // lineErrors_ when the frame before ended
    std::vector<std::pair<Bytes, bool>> done_;
};

// The master's side of a modem on `path`.
class Link final : public FrameLink {
public:
    // Opens the port and sets the line up, reading the settings back; TransportError naming the port
    // when it cannot be opened or refuses them.
    Link(const std::string& path, Options options = {});
    ~Link() override;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // One attempt: the request with the preambles its device asked for (5 before command 0 or 11 told
    // them), then the reply. An echo of the request, burst frames and other masters' frames are
    // passed over. TransportError when no reply starts within the slave time-out, when it breaks
    // off, or when a character of the transaction came with a parity or framing error.
    // While a device bursts, the request waits for its master's turn (Options::burstTurnWait).
    Bytes Transact(std::span<const std::uint8_t> request) override;
    std::string Describe() const override;

    // The next burst frame heard on the line (delimiter to check byte, as it came), those heard
    // during transactions first; waits for one until `until`, nullopt when none came. Frames with a
    // marked parity or framing error are dropped and counted, as are the oldest when more than
    // kKeptBursts wait.
    std::optional<Bytes> NextBurst(std::chrono::steady_clock::time_point until);
    // What NextBurst would hand out without waiting, the bytes already waiting on the port taken
    // in: both draw on one queue (watch and the refresh engine do not share a link).
    // As a secondary master, the master bit of each frame is turned over (and its check byte with
    // it), as Transact hands replies up: the frames for this master carry the primary's bit.
    // When the port was not read for kWaitingTrusted (a 4 KB driver buffer fills in about 37 s at
    // 1200 bit/s), what waits on it and the frames kept are thrown away instead.
    std::vector<Bytes> HeardBursts() override;
    static constexpr std::chrono::seconds kWaitingTrusted{30};
    static constexpr std::size_t kKeptBursts = 256;
    std::size_t damagedBursts() const;
    std::size_t lostBursts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The slave's side: serves request frames on `path` on the caller's io_context. `handler` gets each
// request frame (delimiter to check byte) and returns the reply with its preambles, or nothing to stay
// silent. With `pace`, replies go out as on a loop of that speed, character by character after the
// request's own time on the line and the turnaround (for a pty, which takes bytes at any speed).
// `bursts`, when given, is asked while the line is free for the burst frames due (with their
// preambles); each goes out like a reply, and after it and after each reply the line is left to the
// masters for RT2 before the next burst. A request heard while a burst goes out is answered after it.
class Slave {
public:
    using Handler = std::function<Bytes(std::span<const std::uint8_t> request)>;
    using Bursts = std::function<std::vector<Bytes>(std::chrono::steady_clock::time_point now)>;
    Slave(boost::asio::io_context& io, const std::string& path, Handler handler, std::optional<WireModel> pace = {},
          Bursts bursts = {});
    ~Slave();
    Slave(const Slave&) = delete;
    Slave& operator=(const Slave&) = delete;
    void Stop();  // on the io_context's thread, or with it stopped
    // Requests that came while a burst frame was going out: on a loop, both would have been lost.
    // Read on the io_context's thread, or with it stopped.
    std::size_t collisions() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace host::hart::serial
