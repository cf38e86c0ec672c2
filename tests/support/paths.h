// Where the build put ddhost and the component. Included in every test source by the build; the
// paths themselves live in one source file, so a checkout in another folder recompiles only that
// file instead of every test (the compiler cache keys on the text of each command line).
#pragma once

namespace ddc_test {
const char* DdhostPath();
const char* ComponentPath();
}  // namespace ddc_test

#define DDHOST_PATH (::ddc_test::DdhostPath())
#define COMPONENT_PATH (::ddc_test::ComponentPath())
