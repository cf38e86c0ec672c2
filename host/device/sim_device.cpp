#include "host/device/sim_device.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "host/device/parameters.h"
#include "host/device/units.h"
#include "host/hart/codec.h"
#include "host/hart/master.h"

namespace host::device {
namespace {

using com::Variant;
using hart::Bytes;
using hart::Field;
using hart::Layout;

// Response codes the device gives.
enum : std::uint8_t {
    kOk = 0,
    kInvalidSelection = 2,
    kTooHigh = 3,
    kTooLow = 4,
    kTooFewBytes = 5,
    kInvalidValueSelection = 6,
    kWriteProtected = 7,
    kNotFixed = 9,
    kMultidrop = 11,
    kNotImplemented = 64,
};

Field V(const std::string& name, std::uint32_t mask = 0) {
    auto t = DeviceWireType(name);
    return Field::Var(name, t->encoding, t->size, mask);
}

Layout Items(std::initializer_list<const char*> names) {
    Layout l;
    for (const char* n : names) l.push_back(V(n));
    return l;
}

const Layout& IdentityItems() {
    static const Layout l = [] {
        Layout x = hart::IdentityReply();
        x.erase(x.begin(), x.begin() + 2);  // the status bytes are the device's own
        return x;
    }();
    return l;
}

// The store seen through values decoded from a request that are not yet accepted.
class Overlay final : public hart::ValueStore {
public:
    Overlay(const hart::ValueStore& base, const hart::Staged& top) : base_(base), top_(top) {}
    bool Has(std::string_view n) const override { return base_.Has(n); }
    Variant Get(std::string_view n) const override {
        for (auto it = top_.rbegin(); it != top_.rend(); ++it)
            if (it->first == n) return it->second;
        return base_.Get(n);
    }
    void Set(std::string_view, const Variant&) override {}

private:
    const hart::ValueStore& base_;
    const hart::Staged& top_;
};

double Num(const Variant& v) { return v.number().value_or(0); }

// The answer to a number against its range [lo, hi]. NaN compares false with everything, so it
// fails the upper bound: a value that is not a number is never taken.
std::uint8_t RangeCode(double v, double lo, double hi) {
    if (!(v <= hi)) return kTooHigh;
    if (!(v >= lo)) return kTooLow;
    return kOk;
}

const Variant* Find(const hart::Staged& s, std::string_view name) {
    for (const auto& [n, v] : s)
        if (n == name) return &v;
    return nullptr;
}

}  // namespace

std::optional<Fault> ParseFault(std::string_view n) {
    if (n == "checksum") return Fault::Checksum;
    if (n == "bytecount") return Fault::ByteCount;
    if (n == "truncate") return Fault::Truncate;
    if (n == "error-only") return Fault::ErrorOnly;
    if (n == "silent") return Fault::Silent;
    if (n == "none") return Fault::None;
    return std::nullopt;
}

SimDevice::SimDevice(Options o) : options_(o) {
    auto I = [](std::int32_t v) { return Variant::I4(v); };
    auto R = [](float v) { return Variant::R4(v); };
    for (const auto& p : IndexTable()) {
        store_.Set(p.name, p.encoding == hart::Encoding::Float ? R(0) : p.encoding == hart::Encoding::PackedAscii ? Variant::Str("") : I(0));
        store_.Set(p.unit, I(64000));
    }
    const std::pair<const char*, Variant> defaults[] = {
        {"response_code", I(0)}, {"device_status", I(0)}, {"comm_status", I(0)},
        {"manufacturer_id", I(kManufacturer)}, {"device_type", I(kDeviceType)}, {"request_preambles", I(5)},
        {"universal_revision", I(5)}, {"transmitter_revision", I(1)}, {"software_revision", I(2)},
        {"hardware_revision", I(o.hardwareRevision & 0x1F)}, {"physical_signaling_code", I(0)}, {"device_flags", I(0)},
        {"device_id", I(static_cast<std::int32_t>(o.deviceId & 0xFFFFFF))}, {"polling_address", I(o.pollingAddress)},
        {"tag", Variant::Str("FT-101")}, {"message", Variant::Str("VELTRIX 40 SIMULATED DEVICE")},
        {"descriptor", Variant::Str("CORIOLIS MASS")}, {"date", Variant::Str("2024-03-15")},
        {"write_protect", I(o.writeProtected ? 1 : 0)}, {"private_label_distributor", I(kManufacturer)},
        {"final_assembly_number", I(402117)}, {"response_preambles", I(5)}, {"burst_command_number", I(1)},
        {"burst_mode_select", I(0)}, {"transfer_function", I(0)}, {"units_code", I(75)}, {"float_dummy", R(0)},
        {"flow_percent_range", R(0)}, {"variable_array_index", I(0)},
        // Process and configuration of a plausible meter.
        {"mass_flow", R(1234.5f)}, {"volume_flow", R(1.2345f)}, {"std_volume_flow", R(1.2101f)},
        {"density", R(998.2f)}, {"calc_density", R(999.1f)}, {"temperature", R(21.5f)},
        {"totalizer_1", R(5821.25f)}, {"totalizer_2", R(112.5f)}, {"full_scale_value_1_1", R(3600.0f)},
        {"full_scale_value_1_2", R(7200.0f)}, {"zero_scale_value_1", R(0.0f)}, {"timeconst1", R(1.0f)},
        {"timeconst2", R(1.0f)}, {"current_cali_1_mA_1", I(410)}, {"current_cali_24_mA_1", I(3890)},
        {"current_cali_1_mA_2", I(410)}, {"current_cali_24_mA_2", I(3890)}, {"pulsewidth", R(0.5f)},
        {"full_scale_frequency", I(1000)}, {"averaging_drip", I(10)}, {"display_damping", I(5)},
        {"LCD_contrast", I(16)}, {"smarttime", R(1.0f)}, {"K_factor", R(1.0f)}, {"sensor_serial_number", R(4711.0f)},
        {"sw_version_com", Variant::Str("V2.01.03")}, {"sw_version_amp", Variant::Str("V1.04.00")},
        {"assign_iout_1", I(1)}, {"assign_fout", I(o.hardwareRevision == 3 ? 0 : 1)},
        {"units_massflow", I(19200)}, {"units_vol_flow", I(4864)}, {"units_std_vol_flow", I(30976)},
        {"units_density", I(23552)}, {"units_calc_density", I(61458)}, {"units_temperature", I(8192)},
        {"units_totalizer_1", I(15616)}, {"units_totalizer_2", I(15616)}, {"units_carrier_target_flow", I(19200)},
        {"units_scale_1", I(19200)}, {"units_scale_2", I(19200)}, {"units_scale_fout", I(19200)},
        {"units_time", I(13056)}, {"units_pulse_value", I(61471)}, {"units_frequency", I(9728)},
        {"units_relay_1", I(19200)}, {"units_relay_2", I(19200)}, {"units_invtemperature", I(61452)},
        {"units_exp_coeff", I(61452)}, {"units_fixdensity", I(61458)}, {"units_testpoint", I(14848)},
        {"units_batch", I(15616)}, {"units_coarse", I(15616)}, {"units_datcontent", I(61562)},
    };
    for (const auto& [n, v] : defaults) store_.Set(n, v);
    for (int i = 0; i < kTransmitterStatusBytes; ++i) store_.Set(TransmitterStatusName(i), I(0));
    UpdateProcess();
}

hart::Address SimDevice::LongAddress() const { return hart::Address::Long(kManufacturer, kDeviceType, options_.deviceId); }

std::uint8_t SimDevice::DeviceStatus() const {
    std::uint8_t s = 0;
    if (fixed_) s |= kStatusFixedCurrent;
    if (configChanged_) s |= kStatusConfigChanged;
    if (coldStart_) s |= kStatusColdStart;
    for (int i = 0; i < kTransmitterStatusBytes; ++i)
        if (Num(store_.Get(TransmitterStatusName(i))) != 0) s |= kStatusMoreStatus;
    return s;
}

void SimDevice::SetWriteProtected(bool on) { store_.Set("write_protect", Variant::I4(on ? 1 : 0)); }

void SimDevice::SetTransmitterStatus(int byte, std::uint8_t bits) {
    if (byte >= 0 && byte < kTransmitterStatusBytes) store_.Set(TransmitterStatusName(byte), Variant::I4(bits));
}

void SimDevice::QueueFaults(const std::vector<Fault>& f) { faults_.insert(faults_.end(), f.begin(), f.end()); }

// The loop current follows the mass flow over the range of output 1 unless it is fixed (or parked at
// 4 mA in multidrop).
void SimDevice::UpdateProcess() {
    if (fixed_) return;
    double zero = Num(store_.Get("zero_scale_value_1")), full = Num(store_.Get("full_scale_value_1_1"));
    double pct = full != zero ? (Num(store_.Get("mass_flow")) - zero) / (full - zero) * 100.0 : 0.0;
    double ma = Num(store_.Get("polling_address")) != 0 ? 4.0 : std::clamp(4.0 + 16.0 * pct / 100.0, 3.8, 20.5);
    store_.Set("flow_percent_range", Variant::R4(static_cast<float>(pct)));
    store_.Set("actual_current_1", Variant::R4(static_cast<float>(ma)));
}

Bytes SimDevice::Handle(std::span<const std::uint8_t> request) {
    hart::Frame in;
    try {
        in = hart::ParseFrame(request);
    } catch (const hart::FrameError&) {
        return {};  // a corrupt request gets no answer
    }
    if (in.type != hart::FrameType::Request) return {};
    hart::Address me = LongAddress();
    bool addressed = in.address.isLong
                         ? in.address.SameStation(me) || (in.command == 11 && in.address.SameStation(hart::Address::Broadcast()))
                         : in.command == 0 && in.address.pollingAddress == Num(store_.Get("polling_address"));
    if (!addressed) return {};

    bool silent = false;
    Bytes data;
    try {
        data = Command(in.command, in.data, silent);
    } catch (const hart::Error&) {
        data = {kInvalidValueSelection, DeviceStatus()};  // the device's own failure, never a crash
    }
    if (silent) return {};
    hart::Frame out;
    out.type = hart::FrameType::Response;
    out.address = in.address.isLong ? me : in.address;
    out.address.primaryMaster = in.address.primaryMaster;
    out.command = in.command;
    out.data = std::move(data);
    coldStart_ = resetPending_;  // reported once; a master reset shows it again in the next reply
    resetPending_ = false;
    Bytes frame = hart::BuildFrame(out);
    if (faults_.empty()) return frame;
    Fault f = faults_.front();
    faults_.pop_front();
    if (f == Fault::ErrorOnly) {
        out.data = {kInvalidValueSelection, DeviceStatus()};
        return hart::BuildFrame(out);
    }
    return Spoil(std::move(frame), f);
}

Bytes SimDevice::Spoil(Bytes frame, Fault f) const {
    switch (f) {
        case Fault::Checksum: frame.back() ^= 0x5A; break;
        case Fault::ByteCount: {
            std::size_t count = ((frame[0] & 0x80) ? 5 : 1) + 2;  // delimiter, address, command
            frame[count] = static_cast<std::uint8_t>(frame[count] + 3);
            break;
        }
        case Fault::Truncate: frame.resize(frame.size() > 4 ? frame.size() - 4 : 1); break;
        case Fault::Silent: frame.clear(); break;
        case Fault::ErrorOnly:
        case Fault::None: break;
    }
    return frame;
}

Bytes SimDevice::Command(std::uint8_t cmd, std::span<const std::uint8_t> data, bool& silent) {
    UpdateProcess();
    const bool protectedNow = Num(store_.Get("write_protect")) != 0;
    const bool multidrop = Num(store_.Get("polling_address")) != 0;

    auto status = [&](std::uint8_t rc) { return Bytes{rc, DeviceStatus()}; };
    auto answer = [&](std::uint8_t rc, const Layout& items, const hart::Staged& echo = {}) {
        Bytes out = status(rc);
        Bytes body = hart::Encode(items, Overlay(store_, echo));
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    // Decodes the request; nullopt when it is shorter than its layout.
    auto take = [&](const Layout& l) -> std::optional<hart::Staged> {
        if (static_cast<std::size_t>(hart::Place(l).length) > data.size()) return std::nullopt;
        return hart::Decode(l, data);
    };
    auto accept = [&](const hart::Staged& s) {
        hart::Commit(s, store_);
        configChanged_ = true;
    };

    switch (cmd) {
        case 0: return answer(kOk, IdentityItems());
        case 11: {
            auto in = take(Items({"tag"}));
            if (!in) return status(kTooFewBytes);
            if (in->front().second.str() != store_.Get("tag").str()) {
                silent = true;  // another device's tag
                return {};
            }
            return answer(kOk, IdentityItems());
        }
        case 2: return answer(kOk, Items({"actual_current_1", "flow_percent_range"}));
        case 6: {
            Layout l = Items({"polling_address"});
            auto in = take(l);
            if (!in) return status(kTooFewBytes);
            if (protectedNow) return status(kWriteProtected);
            if (Num(in->front().second) > 15) return status(kInvalidSelection);
            accept(*in);
            if (Num(in->front().second) != 0) fixed_ = false;
            UpdateProcess();
            return answer(kOk, l);
        }
        case 12: return answer(kOk, Items({"message"}));
        case 13: return answer(kOk, Items({"tag", "descriptor", "date"}));
        case 15:
            return answer(kOk, Items({"failsafe_mode_1", "transfer_function", "units_code", "float_dummy", "float_dummy",
                                      "timeconst1", "write_protect", "private_label_distributor"}));
        case 16: return answer(kOk, Items({"final_assembly_number"}));
        case 17:
        case 18:
        case 19:
        case 59:
        case 108:
        case 109: {
            Layout l = cmd == 17   ? Items({"message"})
                       : cmd == 18 ? Items({"tag", "descriptor", "date"})
                       : cmd == 19 ? Items({"final_assembly_number"})
                       : cmd == 59 ? Items({"response_preambles"})
                       : cmd == 108 ? Items({"burst_command_number"})
                                    : Items({"burst_mode_select"});
            auto in = take(l);
            if (!in) return status(kTooFewBytes);
            if (protectedNow) return status(kWriteProtected);
            double v = Num(in->front().second);
            if (cmd == 59 && v > 20) return status(kTooHigh);
            if (cmd == 59 && v < 5) return status(kTooLow);
            if (cmd == 108 && (v < 1 || v > 3)) return status(kInvalidSelection);
            if (cmd == 109 && v > 1) return status(kInvalidSelection);
            if (cmd == 18) {
                try {
                    hart::EncodeDate(Find(*in, "date")->str());
                } catch (const hart::ValueError&) {
                    return status(kInvalidValueSelection);  // no such day
                }
            }
            accept(*in);
            return answer(kOk, l);
        }
        case 38:
            if (protectedNow) return status(kWriteProtected);
            configChanged_ = false;
            return status(kOk);
        case 40:
        case 45:
        case 46: {
            Layout l = Items({"actual_current_1"});
            auto in = take(l);
            if (!in) return status(kTooFewBytes);
            if (protectedNow) return status(kWriteProtected);
            if (multidrop) return status(kMultidrop);
            double ma = Num(in->front().second);
            if (cmd == 40) {
                if (ma == 0) {
                    fixed_ = false;
                    UpdateProcess();
                    return answer(kOk, l);
                }
                if (std::uint8_t rc = RangeCode(ma, 3.5, 22.0); rc != kOk) return status(rc);
                fixed_ = true;
                store_.Set("actual_current_1", Variant::R4(static_cast<float>(ma)));
                return answer(kOk, l);
            }
            if (!fixed_) return status(kNotFixed);
            // The reference meter's reading trims the output at 4 mA (45) or 20 mA (46).
            double nominal = cmd == 45 ? 4.0 : 20.0;
            if (std::uint8_t rc = RangeCode(ma, nominal - 1.0, nominal + 1.0); rc != kOk) return status(rc);
            (cmd == 45 ? zeroTrim_ : gainTrim_) = nominal - ma;
            configChanged_ = true;
            return answer(kOk, l, *in);
        }
        case 42:
            // The reset follows the reply; the next reply shows the cold start.
            fixed_ = false;
            resetPending_ = true;
            return status(kOk);
        case 48: {
            Layout l;
            for (int i = 0; i < kTransmitterStatusBytes; ++i) l.push_back(V(TransmitterStatusName(i)));
            return answer(kOk, l);
        }
        case 144:
        case 145: {
            if (data.empty()) return status(kTooFewBytes);
            auto index = take(Items({"variable_array_index"}));
            const Parameter* p = FindIndex(static_cast<int>(Num(index->front().second)));
            if (!p) return status(kInvalidSelection);
            Layout reply = {V("variable_array_index"), V(p->unit), V(p->name)};
            if (cmd == 144) {
                store_.Set("variable_array_index", Variant::I4(p->index));
                return answer(kOk, reply);
            }
            auto in = take(reply);
            if (!in) return status(kTooFewBytes);
            if (protectedNow) return status(kWriteProtected);
            if (!p->writable) return status(kInvalidSelection);
            const Variant& value = *Find(*in, p->name);
            if (p->encoding != hart::Encoding::PackedAscii) {
                // A missing limit is the float's own: infinities are out of range like NaN. The
                // slack lets a limit itself pass after the float round trip.
                constexpr double kFloatMax = std::numeric_limits<float>::max();
                double lo = std::isnan(p->min) ? -kFloatMax : p->min, hi = std::isnan(p->max) ? kFloatMax : p->max;
                lo -= 1e-6 * std::max(1.0, std::fabs(lo));
                hi += 1e-6 * std::max(1.0, std::fabs(hi));
                std::uint8_t rc = RangeCode(Num(value), lo, hi);
                if (rc != kOk && p->encoding == hart::Encoding::Enumerated) return status(kInvalidValueSelection);
                if (rc != kOk) return status(rc);
            }
            hart::Staged keep = {{"variable_array_index", Variant::I4(p->index)}, {p->name, value}};
            if (std::string_view(p->unit) != "unit_0") {
                const Variant& unit = *Find(*in, p->unit);
                if (!UnitOffered(p->unit, static_cast<int>(Num(unit)))) return status(kInvalidSelection);
                keep.emplace_back(p->unit, unit);
            }
            accept(keep);
            UpdateProcess();
            return answer(kOk, reply);
        }
        default: return status(kNotImplemented);
    }
}

hart::Bytes InProcessChannel::Transact(std::span<const std::uint8_t> request) {
    hart::Bytes reply = device_.Handle(request);
    if (reply.empty()) throw hart::TransportError("the embedded device did not answer");
    return reply;
}

}  // namespace host::device
