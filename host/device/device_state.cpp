/*
 * Keeps the simulated meter's variables in one named store and works out the values that depend on
 * them. Advance moves the process to a given time, adds the flow to the totalizers and writes the
 * measured values; it ends in Refresh, which derives the percent of range, the loop current and
 * the status bytes. DeviceStatus reads those bytes, so it reflects the last Refresh. Numbers are
 * held in the unit their unit variable names, while the sensor limit is compared in kg/h. The
 * check functions return a response code, 0 for accepted; ZeroAdjust and Select also act.
 */
#include "host/device/device_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/device/units.h"
#include "host/device/unit_convert.h"

namespace host::device {
namespace {

using com::Variant;

// The current output 1 simulation settings (simulation_current_1) and their currents.
double SimulatedCurrent(int setting) {
    // Settings without a case give NaN, which Refresh takes as no simulation, so the result must
    // be tested with isnan and not compared.
    switch (setting) {
        case 2: return 2;
        case 3: return 4;
        case 5: return 12;
        case 6: return 20;
        case 7: return 22;
        case 8: return 25;
        default: return std::numeric_limits<double>::quiet_NaN();
    }
}

// 16-bit unit codes with the HART code in the high byte: 75 * 256 = 19200 for kg/h.
constexpr int kKgPerHour = 19200, kKgPerM3 = 23552, kCelsius = 8192;

}  // namespace

DeviceState::DeviceState(const Options& o)
    : options_(o), process_(o.profile, o.seed, {1234.5 / 3600, 998.2, 21.5 + 273.15}) {
    auto I = [](std::int32_t v) { return Variant::I4(v); };
    auto R = [](float v) { return Variant::R4(v); };
    for (const auto& p : IndexTable()) {
        store.Set(p.name, p.encoding == hart::Encoding::Float ? R(0) : p.encoding == hart::Encoding::PackedAscii ? Variant::Str("") : I(0));
        store.Set(p.unit, I(64000));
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
        {"units_massflow", I(kKgPerHour)}, {"units_vol_flow", I(4864)}, {"units_std_vol_flow", I(30976)},
        {"units_density", I(kKgPerM3)}, {"units_calc_density", I(61458)}, {"units_temperature", I(kCelsius)},
        {"units_totalizer_1", I(15616)}, {"units_totalizer_2", I(15616)}, {"units_carrier_target_flow", I(kKgPerHour)},
        {"units_scale_1", I(kKgPerHour)}, {"units_scale_2", I(kKgPerHour)}, {"units_scale_fout", I(kKgPerHour)},
        {"units_time", I(13056)}, {"units_pulse_value", I(61471)}, {"units_frequency", I(9728)},
        {"units_relay_1", I(kKgPerHour)}, {"units_relay_2", I(kKgPerHour)}, {"units_invtemperature", I(61452)},
        {"units_exp_coeff", I(61452)}, {"units_fixdensity", I(61458)}, {"units_testpoint", I(14848)},
        {"units_batch", I(15616)}, {"units_coarse", I(15616)}, {"units_datcontent", I(61562)},
        // The local display shows the units the values are in: kg/h, kg, m3/h, m3, Nm3/h, Nm3, kg/m3,
        // kg/Nm3, degrees Celsius.
        {"units_massflow_local", I(5)}, {"units_mass_total_local", I(1)}, {"units_vol_flow_local", I(12)},
        {"units_vol_total_local", I(4)}, {"units_std_vol_flow_local", I(6)}, {"units_std_vol_total_local", I(0)},
        {"units_density_local", I(3)}, {"units_calc_density_local", I(0)}, {"units_temperature_local", I(0)},
    };
    for (const auto& [n, v] : defaults) store.Set(n, v);
    // Taken once, while the store still holds the defaults. CheckLimits converts into these units,
    // so a later unit change does not move a parameter's limits.
    for (const auto& p : IndexTable()) factoryUnits_.emplace(p.unit, Int(p.unit));
    for (int i = 0; i < kTransmitterStatusBytes; ++i) store.Set(TransmitterStatusName(i), I(0));
    totals_ = {Num("totalizer_1"), Num("totalizer_2")};
    // With both times equal the first Advance has no interval to total. It samples a moving
    // profile once, which gives the next step its starting flow, and its Refresh fills in the
    // derived values.
    start_ = last_ = o.clock ? o.clock() : std::chrono::steady_clock::now();
    Advance(start_);
}

// A value that holds no number reads as 0, so a caller cannot tell it from a stored zero.
double DeviceState::Num(std::string_view name) const { return store.Get(name).number().value_or(0); }

// Converting a double beyond the float range is undefined in C++, so such a value is made infinite
// first: 1e39 is stored as infinity. NaN fails both comparisons and stays NaN. TryChangeUnit
// recognises an overflow by these infinities.
com::Variant AsFloat(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (v > kMax) v = std::numeric_limits<double>::infinity();
    if (v < -kMax) v = -std::numeric_limits<double>::infinity();
    return Variant::R4(static_cast<float>(v));
}

void DeviceState::SetFloat(std::string_view name, double v) { store.Set(name, AsFloat(v)); }

// When the two units do not convert into each other, the number is passed on unchanged; the same
// holds for the way back below.
double DeviceState::PvFromKgPerHour(double v) const { return Convert(v, kKgPerHour, Int("units_massflow")).value_or(v); }
double DeviceState::PvToKgPerHour(double v) const { return Convert(v, Int("units_massflow"), kKgPerHour).value_or(v); }

// The range is kept in units_scale_1; when that is another quantity than the mass flow (the output
// assigned elsewhere) its numbers are taken as they are.
double DeviceState::UpperRange() const {
    double v = Num("full_scale_value_1_1");
    return Convert(v, Int("units_scale_1"), Int("units_massflow")).value_or(v);
}
double DeviceState::LowerRange() const {
    double v = Num("zero_scale_value_1");
    return Convert(v, Int("units_scale_1"), Int("units_massflow")).value_or(v);
}

// Adds one step's flow to totalizer_1 (which = 0) or totalizer_2 (which = 1). The totalizer's unit
// decides whether mass or volume is counted; a unit without a scale leaves the total alone.
void DeviceState::Integrate(int which, double kgPerSecond, double m3PerSecond, double seconds) {
    const std::string total = "totalizer_" + std::to_string(which + 1), unit = "units_" + total;
    auto scale = ScaleOf(Int(unit));
    if (!scale) return;
    double amount = scale->quantity == Quantity::Mass ? kgPerSecond * seconds : scale->quantity == Quantity::Volume ? m3PerSecond * seconds : 0;
    // The count is kept in double and shown as the float; a float shown that the count did not
    // give (a reset, another unit) starts the count again from it.
    double& count = totals_[static_cast<std::size_t>(which)];
    if (static_cast<float>(count) != static_cast<float>(Num(total))) count = Num(total);
    // The factor is the size of the unit in kg or m3, so 5 kg adds 0.005 at a factor of 1000. The
    // sum needs the double: near 1,000,000 floats lie 0.0625 apart, and the 0.017 kg of a 50 ms
    // step at 1234.5 kg/h would be lost.
    count += amount / scale->factor;
    SetFloat(total, count);
}

// A steady profile keeps its stored values and totals, and a time not later than the last one adds
// nothing, but Refresh runs in either case, so changed settings still take effect.
void DeviceState::Advance(std::chrono::steady_clock::time_point now) {
    if (process_.profile() != Profile::Steady && (now > last_ || !lastKgPerSecond_)) {
        // The process takes the upper range in kg/s: 3600 kg/h gives 1. An upper end at or below
        // zero also gives 1, so the profile has a positive range to work with.
        const double range = UpperRange() > 0 ? PvToKgPerHour(UpperRange()) / 3600 : 1;
        // The device integrates in steps of its own time, however seldom it is asked: a total does
        // not depend on when it is read.
        const auto span = now - last_;
        // The second term bounds the loop at about 100,000 steps a call. Up to 5000 s the step is
        // 50 ms; after a day without a call it is 864 ms.
        const auto step = std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50), span / 100000);
        auto t = last_;
        ProcessValues v{};
        double kgPerSecond = 0;
        do {
            // Without an earlier flow there is nothing to average with, so the first pass goes
            // straight to now and only records its sample. The do loop makes that pass happen even
            // when now equals last_.
            const auto next = lastKgPerSecond_ ? std::min(t + step, now) : now;
            v = process_.At(next - start_, range);
            // pvZero is in kg/h, the flow here in kg/s. Subtracting it before the totals are
            // formed means they count the zeroed flow, as mass_flow shows it.
            kgPerSecond = v.massFlow - pvZero / 3600;
            // The mean of the flows at both ends of the step: a ramp totals exactly.
            if (lastKgPerSecond_) {
                const double seconds = std::chrono::duration<double>(next - t).count();
                const double mean = (*lastKgPerSecond_ + kgPerSecond) / 2;
                Integrate(0, mean, mean / v.density, seconds);
                Integrate(1, mean, mean / v.density, seconds);
            }
            lastKgPerSecond_ = kgPerSecond;
            t = next;
        } while (t < now);
        // Takes a value in a fixed base unit and stores it in the unit now selected. Only the last
        // sample of the loop is written; the steps before it show up in the totals alone.
        auto put = [&](const char* name, const char* unit, double base, int baseCode) {
            SetFloat(name, Convert(base, baseCode, Int(unit)).value_or(base));
        };
        put("mass_flow", "units_massflow", kgPerSecond * 3600, kKgPerHour);
        // kg/s divided by kg/m3 is m3/s, and times 3600 it is m3/h: 1234.5 kg/h at 998.2 kg/m3
        // gives about 1.237.
        put("volume_flow", "units_vol_flow", kgPerSecond / v.density * 3600, 4864);
        put("density", "units_density", v.density, kKgPerM3);
        put("temperature", "units_temperature", v.temperature - 273.15, kCelsius);
    }
    // Time only moves forward: an earlier now must not pull last_ back, or the same interval would
    // be totalled twice.
    if (now > last_) last_ = now;
    Refresh();
}

