// One device as a front end holds it: the component loaded, the device connected (and connected
// again with back-off after it was lost), the refresh engine over it, and where the values start
// from (a read, or the store's values when refresh on connect is off). The main job, the shell and
// the page each hold one and differ only in how they ask and show.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app/live.h"
#include "host/app/online.h"
#include "host/app/refresh.h"
#include "host/kernel/loaded_component.h"

namespace host::app {

// The store's values put into the kernel instead of a first read.
struct StoredStart {
    std::string line;                    // what they are, for a person
    std::vector<std::string> variables;  // the variables they set
    double age = 0;                      // seconds
};

struct SessionSetup {
    std::string component;  // the component file
    std::string device;     // as device::Connect takes it ("" for the embedded device)
    OnlineOptions online;
    // Host settings put into the kernel once it is loaded (such as __DDC__RefreshOnConnect).
    std::function<void(Kernel&)> settings;
    std::function<void(const hart::Identity&)> connected;  // after each connect
    // With refresh on connect off: the device's stored values put into the kernel instead of a
    // first read (nullopt: read it). Asked after each connect.
    std::function<std::optional<StoredStart>(Kernel&, const hart::Identity&)> stored;
    // When another host shares the embedded device: the road to it for this session (null: its own).
    std::function<std::unique_ptr<hart::FrameLink>(device::SimDevice&)> embeddedLink;
    // The embedded device as it comes (after a connect) and goes (null, before it is let go).
    std::function<void(device::SimDevice*)> embedded;
};

class DeviceSession {
public:
    enum class Link { Connecting, Connected, Lost };

    // Loads the component and puts the settings in; throws as LoadedComponent does.
    explicit DeviceSession(SessionSetup setup);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    Kernel& kernel() { return component_->kernel(); }
    LoadedComponent& component() { return *component_; }

    // Connects (again): identifies the device and starts a refresh engine over it; returns the
    // store's values when the start is from them, else the caller reads what it needs. A failed
    // attempt counts as the device lost (the values and the engine before it stay, with their ages)
    // and its error propagates.
    std::optional<StoredStart> Connect();
    // An attempt to connect is under way (what a page shows before the first one ends).
    void Connecting() { link_ = Link::Connecting; }
    // The device stopped answering: false when it was already lost.
    bool Lost(const std::string& why);

    Link link() const { return link_; }
    bool Connected() const { return link_ == Link::Connected && online_; }
    const std::string& lostWhy() const { return lostWhy_; }
    // When to try connecting again, while lost.
    std::optional<SteadyClock::time_point> ReconnectDue() const { return link_ == Link::Lost ? backoff_.due() : std::nullopt; }

    // Null before the first connect; after a loss, those of the device last connected.
    Online* online() { return online_.get(); }
    Refresher* refresher() { return refresher_.get(); }

    // Lets the device go (the page's server may still be on the loop: it is told first).
    void Disconnect();

    // Keeps a quiet HART-IP session alive and notices a lost server (see Online::KeepAlive).
    std::optional<SteadyClock::time_point> KeepAliveDue() const;
    void KeepAlive();

private:
    SessionSetup setup_;
    std::unique_ptr<LoadedComponent> component_;
    std::unique_ptr<Online> online_;
    std::unique_ptr<Refresher> refresher_;
    Link link_ = Link::Connecting;
    std::string lostWhy_;
    Backoff backoff_;
};

// "connecting", "connected", "disconnected": as the page's state names them.
const char* LinkName(DeviceSession::Link link);

}  // namespace host::app
