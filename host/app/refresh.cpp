/*
 * Decides which reads to send to the device and in what order, and keeps track of how fresh each
 * value is. Requests for variables pass through Stale and Cover into a queue of step indexes; Step
 * sends the first of them, and Took dates the values that come back. Bursts enter through
 * TakeBurst and end in the same Took, so both sources share one record of ages. Notice turns the
 * device's status news into new invalidations and reads, which is why Step and TakeBurst call it
 * after their values are recorded.
 */
#include "host/app/refresh.h"

#include <algorithm>

#include "host/hart/frame.h"
#include "host/view/menu_view.h"
#include "hostlib/types/recording.h"

namespace host::app {

namespace rec = ht::rec;

namespace {

// Class flag of the values that change by themselves (process values, status).
constexpr std::int32_t kDynamicClass = 9;

// A null list gives no names, and null references within a list are skipped.
std::vector<std::string> ListNames(ht::ItemReferenceList* list) {
    std::vector<std::string> out;
    if (!list) return out;
    for (const auto& r : rec::As<rec::ItemReferenceList>(list)->items)
        if (r) out.emplace_back(r->Name());
    return out;
}

// The fallback covers both a description without the variable and a value that is not a number.
double Seconds(Kernel& k, std::string_view name, double otherwise) {
    if (!k.IsVariable(name)) return otherwise;
    auto n = k.Value(name).number();
    return n ? *n : otherwise;
}

}  // namespace

std::vector<ReadStep> ReadSteps(Kernel& k, hart::KernelCommands& commands) {
    std::vector<ReadStep> out;
    std::vector<UploadStep> plan = UploadPlan(k, commands);
    // The layout of a read by index depends on the index set; the host's own value comes back after.
    std::optional<com::Variant> index;
    if (k.IsVariable(kIndexVariable)) index = k.Value(kIndexVariable);
    for (const UploadStep& step : plan) {
        // Each layout is asked for with its own index in place; otherwise every read by index
        // would be credited with the variables of whichever index was set before.
        if (step.index) k.SetValue(kIndexVariable, com::Variant::I4(*step.index));
        ReadStep r{step, {}};
        for (const hart::Field& f : commands.Layout(step.command).reply)
            if (f.kind == hart::Field::Kind::Variable && !f.info && f.name != "response_code" && f.name != "device_status")
                r.carries.push_back(f.name);
        out.push_back(std::move(r));
    }
    if (index) k.SetValue(kIndexVariable, *index);
    return out;
}

std::vector<std::size_t> Cover(const std::vector<ReadStep>& steps, const app::Names& wanted) {
    app::Names missing;
    // Only wanted variables that some step carries count as missing. This makes the greedy loop
    // end: while anything is missing, at least one step gains, so `best` is a real choice and not
    // just the initial 0.
    for (const auto& s : steps)
        for (const auto& v : s.carries)
            if (wanted.count(v)) missing.insert(v);
    auto gain = [&](const ReadStep& s, const app::Names& of) {
        return static_cast<std::size_t>(std::count_if(s.carries.begin(), s.carries.end(), [&](const std::string& v) { return of.count(v) > 0; }));
    };
    const app::Names all = missing;
    std::vector<std::size_t> chosen;
    while (!missing.empty()) {
        std::size_t best = 0, bestGain = 0;
        // The strict comparison keeps the earlier step on a tie.
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (std::size_t g = gain(steps[i], missing); g > bestGain) best = i, bestGain = g;
        chosen.push_back(best);
        for (const auto& v : steps[best].carries) missing.erase(v);
    }
    // A step picked early can be made redundant by later ones: drop it when the others carry it all.
    for (std::size_t i = chosen.size(); i-- > 0;) {
        // Take steps {b,c,d,e}, {a,b,c} and {d,e,f} with a to f wanted. The greedy pass picks all
        // three, the first for its gain of 4; here the first is dropped, since the other two carry
        // everything. Going from the last pick to the first means an erase does not shift the
        // positions still to be visited.
        app::Names rest;
        for (std::size_t j = 0; j < chosen.size(); ++j)
            if (j != i)
                for (const auto& v : steps[chosen[j]].carries) rest.insert(v);
        if (std::all_of(all.begin(), all.end(), [&](const std::string& v) { return rest.count(v) > 0; }))
            chosen.erase(chosen.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

RefreshSettings SettingsOf(Kernel& k) {
    RefreshSettings s;
    s.dynamicEvery = Seconds(k, "__DDC__DynAvailTime", 0);
    s.staticEvery = Seconds(k, "__DDC__StaticAvailTime", 0);
    s.onConnect = Seconds(k, "__DDC__RefreshOnConnect", 1) != 0;
    return s;
}

Names ScreenNeeds(Kernel& k, const std::string& menu) {
    // The read log is emptied first so that k.reads() afterwards holds only what computing this
    // menu read.
    k.ClearLogs();
    view::MenuView view(k);
    view::MenuInfo m = view.Menu(menu, true, true);
    // Copied before UnitVariable is called below, so that whatever those lookups read does not
    // count as a need of the screen.
    Names needs(k.reads().begin(), k.reads().end());
    for (const auto& e : m.entries) {
        if (e.kind != view::EntryInfo::Kind::Variable || !e.showValue) continue;
        needs.insert(e.name);
        if (const std::string* unit = view.UnitVariable(e.name)) needs.insert(*unit);
    }
    k.ClearLogs();
    return needs;
}

std::vector<std::string> RefreshedBy(Kernel& k, std::string_view variable) {
    std::vector<std::string> out;
    for (const auto& it : k.items()) {
        if (it.kind != ht::KindRefresh) continue;
        Kernel::HostWork work(k);
        auto rel = ht::New<ht::RefreshRelation>();
        ht::RefreshRelation* p = rel.get();
        com::Check(k.model()->ComputeRefreshSpecifier(k.kernel(), k.componentModel(), it.name, &p), "ComputeRefreshSpecifier");
        std::vector<std::string> watch = ListNames(p->WatchList());
        if (std::find(watch.begin(), watch.end(), variable) == watch.end()) continue;
        // Two relations may update the same variable; it stays at its first place and is listed
        // once.
        for (auto& v : ListNames(p->UpdateList()))
            if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(std::move(v));
    }
    return out;
}

// The steps are worked out once here, while the settings can be loaded again with Reload.
// Recording command 0 does not raise the count of commands sent, though its variables do appear in
// the result.
Refresher::Refresher(Kernel& k, Online& device, Clock clock)
    : k_(k), device_(device), clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)), settings_(SettingsOf(k)),
      steps_(ReadSteps(k, device.commands())) {
    // Identifying the device read command 0 just now: its values are as fresh as any read.
    if (device.identity().reply.empty()) return;
    hart::Reply r;
    try {
        r = device.commands().Take(0, device.identity().reply);
    } catch (const hart::Error&) {
        return;  // read again as any other
    }
    Took(r, "command 0");
}

void Refresher::Reload() { settings_ = SettingsOf(k_); }

std::optional<double> Refresher::Age(std::string_view name) const {
    auto it = readAt_.find(name);
    if (it == readAt_.end()) return std::nullopt;
    return std::chrono::duration<double>(clock_() - it->second).count();
}

// The class is computed once per name and then remembered, also for names that are not variables
// (false). Stale is const and only looks the answer up, so a name that never came through here is
// judged by the static period.
bool Refresher::IsDynamic(const std::string& name) {
    if (auto it = dynamic_.find(name); it != dynamic_.end()) return it->second;
    bool dynamic = false;
    if (k_.IsVariable(name)) {
        Kernel::HostWork work(k_);
        auto obj = ht::New<ht::VariableItem>();
        ht::VariableItem* p = obj.get();
        com::Check(k_.model()->ComputeVarAttrs(k_.kernel(), k_.componentModel(), name, &p), "ComputeVarAttrs");
        dynamic = p->ClassSet() && p->ClassSet()->Class(kDynamicClass) != com::VFalse;
    }
    dynamic_.emplace(name, dynamic);
    return dynamic;
}

// A mark in invalid_ wins over age, and a value never read is stale whatever the periods are.
// After that a period of 2 makes a value stale at exactly 2 seconds, and a period of 0 never does.
bool Refresher::Stale(std::string_view name) const {
    if (invalid_.count(name)) return true;
    auto age = Age(name);
    if (!age) return true;
    auto it = dynamic_.find(name);
    double every = it != dynamic_.end() && it->second ? settings_.dynamicEvery : settings_.staticEvery;
    return every > 0 && *age >= every;
}

void Refresher::Invalidate(const std::vector<std::string>& names) { invalid_.insert(names.begin(), names.end()); }

void Refresher::Stored(const std::vector<std::string>& names, double age) {
    // The read time is set back by the age: a value stored 60 seconds ago is already stale under a
    // period of 30.
    const auto at = clock_() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(age));
    for (const auto& n : names) {
        readAt_[n] = at;
        invalid_.erase(n);
        stored_.insert(n);
    }
}

void Refresher::Cycle(const Names& names) {
    for (const auto& n : names) {
        if (!IsDynamic(n)) continue;
        // A value polled last cycle is a period old by now; one a burst brought within it is news.
        auto age = Age(n);
        // With a period of 1 second, a value from a burst 0.4 seconds ago is skipped, but one
        // polled 0.4 seconds ago is still read, because Took removes polled names from published_.
        if (published_.count(n) && age && *age < CyclePeriod()) continue;
        // The mark is what forces the read: with a DYNAMIC period of 0, Stale would otherwise hold
        // the value fresh for good once it was read.
        invalid_.insert(n);
    }
    Want(names, Priority::Shown);
}

std::size_t Refresher::TakeHeard() {
    std::size_t taken = 0;
    for (const hart::Bytes& f : device_.HeardBursts())
        if (TakeBurst(f)) ++taken;
    return taken;
}

bool Refresher::TakeBurst(std::span<const std::uint8_t> frame) {
    hart::Frame f;
    try {
        f = hart::ParseFrame(frame);
    } catch (const hart::Error&) {
        return false;  // a bad check byte, cut short: nothing in it can be trusted
    }
    // Other stations can be heard on the same road; their values must not enter this device's
    // store.
    if (f.type != hart::FrameType::Burst || !f.address.SameStation(device_.identity().LongAddress())) return false;
    // Reads by index do not match, since the command number alone does not tell which index, and
    // so which variables, the data belongs to.
    const bool read = std::any_of(steps_.begin(), steps_.end(), [&](const ReadStep& s) { return s.step.command == f.command && !s.step.index; });
    if (!read) return false;
    hart::Reply r;
    try {
        r = device_.commands().TakePublished(f.command, f.data, f.address.primaryMaster);
    } catch (const hart::Error&) {
        return false;
    }
    // Took runs first and its names go to Notice, so a restart told by this very frame does not
    // mark the values it has just brought.
    Notice(Took(r, "command " + std::to_string(f.command) + " (burst)", true));
    return true;
}

void Refresher::Want(const app::Names& names, Priority p) {
    app::Names stale;
    for (const auto& n : names) {
        IsDynamic(n);  // known before Stale looks at the class
        if (Stale(n)) stale.insert(n);
    }
    // Cover looks at the stale names only, so a step whose variables are all fresh is not queued
    // for them.
    for (std::size_t i : Cover(steps_, stale)) {
        auto q = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.step == i; });
        // A step is in the queue at most once. One that moves up takes a new order number and so
        // lines up behind the reads already waiting at that priority; a request at a lower
        // priority changes nothing.
        if (q == queue_.end()) queue_.push_back({i, p, order_++});
        else if (q->priority < p) q->priority = p, q->order = order_++;
    }
}

