// The differences between two configurations of a device as its menus show them: label, value with
// enumeration text and unit, grouped by the menu that shows the variable.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/kernel/kernel.h"
#include "host/store/store.h"

namespace host::store {

struct Difference {
    std::string menu;  // "Online > Configuration > Flow", or empty when no menu shows it
    std::string name, label;
    // As shown, unit included; "(not stored)" when a side lacks the variable, "(not read)" when a
    // partial snapshot does.
    std::string a, b;
};

// Variables whose values differ (numbers by value, whatever their width). A variable a partial
// snapshot lacks was not read and is no difference, unless `only` names it. `only`, when not
// empty, limits the comparison to those names. With `configuration`, only what a menu shows and a
// write can set: measured values, identity, codes in no menu and dummies are left out. The
// kernel's values are left as `b` set them.
std::vector<Difference> Compare(Kernel& k, const Snapshot& a, const Snapshot& b, const std::vector<std::string>& only = {},
                                bool configuration = false);

// How a listing shows a variable `s` lacks.
std::string NotThere(const Snapshot& s);

std::string DiffText(const std::vector<Difference>& d, const std::string& aName, const std::string& bName);
nlohmann::json DiffJson(const std::vector<Difference>& d, const std::string& aName, const std::string& bName);

}  // namespace host::store
