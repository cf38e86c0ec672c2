// The device-specific commands: the variable array read (144) and written (145) by index, each
// member with the unit it is expressed in.
#include "host/device/command_table.h"
#include "host/device/units.h"
#include "host/device/unit_convert.h"

namespace host::device {
namespace {

using com::Variant;
using hart::Layout;
using hart::Staged;

const Variant* Find(const Staged& s, std::string_view name) {
    for (const auto& [n, v] : s)
        if (n == name) return &v;
    return nullptr;
}

// A code written as a value: a float member (any number may arrive) is no code at all, and must not
// be cast to int out of range.
int CodeOf(const Variant& v) {
    const double d = v.number().value_or(0);
    return d >= -1 && d <= 0xFFFF ? static_cast<int>(d) : -1;
}

// The range ends of current output 1 (the one commands 15 and 35 give): a write of one is checked with the other end as it stands.
struct RangeEnd {
    int index, output, otherIndex;
    bool upper;
};
constexpr RangeEnd kRangeEnds[] = {{49, 1, 50, false}, {50, 1, 49, true}, {52, 1, 49, true}};

// 0, a warning, or the code of a range rule the write breaks.
std::uint8_t CheckRangeEnd(const DeviceState& s, const Parameter& p, double value, int unit) {
    for (const RangeEnd& r : kRangeEnds) {
        if (r.index != p.index) continue;
        const Parameter& other = *FindIndex(r.otherIndex);
        const double kept = s.Num(other.name);
        const double otherValue = Convert(kept, s.Int(other.unit), unit).value_or(kept);
        return s.CheckRange(r.output, r.upper ? value : otherValue, r.upper ? otherValue : value, unit);
    }
    return kOk;
}

hart::Bytes ByIndex(Context& c, bool write) {
    if (c.data.empty()) return c.Status(kTooFewBytes);
    DeviceState& s = c.state;
    auto index = c.Take(Items({"variable_array_index"}));
    const Parameter* p = FindIndex(static_cast<int>(index->front().second.number().value_or(-1)));
    if (!p) return c.Status(kInvalidSelection);
    Layout reply = {Item("variable_array_index"), Item(p->unit), Item(p->name)};
    if (!write) {
        s.store.Set("variable_array_index", Variant::I4(p->index));
        return c.Answer(kOk, reply);
    }
    auto in = c.Take(reply);
    if (!in) return c.Status(kTooFewBytes);
    if (s.writeProtected()) return c.Status(kWriteProtected);
    if (!p->writable) return c.Status(kInvalidSelection);
    const Variant& value = *Find(*in, p->name);
    const bool hasUnit = std::string_view(p->unit) != "unit_0";
    const int unit = hasUnit ? static_cast<int>(Find(*in, p->unit)->number().value_or(-1)) : 0;
    if (p->encoding != hart::Encoding::PackedAscii) {
        std::uint8_t rc = s.CheckLimits(*p, value.number().value_or(0), unit);
        if (rc != kOk && p->encoding == hart::Encoding::Enumerated) return c.Status(kInvalidValueSelection);
        if (rc != kOk) return c.Status(rc);
    }
    if (hasUnit && !UnitOffered(p->unit, unit)) return c.Status(kInvalidSelection);
    const std::uint8_t rc = hasUnit ? CheckRangeEnd(s, *p, value.number().value_or(0), unit) : std::uint8_t{kOk};
    if (rc != kOk && !hart::IsWarningCode(rc)) return c.Status(rc);
    // The value comes in the unit sent with it: the other values in that unit are re-expressed,
    // unless one of them would not fit a float; then the write is refused and nothing changes.
    const hart::MapValues before = s.store;
    if (hasUnit && !s.TryChangeUnit(p->unit, unit)) return c.Status(kInvalidSelection);
    if (IsLocalUnit(p->name) && !s.TryChangeLocalUnit(p->name, CodeOf(value))) {
        s.store = before;
        return c.Status(kInvalidSelection);
    }
    c.Accept({{"variable_array_index", Variant::I4(p->index)}, {p->name, value}});
    // A selection that starts something does it now and returns to "cancel".
    if (std::uint8_t done = s.Select(p->name, CodeOf(value)); done != kOk) {
        s.store = before;
        return c.Status(done);
    }
    s.Refresh();
    return c.Answer(rc, reply);
}

}  // namespace

void AddDeviceSpecificCommands(std::vector<Command>& t) {
    t.push_back({144, {}, {}, false, {}, {}, [](Context& c) { return ByIndex(c, false); }});
    t.push_back({145, {}, {}, true, {}, {}, [](Context& c) { return ByIndex(c, true); }});
}

}  // namespace host::device