void Refresher::WantAll(Priority p) {
    // Ages are not looked at here, and a step already queued keeps its priority and place.
    for (std::size_t i = 0; i < steps_.size(); ++i)
        if (std::none_of(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.step == i; })) queue_.push_back({i, p, order_++});
}

std::size_t Refresher::Queued(Priority p) const {
    return static_cast<std::size_t>(std::count_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.priority >= p; }));
}

void Refresher::Notice(const Names& justRead) {
    const hart::StatusNews news = device_.commands().TakeStatusNews();
    if (news.coldStart || news.configChanged) {
        // When both are reported, only the cold start is told; the effect on the values is the
        // same.
        notices_.push_back(news.coldStart ? "The device restarted (cold start): its values are read again."
                                          : "The device's configuration was changed by someone else: its values are read again.");
        // Marks the values without queuing any read: each is fetched when something next wants it.
        // Those from the reply that brought the news are left out, as they already come from after
        // the change.
        for (const auto& [name, at] : readAt_)
            if (!justRead.count(name)) invalid_.insert(name);
    }
    if (news.moreStatus) {
        // The step whose reply carries the additional status (command 48).
        for (const auto& s : steps_) {
            if (s.step.command != 48) continue;
            // Marked first, because Want passes over values that are still fresh.
            Invalidate(s.carries);
            Want(Names(s.carries.begin(), s.carries.end()), Priority::Shown);
            notices_.push_back("The device has more status available: its additional status is read.");
            break;
        }
    }
}

