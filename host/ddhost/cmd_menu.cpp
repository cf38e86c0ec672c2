// ddhost menu: the tree below one menu, each entry with its English label and, where the menu
// shows a value, the current value and unit; read-only and invalid entries are marked.
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/view/menu_view.h"

namespace ddhost {
namespace {

struct MenuOptions {
    std::string name = "root_menu";
    ValueOptions values;
};

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<MenuOptions>();
    sub.add_option("NAME", opt->name, "Menu to start from (default root_menu)");
    opt->values.Add(sub);
    return [opt, &g] {
        auto component = LoadComponent(g);
        host::Kernel& k = component->kernel();
        if (!k.Find(opt->name, ht::KindMenu)) throw UsageError("no menu named '" + opt->name + "'");
        opt->values.Apply(k);
        k.ClearLogs();
        // Rendered whole before printing, so a failure leaves nothing half-written.
        std::string tree = host::view::MenuView(k).Tree(opt->name);
        std::cout << tree;
        PrintDiagnostics(k);
        return 0;
    };
}

Registrar reg("menu", "Show the menu tree below a menu, with current values", &Setup);

}  // namespace
}  // namespace ddhost
