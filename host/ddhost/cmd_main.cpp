// The main job: load the component, register everything and show what it describes.
#include <iostream>
#include <map>

#include "host/ddhost/cli.h"
#include "host/dump/dump.h"

namespace ddhost {
namespace {

Runner Setup(CLI::App& sub, Globals& g) {
    return [&g] {
        auto session = OpenSession(g);
        host::Kernel& k = session->kernel();
        std::map<int32_t, int> counts;
        for (const auto& it : k.items()) ++counts[it.kind];
        std::cout << "Component " << session->library().path() << "\n";
        std::cout << "Registered items:\n";
        for (auto [kind, n] : counts) std::cout << "  " << host::KindName(kind) << ": " << n << '\n';
        std::cout << "Command list: " << k.commandList()->Count() << ", relation list: " << k.relationList()->Count()
                  << "\n\n";
        nlohmann::json sample = nlohmann::json::array();
        for (const char* name : {"volume_flow", "read_unique_identifier", "root_menu", "loop_test"}) {
            for (const auto& it : k.items())
                if (it.name == name) sample.push_back(host::DumpItem(k, it));
        }
        std::cout << sample.dump(2) << '\n';
        return 0;
    };
    (void)sub;
}

Registrar reg("main", "The main job (also what ddhost does without a subcommand)", &Setup);

}  // namespace
}  // namespace ddhost