bool Refresher::Step() {
    Notice({});  // news of writes and method commands sent since the last read
    if (queue_.empty()) return false;
    // Higher priority goes first, then the lower order number. A Background read with order 0 and
    // Shown reads with orders 5 and 7 go out as 5, 7, 0.
    auto next = std::min_element(queue_.begin(), queue_.end(), [](const Entry& a, const Entry& b) {
        return a.priority != b.priority ? a.priority > b.priority : a.order < b.order;
    });
    const UploadStep step = steps_[next->step].step;
    // Taken off before sending, so a failing read is not tried again by itself and a Notice below
    // can queue the same step anew. The step is copied out above because erasing makes `next`
    // unusable.
    queue_.erase(next);
    hart::KernelCommands& commands = device_.commands();
    if (step.index) k_.SetValue(kIndexVariable, com::Variant::I4(*step.index));
    hart::Reply r;
    try {
        r = device_.device().Send(step.command);
    } catch (const hart::Error& e) {
        // A failed read is neither counted as sent nor reported to progress_; the reads still
        // queued stay there for the next call.
        throw hart::Error(step.Describe(commands) + ": " + e.what());
    }
    ++result_.sent;
    if (r.statusOnly) {
        std::string text = view::English(commands.ResponseDescription(step.command, r.responseCode));
        // A refusal does not throw: the command counts as sent, is listed with its code and text,
        // and the queue goes on.
        result_.refused.push_back(step.Describe(commands) + ": " + (r.commError ? "communication error " : "response code ") +
                                  std::to_string(r.responseCode) + (text.empty() ? "" : " (" + text + ")"));
    }
    Notice(Took(r, "command " + std::to_string(step.command) + (step.index ? ", index " + std::to_string(*step.index) : "")));
    if (progress_) progress_(result_.sent, queue_.size());
    return true;
}