void DeviceState::Refresh() {
    const double lo = LowerRange(), hi = UpperRange();
    // Two equal ends would divide by zero, so the percent is then 0.
    const double pct = hi != lo ? (Num("mass_flow") - lo) / (hi - lo) * 100.0 : 0.0;
    SetFloat("flow_percent_range", pct);
    // Starts from a copy of the injected faults, so the bits worked out below disappear with their
    // cause while injected ones stay until they are cleared there.
    std::array<std::uint8_t, kTransmitterStatusBytes> bits = injected;
    const double simulated = SimulatedCurrent(Int("simulation_current_1"));
    // A fixed output keeps the current already in the store. Otherwise a simulated current wins
    // over multidrop, and multidrop over the process.
    if (!fixed) {
        double ma;
        if (!std::isnan(simulated)) ma = simulated;
        else if (multidrop()) ma = 4.0;
        else {
            // A square-root output follows the root of the fraction; below zero flow it stays at 4 mA.
            double fraction = pct / 100.0;
            if (Int("transfer_function") == 1) fraction = fraction > 0 ? std::sqrt(fraction) : 0;
            // The stops lie at -1.25 % and 103.125 % of range: 4 - 16 * 0.0125 = 3.8 and 4 + 16 *
            // 1.03125 = 20.5.
            ma = std::clamp(4.0 + 16.0 * fraction, 3.8, 20.5);
        }
        SetFloat("actual_current_1", ma);
    }
    // Read back as the stored float. The float nearest 3.8 lies just below it and 20.5 is exact,
    // so a clamped current still meets the comparisons in the next line.
    const double ma = Num("actual_current_1");
    if (!fixed && std::isnan(simulated) && !multidrop() && (ma <= 3.8 || ma >= 20.5)) bits[7] |= 0x01;  // output at its stop
    if (std::fabs(PvToKgPerHour(Num("mass_flow"))) > kSensorLimit) bits[5] |= 0x20;  // flow too high
    if (!std::isnan(simulated)) bits[8] |= 0x20;  // current output 1 simulation active
    if (Int("pos_zero_return") == 1) bits[8] |= 0x01;
    // All status bytes are rewritten here, so a bit set directly in the store lasts only until the
    // next Refresh; a lasting fault belongs in injected.
    for (int i = 0; i < kTransmitterStatusBytes; ++i) store.Set(TransmitterStatusName(i), Variant::I4(bits[i]));
}

