// Must not compile: built only by the test item_reference_misspelt, which expects the compiler to
// stop at each reference below and name it.
#include "src/framework/item_refs.h"

namespace {

constexpr ddc::VariableName kSpeltRight = "polling_address";
constexpr ddc::VariableName kMisspelt = "poling_address";
constexpr ddc::MenuName kAVariableIsNoMenu = "polling_address";

}  // namespace

std::string_view Use() { return std::string_view(kSpeltRight).substr(0, 1); }
