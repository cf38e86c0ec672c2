// ddhost show: one item, for a person to read.
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/dump/dump.h"
#include "host/env/dictionary.h"

namespace ddhost {
namespace {

// Filled by CLI parsing after Setup has returned and read when the runner starts, so it lives on
// the heap and the runner shares ownership of it.
struct ShowOptions {
    std::string name;
    ValueOptions values;
};

// Every text of the dump in English; one made only of other languages shows as nothing.
std::string English(const std::string& text) { return host::env::DictionaryText(text, "en", host::env::Otherwise::Nothing); }

// Walks the JSON depth first: a primitive ends its line, a nested object or array gets a header
// line and then a recursive call two columns deeper. An empty container leaves just its header,
// and a null passed in prints nothing, which the runner relies on for absent keys.
void Print(const nlohmann::json& j, int indent) {
    std::string pad(static_cast<std::size_t>(indent), ' ');
    if (j.is_object()) {
        for (auto& [key, v] : j.items()) {
            if (v.is_primitive()) {
                // Strings bypass dump(), which would put quotes around them and escape characters;
                // numbers, booleans and null keep their JSON spelling.
                std::string text = v.is_string() ? English(v.get<std::string>()) : v.dump();
                std::cout << pad << key << ": " << text << '\n';
            } else {
                std::cout << pad << key << ":\n";
                Print(v, indent + 2);
            }
        }
    } else if (j.is_array()) {
        for (auto& v : j) {
            if (v.is_primitive()) {
                std::cout << pad << "- " << (v.is_string() ? English(v.get<std::string>()) : v.dump()) << '\n';
            } else {
                std::cout << pad << "-\n";
                Print(v, indent + 2);
            }
        }
    }
}

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<ShowOptions>();
    sub.add_option("NAME", opt->name, "Item name")->required();
    opt->values.Add(sub);
    return [opt, &g] {
        auto component = LoadComponent(g);
        host::Kernel& k = component->kernel();
        // Must come before the loop, so that DumpItem reads the kernel with the user's values
        // already in it.
        opt->values.Apply(k);
        bool found = false;
        // No break after a match: if several items carry the name, each is printed.
        for (const auto& it : k.items()) {
            if (it.name != opt->name) continue;
            found = true;
            nlohmann::json j = host::DumpItem(k, it);
            std::cout << it.name << " (" << host::KindName(it.kind) << ")\n";
            if (j.contains("validity")) std::cout << "  valid: " << (j["validity"].get<bool>() ? "yes" : "no") << '\n';
            // On this non-const object, operator[] adds a null for a missing key. Print then
            // writes nothing, and empty() below is true for null, so neither key needs a
            // contains() test.
            Print(j["attrs"], 2);
            if (!j["diagnostics"].empty()) {
                std::cout << "  diagnostics:\n";
                Print(j["diagnostics"], 4);
            }
        }
        if (!found) throw UsageError("no item named '" + opt->name + "'");
        return 0;
    };
}

Registrar reg("show", "Show one item in readable form", &Setup);

}  // namespace
}  // namespace ddhost
