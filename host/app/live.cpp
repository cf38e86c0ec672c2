/*
 * Paces reconnecting, tracks which menus are on screen and which variables they need, and judges
 * whether a value read back matches the one sent. Times are passed in by the caller, so nothing
 * here reads the clock.
 */
#include "host/app/live.h"

#include <algorithm>
#include <cmath>

namespace host::app {

void Backoff::Failed(SteadyClock::time_point now) {
    // The current wait is used before it doubles: starting from 1 s, failures in a row wait 1, 2,
    // then 4 s, up to most_.
    due_ = now + wait_;
    wait_ = std::min(most_, wait_ * 2);
}

void OnScreen::Saw(const std::string& menu, SteadyClock::time_point now, bool steady) {
    seen_[menu] = now;
    if (steady) {
        if (std::find(steady_.begin(), steady_.end(), menu) == steady_.end()) steady_.push_back(menu);
    } else latest_ = menu;
}

std::vector<std::string> OnScreen::Menus(SteadyClock::time_point now, bool looking) {
    std::vector<std::string> out;
    for (auto it = seen_.begin(); it != seen_.end();) {
        const bool kept = looking && (it->first == latest_ || std::find(steady_.begin(), steady_.end(), it->first) != steady_.end());
        // A menu outlives its last sighting by hold_; while someone is looking, the steady ones
        // and the latest other one stay regardless.
        if (!kept && now - it->second > hold_) {
            it = seen_.erase(it);
            continue;
        }
        out.push_back(it->first);
        ++it;
    }
    return out;
}

Names CycleNeeds(Kernel& k, const std::vector<std::string>& menus) {
    Names out;
    for (const auto& m : menus) {
        Names n = ScreenNeeds(k, m);
        out.insert(n.begin(), n.end());
    }
    return out;
}

bool Confirms(const com::Variant& sent, const com::Variant& read) {
    if (sent.isText() || read.isText()) return sent.isText() && read.isText() && sent.str() == read.str();
    auto a = sent.number(), b = read.number();
    // A missing number confirms nothing. Otherwise a relative difference of 1e-6 is allowed: 100
    // and 100.00005 agree, 100 and 100.001 do not.
    if (!a || !b || read.empty()) return false;
    // The device keeps a float: the value sent as a double comes back rounded to one.
    return *a == *b || static_cast<float>(*a) == static_cast<float>(*b) ||
           std::fabs(*a - *b) <= 1e-6 * std::max(std::fabs(*a), std::fabs(*b));
}

}  // namespace host::app
