/*
 * Moves values between a kernel and a snapshot. Capture copies what an upload read and then has
 * KeepUnits attach unit codes from the kernel's present state, so it belongs before that state
 * changes. Apply goes the other way.
 */
#include "host/store/capture.h"

#include <cstdio>

#include "host/app/units.h"

namespace host::store {

DeviceKey KeyOf(const hart::Identity& id) { return {id.manufacturer, id.deviceType, id.deviceId}; }

Snapshot Capture(Kernel& k, const DeviceKey& device, const app::UploadResult& upload, std::string source) {
    Snapshot s;
    s.device = device;
    s.source = std::move(source);
    s.partial = s.source == kRestoreSource;
    for (const auto& name : upload.variables) {
        // Names the kernel lacks or holds no known value for are left out of the snapshot.
        if (!k.IsVariable(name) || k.IsUnknown(name)) continue;
        auto by = upload.deliveredBy.find(name);
        s.values.push_back({name, k.Value(name), by == upload.deliveredBy.end() ? std::string() : by->second});
    }
    KeepUnits(k, s);
    return s;
}

void KeepUnits(Kernel& k, Snapshot& s) {
    app::KernelUnits units(k);
    for (auto& v : s.values) {
        const std::string* u = k.IsVariable(v.name) ? units.UnitOf(v.name) : nullptr;
        // Unless the unit variable exists, is known and holds an integer, v.unit stays as it was.
        if (u && k.IsVariable(*u) && !k.IsUnknown(*u) && k.Value(*u).isInteger()) v.unit = units.Code(*u);
    }
}

std::size_t Apply(Kernel& k, const Snapshot& s) {
    std::size_t n = 0;
    for (const auto& v : s.values) {
        if (!k.IsVariable(v.name)) continue;
        k.SetValue(v.name, v.value);
        ++n;
    }
    return n;
}

std::string Plain(const com::Variant& v) {
    if (v.empty()) return "(empty)";
    if (v.isText()) return '"' + v.str() + '"';
    if (v.isInteger()) return std::to_string(*v.integer());
    char buf[32];
    // Nine significant digits are enough to tell two different 32-bit floats apart.
    std::snprintf(buf, sizeof buf, "%.9g", v.number().value_or(0));
    return buf;
}

}  // namespace host::store
