// Keeping an interactive session's device live: when to look whether it is still there, how long to
// wait before connecting again after it was lost, which menus are on screen (and so read in cycles),
// and what a write whose reply got lost turned out to be. The shell and ddhost web share these.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/app/refresh.h"

namespace host::app {

using SteadyClock = std::chrono::steady_clock;

// Silence after which the session looks whether the device is still there: a lost device is seen
// within this plus one request's timeout.
inline constexpr std::chrono::milliseconds kProbeEvery{1500};

// Waits between attempts to connect again: from `first`, doubling to `most`.
class Backoff {
public:
    explicit Backoff(SteadyClock::duration first = std::chrono::milliseconds(500), SteadyClock::duration most = std::chrono::seconds(8))
        : first_(first), most_(most), wait_(first) {}
    // The device was lost, or an attempt to connect failed, at `now`.
    void Failed(SteadyClock::time_point now);
    void Connected() { wait_ = first_, due_.reset(); }
    // When to try again; nullopt when connected.
    std::optional<SteadyClock::time_point> due() const { return due_; }

private:
    SteadyClock::duration first_, most_, wait_;
    std::optional<SteadyClock::time_point> due_;
};

// The menus some tab or terminal shows: each counts as shown for `hold` after it was last asked for.
class OnScreen {
public:
    explicit OnScreen(SteadyClock::duration hold = std::chrono::seconds(15)) : hold_(hold) {}
    // `menu` asked for at `now`; a `steady` one (a header) stays shown while someone looks.
    void Saw(const std::string& menu, SteadyClock::time_point now, bool steady = false);
    void Forget() { seen_.clear(), latest_.clear(), steady_.clear(); }
    // The menus shown at `now`, by name: those asked for within the hold, and, while someone looks
    // (`looking`), the last one asked for and the steady ones. The others are forgotten.
    std::vector<std::string> Menus(SteadyClock::time_point now, bool looking);

private:
    SteadyClock::duration hold_;
    std::map<std::string, SteadyClock::time_point> seen_;
    std::string latest_;
    std::vector<std::string> steady_;
};

// What one cycle reads: everything the shown menus depend on (the refresher reads the DYNAMIC ones
// again and the others only when stale).
Names CycleNeeds(Kernel& k, const std::vector<std::string>& menus);

// A write the device may or may not have taken: what was sent, kept until a read settles it.
struct UnsettledWrite {
    com::Variant sent;
    std::string shownSent;  // as the person typed it, in the shown unit
};

// After a read of the variable: whether the device holds what was sent (numbers to the precision
// of a float, which is what the device keeps).
bool Confirms(const com::Variant& sent, const com::Variant& read);

}  // namespace host::app