std::uint8_t DeviceState::DeviceStatus() const {
    std::uint8_t s = 0;
    // Multidrop parks the current at 4 mA: it is as fixed as one set by command 40.
    if (fixed || multidrop()) s |= kStatusFixedCurrent;
    if (configChanged) s |= kStatusConfigChanged;
    if (coldStart) s |= kStatusColdStart;
    // Comes from the status byte Refresh wrote, not from the current itself. As that byte is then
    // nonzero, a saturated output also raises kStatusMoreStatus below.
    if (store.Get(TransmitterStatusName(7)).integer().value_or(0) & 0x01) s |= kStatusSaturated;
    if (std::fabs(PvToKgPerHour(Num("mass_flow"))) > kSensorLimit) s |= kStatusPvOutOfLimits;
    // The limits of -50 and 200 are in degrees Celsius, so the temperature is converted from its
    // selected unit first.
    const double celsius = Convert(Num("temperature"), Int("units_temperature"), kCelsius).value_or(Num("temperature"));
    if (celsius < -50 || celsius > 200) s |= kStatusNonPvOutOfLimits;
    for (int i = 0; i < kTransmitterStatusBytes; ++i)
        if (Num(TransmitterStatusName(i)) != 0) s |= kStatusMoreStatus;
    return s;
}

