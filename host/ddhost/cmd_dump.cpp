// ddhost dump: every Init operation, then the items computed against the given values, as JSON.
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/dump/dump.h"

namespace ddhost {
namespace {

// Adds the dump subcommand, which sets the given values in a freshly loaded component and prints
// one JSON object with the component name, the nonempty variable values and the dumped items. The
// kind and value options first register themselves on the subcommand, then are resolved and
// applied inside the returned lambda. Names are checked before the values are applied.
struct DumpOptions {
    KindOptions kinds;
    std::vector<std::string> names;
    ValueOptions values;
    bool json = false;
};

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<DumpOptions>();
    opt->kinds.Add(sub);
    sub.add_option("--name", opt->names, "Only the items with these names (repeatable)");
    opt->values.Add(sub);
    sub.add_flag("--json", opt->json, "JSON output (the only format)");
    return [opt, &g] {
        opt->kinds.Resolve();
        auto component = LoadComponent(g);
        host::Kernel& k = component->kernel();
        for (auto& n : opt->names) {
            // A misspelt name is an error here; without the check it would just yield an empty
            // items array.
            bool known = std::any_of(k.items().begin(), k.items().end(), [&](auto& it) { return it.name == n; });
            if (!known) throw UsageError("no item named '" + n + "'");
        }
        opt->values.Apply(k);

        nlohmann::json values = nlohmann::json::object();
        // The values are gathered after Apply and before the first DumpItem, and neither --name
        // nor the kind options narrow them.
        for (const auto& it : k.items())
            if (it.kind == ht::KindVariable && !it.entry->Variable()->Value().empty())
                values[it.name] = host::ToJson(it.entry->Variable()->Value());
        nlohmann::json items = nlohmann::json::array();
        for (const auto& it : k.items()) {
            // The two filters combine: an item needs an admitted kind and, if names were given, a
            // listed name. An empty name list admits every name.
            if (!opt->kinds.Admits(it.kind)) continue;
            if (!opt->names.empty() && std::find(opt->names.begin(), opt->names.end(), it.name) == opt->names.end())
                continue;
            items.push_back(host::DumpItem(k, it));
        }
        nlohmann::json out{{"component", component->library().identity().name}, {"values", values}, {"items", items}};
        std::cout << out.dump(2) << '\n';
        return 0;
    };
}

Registrar reg("dump", "Compute items and print what the component wrote, as JSON", &Setup);

}  // namespace
}  // namespace ddhost
