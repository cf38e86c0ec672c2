#include "host/web/status_view.h"

#include <algorithm>
#include <chrono>

#include "hostlib/types/recording.h"

namespace host::web {

namespace rec = ht::rec;
using Json = nlohmann::json;

namespace {

constexpr int kHardware = 0, kSoftware = 1, kProcess = 2, kUncorrectable = 10;
constexpr const char* kSeverities[] = {"failure", "check", "warning", "info"};

bool Has(const StatusBit& b, int c) { return std::find(b.classes.begin(), b.classes.end(), c) != b.classes.end(); }

std::vector<StatusBit> BitsOf(Kernel& k, const std::string& variable) {
    auto obj = ht::New<ht::VariableItem>();
    ht::VariableItem* p = obj.get();
    com::Check(k.model()->ComputeVarAttrs(k.kernel(), k.componentModel(), variable, &p), "ComputeVarAttrs");
    auto* item = rec::As<rec::VariableItem>(p);
    std::vector<StatusBit> out;
    // Unlabelled ones (the communication error byte) are the link's business, not the display's.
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

std::optional<std::int64_t> ValueOf(Kernel& k, const std::string& name) {
    if (k.IsUnknown(name)) return std::nullopt;
    const com::Variant& v = k.Value(name);
    if (v.empty() || !v.isInteger()) return std::nullopt;
    return *v.integer();
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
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

std::string Severity(const std::string& variable, const StatusBit& b) {
    // The field device status byte's malfunction bit means what it means for every device.
    if (b.bad || Has(b, kUncorrectable) || (variable == "device_status" && b.bit == 0x80)) return "failure";
    if (b.manual) return "check";
    if (Has(b, kHardware) || Has(b, kSoftware) || Has(b, kProcess)) return "warning";
    return "info";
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

void StatusHistory::Observe(Kernel& k) { Observe(k, NowMs()); }

void StatusHistory::Observe(Kernel& k, std::int64_t nowMs) {
    for (const auto& [name, bits] : bytes_.Of(k)) {
        auto n = ValueOf(k, name);
        if (!n) continue;
        for (const auto& b : bits) {
            const auto key = std::make_pair(name, b.bit);
            if (b.bit != 0 && (*n & b.bit) == b.bit) since_.try_emplace(key, nowMs);
            else since_.erase(key);
        }
    }
}

std::optional<std::int64_t> StatusHistory::Since(const std::string& variable, std::int64_t bit) const {
    auto it = since_.find({variable, bit});
    return it == since_.end() ? std::nullopt : std::optional(it->second);
}

Json StatusDisplayJson(Kernel& k, view::MenuView& view, StatusHistory& history, const Ages& ages) {
    history.Observe(k);
    Json bytes = Json::array();
    std::map<std::string, Json> groups;
    bool allRead = true;
    for (const auto& [name, bits] : history.bytes().Of(k)) {
        view::VariableInfo v = view.Variable(name);
        const auto n = ValueOf(k, name);
        allRead &= n.has_value();
        auto age = ages.age(name);
        bytes.push_back({{"name", name},
                         {"label", v.label},
                         {"value", n ? Json(*n) : Json(nullptr)},
                         {"read", n.has_value()},
                         {"age", age ? Json(*age) : Json(nullptr)},
                         {"stale", n.has_value() && ages.stale(name)}});
        if (!n) continue;
        for (const auto& b : bits) {
            if (b.bit == 0 || (*n & b.bit) != b.bit) continue;
            std::string text;
            for (const auto& [bit, t] : v.bits)
                if (bit == b.bit) text = t;
            auto since = history.Since(name, b.bit);
            groups[Severity(name, b)].push_back({{"variable", name},
                                                 {"byte", v.label.empty() ? name : v.label},
                                                 {"bit", b.bit},
                                                 {"text", text},
                                                 {"classes", b.classes},
                                                 {"since", since ? Json(*since) : Json(nullptr)}});
        }
    }
    Json out = Json::array();
    for (const char* s : kSeverities)
        if (auto it = groups.find(s); it != groups.end()) out.push_back({{"severity", s}, {"conditions", it->second}});
    // Only information (more status available, configuration changed) is still a device that is well.
    const bool ok = allRead && std::all_of(out.begin(), out.end(), [](const Json& g) { return g["severity"] == "info"; });
    return {{"read", allRead}, {"ok", ok}, {"bytes", bytes}, {"groups", out}};
}

}  // namespace host::web
