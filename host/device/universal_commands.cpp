// The universal commands of revision 5: identity, the primary and dynamic variables, the loop
// current, tag, message, date, ranges and their writes.
#include <cmath>

#include "host/device/command_table.h"
#include "host/device/unit_convert.h"
#include "host/hart/master.h"

namespace host::device {
namespace {

using com::Variant;
using hart::Layout;
using hart::Staged;

const Layout& IdentityItems() {
    static const Layout l = [] {
        Layout x = hart::IdentityReply();
        x.erase(x.begin(), x.begin() + 2);  // the status bytes are the device's own
        return x;
    }();
    return l;
}

Variant Hart(const DeviceState& s, const char* unit) { return Variant::I4(HartCode(s.Int(unit))); }

// The unit code and value of each dynamic variable, after the loop current.
Layout DynamicItems() {
    Layout l = {FloatItem("actual_current_1")};
    for (int i = 0; i < 4; ++i) {
        l.push_back(ByteItem("dv_unit_" + std::to_string(i)));
        l.push_back(FloatItem("dv_value_" + std::to_string(i)));
    }
    return l;
}

Staged DynamicValues(const DeviceState& s) {
    Staged out;
    for (int i = 0; i < 4; ++i) {
        const DeviceVariable* v = FindDeviceVariable(kDynamicVariables[i]);
        out.emplace_back("dv_unit_" + std::to_string(i), Hart(s, v->unit));
        out.emplace_back("dv_value_" + std::to_string(i), s.store.Get(v->value));
    }
    return out;
}

}  // namespace

void AddUniversalCommands(std::vector<Command>& t) {
    auto read = [&](std::uint8_t n, Layout reply, std::function<Staged(Context&, const Staged&)> effect = {}) {
        t.push_back({n, {}, std::move(reply), false, {}, std::move(effect), {}});
    };
    auto write = [&](std::uint8_t n, Layout items, std::function<std::uint8_t(Context&, const Staged&)> check = {}) {
        t.push_back({n, items, items, true, std::move(check), {}, {}});
    };

    read(0, IdentityItems());
    read(1, Items({"units_code", "mass_flow"}));
    read(2, Items({"actual_current_1", "flow_percent_range"}));
    read(3, DynamicItems(), [](Context& c, const Staged&) { return DynamicValues(c.state); });

    Command pollingAddress{6, Items({"polling_address"}), Items({"polling_address"}), true, {}, {}, {}};
    pollingAddress.check = [](Context&, const Staged& in) {
        return in.front().second.number().value_or(0) > 15 ? kInvalidSelection : kOk;
    };
    pollingAddress.effect = [](Context& c, const Staged& in) {
        c.Accept(in);
        if (c.state.multidrop()) c.state.fixed = false;  // multidrop parks the loop at 4 mA
        return Staged{};
    };
    t.push_back(std::move(pollingAddress));

    // Command 11 is heard by every device on the loop: only the one whose tag it names answers.
    // One too short to name a tag gets no answer from any (a refusal from each would collide).
    Command byTag{11, Items({"tag"}), IdentityItems(), false, {}, {}, {}};
    byTag.custom = [](Context& c) -> hart::Bytes {
        auto in = c.Take(Items({"tag"}));
        if (!in || in->front().second.str() != c.state.store.Get("tag").str()) {
            c.silent = true;
            return {};
        }
        c.state.Refresh();
        return c.Answer(kOk, IdentityItems(), {});
    };
    t.push_back(std::move(byTag));

    read(12, Items({"message"}));
    read(13, Items({"tag", "descriptor", "date"}));
    read(14,
         {hart::Field::Var("sensor_serial", hart::Encoding::Unsigned, 3), Item("units_code"),
          FloatItem("upper_sensor_limit"), FloatItem("lower_sensor_limit"), FloatItem("minimum_span")},
         [](Context& c, const Staged&) {
             // The member is a float anyone may write: only a number that fits three bytes is a serial.
             const double number = c.state.Num("sensor_serial_number");
             const auto serial = number >= 0 && number < 0x1000000 ? static_cast<std::uint32_t>(number) : 0u;
             const double limit = c.state.PvFromKgPerHour(kSensorLimit);
             return Staged{{"sensor_serial", Variant::I4(static_cast<std::int32_t>(serial))},
                           {"upper_sensor_limit", AsFloat(limit)},
                           {"lower_sensor_limit", AsFloat(-limit)},
                           {"minimum_span", AsFloat(c.state.PvFromKgPerHour(kMinimumSpan))}};
         });
    // The range of current output 1 in the primary variable's unit, the damping in seconds.
    read(15,
         {Item("failsafe_mode_1"), Item("transfer_function"), Item("units_code"), FloatItem("upper_range_value"),
          FloatItem("lower_range_value"), FloatItem("damping"), Item("write_protect"), Item("private_label_distributor")},
         [](Context& c, const Staged&) {
             const double damping = Convert(c.state.Num("timeconst1"), c.state.Int("units_time"), 13056).value_or(c.state.Num("timeconst1"));
             return Staged{{"upper_range_value", AsFloat(c.state.UpperRange())},
                           {"lower_range_value", AsFloat(c.state.LowerRange())},
                           {"damping", AsFloat(damping)}};
         });
    read(16, Items({"final_assembly_number"}));
    write(17, Items({"message"}));
    write(18, Items({"tag", "descriptor", "date"}), [](Context& c, const Staged&) -> std::uint8_t {
        // 00 00 00 leaves the date unset; any other date must be a day that exists.
        const auto date = c.data.subspan(18, 3);
        const bool unset = date[0] == 0 && date[1] == 0 && date[2] == 0;
        return unset || !hart::DecodeDate(date).empty() ? kOk : kInvalidValueSelection;
    });
    write(19, Items({"final_assembly_number"}));
}

}  // namespace host::device
