#include "host/ddhost/device_cli.h"

#include <unistd.h>

#include <chrono>
#include <iostream>

#include "host/app/edit.h"

namespace ddhost {

std::unique_ptr<host::app::Online> ConnectDevice(const Globals& g, host::Kernel& k) {
    if (g.device == "none") throw UsageError("--device none: this command needs a device");
    host::app::OnlineOptions options;
    options.ignoreIdentity = g.ignoreIdentity;
    if (g.deadline > 0)
        options.link.deadline = std::chrono::steady_clock::now() +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(g.deadline));
    try {
        return std::make_unique<host::app::Online>(k, g.device, options);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--device: ") + e.what());
    } catch (const host::app::IdentityError& e) {
        throw host::app::IdentityError(std::string(e.what()) + " (--ignore-identity uses it anyway)");
    }
}

host::app::UploadResult UploadWithProgress(host::Kernel& k, host::app::Online& device) {
    const bool bar = isatty(STDERR_FILENO) != 0;
    host::app::Progress progress;
    if (!bar) {
        // A line now and then, so that a slow device shows how far the upload got.
        auto last = std::chrono::steady_clock::now();
        progress = [last](std::size_t done, std::size_t total) mutable {
            auto now = std::chrono::steady_clock::now();
            if (done == 0 || done == total || now - last < std::chrono::seconds(2)) return;
            last = now;
            std::cerr << "upload: " << done << '/' << total << " commands so far\n";
        };
    } else {
        progress = [](std::size_t done, std::size_t total) {
            constexpr std::size_t width = 40;
            std::size_t filled = total ? done * width / total : width;
            std::cerr << "\rUploading [" << std::string(filled, '#') << std::string(width - filled, '.') << "] " << done
                      << '/' << total << std::flush;
        };
    }
    host::app::UploadResult r;
    try {
        r = host::app::Upload(k, device, progress);
    } catch (...) {
        if (bar) std::cerr << '\n';
        throw;
    }
    if (bar) std::cerr << '\n';
    else std::cerr << "upload: " << r.sent << " commands\n";
    for (const auto& line : r.refused) std::cerr << "ddhost: refused: " << line << '\n';
    return r;
}

bool RunPostReadActions(host::Kernel& k, host::app::Online& device, const host::app::UploadResult& upload) {
    bool ok = true;
    host::env::ScriptedOperator nobody({});
    for (const auto& a : host::app::PostReadActions(k, upload.variables)) {
        for (const auto& run : host::app::RunActions(k, nobody, device.device(), {a.method}, a.variable,
                                                          device.MethodOptions(kMethodCommandLimit))) {
            if (com::Succeeded(run.hr)) continue;
            std::cerr << "ddhost: post-read action " << a.method << " of " << a.variable << " failed: " << run.error << '\n';
            ok = false;
        }
    }
    return ok;
}

}  // namespace ddhost
