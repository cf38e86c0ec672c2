// Menus and variables as an operator reads them: labels in a language (English by default), current values with their
// enumeration texts and units, read-only and invalid marks. Everything is computed through the
// component at the moment it is asked for; ddhost menu, the main job and the shell share it.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/kernel/kernel.h"

namespace host::view {

// The English version of a multilingual text.
std::string English(std::string_view text);

// The languages the description's texts carry: code ("en") and name.
struct Language {
    const char* code;
    const char* name;
};
std::span<const Language> Languages();

// One variable right now, from a fresh record.
struct VariableInfo {
    std::string name, label, help;
    std::string value;  // the current value as shown: enumeration text, display format
    std::string unit;   // constant unit or the one the unit variable selects; may be empty
    // The host cannot vouch for the value (Kernel::IsUnknown): `value` reads "unknown (sent X U)",
    // the unit inside, and `unit` is empty.
    bool unknown = false;
    bool valid = true;
    bool readable = true, writable = true;  // handling
    std::int32_t typeCode = -1;
    int size = 0;
    std::string displayFormat, editFormat;
    std::vector<std::pair<std::int32_t, std::string>> enums;  // enumerated: code and text
    std::vector<std::pair<std::int32_t, std::string>> bits;   // bit-enumerated: bit and text
    std::optional<double> min, max;
    std::vector<std::string> preEdit, postEdit, postRead, postWrite;  // method names
    bool isText() const { return typeCode == 7 || typeCode == 8 || typeCode == 11; }
    bool isFloat() const { return typeCode == 0 || typeCode == 1; }
    bool isEnumerated() const { return typeCode == 4; }
};

struct EntryInfo {
    enum class Kind { Menu, Variable, Method, Other, Missing } kind = Kind::Missing;
    std::string name, label;  // label: English, may be empty
    std::int32_t itemKind = -1;
    bool showValue = false, readOnly = false, invalid = false;
    std::string value, unit;  // variables whose entry shows the value; as VariableInfo has them
    std::string Title() const;  // "Label [name]" or the name alone
};

struct MenuInfo {
    std::string label;  // English, may be empty
    std::vector<EntryInfo> entries;
};

class MenuView {
public:
    // Texts in `language` (a code of Languages(); English where a text has no such version).
    explicit MenuView(Kernel& k, std::string language = "en");
    const std::string& language() const { return language_; }
    std::string Text(std::string_view multilingual) const;

    // One menu: its label and its entries in order (each computed once; `subLabels` false leaves
    // the labels of submenu entries empty). A variable entry carries its value when the menu says
    // to show it, or always with `allValues`. com::ComError naming the item when the component fails.
    MenuInfo Menu(const std::string& menu, bool subLabels = true, bool allValues = false);
    std::vector<EntryInfo> Entries(const std::string& menu) { return Menu(menu).entries; }
    // The whole tree below `menu`, one line per entry, indented by depth; a menu met again on its
    // own path is listed but not expanded.
    std::string Tree(const std::string& menu, bool allValues = false);

    VariableInfo Variable(std::string_view name);
    // The variable a unit relation names as `name`'s unit; nullptr when none does.
    const std::string* UnitVariable(std::string_view name) const {
        auto it = unitOf_.find(name);
        return it == unitOf_.end() ? nullptr : &it->second;
    }
    std::string MethodLabel(std::string_view name);
    bool MethodValid(std::string_view name);

    // A value formatted as the variable's record says (enumeration text, display format).
    static std::string Format(const VariableInfo& v, const com::Variant& value);

private:
    void TreeLines(const MenuInfo& menu, int depth, std::vector<std::string>& path, bool allValues, std::string& out);
    std::string UnitOf(const std::string& name, const std::string& constantUnit);

    Kernel& k_;
    std::string language_;
    std::map<std::string, std::string, std::less<>> unitOf_;  // variable -> unit variable
};

}  // namespace host::view
