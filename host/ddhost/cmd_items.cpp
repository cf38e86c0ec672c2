// ddhost items: the registered items, one "name kind" line each, in registration order.
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/dump/dump.h"

namespace ddhost {
namespace {

struct ItemsOptions {
    std::vector<std::string> kinds;
};

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<ItemsOptions>();
    sub.add_option("--kind", opt->kinds, "Only items of these kinds (repeatable)");
    return [opt, &g] {
        std::vector<int32_t> kinds;
        for (auto& k : opt->kinds) {
            auto n = host::KindFromName(k);
            if (!n) throw UsageError("unknown kind '" + k + "'");
            kinds.push_back(*n);
        }
        auto session = OpenSession(g);
        for (const auto& it : session->kernel().items()) {
            if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), it.kind) == kinds.end()) continue;
            std::cout << it.name << ' ' << it.kind << '\n';
        }
        return 0;
    };
}

Registrar reg("items", "List the registered items in registration order", &Setup);

}  // namespace
}  // namespace ddhost
