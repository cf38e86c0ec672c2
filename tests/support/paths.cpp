#include "tests/support/paths.h"

#include <cstdlib>

namespace ddc_test {
const char* DdhostPath() { return DDC_TEST_DDHOST; }
const char* ComponentPath() { return DDC_TEST_COMPONENT; }
const char* DocsPath() { return DDC_TEST_DOCS; }
const char* DataPath() { return DDC_TEST_DATA; }

namespace {
// Every ddhost a test starts keeps its device store in the build folder, never in the user's own.
const bool kDataHome = setenv("XDG_DATA_HOME", DDC_TEST_DATA_HOME, 1) == 0;
}  // namespace
}  // namespace ddc_test
