#include "host/app/health.h"

#include <algorithm>

#include "hostlib/types/recording.h"

namespace host::app {

namespace rec = ht::rec;

namespace {

// The status classes by index, as the description numbers them.
constexpr int kHardware = 0, kSoftware = 1, kProcess = 2, kEvent = 6, kState = 7, kCorrectable = 9, kUncorrectable = 10;

bool Has(const StatusBit& b, int c) { return std::find(b.classes.begin(), b.classes.end(), c) != b.classes.end(); }

std::vector<StatusBit> BitsOf(Kernel& k, const std::string& variable) {
    auto obj = ht::New<ht::VariableItem>();
    ht::VariableItem* p = obj.get();
    com::Check(k.model()->ComputeVarAttrs(k.kernel(), k.componentModel(), variable, &p), "ComputeVarAttrs");
    auto* item = rec::As<rec::VariableItem>(p);
    std::vector<StatusBit> out;
    // Unlabelled ones (the communication error byte) are the link's business, not the device's.
    if (!item->type || !item->label || item->label->empty()) return out;
    auto* type = rec::As<rec::VariableType>(item->type.get());
    if (type->code.value_or(-1) != 5) return out;
    bool classified = false;
    for (auto& [bit, e] : type->bitEnums) {
        out.push_back(Classify(bit, e.get()));
        classified |= out.back().classified;
    }
    // Bit enumerations without status classes (device flags and the like) are no status.
    if (!classified) out.clear();
    return out;
}

}  // namespace

StatusBit Classify(std::int64_t bit, ht::BitEnumValue* entry) {
    auto* b = rec::As<rec::BitEnumValue>(entry);
    StatusBit s;
    s.bit = bit;
    if (!b->statusClasses || !*b->statusClasses) return s;
    s.classified = true;
    auto* set = rec::As<rec::StatusClassSet>(b->statusClasses->get());
    for (std::size_t i = 0; i < set->flags.size(); ++i)
        if (set->flags[i]) s.classes.push_back(static_cast<int>(i));
    if (set->outputClasses)
        for (auto& oc : rec::As<rec::OutputClassList>(set->outputClasses.get())->items) {
            auto* o = rec::As<rec::OutputClass>(oc.get());
            s.manual |= o->flags[0].value_or(0) != 0;
            s.bad |= o->flags[1].value_or(0) != 0;
        }
    return s;
}

const std::vector<std::pair<std::string, std::vector<StatusBit>>>& StatusBytes::Of(Kernel& k) {
    if (k_ == &k) return bytes_;
    k_ = &k;
    bytes_.clear();
    for (const auto& it : k.items()) {
        if (it.kind != ht::KindVariable) continue;
        auto bits = BitsOf(k, it.name);
        if (!bits.empty()) bytes_.emplace_back(it.name, std::move(bits));
    }
    return bytes_;
}

std::optional<std::int64_t> StatusByte(Kernel& k, const std::string& name) {
    if (k.IsUnknown(name)) return std::nullopt;
    const com::Variant& v = k.Value(name);
    if (v.empty() || !v.isInteger()) return std::nullopt;
    return *v.integer();
}

const char* SignalName(Signal s) {
    switch (s) {
        case Signal::Failure: return "failure";
        case Signal::Check: return "check";
        case Signal::OutOfLimits: return "out-of-limits";
        case Signal::Maintenance: return "maintenance";
        case Signal::Good: break;
    }
    return "good";
}

std::optional<Signal> SignalOf(const std::string& variable, const StatusBit& b) {
    // The rows of docs/health.md, in order: the first that matches decides.
    const bool deviceStatus = variable == "device_status";
    // Outputs held at a fixed or simulated value: someone is working on the device.
    if (b.manual) return Signal::Check;
    // The process, not the device: the measurement or an output is outside its limits.
    if (Has(b, kProcess) || (deviceStatus && (b.bit == 0x01 || b.bit == 0x02 || b.bit == 0x04))) return Signal::OutOfLimits;
    // The device's own values are not valid, or it cannot be put right in the field.
    if (b.bad || Has(b, kUncorrectable) || (deviceStatus && b.bit == 0x80)) return Signal::Failure;
    // Something that happened and is over: worth a line in the display, no verdict on the device.
    if (Has(b, kEvent)) return std::nullopt;
    // Still measuring, but something of the device wants attention.
    if (Has(b, kHardware) || Has(b, kSoftware) || Has(b, kState) || Has(b, kCorrectable)) return Signal::Maintenance;
    return std::nullopt;
}

std::optional<Signal> HealthOf(Kernel& k, StatusBytes& bytes) {
    Signal worst = Signal::Good;
    for (const auto& [name, bits] : bytes.Of(k)) {
        const auto n = StatusByte(k, name);
        if (!n) return std::nullopt;
        for (const auto& b : bits)
            if (b.bit != 0 && (*n & b.bit) == b.bit)
                if (auto s = SignalOf(name, b); s && *s < worst) worst = *s;
    }
    return worst;
}

}  // namespace host::app
