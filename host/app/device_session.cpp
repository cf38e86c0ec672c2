/*
 * Holds one device's connection through its life: connect, loss, another attempt, disconnect.
 * Connect builds the new link first, then swaps it in, tells the setup's callbacks and starts a
 * refresh engine on it. Lost only records the failure and schedules a retry, leaving the old
 * objects in place. The callbacks run inside these calls.
 */
#include "host/app/device_session.h"

namespace host::app {

DeviceSession::DeviceSession(SessionSetup setup)
    : setup_(std::move(setup)), component_(std::make_unique<LoadedComponent>(setup_.component)) {
    if (setup_.settings) setup_.settings(kernel());
}

DeviceSession::~DeviceSession() { Disconnect(); }

void DeviceSession::Disconnect() {
    // The refresher was built over *online_, so it goes first, and the embedded device is
    // announced as gone while it still exists.
    refresher_.reset();
    if (online_ && online_->embedded() && setup_.embedded) setup_.embedded(nullptr);
    online_.reset();
}

std::optional<StoredStart> DeviceSession::Connect() {
    std::unique_ptr<Online> fresh;
    try {
        device::Connection c = device::Connect(setup_.device, setup_.online.device, setup_.online.link);
        if (c.device && setup_.embeddedLink) c.channel = setup_.embeddedLink(*c.device);
        fresh = std::make_unique<Online>(kernel(), std::move(c), setup_.online.ignoreIdentity);
    } catch (const std::exception& e) {
        Lost(e.what());
        throw;
    }
    // The old connection is dropped only now, because a throw above has to leave online_ and
    // refresher_ as they were.
    Disconnect();
    online_ = std::move(fresh);
    if (online_->embedded() && setup_.embedded) setup_.embedded(online_->embedded());
    refresher_ = std::make_unique<Refresher>(kernel(), *online_);
    backoff_.Connected();
    link_ = Link::Connected;
    lostWhy_.clear();
    if (setup_.connected) setup_.connected(online_->identity());
    if (!setup_.stored) return std::nullopt;
    auto stored = setup_.stored(kernel(), online_->identity());
    // As at a terminal: the stored values stand until something reads them.
    if (stored) refresher_->Stored(stored->variables, stored->age);
    return stored;
}

bool DeviceSession::Lost(const std::string& why) {
    // Read before link_ is overwritten, so a repeated failure returns false; it still moves the
    // next attempt further out.
    const bool was = link_ != Link::Lost;
    link_ = Link::Lost;
    lostWhy_ = why;
    backoff_.Failed(SteadyClock::now());
    return was;
}

std::optional<SteadyClock::time_point> DeviceSession::KeepAliveDue() const {
    return Connected() ? online_->KeepAliveDue(kProbeEvery) : std::nullopt;
}

void DeviceSession::KeepAlive() {
    if (Connected()) online_->KeepAlive(kProbeEvery);
}

const char* LinkName(DeviceSession::Link link) {
    switch (link) {
        case DeviceSession::Link::Connecting: return "connecting";
        case DeviceSession::Link::Connected: return "connected";
        case DeviceSession::Link::Lost: return "disconnected";
    }
    return "disconnected";
}

}  // namespace host::app
