// The reference host's readers of untrusted input: NAME=VALUE arguments, the values file and the
// method script. Either they accept and what they give back holds what the input says, or they
// refuse with their own error.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "host/env/script.h"
#include "host/kernel/values.h"

using namespace ddfuzz;

namespace {

void CheckValue(const std::string& text) {
    auto v = host::ParseValue(text);
    if (!v) return;
    // The casts are needed because isspace is undefined for negative values, which a plain char of
    // 0x80 or above can have.
    if (std::isspace(static_cast<unsigned char>(text.front())) || std::isspace(static_cast<unsigned char>(text.back())))
        Fail("ParseValue", "blanks around an accepted value: " + text);
    if (v->isText()) {
        // The length test comes first because a lone quote is both the first and the last
        // character. What stands between the quotes must come back unchanged, with no escapes
        // resolved.
        if (text.size() < 2 || text.front() != '"' || text.back() != '"' || v->str() != text.substr(1, text.size() - 2))
            Fail("ParseValue", "text value does not match its quotes: " + text);
        if (!host::IsUtf8(v->str())) Fail("ParseValue", "text that is not UTF-8: " + text);
    } else if (v->type() == com::VarType::I4) {
        // An integer written back in decimal reads as the same integer.
        auto again = host::ParseValue(std::to_string(v->i4()));
        if (!again || !(*again == *v)) Fail("ParseValue", "integer does not read back: " + text);
    } else if (v->type() != com::VarType::R8 || !std::isfinite(v->r8())) {
        // A number too large for a double, such as 1e999, must therefore be refused and not come
        // back as infinity.
        Fail("ParseValue", "unexpected value type for: " + text);
    }
}

// Fail aborts, so a finding inside the try can't be mistaken for a refusal. An exception of
// another type escapes and counts as a crash.
void CheckAssignment(const std::string& arg) {
    try {
        auto [name, value] = host::ParseAssignment(arg);
        // The first equals sign splits the argument, so A="x=y" has the name A and keeps the
        // second sign in its value.
        auto eq = arg.find('=');
        if (name.empty() || eq == std::string::npos || name != arg.substr(0, eq)) Fail("ParseAssignment", "bad name from: " + arg);
        auto v = host::ParseValue(arg.substr(eq + 1));
        if (!v || !(*v == value)) Fail("ParseAssignment", "value differs from ParseValue for: " + arg);
    } catch (const std::invalid_argument&) {
    }
}

// The input as a file, where the readers find it.
const std::string& AsFile(const std::string& content) {
    // Built once per process; the process id keeps fuzzers running side by side from overwriting
    // each other's file.
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("ddc-fuzz-values-" + std::to_string(getpid()) + ".json")).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream's destructor flushes and closes the file on return, before a reader opens it.
    return path;
}

// A refusal here is a runtime_error, unlike the invalid_argument of the other readers, which this
// catch would let through.
void CheckValuesFile(const std::string& content) {
    const std::string& path = AsFile(content);
    try {
        for (auto& [name, value] : host::LoadValuesFile(path)) {
            if (value.type() == com::VarType::R8 && !std::isfinite(value.r8())) Fail("LoadValuesFile", "non-finite value for " + name);
        }
    } catch (const std::runtime_error&) {
    }
}

void CheckScript(const std::string& content) {
    const std::string& path = AsFile(content);
    // Declared outside the try so that the checks on its contents run after it, where a throw is
    // not taken for a refusal.
    host::env::Script script;
    try {
        script = host::env::LoadScript(path);
    } catch (const std::invalid_argument& e) {
        if (std::string(e.what()).find(path) == std::string::npos) Fail("LoadScript", std::string("error names no file: ") + e.what());
        return;
    }
    for (const auto& a : script.answers)
        if (!a.is_number() && !a.is_string()) Fail("LoadScript", "an answer that is neither number nor text");
    for (const auto& [command, codes] : script.responses)
        if (command < 0 || command > 255) Fail("LoadScript", "response codes for command " + std::to_string(command));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The provider takes this number from the end of the data, so an input is the plain text plus
    // one last byte that picks the reader: 0x02 picks the values file.
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: CheckValue(in.ConsumeRemainingBytesAsString()); break;
        case 1: CheckAssignment(in.ConsumeRemainingBytesAsString()); break;
        case 2: CheckValuesFile(in.ConsumeRemainingBytesAsString()); break;
        default: CheckScript(in.ConsumeRemainingBytesAsString()); break;
    }
    return 0;
}
