/*
 * Answers requests to the simulated device from a table built once out of the command families.
 * FindCommand looks a number up, and Run takes the request through decoding, checks and effect to
 * the reply. Replies are encoded from the device's value store, with the values an effect returns
 * laid over it for that one answer.
 */
#include "host/device/command_table.h"

#include <algorithm>
#include <array>

#include "host/device/parameters.h"

namespace host::device {
namespace {

// The store seen through values not (or not yet) in it.
class Overlay final : public hart::ValueStore {
public:
    Overlay(const hart::ValueStore& base, const hart::Staged& top) : base_(base), top_(top) {}
    bool Has(std::string_view n) const override {
        for (const auto& [name, v] : top_)
            if (name == n) return true;
        return base_.Has(n);
    }
    com::Variant Get(std::string_view n) const override {
        // Searched from the back, so the last of several values staged under one name wins.
        for (auto it = top_.rbegin(); it != top_.rend(); ++it)
            if (it->first == n) return it->second;
        return base_.Get(n);
    }
    void Set(std::string_view, const com::Variant&) override {}

private:
    // Only references are kept, so both must outlive the overlay; Answer uses it within a single
    // call.
    const hart::ValueStore& base_;
    const hart::Staged& top_;
};

const std::array<const Command*, 256>& Table() {
    static const std::vector<Command> commands = [] {
        std::vector<Command> t;
        AddUniversalCommands(t);
        AddCommonPracticeCommands(t);
        AddDeviceSpecificCommands(t);
        return t;
    }();
    // Points into `commands`, which is therefore complete before this is built and never changes
    // afterwards. Numbers without a command stay null.
    static const std::array<const Command*, 256> byNumber = [] {
        std::array<const Command*, 256> a{};
        for (const Command& c : commands) a[c.number] = &c;
        return a;
    }();
    return byNumber;
}

}  // namespace

hart::Field Item(const std::string& name) {
    auto t = DeviceWireType(name);
    if (!t) throw hart::LayoutError("the device keeps no " + name);
    return hart::Field::Var(name, t->encoding, t->size);
}

hart::Layout Items(std::initializer_list<const char*> names) {
    hart::Layout l;
    for (const char* n : names) l.push_back(Item(n));
    return l;
}

hart::Field FloatItem(const std::string& name) { return hart::Field::Var(name, hart::Encoding::Float, 4); }
hart::Field ByteItem(const std::string& name) { return hart::Field::Var(name, hart::Encoding::Unsigned, 1); }

hart::Bytes Context::Answer(std::uint8_t rc, const hart::Layout& items, const hart::Staged& extra) const {
    hart::Bytes out = Status(rc);
    hart::Bytes body = hart::Encode(items, Overlay(state.store, extra));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Only a short request is refused; extra bytes behind the layout are let through.
std::optional<hart::Staged> Context::Take(const hart::Layout& l) const {
    if (static_cast<std::size_t>(hart::Place(l).length) > data.size()) return std::nullopt;
    return hart::Decode(l, data);
}

void Context::Accept(const hart::Staged& values) {
    hart::Commit(values, state.store);
    state.configChanged = true;
}

const Command* FindCommand(std::uint8_t number) { return Table()[number]; }

// The order decides which code a request gets: too few bytes comes before write protection, and
// that before the command's own check. A custom command skips all of these steps.
hart::Bytes Run(const Command& c, Context& ctx) {
    if (c.custom) return c.custom(ctx);
    auto in = ctx.Take(c.request);
    if (!in) return ctx.Status(kTooFewBytes);
    if (c.writes && ctx.state.writeProtected()) return ctx.Status(kWriteProtected);
    std::uint8_t rc = c.check ? c.check(ctx, *in) : std::uint8_t{kOk};
    // A warning code doesn't stop the command: it goes on and is returned with the full reply.
    if (rc != kOk && !hart::IsWarningCode(rc)) return ctx.Status(rc);
    hart::Staged extra;
    // An effect replaces the default Accept, so a writing command that has one must store its
    // values itself.
    if (c.effect) extra = c.effect(ctx, *in);
    else if (c.writes) ctx.Accept(*in);
    // Tested after the effect, which may be what sets it.
    if (ctx.silent) return {};
    // Refreshed before the reply is encoded, so that the answer reads the state after the effect.
    ctx.state.Refresh();
    return ctx.Answer(rc, c.reply, extra);
}

const DeviceVariable* FindDeviceVariable(int code) {
    static constexpr DeviceVariable kVariables[] = {
        {0, "mass_flow", "units_massflow"},         {1, "volume_flow", "units_vol_flow"},
        {2, "std_volume_flow", "units_std_vol_flow"}, {3, "density", "units_density"},
        {4, "calc_density", "units_calc_density"},  {5, "temperature", "units_temperature"},
        {6, "totalizer_1", "units_totalizer_1"},    {7, "totalizer_2", "units_totalizer_2"},
    };
    // Dynamic variable codes are first turned into device variable codes: 247 takes entry 1, which
    // is 3, the density.
    if (code >= 246 && code <= 249) code = kDynamicVariables[code - 246];
    for (const auto& v : kVariables)
        if (v.code == code) return &v;
    return nullptr;
}

bool Burstable(int command) { return command >= 1 && command <= 3; }

}  // namespace host::device
