#include "src/variables/enumerations.h"

namespace ddc::variables {

void AddEntries(Ctx&, std::size_t, ht::VariableType*) {}

bool ComputedLabel(Ctx&, std::size_t, ht::VariableItem*) { return false; }

}  // namespace ddc::variables