namespace {

// The device's own store under the shared unit rules.
class StateUnits final : public UnitValues {
public:
    explicit StateUnits(DeviceState& s) : s_(s) {}
    int Code(std::string_view u) const override { return s_.Int(u); }
    void SetCode(std::string_view name, int code) override { s_.store.Set(name, Variant::I4(code)); }
    bool Offered(std::string_view u, int code) const override { return UnitOffered(u, code); }
    // Lists the variables to be rescaled when unit u changes. Only float parameters count;
    // integers and text that name the same unit keep their value.
    std::vector<std::string> HeldIn(std::string_view u) const override {
        std::vector<std::string> out;
        for (const auto& p : IndexTable())
            if (u == p.unit && p.encoding == hart::Encoding::Float) out.emplace_back(p.name);
        return out;
    }
    double Number(std::string_view name) const override { return s_.Num(name); }
    // Goes through SetFloat, so a converted number too large for a float arrives in the store as
    // infinity.
    void SetNumber(std::string_view name, double v) override { s_.SetFloat(name, v); }

private:
    DeviceState& s_;
};

}  // namespace

void DeviceState::ChangeUnit(std::string_view unitVariable, int code) {
    StateUnits units(*this);
    // The qualifier is needed: inside the class the bare name finds this member and hides the
    // namespace function. No overflow is checked here; TryChangeUnit adds that.
    device::ChangeUnit(units, unitVariable, code);
}

void DeviceState::ChangeLocalUnit(std::string_view local, int localCode) {
    StateUnits units(*this);
    device::ChangeLocalUnit(units, local, localCode);
}

// A parameter's limits are in its factory unit, so the value is converted from unitCode to that
// unit before comparing. Returns 3 above the upper limit or for NaN, 4 below the lower one, 0 when
// accepted.
std::uint8_t DeviceState::CheckLimits(const Parameter& p, double value, int unitCode) const {
    auto factory = factoryUnits_.find(p.unit);
    if (factory != factoryUnits_.end()) value = Convert(value, unitCode, factory->second).value_or(value);
    // A missing limit is the float's own: infinities are out of range like NaN. The slack lets a
    // limit itself pass after the float round trip.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    double lo = std::isnan(p.min) ? -kFloatMax : p.min, hi = std::isnan(p.max) ? kFloatMax : p.max;
    // The slack is relative, but at least 1e-6: an upper limit of 100 lets 100.0001 pass, a lower
    // limit of 0 lets -0.000001 pass.
    lo -= 1e-6 * std::max(1.0, std::fabs(lo));
    hi += 1e-6 * std::max(1.0, std::fabs(hi));
    if (!(value <= hi)) return 3;
    if (!(value >= lo)) return 4;
    return 0;
}

