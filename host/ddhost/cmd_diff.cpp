// ddhost diff: two configurations compared as the menus show them: two snapshots, or a snapshot
// and the device as it is now (uploaded, and kept as a snapshot).
#include <iostream>

#include <nlohmann/json.hpp>

#include "host/ddhost/cli.h"
#include "host/ddhost/device_cli.h"
#include "host/ddhost/store_cli.h"
#include "host/store/capture.h"
#include "host/store/compare.h"

namespace ddhost {
namespace {

struct Options {
    std::string a, b;
    bool json = false;
};

std::string Name(const host::store::Snapshot& s, const std::string& given) {
    return s.id ? "snapshot " + std::to_string(s.id) : given;
}

Runner Setup(CLI::App& sub, Globals& g) {
    auto o = std::make_shared<Options>();
    sub.add_option("A", o->a, "A snapshot: its number (ddhost history) or a snapshot file")->required();
    sub.add_option("B", o->b, "Another snapshot; when left out, the device --device names as it is now");
    sub.add_flag("--json", o->json, "The differences as JSON");
    return [&g, o] {
        auto store = OpenStore(g);
        host::store::Snapshot a = FindSnapshot(*store, o->a);
        auto session = OpenSession(g);
        host::Kernel& k = session->kernel();
        host::store::Snapshot b;
        std::string bName;
        if (!o->b.empty()) {
            b = FindSnapshot(*store, o->b);
            bName = Name(b, o->b);
        } else {
            auto device = ConnectDevice(g, k);
            host::app::UploadResult upload = UploadWithProgress(k, *device);
            b = host::store::Capture(k, host::store::KeyOf(device->identity()), upload, "diff");
            b.id = store->Save(b);
            bName = "the device (now snapshot " + std::to_string(b.id) + ")";
        }
        auto d = host::store::Compare(k, a, b);
        std::string aName = Name(a, o->a);
        if (o->json) std::cout << host::store::DiffJson(d, aName, bName).dump(2) << '\n';
        else {
            if (!(a.device == b.device)) std::cout << "Devices: " << a.device.Text() << " and " << b.device.Text() << '\n';
            std::cout << host::store::DiffText(d, aName, bName);
        }
        return d.empty() ? 0 : 1;
    };
}

Registrar reg("diff", "Compare two snapshots, or a snapshot with the device (exit status 1 when they differ)", &Setup);

}  // namespace
}  // namespace ddhost
