// The device's unit rules (host/device/unit_convert.h) over the kernel's values: the host's picture
// of a device follows a unit change as the device itself does, without asking it. Offline edits
// and restore plans keep their configuration right this way.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/device/unit_convert.h"
#include "host/kernel/kernel.h"

namespace host::app {

class KernelUnits final : public device::UnitValues {
public:
    explicit KernelUnits(Kernel& k);

    // The unit variable a value travels with (unit_array beside variable_array in commands 144 and
    // 145), else the one its unit relation names; nullptr for a value without one.
    const std::string* UnitOf(std::string_view name) const;
    // A 16-bit unit variable or a local-display unit: setting it re-expresses other values.
    bool IsUnit(std::string_view name) const;

    // Sets `name` and, when it is a unit, every value the device would change with it.
    void Set(std::string_view name, const com::Variant& value);
    // The variables changed so far, in order of first change, each with its value before.
    const std::vector<std::pair<std::string, com::Variant>>& changed() const { return changed_; }
    // Every change undone, newest first.
    void Undo();

    int Code(std::string_view unitVariable) const override;
    void SetCode(std::string_view variable, int code) override;
    bool Offered(std::string_view unitVariable, int code) const override;
    std::vector<std::string> HeldIn(std::string_view unitVariable) const override;
    double Number(std::string_view name) const override;
    void SetNumber(std::string_view name, double v) override;

private:
    void Put(std::string_view name, const com::Variant& v);

    Kernel& k_;
    std::map<std::string, std::string, std::less<>> unitOf_;
    std::set<std::string, std::less<>> units_;
    mutable std::map<std::string, std::set<int>, std::less<>> offered_;
    std::vector<std::pair<std::string, com::Variant>> changed_;
};

}  // namespace host::app