namespace {

// The quantities an output assigned `assignment` (assign_iout_1, assign_iout_2) may be scaled in;
// empty: any unit the scale offers (a calculated density, the test point).
std::vector<Quantity> OutputQuantities(int assignment) {
    switch (assignment) {
        case 1: return {Quantity::MassFlow};
        case 2: return {Quantity::VolumeFlow};
        case 3: return {Quantity::StdVolumeFlow};
        case 4:
        case 5: return {Quantity::MassFlow, Quantity::VolumeFlow};
        case 6: return {Quantity::Density};
        case 8: return {Quantity::Temperature};
        default: return {};
    }
}

// A value without a number, such as a text, counts as finite and so cannot cause a rollback.
bool Finite(const com::Variant& v) { return !v.number() || std::isfinite(*v.number()); }

}  // namespace

// Makes the change, then undoes it if a number that was finite no longer is; one that was already
// infinite does not block it. For example, 1e36 kg/h would be 1e39 in g/h, beyond a float's
// 3.4e38. Restoring the store is enough, because ChangeUnit writes through StateUnits, which
// touches nothing else.
bool DeviceState::TryChangeUnit(std::string_view unitVariable, int code) {
    const hart::MapValues before = store;
    ChangeUnit(unitVariable, code);
    for (const auto& [name, value] : store.all())
        if (!Finite(value) && Finite(before.Get(name))) {
            store = before;
            return false;
        }
    return true;
}

// The same snapshot and rollback, around a change of the local display's unit.
bool DeviceState::TryChangeLocalUnit(std::string_view local, int localCode) {
    const hart::MapValues before = store;
    ChangeLocalUnit(local, localCode);
    for (const auto& [name, value] : store.all())
        if (!Finite(value) && Finite(before.Get(name))) {
            store = before;
            return false;
        }
    return true;
}

// Checks in a fixed order, and the first failure gives the code: the unit, then the ends against
// their limits, then the span. Nothing is stored. An upper end below the lower one is accepted,
// since the span is taken without its sign.
std::uint8_t DeviceState::CheckRange(int output, double upper, double lower, int unitCode) const {
    // The response codes of a range write (command 35 names them).
    enum : std::uint8_t { kBadUnit = 2, kLowerHigh = 9, kLowerLow = 10, kUpperHigh = 11, kUpperLow = 12, kBoth = 13,
                          kSmallSpan = 14, kBadSpan = 29 };
    const char* unitVariable = output == 1 ? "units_scale_1" : "units_scale_2";
    if (!UnitOffered(unitVariable, unitCode)) return kBadUnit;
    auto scale = ScaleOf(unitCode);
    const auto wanted = OutputQuantities(Int(output == 1 ? "assign_iout_1" : "assign_iout_2"));
    // An output assigned to a quantity refuses units of another one, and also a unit that has no
    // scale.
    if (!wanted.empty() && (!scale || std::find(wanted.begin(), wanted.end(), scale->quantity) == wanted.end()))
        return kBadUnit;
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    double hiLimit = kFloatMax, loLimit = -kFloatMax;
    const bool massFlow = scale && scale->quantity == Quantity::MassFlow;
    if (massFlow) {
        // From here on a mass flow range is in kg/h, the unit of kSensorLimit and kMinimumSpan.
        // Other quantities stay in the request's unit and are bounded only by the float range.
        upper = *Convert(upper, unitCode, kKgPerHour);
        lower = *Convert(lower, unitCode, kKgPerHour);
        hiLimit = kSensorLimit;
        loLimit = -kSensorLimit;
    }
    // Written as a negated in-range test so that NaN, which fails both comparisons, counts as out
    // of limits.
    const bool upperOut = !(upper <= hiLimit && upper >= loLimit), lowerOut = !(lower <= hiLimit && lower >= loLimit);
    if (upperOut && lowerOut) return kBoth;
    if (upperOut) return upper > 0 ? kUpperHigh : kUpperLow;
    if (lowerOut) return lower > 0 ? kLowerHigh : kLowerLow;
    // The ends as the device keeps them: two numbers one float apart may be the same float.
    const double span = std::fabs(static_cast<double>(static_cast<float>(upper)) - static_cast<float>(lower));
    if (span == 0) return kBadSpan;
    // The percent of range of the farthest value the output can show must stay a float.
    const double reach = 2 * (massFlow ? kSensorLimit : std::max(std::fabs(upper), std::fabs(lower)));
    if (!(reach / span * 100 <= kFloatMax)) return kBadSpan;
    // Comes after the test for a zero span, so equal ends answer kBadSpan and not kSmallSpan.
    if (massFlow && span < kMinimumSpan) return kSmallSpan;
    return 0;
}

