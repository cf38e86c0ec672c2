// ddhost register / unregister: the component registers itself through its own entry points.
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/kernel/loader.h"
#include "hostlib/platform/registry.h"

namespace ddhost {
namespace {

using EntryFn = com::HRESULT(COM_CALL*)();

// Adds the register and unregister subcommands, which share Run and differ only in the entry point
// and the word printed. Run loads the component, looks the entry point up by name, calls it and
// prints success only after its result has been checked.
int Run(const Globals& g, const char* entry, const char* done) {
    host::ComponentLibrary lib(ComponentPath(g));
    auto fn = reinterpret_cast<EntryFn>(lib.Symbol(entry));
    if (!fn) throw std::runtime_error("'" + lib.path() + "' does not export " + entry);
    // Error information is kept per thread, so text left by an earlier call could otherwise be
    // attached to a failure of this one.
    com::ClearErrorInfo();
    com::Check(fn(), entry);
    std::cout << done << ' ' << lib.path() << " (registry " << plat::registry::StorePath() << ")\n";
    return 0;
}

Runner SetupRegister(CLI::App&, Globals& g) {
    return [&g] { return Run(g, "DllRegisterServer", "Registered"); };
}
Runner SetupUnregister(CLI::App&, Globals& g) {
    return [&g] { return Run(g, "DllUnregisterServer", "Unregistered"); };
}

Registrar reg("register", "Register the component's classes and type library (DllRegisterServer)", &SetupRegister);
Registrar unreg("unregister", "Remove the component's registration (DllUnregisterServer)", &SetupUnregister);

}  // namespace
}  // namespace ddhost
