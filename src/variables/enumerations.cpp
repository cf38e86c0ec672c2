#include "src/variables/enumerations.h"

#include <vector>

#include "src/variables/enums/entry.h"
#include "src/variables/variables.h"

namespace ddc::variables {
namespace {

// The filler of each variable by declaration index (nullptr: no entries), matched by name once: the
// providers live with their lists, in four groups.
const std::vector<enums::Filler>& Fillers() {
    static const std::vector<enums::Filler> fillers = [] {
        auto names = Names();
        std::vector<enums::Filler> out(names.size(), nullptr);
        for (auto group : {enums::CodeTables, enums::UnitLists, enums::StatusBytes, enums::DeviceLists})
            for (const enums::Provider& p : group())
                for (std::size_t i = 0; i < names.size(); ++i)
                    if (names[i] == p.name && !out[i]) {
                        out[i] = p.fill;
                        break;
                    }
        return out;
    }();
    return fillers;
}

}  // namespace

void AddEntries(Ctx& c, std::size_t index, ht::VariableType* type) {
    const auto& fillers = Fillers();
    if (index >= fillers.size()) return;
    if (enums::Filler fill = fillers[index]) fill(c, type);
}

}  // namespace ddc::variables
