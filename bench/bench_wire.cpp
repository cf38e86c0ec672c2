// Time on the wire: what a person waits for on a 1200 bit/s loop. The simulated device is paced by
// the wire model on a virtual clock (nothing sleeps), so the figures are modelled loop time and
// transaction counts, the same on every machine. Last, without the model, the main job's wall time
// on the embedded device as a ratio to the time of its bare transactions.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "host/app/edit.h"
#include "host/app/refresh.h"
#include "host/device/connect.h"
#include "host/view/menu_view.h"
#include "src/shell/data_model.h"

namespace {

using host::app::Names;
using host::app::Refresher;
using host::hart::WireClock;
using host::hart::WireModel;

std::unique_ptr<host::Kernel> FreshKernel() {
    auto k = std::make_unique<host::Kernel>(com::ComPtr<hc::IDDDataModel>::Attach(ddc::NewDataModel()));
    k->InitAll();
    return k;
}

double Seconds(host::hart::WireTime t) { return std::chrono::duration<double>(t).count(); }

// A kernel connected to an embedded device paced at 1200 bit/s on a virtual clock.
struct Loop {
    std::shared_ptr<WireClock> wire = std::make_shared<WireClock>(WireModel{}, false);
    std::unique_ptr<host::Kernel> k = FreshKernel();
    std::unique_ptr<host::app::Online> online;
    std::unique_ptr<Refresher> refresher;
    std::shared_ptr<host::hart::WireTime> idle = std::make_shared<host::hart::WireTime>(0);  // time with the line quiet
    Loop() {
        host::app::OnlineOptions o;
        o.device.wire = wire;
        online = std::make_unique<host::app::Online>(*k, "embedded", o);
        refresher = std::make_unique<Refresher>(*k, *online, [w = wire, i = idle] { return std::chrono::steady_clock::time_point{} + w->elapsed() + *i; });
    }
};

// The least wire time of reads whose replies carry every variable of `needs` some read carries:
// an exact search over the reads carrying the first variable still missing.
double MinimumSeconds(const std::vector<host::app::ReadStep>& steps, const std::vector<double>& cost, const Names& needs) {
    Names carried;
    for (const auto& s : steps)
        for (const auto& v : s.carries)
            if (needs.count(v)) carried.insert(v);
    double best = std::numeric_limits<double>::infinity();
    std::function<void(Names, double)> search = [&](Names missing, double spent) {
        if (spent >= best) return;
        if (missing.empty()) {
            best = spent;
            return;
        }
        const std::string first = *missing.begin();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto& c = steps[i].carries;
            if (std::find(c.begin(), c.end(), first) == c.end()) continue;
            Names rest = missing;
            for (const auto& v : c) rest.erase(v);
            search(rest, spent + cost[i]);
        }
    };
    search(carried, 0);
    return best;
}

// The wire time of each read alone.
std::vector<double> StepCosts() {
    Loop l;
    std::vector<double> out;
    for (std::size_t i = 0; i < l.refresher->steps().size(); ++i) {
        auto before = l.wire->elapsed();
        const auto& s = l.refresher->steps()[i].step;
        if (s.index) l.k->SetValue(host::app::kIndexVariable, com::Variant::I4(*s.index));
        l.online->device().Send(s.command);
        out.push_back(Seconds(l.wire->elapsed() - before));
    }
    return out;
}

void Screen(const char* menu, const std::vector<double>& cost) {
    Loop l;
    const auto connect = l.wire->elapsed();
    l.refresher->Show(menu);
    const double shown = Seconds(l.wire->elapsed() - connect);
    Names needs = host::app::ScreenNeeds(*l.k, menu);
    // What command 0 carries came with identifying the device.
    Names unread = needs;
    for (const auto& s : l.refresher->steps())
        if (s.step.command == 0)
            for (const auto& v : s.carries) unread.erase(v);
    const double minimum = MinimumSeconds(l.refresher->steps(), cost, unread);
    std::printf("first screen of %-16s %3zu reads  %6.2f s  (minimum %.2f s, %+.1f %%; %zu variables read for it; +%.2f s command 0)\n", menu,
                l.refresher->result().sent, shown, minimum, 100 * (shown - minimum) / minimum, needs.size(), Seconds(connect));
}

void Upload() {
    Loop l;
    const auto connect = l.wire->elapsed();
    l.refresher->WantAll();
    l.refresher->Drain();
    std::printf("full upload                   %3zu reads  %6.2f s  (+%.2f s command 0)\n", l.refresher->result().sent,
                Seconds(l.wire->elapsed() - connect), Seconds(connect));
}

