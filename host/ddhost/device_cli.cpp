/*
 * Turns the parsed global options into a device connection and runs uploads with their progress on
 * stderr. The usual path is SessionOf, ConnectSession, then UploadWithProgress, whose list of read
 * variables ReportPostReadActions takes. Both connecting functions pass through one error wrapper,
 * so a bad address is reported the same way in each command. The callbacks in a SessionSetup keep
 * a reference to the Globals and the recorder pointer, so both must outlive the session.
 */
#include "host/ddhost/device_cli.h"

#include <chrono>
#include <iostream>

#include "host/app/edit.h"
#include "host/app/session_ops.h"
#include "host/ddhost/store_cli.h"
#include "host/platform/console.h"

namespace ddhost {

host::app::OnlineOptions OnlineOf(const Globals& g) {
    host::app::OnlineOptions options;
    options.ignoreIdentity = g.ignoreIdentity;
    options.device.wire = LineOf(g);
    options.link.serial = SerialOf(g);
    // The limit becomes a fixed moment counted from this call: with --deadline 30, connecting,
    // upload and actions share the same 30 seconds. At 0 the deadline stays unset.
    if (g.deadline > 0)
        options.link.deadline = std::chrono::steady_clock::now() +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(g.deadline));
    return options;
}

namespace {
// Runs `connect` with the errors a user of the command line can act on.
template <class F>
auto WithDeviceErrors(const Globals& g, F connect) {
    // Refused before connect runs, so "none" is never tried as an address.
    if (g.device == "none") throw UsageError("--device none: this command needs a device");
    try {
        return connect();
    } catch (const std::invalid_argument& e) {
        // As a UsageError this ends the program with status 2 instead of 1. Errors not caught here
        // pass through unchanged.
        throw UsageError(std::string("--device: ") + e.what());
    } catch (const host::app::IdentityError& e) {
        throw host::app::IdentityError(std::string(e.what()) + " (--ignore-identity uses it anyway)");
    }
}
}  // namespace

std::unique_ptr<host::app::Online> ConnectDevice(const Globals& g, host::Kernel& k) {
    return WithDeviceErrors(g, [&] { return std::make_unique<host::app::Online>(k, g.device, OnlineOf(g)); });
}

host::app::SessionSetup SessionOf(const Globals& g, const ValueOptions& values, Recorder* recorder) {
    host::app::SessionSetup s;
    s.component = ComponentPath(g);
    s.device = g.device;
    s.online = OnlineOf(g);
    // The option values are copied into the callback, so this one does not depend on the caller's
    // ValueOptions staying alive.
    s.settings = [values](host::Kernel& k) { values.Apply(k); };
    if (recorder) s.connected = [recorder](const host::hart::Identity& id) { recorder->SetDevice(id); };
    s.stored = [&g](host::Kernel& k, const host::hart::Identity& id) { return StartFromStored(g, k, id); };
    return s;
}

std::optional<host::app::StoredStart> ConnectSession(const Globals& g, host::app::DeviceSession& session) {
    return WithDeviceErrors(g, [&] { return session.Connect(); });
}

host::app::UploadResult UploadWithProgress(host::Kernel& k, host::app::Online& device) {
    host::app::Refresher r(k, device);
    return UploadWithProgress(r, true);
}

host::app::UploadResult UploadWithProgress(host::app::Refresher& r, bool whole) {
    const bool bar = host::platform::ErrorsAreTerminal();
    if (whole) r.WantAll();
    const std::size_t total = r.Queued();
    // The engine's counts run on over its whole life, so a copy taken now is needed to work out
    // this upload's share below.
    const host::app::UploadResult before = r.result();
    std::function<void(std::size_t, std::size_t)> progress;
    if (!bar) {
        // A line now and then, so that a slow device shows how far the upload got.
        auto last = std::chrono::steady_clock::now();
        // The closure keeps its own `last`, hence mutable. Nothing is printed in the first two
        // seconds, nor at queued 0, where the final count follows anyway.
        progress = [last, total](std::size_t, std::size_t queued) mutable {
            auto now = std::chrono::steady_clock::now();
            if (queued == 0 || now - last < std::chrono::seconds(2)) return;
            last = now;
            std::cerr << "upload: " << total - queued << '/' << total << " commands so far\n";
        };
    } else {
        // With total 80 and 60 still queued, done is 20 and 20 * 40 / 80 fills 10 of the 40
        // places. A total of 0 shows a full bar instead of dividing by zero.
        progress = [total](std::size_t, std::size_t queued) {
            constexpr std::size_t width = 40;
            std::size_t done = total - queued;
            std::size_t filled = total ? done * width / total : width;
            std::cerr << "\rUploading [" << std::string(filled, '#') << std::string(width - filled, '.') << "] " << done
                      << '/' << total << std::flush;
        };
        // Shows the empty bar at once, before the first command is answered.
        progress(0, total);
    }
    r.OnProgress(progress);
    try {
        r.Drain();
    } catch (...) {
        // The engine may outlive this call, so the callback is taken off on failure as well as on
        // success; later drains would otherwise go on printing this upload's progress. The newline
        // keeps the error message off the bar's line.
        r.OnProgress({});
        if (bar) std::cerr << '\n';
        throw;
    }
    r.OnProgress({});
    host::app::UploadResult out;
    // If the engine had sent 12 before and 20 now, this upload sent 8. The refusals are likewise
    // those after the ones already listed.
    out.sent = r.result().sent - before.sent;
    out.refused.assign(r.result().refused.begin() + static_cast<std::ptrdiff_t>(before.refused.size()), r.result().refused.end());
    out.variables = r.TakeRead();
    out.deliveredBy = r.result().deliveredBy;
    if (bar) std::cerr << '\n';
    else std::cerr << "upload: " << out.sent << " commands\n";
    for (const auto& line : out.refused) std::cerr << "ddhost: refused: " << line << '\n';
    return out;
}

bool ReportPostReadActions(host::Kernel& k, host::app::Online& device, const std::vector<std::string>& variables, host::app::Audit* audit,
                           const std::string& origin) {
    auto failures = host::app::RunPostReadActions(k, device, variables, kMethodCommandLimit, audit, origin);
    for (const auto& f : failures) std::cerr << "ddhost: " << f << '\n';
    return failures.empty();
}

}  // namespace ddhost
