#include "src/variables/conditional_attrs.h"

#include <string>

namespace ddc::variables::conds {

int SelectCode(const Ctx& c, std::string_view var, std::initializer_list<int> codes) {
    auto v = c.Variable(var);
    const com::Variant& value = v->Value();
    int i = 0;
    for (int code : codes) {
        auto ord = com::CompareByValue(value, com::Variant::I2(static_cast<int16_t>(code)));
        if (!ord) {
            throw com::ComError(com::DISP_E_TYPEMISMATCH, "DDDataModel",
                                "type mismatch: the value of '" + std::string(var) + "' is not a number");
        }
        if (*ord == std::partial_ordering::equivalent) return i;
        ++i;
    }
    return -1;
}

}  // namespace ddc::variables::conds
