// Menus, variables and status bytes as the page's JSON.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/view/menu_view.h"

namespace host::web {

// How old each value is: seconds since it was read (nullopt: never, or offline), and whether it is
// stale (too old for its class, or the device is gone).
struct Ages {
    std::function<std::optional<double>(std::string_view)> age;
    std::function<bool(std::string_view)> stale;
};

const char* KindText(view::EntryInfo::Kind kind);  // "menu", "variable", "method", "other"
// "float", "integer", "enum", "bitenum", "text", "date"; "type N" for others.
std::string TypeText(const view::VariableInfo& v);

// A value as the page shows it: an enumeration's text alone, a bit enumeration's set bits, a number
// in the variable's display format, a text without quotes; "" when the host holds no value.
std::string PageValue(const view::VariableInfo& v, const com::Variant& raw);

// {"name", "label", "entries": [{"kind","name","label","help","value","unit","readOnly","invalid","notRead","age","stale"}]}
// A never-read value is "notRead", not stale; an entry naming a menu the description lacks is left out.
nlohmann::json MenuJson(Kernel& k, view::MenuView& view, const std::string& menu, const Ages& ages);
// GET /api/variable/NAME without what needs the device ("writable", "writeProtected").
nlohmann::json VariableInfoJson(const view::VariableInfo& v, const com::Variant& raw, const Ages& ages);
// A status byte: {"name","label","bits": [{"bit","text","set","class","classes"}]}; a bit's class is
// the first status class the description gives it ("hardware", "misc", ...).
nlohmann::json StatusJson(Kernel& k, view::MenuView& view, const std::string& variable);
// Who the device is, in the description's own words: {"tag","maker","model","deviceId",
// "revisions": [{"name","label","value"}]} (a part never read is null).
nlohmann::json IdentityJson(Kernel& k, view::MenuView& view);
// One line of the print view: {"depth","kind","label","name","value","shown","unit","invalid","notRead"}
// ("value" as the terminal shows it, "shown" as the page does).
nlohmann::json PrintRowJson(Kernel& k, view::MenuView& view, const view::EntryInfo& e, int depth);
// Who runs the server, for the print view's "printed by".
std::string UserName();
// The methods a user may run, in registration order: those the description's menus offer and those it
// explains to the user with a help text; not its helpers.
nlohmann::json UserMethodsJson(Kernel& k, view::MenuView& view);

}  // namespace host::web
