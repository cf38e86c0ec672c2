/*
 * Turns the command records of a device description into wire layouts, sends or decodes replies by
 * them, and puts the reply values into the kernel's variables. KernelCommands finds a record's
 * name by command number, computes the record again whenever a layout is wanted, and hands that
 * layout with a KernelValues store to the exchange and decoding functions. Send, and published
 * replies marked as this host's, also update the last device status, from which the news flags are
 * derived. The kernel is held by reference throughout, so it must outlive each object and lookup
 * made here.
 */
#include "host/hart/kernel_io.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "hostlib/types/recording.h"

namespace host::hart {
namespace {

// The record is computed afresh on each call because its contents can follow the current variable
// values. The caller owns the result, and pointers into the record are good only while it is held.
com::ComPtr<ht::CommandItem> ComputeCommand(Kernel& k, std::string_view name) {
    Kernel::HostWork work(k);
    auto obj = ht::New<ht::CommandItem>();
    ht::CommandItem* p = obj.get();
    com::Check(k.model()->ComputeCmdAttrs(k.kernel(), k.componentModel(), name, &p), "ComputeCmdAttrs");
    return obj;
}

}  // namespace

// The cache sits behind a shared_ptr so that copies of the returned function share it. A name that
// is not a variable is not cached and is asked about again, while a variable whose type the wire
// does not carry is remembered as nullopt.
TypeLookup KernelTypes(Kernel& k) {
    auto cache = std::make_shared<std::map<std::string, std::optional<WireType>, std::less<>>>();
    return [&k, cache](std::string_view name) -> std::optional<WireType> {
        if (auto it = cache->find(name); it != cache->end()) return it->second;
        if (!k.IsVariable(name)) return std::nullopt;
        Kernel::HostWork work(k);
        auto obj = ht::New<ht::VariableItem>();
        ht::VariableItem* p = obj.get();
        com::Check(k.model()->ComputeVarAttrs(k.kernel(), k.componentModel(), name, &p), "ComputeVarAttrs");
        auto wt = WireTypeOfRecord(p);
        cache->emplace(std::string(name), wt);
        return wt;
    };
}

namespace {

// The returned pointer leads into the record that `keep` owns, so `keep` must outlive its use.
// Null means that the name is no variable or that its record has no type.
const ht::rec::VariableType* TypeRecord(Kernel& k, std::string_view name, com::ComPtr<ht::VariableItem>& keep) {
    if (!k.IsVariable(name)) return nullptr;
    Kernel::HostWork work(k);
    keep = ht::New<ht::VariableItem>();
    ht::VariableItem* p = keep.get();
    com::Check(k.model()->ComputeVarAttrs(k.kernel(), k.componentModel(), name, &p), "ComputeVarAttrs");
    auto* v = ht::rec::As<ht::rec::VariableItem>(p);
    return v->type ? ht::rec::As<ht::rec::VariableType>(v->type.get()) : nullptr;
}

std::vector<std::int32_t> Codes(Kernel& k, std::string_view name) {
    com::ComPtr<ht::VariableItem> keep;
    std::vector<std::int32_t> out;
    if (auto* t = TypeRecord(k, name, keep))
        for (const auto& [code, e] : t->enums) out.push_back(code);
    return out;
}

std::string List(const std::vector<std::int32_t>& codes) {
    std::string s;
    for (std::int32_t c : codes) s += (s.empty() ? "" : ", ") + std::to_string(c);
    return s;
}

// std::to_string gives six decimals; trailing zeros go first, then a bare point. So 5 passes
// through "5.000000" and "5." to "5", and 2.5 ends as "2.5". The point stops the trimming, which
// keeps 10 from becoming 1.
std::string Number(double d) {
    std::string s = std::to_string(d);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

DescribedIdentity DescribedBy(Kernel& k) {
    DescribedIdentity d;
    d.manufacturers = Codes(k, "manufacturer_id");
    d.deviceTypes = Codes(k, "device_type");
    com::ComPtr<ht::VariableItem> keep;
    if (auto* t = TypeRecord(k, "transmitter_revision", keep)) {
        // Only the bound under key 0 is read; without one, that side of the range stays open.
        if (auto it = t->min.find(0); it != t->min.end()) d.minRevision = it->second.number();
        if (auto it = t->max.find(0); it != t->max.end()) d.maxRevision = it->second.number();
    }
    return d;
}

std::optional<std::string> DescribedIdentity::Mismatch(const Identity& id) const {
    auto among = [](const std::vector<std::int32_t>& codes, std::int32_t c) {
        return codes.empty() || std::find(codes.begin(), codes.end(), c) != codes.end();
    };
    if (!among(manufacturers, id.manufacturer))
        return "manufacturer " + std::to_string(id.manufacturer) + " is not the description's (" + List(manufacturers) + ")";
    if (!among(deviceTypes, id.deviceType))
        return "device type " + std::to_string(id.deviceType) + " is not the description's (" + List(deviceTypes) + ")";
    double rev = id.deviceRevision;
    // An unset bound is never violated and is printed as an end of the one-byte range: with a
    // minimum of 3 and no maximum, revision 2 is reported as outside 3 to 255.
    if ((minRevision && rev < *minRevision) || (maxRevision && rev > *maxRevision))
        return "device revision " + std::to_string(id.deviceRevision) + " is outside the description's " +
               Number(minRevision.value_or(0)) + " to " + (maxRevision ? Number(*maxRevision) : std::string("255"));
    return std::nullopt;
}

KernelCommands::KernelCommands(Kernel& k) : k_(k), types_(KernelTypes(k)) {}

// The scan resumes at scanned_ and stops at the first match, leaving the later items for another
// call. The returned reference stays good while more names are added, since a std::map does not
// move its elements.
const std::string& KernelCommands::Find(std::int32_t number) {
    static const std::string none;
    // Command numbers are constants of the records: each is looked up once.
    if (auto it = names_.find(number); it != names_.end()) return it->second;
    const auto& items = k_.items();
    while (scanned_ < items.size()) {
        const RegisteredItem& it = items[scanned_++];
        if (it.kind != ht::KindCommand) continue;
        auto obj = ComputeCommand(k_, it.name);
        auto* rec = ht::rec::As<ht::rec::CommandItem>(obj.get());
        if (!rec->number) continue;
        // emplace does not overwrite, so when two records carry the same number the first
        // registered one keeps it.
        auto pos = names_.emplace(*rec->number, it.name).first;
        if (*rec->number == number) return pos->second;
    }
    return none;
}

std::vector<std::int32_t> KernelCommands::Numbers() {
    Find(-1);  // all of them
    std::vector<std::int32_t> out;
    for (const auto& [n, name] : names_) out.push_back(n);
    return out;
}

std::string KernelCommands::Name(std::int32_t number) { return Find(number); }

CommandLayout KernelCommands::Layout(std::int32_t number) {
    const std::string& name = Find(number);
    if (name.empty()) throw LayoutError("the description defines no command " + std::to_string(number));
    auto obj = ComputeCommand(k_, name);
    return LayoutFromRecord(obj.get(), types_);
}

std::string KernelCommands::ResponseDescription(std::int32_t number, std::int32_t code) {
    const std::string& name = Find(number);
    if (name.empty()) return {};
    auto obj = ComputeCommand(k_, name);
    auto* rec = ht::rec::As<ht::rec::CommandItem>(obj.get());
    if (!rec->responseCodes) return {};
    for (const auto& rc : ht::rec::As<ht::rec::ResponseCodeList>(rec->responseCodes.get())->items) {
        auto* r = ht::rec::As<ht::rec::ResponseCode>(rc.get());
        // An entry with the right code but no description does not end the search.
        if (r->value == code && r->description) return *r->description;
    }
    return {};
}

Reply KernelCommands::Send(FrameLink& channel, const Address& to, std::int32_t number) {
    CommandLayout l = Layout(number);
    KernelValues store(k_);
    Reply r;
    try {
        r = Transact(channel, to, static_cast<std::uint8_t>(number), l.request, l.reply, store);
    } catch (const Error&) {
        // A write whose reply was lost may have raised the flag: its rise on the next read is this
        // host's own doing, not someone else's.
        if (l.operation != 0 && lastStatus_) *lastStatus_ |= kStatusConfigChanged;
        throw;
    }
    Account(r, l.operation == 0);
    return r;
}

void KernelCommands::Account(const Reply& r, bool read) {
    if (r.commError) return;
    // With no earlier status, `before` is 0, so a more-status bit on the first reply counts as
    // risen. The configuration bit also needs an earlier status: a flag already up at first
    // contact may be old.
    const std::uint8_t s = r.deviceStatus, before = lastStatus_.value_or(0);
    const auto rose = [&](std::uint8_t bit) { return (s & bit) && !(before & bit); };
    news_.coldStart |= (s & kStatusColdStart) != 0;  // reported once per master
    // Only a rise is news: the host resets nobody's flag (command 38 is a write the user did not
    // ask for), so a second change while it stays up goes unseen.
    news_.configChanged |= lastStatus_ && read && rose(kStatusConfigChanged);
    news_.moreStatus |= rose(kStatusMoreStatus);
    // Stored after writes as well as reads, and when a bit has fallen. A flag raised by this
    // host's write is thus already known at the next read, and one that was cleared can count as a
    // rise again.
    lastStatus_ = s;
}

// Account is not called here, so this road leaves the news and the last status alone;
// TakePublished adds that step itself.
Reply KernelCommands::Take(std::int32_t number, const Bytes& data) {
    CommandLayout l = Layout(number);
    KernelValues store(k_);
    Reply r = DecodeReply(l.reply, data);
    if (!r.statusOnly) Commit(r.values, store);
    return r;
}

Reply KernelCommands::TakePublished(std::int32_t number, const Bytes& data, bool ours) {
    CommandLayout l = Layout(number);
    const std::string command = "command " + std::to_string(number);
    // These checks come before Take because Take stores the values, and a refused reply must leave
    // the kernel as it was.
    if (l.operation != 0) throw FrameError(command + " is not a read");
    if (!l.request.empty())
        throw FrameError(command + " asks for something: a published reply is not to this host's request");
    Reply r = Take(number, data);  // a communication error carries no values: nothing taken
    if (r.commError) throw FrameError(command + ": communication error " + std::to_string(r.responseCode));
    if (ours) Account(r, true);
    return r;
}

// Only the news is cleared. lastStatus_ stays, so a configuration or more-status flag that merely
// remains up is not reported a second time.
StatusNews KernelCommands::TakeStatusNews() { return std::exchange(news_, {}); }

}  // namespace host::hart
