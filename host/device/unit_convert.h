// How the simulated Veltrix 40 re-expresses a value when one of its units changes: the quantity and
// scale of each 16-bit unit code it offers, and the local-display unit codes that stand for them.
#pragma once

#include <optional>
#include <string_view>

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

}  // namespace host::device
