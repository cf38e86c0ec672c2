/*
 * Runs the entry filler of the record at `index`; an index past the table or a null filler adds
 * nothing.
 */
#include "src/variables/enumerations.h"

#include "src/variables/definitions.h"

namespace ddc::variables {

void AddEntries(Ctx& c, std::size_t index, ht::VariableType* type) {
    auto defs = Definitions();
    if (index >= defs.size()) return;
    if (const EntryFill* fill = defs[index].entries) (*fill)(c, type);
}

}  // namespace ddc::variables
