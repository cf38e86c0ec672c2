// The reference host's readers of untrusted values: NAME=VALUE arguments and the values file.
// Either they accept and the value reads back as written, or they refuse with their own error.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "host/kernel/values.h"

using namespace ddfuzz;

namespace {

void CheckValue(const std::string& text) {
    auto v = host::ParseValue(text);
    if (!v) return;
    if (v->isText()) {
        if (text.size() < 2 || text.front() != '"' || text.back() != '"' || v->str() != text.substr(1, text.size() - 2))
            Fail("ParseValue", "text value does not match its quotes: " + text);
    } else if (v->type() == com::VarType::I4) {
        // An integer written back in decimal reads as the same integer.
        auto again = host::ParseValue(std::to_string(v->i4()));
        if (!again || !(*again == *v)) Fail("ParseValue", "integer does not read back: " + text);
    } else if (v->type() != com::VarType::R8 || !std::isfinite(v->r8())) {
        Fail("ParseValue", "unexpected value type for: " + text);
    }
}

void CheckAssignment(const std::string& arg) {
    try {
        auto [name, value] = host::ParseAssignment(arg);
        auto eq = arg.find('=');
        if (name.empty() || eq == std::string::npos || name != arg.substr(0, eq)) Fail("ParseAssignment", "bad name from: " + arg);
        auto v = host::ParseValue(arg.substr(eq + 1));
        if (!v || !(*v == value)) Fail("ParseAssignment", "value differs from ParseValue for: " + arg);
    } catch (const std::invalid_argument&) {
    }
}

void CheckValuesFile(const std::string& content) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("ddc-fuzz-values-" + std::to_string(getpid()) + ".json")).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    try {
        for (auto& [name, value] : host::LoadValuesFile(path)) {
            if (value.type() == com::VarType::R8 && !std::isfinite(value.r8())) Fail("LoadValuesFile", "non-finite value for " + name);
        }
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: CheckValue(in.ConsumeRemainingBytesAsString()); break;
        case 1: CheckAssignment(in.ConsumeRemainingBytesAsString()); break;
        default: CheckValuesFile(in.ConsumeRemainingBytesAsString()); break;
    }
    return 0;
}
