/*
 * Turns a variable's current value into a list position: with codes {7, 8, 11, 12}, 11 gives 2.
 */
#include "src/variables/conditional_attrs.h"

namespace ddc::variables::attrs {

int SelectCode(const Ctx& c, std::string_view var, std::initializer_list<int> codes) {
    const double value = Ctx::NumberOf(c.Variable(var)->Value(), var);
    int i = 0;
    for (int code : codes) {
        if (value == code) return i;
        ++i;
    }
    return -1;
}

}  // namespace ddc::variables::attrs
