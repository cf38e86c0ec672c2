/*
 * Turns a burst reply frame into one line of text. DescribeBurst splits off the two leading status
 * bytes and, when the response code is zero or a warning, hands the rest to Universal, which walks
 * it with a Reader cursor. An empty string from Universal means the command has no layout here or
 * its data is too short, and the bytes are then shown as they are. Nothing is kept between calls.
 */
#include "host/hart/hartip_publish.h"

#include <bit>
#include <cstdint>
#include <span>

#include <fmt/format.h>

namespace host::hart::ip {

namespace {

// Reads the data of a reply after its two status bytes; every read checks that the bytes are there.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    // The reads below do not test this themselves: callers compare it with the size of a whole
    // group of fields first.
    std::size_t left() const { return data_.size() - at_; }
    std::uint8_t U8() { return data_[at_++]; }
    float F32() {
        std::uint32_t bits = 0;
        // Most significant byte first: 42 C8 00 00 becomes 0x42C80000, which is 100.0.
        for (int i = 0; i < 4; ++i) bits = bits << 8 | data_[at_++];
        return std::bit_cast<float>(bits);
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

std::string Value(float v, std::uint8_t unit) { return fmt::format("{:.7g} (unit {})", v, unit); }

std::string Universal(std::uint8_t command, Reader r) {
    switch (command) {
        case 1:
            if (r.left() < 5) break;
            {
                // Read in its own statement, since the evaluation order of call arguments is
                // unspecified and the unit precedes the value.
                std::uint8_t unit = r.U8();
                return "PV " + Value(r.F32(), unit);
            }
        case 2:
            if (r.left() < 8) break;
            {
                float current = r.F32();
                return fmt::format("current {:.7g} mA, {:.7g} % of range", current, r.F32());
            }
        case 3: {
            if (r.left() < 4) break;
            std::string s = fmt::format("current {:.7g} mA", r.F32());
            for (const char* name : {"PV", "SV", "TV", "QV"}) {
                // The reply may end after any variable: 14 bytes give the current, PV and SV (4 +
                // 5 + 5).
                if (r.left() < 5) break;
                std::uint8_t unit = r.U8();
                s += fmt::format(", {} {}", name, Value(r.F32(), unit));
            }
            return s;
        }
        case 9: {
            if (r.left() < 1) break;
            std::string s = fmt::format("extended status 0x{:02X}", r.U8());
            while (r.left() >= 8) {  // slots of code, class, unit, value, status; a time of 4 bytes ends it
                std::uint8_t code = r.U8();
                r.U8();
                std::uint8_t unit = r.U8();
                float v = r.F32();
                s += fmt::format(", variable {} {} status 0x{:02X}", code, Value(v, unit), r.U8());
            }
            return s;
        }
        default: break;
    }
    return {};
}

}  // namespace

std::string DescribeBurst(const Frame& f) {
    std::string s = fmt::format("device {:06X} command {}", f.address.deviceId, f.command);
    // The subspan(2) below needs at least these two bytes.
    if (f.data.size() < 2) return s + ": no status bytes";
    const std::uint8_t code = f.data[0], status = f.data[1];
    auto data = std::span<const std::uint8_t>(f.data).subspan(2);
    std::string values = code == 0 || IsWarningCode(code) ? Universal(f.command, Reader(data)) : "";  // warnings carry data too
    if (values.empty()) values = data.empty() ? "no data" : "data " + Hex(data);
    s += ": " + values;
    if (code != 0) s += fmt::format(", response code {}", code);
    if (status != 0) s += fmt::format(", device status 0x{:02X}", status);
    return s;
}

}  // namespace host::hart::ip