void ObserveCycle() {
    Loop l;
    // The description leaves the period 0 (never again on its own): a person sets a few seconds.
    l.k->SetValue("__DDC__DynAvailTime", com::Variant::I4(5));
    l.refresher->Reload();
    const double every = l.refresher->settings().dynamicEvery;
    l.refresher->Show("menuObserveTrend");
    // The screen stays up past the dynamic period: one refresh cycle of what it shows.
    *l.idle += std::chrono::duration_cast<host::hart::WireTime>(std::chrono::duration<double>(every));
    const std::size_t sent = l.refresher->result().sent;
    const auto before = l.wire->elapsed();
    l.refresher->Show("menuObserveTrend");
    std::printf("menuObserveTrend refresh cycle %3zu reads  %6.2f s  (dynamic period %.0f s; %zu variables read for it)\n", l.refresher->result().sent - sent,
                Seconds(l.wire->elapsed() - before), every, host::app::ScreenNeeds(*l.k, "menuObserveTrend").size());
}

// The embedded device's channel, keeping every request it carries.
class RecordingChannel final : public host::hart::FrameLink {
public:
    RecordingChannel(host::device::SimDevice& d, std::vector<host::hart::Bytes>& requests) : inner_(d), requests_(requests) {}
    host::hart::Bytes Transact(std::span<const std::uint8_t> request) override {
        requests_.emplace_back(request.begin(), request.end());
        return inner_.Transact(request);
    }
    std::string Describe() const override { return inner_.Describe(); }

private:
    host::device::InProcessChannel inner_;
    std::vector<host::hart::Bytes>& requests_;
};

double Since(std::chrono::steady_clock::time_point t) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count(); }

// The main job in this process, without the wire model: a kernel, the connection, the whole upload,
// the header and the online tree rendered. Returns its wall time; `requests` gets the frames sent.
struct Phases {
    double kernel = 0, connect = 0, upload = 0, render = 0;
    double Total() const { return kernel + connect + upload + render; }
};

Phases MainJob(std::vector<host::hart::Bytes>& requests) {
    Phases p;
    auto t = std::chrono::steady_clock::now();
    auto lap = [&t](double& into) {
        into = Since(t);
        t = std::chrono::steady_clock::now();
    };
    auto k = FreshKernel();
    lap(p.kernel);
    host::device::Connection c;
    c.device = std::make_unique<host::device::SimDevice>();
    c.channel = std::make_unique<RecordingChannel>(*c.device, requests);
    host::app::Online online(*k, std::move(c));
    Refresher r(*k, online);
    lap(p.connect);
    r.WantAll();
    r.Drain();
    lap(p.upload);
    host::view::MenuView view(*k);
    const std::size_t shown = view.Tree("menu_Header", true).size() + view.Tree("root_menu").size();
    if (shown == 0) std::abort();
    lap(p.render);
    return p;
}

// The same frames answered by a fresh device with nothing around them.
double BareTransactions(const std::vector<host::hart::Bytes>& requests) {
    host::device::SimDevice device;
    const auto start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (const auto& f : requests) bytes += device.Handle(f).size();
    if (bytes == 0) std::abort();
    return Since(start);
}

void MainJobRatio() {
    constexpr int kRuns = 15;  // the medians of a few runs: the machine is shared
    std::vector<Phases> job;
    std::vector<double> bare;
    std::size_t frames = 0;
    for (int i = 0; i < kRuns; ++i) {
        std::vector<host::hart::Bytes> requests;
        job.push_back(MainJob(requests));
        bare.push_back(BareTransactions(requests));
        frames = requests.size();
    }
    std::sort(job.begin(), job.end(), [](const Phases& a, const Phases& b) { return a.Total() < b.Total(); });
    std::sort(bare.begin(), bare.end());
    const Phases& j = job[kRuns / 2];
    const double b = bare[kRuns / 2];
    std::printf("main job, embedded device, no wire model: %.2f ms wall; its %zu bare transactions %.2f ms; ratio %.1f\n", j.Total() * 1000,
                frames, b * 1000, j.Total() / b);
    std::printf("  of which kernel %.2f ms, connection %.2f ms, upload %.2f ms, header and online tree %.2f ms\n", j.kernel * 1000,
                j.connect * 1000, j.upload * 1000, j.render * 1000);
}

}  // namespace

int main() {
    std::printf("wire model: %.0f bit/s, 11 bits a character, 5 preambles each way, %.0f ms turnaround, %d characters of gap\n",
                WireModel{}.bitsPerSecond, Seconds(WireModel{}.turnaround) * 1000, WireModel{}.gapCharacters);
    const std::vector<double> cost = StepCosts();
    Upload();
    Screen("root_menu", cost);
    Screen("menu_Header", cost);
    ObserveCycle();
    MainJobRatio();
    return 0;
}
