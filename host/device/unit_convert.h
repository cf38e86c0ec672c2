// How the Veltrix 40 re-expresses a value when one of its units changes: the quantity and scale of
// each 16-bit unit code it offers, the local-display unit codes that stand for them, and which unit
// parameters follow a change of another. The simulated device keeps its own values by these rules,
// and a host that edits a configuration without the device (offline, or planning a restore) keeps
// its picture of the device by the same ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::device {

enum class Quantity { MassFlow, VolumeFlow, StdVolumeFlow, Density, StdDensity, Temperature, Mass, Volume, StdVolume, Time, Frequency };

// A unit as value_in_base = value * factor + offset; the base is kg/s, m3/s, Nm3/s, kg/m3, kg/Nm3,
// K, kg, m3, Nm3, s or Hz.
struct UnitScale {
    Quantity quantity;
    double factor;
    double offset = 0;
};
std::optional<UnitScale> ScaleOf(int code16);

// `value` in unit `from` expressed in unit `to`; nullopt when the two are not the same quantity or
// either has no known scale (the value then keeps its number).
std::optional<double> Convert(double value, int from, int to);

// The HART unit code of a 16-bit unit code: its high byte.
inline int HartCode(int code16) { return code16 >> 8; }

// The local-display unit parameters (units_massflow_local, ...) and the 16-bit codes they stand for.
struct LocalUnit {
    const char* local;  // the display parameter
    Quantity quantity;  // the values it governs
};
// The 16-bit code a local code stands for; nullopt for a code without one (a gallon of a barrel
// definition, an unknown code).
std::optional<int> FromLocal(std::string_view local, int localCode);
// The local code of a 16-bit code under `local`; nullopt when it has none.
std::optional<int> ToLocal(std::string_view local, int code16);
// The display parameter governing a quantity, or nullptr.
const char* LocalFor(Quantity q);
// True for a local-display unit parameter (units_massflow_local, ...).
bool IsLocalUnit(std::string_view name);

// Values in units, as the device keeps them or as a host pictures them: what a unit change reads
// and writes.
class UnitValues {
public:
    virtual ~UnitValues() = default;
    virtual int Code(std::string_view unitVariable) const = 0;
    // A unit variable, a local-display code or units_code.
    virtual void SetCode(std::string_view variable, int code) = 0;
    virtual bool Offered(std::string_view unitVariable, int code) const = 0;
    // The float values kept in the unit `unitVariable` names.
    virtual std::vector<std::string> HeldIn(std::string_view unitVariable) const = 0;
    virtual double Number(std::string_view name) const = 0;
    // A value as the device's 4-byte float holds it.
    virtual void SetNumber(std::string_view name, double v) = 0;
};

// A new code for a 16-bit unit variable: every value held in it is re-expressed, the unit variables
// that showed the same unit follow, and the local display code says the same.
void ChangeUnit(UnitValues& v, std::string_view unitVariable, int code);
// A new local display unit: the unit variables it governs change with it.
void ChangeLocalUnit(UnitValues& v, std::string_view local, int localCode);

}  // namespace host::device
