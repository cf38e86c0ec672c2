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

// {"name", "label", "entries": [{"kind","name","label","help","value","unit","readOnly","invalid","age","stale"}]}
nlohmann::json MenuJson(view::MenuView& view, const std::string& menu, const Ages& ages);
// GET /api/variable/NAME without what needs the device ("writable", "writeProtected").
nlohmann::json VariableInfoJson(const view::VariableInfo& v, const com::Variant& raw, const Ages& ages);
// A status byte: {"name","label","bits": [{"bit","text","set","class","classes"}]}; a bit's class is
// the first status class the description gives it ("hardware", "misc", ...).
nlohmann::json StatusJson(Kernel& k, view::MenuView& view, const std::string& variable);

}  // namespace host::web
