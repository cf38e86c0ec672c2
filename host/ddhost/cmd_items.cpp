// ddhost items: the registered items, one "name kind" line each, in registration order.
#include <iostream>

#include "host/ddhost/cli.h"

namespace ddhost {
namespace {

Runner Setup(CLI::App& sub, Globals& g) {
    auto kinds = std::make_shared<KindOptions>();
    kinds->Add(sub);
    return [kinds, &g] {
        kinds->Resolve();
        auto component = LoadComponent(g);
        for (const auto& it : component->kernel().items())
            if (kinds->Admits(it.kind)) std::cout << it.name << ' ' << it.kind << '\n';
        return 0;
    };
}

Registrar reg("items", "List the registered items in registration order", &Setup);

}  // namespace
}  // namespace ddhost