// Both the flow and the tolerance are in the selected mass flow unit. With the default range the
// tolerance is 0.05 * 3600 = 180 kg/h, so a flow of 1234.5 is refused with 9 and nothing changes.
std::uint8_t DeviceState::ZeroAdjust() {
    const double pv = Num("mass_flow"), tolerance = 0.05 * std::fabs(UpperRange() - LowerRange());
    if (pv > tolerance) return 9;   // applied process too high
    if (pv < -tolerance) return 10; // applied process too low
    // Adds to the old zero because mass_flow already has it subtracted: a zero of 20 kg/h and a
    // remaining reading of 30 make 50.
    pvZero += PvToKgPerHour(pv);
    SetFloat("mass_flow", 0);
    configChanged = true;
    return 0;
}

// Carries out a one-shot selection and sets its variable back to 0. A name it does not know
// returns 0 and changes nothing.
std::uint8_t DeviceState::Select(std::string_view selection, int value) {
    std::uint8_t rc = 0;
    if (selection == "reset_totalizers") {
        for (int i : {1, 2})
            if (value == i || value == 3) {
                const std::string n = "totalizer_" + std::to_string(i);
                // The double count needs no reset of its own: Integrate sees that the shown float
                // no longer matches and starts from it.
                SetFloat(n, 0);
                store.Set(n + "_overflow", Variant::I4(0));
            }
    } else if (selection == "zero_adjust_start") {
        if (value == 1) rc = ZeroAdjust();
    } else if (selection == "system_reset") {
        // A second state built from the same options supplies the factory values, so defaults that
        // depend on an option come back as this device had them.
        const DeviceState factory(options_);
        switch (value) {
            case 2:  // the original calibration: trims and zero as they left the factory
                zeroTrim = gainTrim = pvZero = 0;
                for (const char* n : {"current_cali_1_mA_1", "current_cali_24_mA_1", "current_cali_1_mA_2", "current_cali_24_mA_2"})
                    store.Set(n, factory.store.Get(n));
                break;
            case 3:  // the default parameters: every setting, not the totals nor the identity
                for (const auto& p : IndexTable())
                    if (p.writable) {
                        // Value and unit go back together, because a factory number only holds in
                        // its factory unit.
                        store.Set(p.name, factory.store.Get(p.name));
                        store.Set(p.unit, factory.store.Get(p.unit));
                    }
                store.Set("units_code", factory.store.Get("units_code"));
                break;
            // Clears one bit and leaves the byte's other faults; the Refresh below carries the
            // change into the store.
            case 4: injected[2] &= static_cast<std::uint8_t>(~0x80); break;  // hardware data error
            case 5: injected[3] &= static_cast<std::uint8_t>(~0x01); break;  // parameter data error
            case 6: injected[3] &= static_cast<std::uint8_t>(~0x02); break;  // totaliser data error
            default: break;
        }
    } else {
        return 0;
    }
    // Done after a refused zero adjustment too, so the selection reads 0 again and the refusal
    // shows only in the returned code.
    store.Set(selection, Variant::I4(0));
    if (rc == 0 && value != 0) configChanged = true;
    Refresh();
    return rc;
}

}  // namespace host::device
