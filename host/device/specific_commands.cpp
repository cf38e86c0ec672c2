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

bool IsLocalUnit(std::string_view name) { return FromLocal(name, 0).has_value() || FromLocal(name, 1).has_value(); }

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
    // The value comes in the unit sent with it: the other values in that unit are re-expressed.
    if (hasUnit) s.ChangeUnit(p->unit, unit);
    if (IsLocalUnit(p->name)) s.ChangeLocalUnit(p->name, static_cast<int>(value.number().value_or(0)));
    c.Accept({{"variable_array_index", Variant::I4(p->index)}, {p->name, value}});
    s.Refresh();
    return c.Answer(kOk, reply);
}

}  // namespace

void AddDeviceSpecificCommands(std::vector<Command>& t) {
    t.push_back({144, {}, {}, false, {}, {}, [](Context& c) { return ByIndex(c, false); }});
    t.push_back({145, {}, {}, true, {}, {}, [](Context& c) { return ByIndex(c, true); }});
}

}  // namespace host::device