Names Refresher::Took(const hart::Reply& r, const std::string& by, bool burst) {
    // One clock reading dates the whole reply, so variables that arrived together have the same
    // age.
    const auto now = clock_();
    Names justRead;
    for (const auto& [name, value] : r.values) {
        justRead.insert(name);
        readAt_[name] = now;
        if (burst) published_.insert(name);
        else published_.erase(name);
        invalid_.erase(name);
        stored_.erase(name);
        // seen_ lasts as long as the refresher, so the result lists a variable once however often
        // it is read. readSinceSet_ on the next line is emptied by TakeRead, so there the same
        // variable can appear again.
        if (seen_.insert(name).second) result_.variables.push_back(name);
        if (readSinceSet_.insert(name).second) readSince_.push_back(name);
        result_.deliveredBy[name] = by;
    }
    return justRead;
}

// Step picks the highest priority first, so no read below `p` goes out while this loop runs. Reads
// that Notice queues on the way at `p` or above are sent too. An error from Step leaves the rest
// queued.
void Refresher::Drain(Priority p) {
    while (Queued(p) > 0) Step();
}

void Refresher::Show(const std::string& menu) {
    // Each variable asked for once: one the device refuses to give stays stale, and is not asked again.
    app::Names asked;
    // Suppose a condition depends on a mode: the first round reads the mode, and if that makes a
    // further variable visible, ScreenNeeds names it in the second round. `asked` grows every
    // round, which keeps a refused variable from holding the loop open.
    for (;;) {
        app::Names want;
        for (const auto& n : ScreenNeeds(k_, menu)) {
            IsDynamic(n);
            if (Stale(n) && !asked.count(n)) want.insert(n);
        }
        if (want.empty()) return;
        asked.insert(want.begin(), want.end());
        Want(want, Priority::Shown);
        if (Queued(Priority::Shown) == 0) return;  // nothing the device gives
        Drain(Priority::Shown);
    }
}

// Only the update lists are read; the written variable itself is read again just when one of them
// names it or shares a reply. Shown reads queued earlier go out in the same drain.
void Refresher::Written(std::string_view name) {
    std::vector<std::string> update = RefreshedBy(k_, name);
    if (update.empty()) return;
    Invalidate(update);
    Want(app::Names(update.begin(), update.end()), Priority::Shown);
    Drain(Priority::Shown);
}

std::vector<std::string> Refresher::TakeRead() {
    std::vector<std::string> out = std::move(readSince_);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly. The set must be
    // emptied with it, or variables read again later would be missing from the next list.
    readSince_.clear();
    readSinceSet_.clear();
    return out;
}

}  // namespace host::app
