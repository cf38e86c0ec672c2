// The common-practice commands a Coriolis flowmeter of this kind answers: device variables,
// damping, ranges, the loop current and its trim, zero, units, status, preambles and burst mode.
#include <cmath>

#include "host/device/command_table.h"
#include "host/device/units.h"
#include "host/device/unit_convert.h"

namespace host::device {
namespace {

using com::Variant;
using hart::Layout;
using hart::Staged;

constexpr int kKgPerHour = 19200, kSeconds = 13056;

double Value(const Staged& in, std::string_view name) {
    for (const auto& [n, v] : in)
        if (n == name) return v.number().value_or(0);
    return 0;
}

// The answer to a number against [lo, hi]. NaN compares false with everything, so it fails the
// upper bound: a value that is not a number is never taken.
std::uint8_t RangeCode(double v, double lo, double hi) {
    if (!(v <= hi)) return kTooHigh;
    if (!(v >= lo)) return kTooLow;
    return kOk;
}

// A HART unit code the primary variable (mass flow) may take, as its 16-bit code.
std::optional<int> MassFlowUnit(double hartCode) {
    const int code = static_cast<int>(hartCode) << 8;
    if (!UnitOffered("units_massflow", code)) return std::nullopt;
    return code;
}

// Command 33: up to four device variables, each as code, unit and value.
hart::Bytes ReadDeviceVariables(Context& c) {
    if (c.data.empty()) return c.Status(kTooFewBytes);
    Layout items;
    Staged values;
    for (std::size_t i = 0; i < std::min<std::size_t>(c.data.size(), 4); ++i) {
        const DeviceVariable* v = FindDeviceVariable(c.data[i]);
        if (!v) return c.Status(kInvalidSelection);
        const std::string n = std::to_string(i);
        items.insert(items.end(), {ByteItem("slot_code_" + n), ByteItem("slot_unit_" + n), FloatItem("slot_value_" + n)});
        values.emplace_back("slot_code_" + n, Variant::I4(c.data[i]));
        values.emplace_back("slot_unit_" + n, Variant::I4(HartCode(c.state.Int(v->unit))));
        values.emplace_back("slot_value_" + n, c.state.store.Get(v->value));
    }
    return c.Answer(kOk, items, values);
}

void SetRangeEnd(DeviceState& s, const char* name, double kgPerHour) {
    s.SetFloat(name, Convert(kgPerHour, kKgPerHour, s.Int("units_scale_1")).value_or(kgPerHour));
    s.configChanged = true;
}

// Commands 36 and 37: the applied process becomes one end of the range.
Command SetRangeToProcess(std::uint8_t number, const char* end) {
    const bool upper = number == 36;
    Command c{number, {}, {}, true, {}, {}, {}};
    c.check = [upper](Context& ctx, const Staged&) -> std::uint8_t {
        const DeviceState& s = ctx.state;
        const double pv = s.PvToKgPerHour(s.Num("mass_flow"));
        if (pv > kSensorLimit) return kProcessTooHigh;
        if (pv < -kSensorLimit) return kProcessTooLow;
        const double other = s.PvToKgPerHour(upper ? s.LowerRange() : s.UpperRange());
        return s.CheckRange(1, upper ? pv : other, upper ? other : pv, kKgPerHour);
    };
    c.effect = [end](Context& ctx, const Staged&) {
        SetRangeEnd(ctx.state, end, ctx.state.PvToKgPerHour(ctx.state.Num("mass_flow")));
        return Staged{};
    };
    return c;
}

}  // namespace

void AddCommonPracticeCommands(std::vector<Command>& t) {
    t.push_back({33, {}, {}, false, {}, {}, ReadDeviceVariables});

    // Command 34: the damping of the primary variable, in seconds, within the limits of timeconst1.
    Command damping{34, {FloatItem("damping")}, {FloatItem("damping")}, true, {}, {}, {}};
    damping.check = [](Context& c, const Staged& in) {
        return c.state.CheckLimits(*FindIndex(54), Value(in, "damping"), kSeconds);
    };
    damping.effect = [](Context& c, const Staged& in) {
        const double s = Value(in, "damping");
        c.state.SetFloat("timeconst1", Convert(s, kSeconds, c.state.Int("units_time")).value_or(s));
        c.state.configChanged = true;
        return in;
    };
    t.push_back(std::move(damping));

    // Command 35: both ends of the range, in a mass flow unit of the request's choice.
    Layout range = {ByteItem("range_unit"), FloatItem("upper_range_value"), FloatItem("lower_range_value")};
    Command writeRange{35, range, range, true, {}, {}, {}};
    writeRange.check = [](Context& c, const Staged& in) -> std::uint8_t {
        auto unit = MassFlowUnit(Value(in, "range_unit"));
        if (!unit) return kInvalidSelection;
        return c.state.CheckRange(1, Value(in, "upper_range_value"), Value(in, "lower_range_value"), *unit);
    };
    writeRange.effect = [](Context& c, const Staged& in) {
        const int unit = *MassFlowUnit(Value(in, "range_unit"));
        SetRangeEnd(c.state, "full_scale_value_1_1", *Convert(Value(in, "upper_range_value"), unit, kKgPerHour));
        SetRangeEnd(c.state, "zero_scale_value_1", *Convert(Value(in, "lower_range_value"), unit, kKgPerHour));
        return in;
    };
    t.push_back(std::move(writeRange));
    t.push_back(SetRangeToProcess(36, "full_scale_value_1_1"));
    t.push_back(SetRangeToProcess(37, "zero_scale_value_1"));

    Command resetFlag{38, {}, {}, true, {}, {}, {}};
    resetFlag.effect = [](Context& c, const Staged&) {
        c.state.configChanged = false;
        return Staged{};
    };
    t.push_back(std::move(resetFlag));

    // Command 40: a current from 3.5 to 22 mA fixes the output; 0 lets it follow the process again.
    Layout current = Items({"actual_current_1"});
    Command fix{40, current, current, true, {}, {}, {}};
    fix.check = [](Context& c, const Staged& in) -> std::uint8_t {
        if (c.state.multidrop()) return kMultidrop;
        const double ma = Value(in, "actual_current_1");
        return ma == 0 ? std::uint8_t{kOk} : RangeCode(ma, 3.5, 22.0);
    };
    fix.effect = [](Context& c, const Staged& in) {
        const double ma = Value(in, "actual_current_1");
        c.state.fixed = ma != 0;
        if (c.state.fixed) c.state.SetFloat("actual_current_1", ma);
        return Staged{};
    };
    t.push_back(std::move(fix));

    t.push_back({41, {}, {}, false, {}, {}, {}});  // the self test finds nothing wrong

    Command reset{42, {}, {}, false, {}, {}, {}};
    reset.effect = [](Context& c, const Staged&) {
        // The reset follows the reply; the next reply shows the cold start.
        c.state.fixed = false;
        c.state.resetPending = true;
        return Staged{};
    };
    t.push_back(std::move(reset));

    // Command 43: the flow now measured becomes zero, when it is within 5 % of the span of zero.
    Command zero{43, {}, {}, true, {}, {}, {}};
    zero.check = [](Context& c, const Staged&) { return c.state.ZeroAdjust(); };
    zero.effect = [](Context&, const Staged&) { return Staged{}; };  // done by the check, which refuses or does it
    t.push_back(std::move(zero));

    // Command 44: the unit of the primary variable; its values, range and limits follow.
    Command pvUnit{44, {ByteItem("pv_unit")}, Items({"units_code"}), true, {}, {}, {}};
    pvUnit.check = [](Context& c, const Staged& in) -> std::uint8_t {
        auto unit = MassFlowUnit(Value(in, "pv_unit"));
        if (!unit) return kInvalidSelection;
        // A unit in which a value kept would not fit a float is refused before anything changes.
        DeviceState trial = c.state;
        return trial.TryChangeUnit("units_massflow", *unit) ? kOk : kInvalidSelection;
    };
    pvUnit.effect = [](Context& c, const Staged& in) {
        c.state.ChangeUnit("units_massflow", *MassFlowUnit(Value(in, "pv_unit")));
        c.state.configChanged = true;
        return Staged{};
    };
    t.push_back(std::move(pvUnit));

    // Commands 45 and 46: the reference meter's reading trims the output at 4 mA or 20 mA.
    for (std::uint8_t n : {45, 46}) {
        const double nominal = n == 45 ? 4.0 : 20.0;
        Command trim{n, current, current, true, {}, {}, {}};
        trim.check = [nominal](Context& c, const Staged& in) -> std::uint8_t {
            if (c.state.multidrop()) return kMultidrop;
            if (!c.state.fixed) return kNotFixed;
            return RangeCode(Value(in, "actual_current_1"), nominal - 1.0, nominal + 1.0);
        };
        trim.effect = [n, nominal](Context& c, const Staged& in) {
            (n == 45 ? c.state.zeroTrim : c.state.gainTrim) = nominal - Value(in, "actual_current_1");
            c.state.configChanged = true;
            return in;  // the reading comes back
        };
        t.push_back(std::move(trim));
    }

    Layout status;
    for (int i = 0; i < kTransmitterStatusBytes; ++i) status.push_back(Item(TransmitterStatusName(i)));
    t.push_back({48, {}, status, false, {}, {}, {}});

    Command assignments{50, {}, {ByteItem("pv_code"), ByteItem("sv_code"), ByteItem("tv_code"), ByteItem("qv_code")}, false, {}, {}, {}};
    assignments.effect = [](Context&, const Staged&) {
        return Staged{{"pv_code", Variant::I4(kDynamicVariables[0])}, {"sv_code", Variant::I4(kDynamicVariables[1])},
                      {"tv_code", Variant::I4(kDynamicVariables[2])}, {"qv_code", Variant::I4(kDynamicVariables[3])}};
    };
    t.push_back(std::move(assignments));

    Layout preambles = Items({"response_preambles"});
    t.push_back({59, preambles, preambles, true, [](Context&, const Staged& in) {
                     const double v = Value(in, "response_preambles");
                     return v > 20 ? kTooHigh : v < 5 ? kTooLow : kOk;
                 }, {}, {}});
    Layout burstCommand = Items({"burst_command_number"});
    t.push_back({108, burstCommand, burstCommand, true, [](Context&, const Staged& in) {
                     return Burstable(static_cast<int>(Value(in, "burst_command_number"))) ? kOk : kInvalidSelection;
                 }, {}, {}});
    Layout burstMode = Items({"burst_mode_select"});
    t.push_back({109, burstMode, burstMode, true, [](Context&, const Staged& in) {
                     return Value(in, "burst_mode_select") > 1 ? kInvalidSelection : kOk;
                 }, {}, {}});
}

}  // namespace host::device
