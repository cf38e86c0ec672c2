/*
 * Holds the list of subcommands and turns the command line's shared options into the objects the
 * subcommands work with. Registrar objects fill the list during static initialization, as the
 * audit command's does. The option structs work in two stages: Add binds their fields to the
 * parser, and after parsing Apply or Resolve checks the input, reporting bad input as UsageError.
 */
#include "host/ddhost/cli.h"

#include <algorithm>
#include <iostream>

#include "host/dump/dump.h"
#include "host/kernel/values.h"

namespace ddhost {

std::vector<Subcommand>& Subcommands() {
    // A function-local static is built on first use, so registrars in other files can add to it
    // whatever order the files are initialized in.
    static std::vector<Subcommand> all;
    return all;
}

Registrar::Registrar(const char* name, const char* description, Setup setup) {
    Subcommands().push_back({name, description, setup});
}

void ValueOptions::Add(CLI::App& sub) {
    // The parser keeps references to these fields, so this object must outlive parsing.
    sub.add_option("--set", sets, "Current value of a variable: NAME=VALUE (repeatable)");
    sub.add_option("--values", valuesFile, "JSON object of current values");
}

void ValueOptions::Apply(host::Kernel& k) const {
    std::vector<std::pair<std::string, com::Variant>> all;
    if (!valuesFile.empty()) {
        try {
            all = host::LoadValuesFile(valuesFile);
        } catch (const std::exception& e) {
            throw UsageError(e.what());
        }
    }
    for (const auto& s : sets) {
        try {
            all.push_back(host::ParseAssignment(s));
        } catch (const std::exception& e) {
            throw UsageError(e.what());
        }
    }
    // File values come first and --set values after them, so the later one wins: X=1 in the file
    // and --set X=2 leave 2. Parsing is complete by now, but an unknown name stops the loop with
    // the earlier values already set.
    for (const auto& [name, v] : all) {
        if (!k.IsVariable(name)) throw UsageError("unknown variable '" + name + "'");
        k.SetValue(name, v);
    }
}

void KindOptions::Add(CLI::App& sub) { sub.add_option("--kind", names, "Only items of these kinds (repeatable)"); }

void KindOptions::Resolve() {
    kinds.clear();
    for (const auto& name : names) {
        auto n = host::KindFromName(name);
        if (!n) throw UsageError("unknown kind '" + name + "'");
        kinds.push_back(*n);
    }
}

bool KindOptions::Admits(int32_t kind) const {
    // An empty list admits everything, so before Resolve has run no filter applies, even if names
    // were given.
    return kinds.empty() || std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

std::shared_ptr<host::hart::WireClock> LineOf(const Globals& g) {
    // Without a positive line speed there is no pacing, and the turnaround has no effect either.
    if (g.lineSpeed <= 0) return nullptr;
    host::hart::WireModel m;
    m.bitsPerSecond = g.lineSpeed;
    m.turnaround = std::chrono::duration_cast<host::hart::WireTime>(std::chrono::duration<double, std::milli>(g.turnaround));
    return std::make_shared<host::hart::WireClock>(m, true);
}

host::hart::serial::Options SerialOf(const Globals& g) {
    host::hart::serial::Options o;
    o.rts = g.rts;
    // Any text other than "secondary" selects the primary master.
    o.secondary = g.master == "secondary";
    o.slaveTimeout = std::chrono::milliseconds(g.slaveTimeout);
    o.gapTimeout = std::chrono::milliseconds(g.gapTimeout);
    return o;
}

std::string ComponentPath(const Globals& g) { return g.component.empty() ? host::DefaultComponentPath() : g.component; }

std::unique_ptr<host::LoadedComponent> LoadComponent(const Globals& g) { return std::make_unique<host::LoadedComponent>(ComponentPath(g)); }

void PrintDiagnostics(const host::Kernel& k) {
    if (k.diagnostics().empty()) return;
    std::cout << "diagnostics:\n";
    for (const auto& d : k.diagnostics()) std::cout << "  " << d << '\n';
}

}  // namespace ddhost
