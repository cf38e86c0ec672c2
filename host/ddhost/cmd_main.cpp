// The main job: connect to the device, identify it, upload its configuration and show the header
// and the online menu tree with the values read.
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/ddhost/device_cli.h"
#include "host/ddhost/store_cli.h"
#include "host/view/menu_view.h"

namespace ddhost {
namespace {

Runner Setup(CLI::App& sub, Globals& g) {
    auto values = std::make_shared<ValueOptions>();
    values->Add(sub);
    auto note = std::make_shared<std::string>();
    sub.add_option("--note", *note, "A note kept with the snapshot of the upload in the device store");
    return [&g, values, note] {
        Recorder recorder(g);
        recorder.SetNote(*note);
        host::app::DeviceSession session(SessionOf(g, *values, &recorder));
        host::Kernel& k = session.kernel();
        // With __DDC__RefreshOnConnect off, the last stored data instead of an upload.
        auto stored = ConnectSession(g, session);
        host::app::Online& device = *session.online();
        std::cout << "Device: " << device.Describe() << std::endl;
        host::app::UploadResult upload;
        bool actionsOk = true;
        if (stored) {
            std::cout << stored->line << '\n';
        } else {
            upload = UploadWithProgress(*session.refresher(), true);
            std::size_t indexed = 0;
            for (const auto& step : host::app::UploadPlan(k, device.commands())) indexed += step.index ? 1 : 0;
            std::cout << "Uploaded " << upload.sent << " commands (" << upload.sent - indexed << " read commands, " << indexed
                      << " parameters by index)\n";
            actionsOk = ReportPostReadActions(k, device, upload.variables, &recorder, "main");
            // The store keeps the upload (silently: the output stays the same with or without it).
            recorder.Upload(k, upload, "main");
        }

        // Rendered whole before printing, so a failure leaves nothing half-written.
        k.ClearLogs();
        host::view::MenuView view(k);
        // A header shows the device's state: its values are shown whether or not the menu asks.
        std::string header = view.Tree("menu_Header", true);
        std::string online = view.Tree("root_menu");
        std::cout << '\n' << header << '\n' << online;
        PrintDiagnostics(k);
        if (!upload.refused.empty()) {
            std::cerr << "ddhost: the device refused " << upload.refused.size() << " of " << upload.sent << " commands\n";
            return 1;
        }
        return actionsOk ? 0 : 1;
    };
}

Registrar reg("main", "The main job (also what ddhost does without a subcommand): upload the device and show it", &Setup);

}  // namespace
}  // namespace ddhost
