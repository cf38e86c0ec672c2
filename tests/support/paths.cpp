#include "tests/support/paths.h"

namespace ddc_test {
const char* DdhostPath() { return DDC_TEST_DDHOST; }
const char* ComponentPath() { return DDC_TEST_COMPONENT; }
}  // namespace ddc_test
