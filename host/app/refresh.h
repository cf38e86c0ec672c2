// The refresh engine: what the host reads from the device, and when. One transaction at a time (the
// host is the loop's master), from a queue ordered by priority: what a person looks at now first,
// the rest of an upload after it. Each value carries the time it was read; a screen asks for what
// it shows and costs the fewest read commands whose replies carry it (a reply refreshes every
// variable it delivers). After a write, the refresh relations whose watch list holds the variable
// written re-read their update lists.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/app/upload.h"

namespace host::app {

using Names = std::set<std::string, std::less<>>;

// A read the host can send, with the variables its reply carries (status items left out: every
// reply carries them).
struct ReadStep {
    UploadStep step;
    std::vector<std::string> carries;
};

// The steps of UploadPlan with what each carries, from the description's command records.
std::vector<ReadStep> ReadSteps(Kernel& k, hart::KernelCommands& commands);

// Indexes into `steps` of a smallest set whose replies carry every variable of `wanted` some step
// carries: greedy by the most still missing (the earlier step on a tie), then without any step the
// others make redundant. Ascending.
std::vector<std::size_t> Cover(const std::vector<ReadStep>& steps, const Names& wanted);

// The refresh settings of the description's host-support variables, in seconds; a period of 0
// means never again while shown.
struct RefreshSettings {
    double dynamicEvery = 0;  // __DDC__DynAvailTime: values of class DYNAMIC
    double staticEvery = 0;   // __DDC__StaticAvailTime: the others
    bool onConnect = true;    // __DDC__RefreshOnConnect: a connection starts by reading
};
RefreshSettings SettingsOf(Kernel& k);

// The period of the cyclic reads of DYNAMIC values on screen when the description sets none.
inline constexpr double kDefaultDynamicPeriod = 1.0;

// What a screen of `menu` depends on: the variables the component reads to compute it (conditions,
// validity, labels), the variables it shows values of, and the unit variables of those.
Names ScreenNeeds(Kernel& k, const std::string& menu);

// The refresh relations whose watch list holds `variable`: their update lists, in list order.
std::vector<std::string> RefreshedBy(Kernel& k, std::string_view variable);

class Refresher {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    enum class Priority { Background = 0, Shown = 1 };

    // `clock` dates the values (steady clock when empty): a paced device's virtual clock keeps the
    // ages of a bench honest.
    Refresher(Kernel& k, Online& device, Clock clock = {});

    const std::vector<ReadStep>& steps() const { return steps_; }
    const RefreshSettings& settings() const { return settings_; }
    void Reload();  // settings again (after an edit of them)

    // Seconds since `name` was read; nullopt when it never was.
    std::optional<double> Age(std::string_view name) const;
    // Never read, marked to be read again, or older than its class's period.
    bool Stale(std::string_view name) const;
    // Reads `names` again whatever their age.
    void Invalidate(const std::vector<std::string>& names);
    // Values put into the kernel from a stored configuration instead of read: they count as read
    // `age` seconds ago, and as stored until the device delivers them.
    void Stored(const std::vector<std::string>& names, double age);
    bool IsStored(std::string_view name) const { return stored_.count(name) != 0; }

    // Queues the fewest reads carrying the stale ones of `names`; a read already queued moves up to
    // `p` when that is higher. Variables no read command carries are left to the host.
    void Want(const Names& names, Priority p);
    // One cycle of what is on screen: the DYNAMIC ones of `names` read again (static ones only when
    // stale), at Shown priority, costing the fewest reads that carry them. A DYNAMIC value a burst
    // delivered less than a period ago is fresh: it is not read.
    void Cycle(const Names& names);
    // Takes the burst frames the road heard (Online::HeardBursts) as TakeBurst does; how many were
    // taken. TransportError when the road broke.
    std::size_t TakeHeard();
    // A burst frame (delimiter to check byte): when it is the connected device's, intact, and a
    // reply to a read the engine sends, its values count as read now, with their post-read actions
    // (TakeRead) and, in a frame with the host's master bit (the primary's, as replies come), the
    // news of its status bytes, as for a read. False when it was passed over.
    bool TakeBurst(std::span<const std::uint8_t> frame);
    // Seconds between cycles: the description's period of DYNAMIC values, else the default.
    double CyclePeriod() const { return settings_.dynamicEvery > 0 ? settings_.dynamicEvery : kDefaultDynamicPeriod; }
    // Queues every step of the upload plan, in plan order.
    void WantAll(Priority p = Priority::Background);
    // Queued reads at `p` or above.
    std::size_t Queued(Priority p = Priority::Background) const;

    // Sends the first queued read; false when none is queued. A refused command is listed; a corrupt
    // or missing reply throws hart::Error naming the step (the step is no longer queued).
    bool Step();
    // Sends the reads queued at `p` or above.
    void Drain(Priority p = Priority::Background);
    // Reads what a screen of `menu` depends on until nothing of it is stale: values can change its
    // conditions and so what it reads.
    void Show(const std::string& menu);
    // After `name` was written: the update lists of the refresh relations watching it, read again.
    void Written(std::string_view name);

    // What was sent so far, as UploadResult tells an upload.
    const UploadResult& result() const { return result_; }
    // The variables read since the last call, in order of first read (a value read again counts
    // again: its post-read actions run after every read).
    std::vector<std::string> TakeRead();

    // What the device's status told since the last call, in a user's words: a cold start or a
    // configuration changed by someone else (every value held is read again as it is needed), more
    // status available (command 48 read at once).
    std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }

    // Called after each read with the count sent and the count still queued.
    void OnProgress(std::function<void(std::size_t sent, std::size_t queued)> f) { progress_ = std::move(f); }

private:
    // The values a reply carried, read now; `burst` when the device published it unasked. Their names.
    Names Took(const hart::Reply& r, const std::string& by, bool burst = false);
    struct Entry {
        std::size_t step;
        Priority priority;
        std::size_t order;
    };
    bool IsDynamic(const std::string& name);
    // Acts on the status news of every command sent since the last look, reads included.
    void Notice(const Names& justRead);

    Kernel& k_;
    Online& device_;
    Clock clock_;
    RefreshSettings settings_;
    std::vector<ReadStep> steps_;
    std::vector<Entry> queue_;
    std::size_t order_ = 0;
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> readAt_;
    Names invalid_;
    Names published_;  // last read from a burst frame, not by a request
    std::map<std::string, bool, std::less<>> dynamic_;
    UploadResult result_;
    Names seen_;
    Names stored_;
    std::vector<std::string> readSince_;
    Names readSinceSet_;
    std::function<void(std::size_t, std::size_t)> progress_;
    std::vector<std::string> notices_;
};

}  // namespace host::app
