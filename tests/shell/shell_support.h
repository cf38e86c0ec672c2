// Helpers for the shell tests: the component loaded from its file, temporary folders and a
// temporary registry.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/kernel/loader.h"
#include "hostlib/comps/host_comps.h"
#include "src/shell/entry_points.h"
#include "src/shell/identity.h"

namespace shell_test {

namespace fs = std::filesystem;

// Owns a uniquely named folder from construction to destruction. Copying is deleted because two
// owners would remove the same folder.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "ddc-shell-XXXXXX").string();
        // mkdtemp replaces the X's in place, so path_ may be taken from tmpl only after this call.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Points the platform's registry at a file in a fresh folder for the lifetime of the object.
class TempRegistry {
public:
    // Only the path is set; no file is created, so Read gives an empty string until something
    // writes one.
    TempRegistry() : file_(dir_.path() / "registry") {
        // Copied, as setenv may invalidate the pointer. An empty optional means the variable was
        // unset, which differs from set but empty.
        if (const char* old = getenv("DDC_REGISTRY")) old_ = old;
        setenv("DDC_REGISTRY", file_.c_str(), 1);
    }
    // Runs before dir_ is destroyed, so the variable stops naming the file before its folder goes.
    // Nested objects must end in reverse order.
    ~TempRegistry() {
        if (old_) setenv("DDC_REGISTRY", old_->c_str(), 1);
        else unsetenv("DDC_REGISTRY");
    }
    const fs::path& file() const { return file_; }
    std::string Read() const {
        std::ifstream f(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    // Replaces the whole content; the temporary stream closes, and so flushes, at the end of the
    // statement.
    void Write(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }

private:
    // Declared before file_, whose initializer uses its path.
    TempDir dir_;
    fs::path file_;
    std::optional<std::string> old_;
};

// Resolves symlinks and throws if the component doesn't exist.
inline std::string ComponentPath() { return fs::canonical(COMPONENT_PATH).string(); }

template <class Fn>
Fn Entry(const host::ComponentLibrary& lib, const char* name) {
    // The cast is unchecked: Fn must match the symbol's real signature.
    auto fn = reinterpret_cast<Fn>(lib.Symbol(name));
    if (!fn) throw std::runtime_error(std::string("no entry point ") + name);
    return fn;
}

inline com::ComPtr<hc::IKernelInformation> NewKernelInformation(const host::ComponentLibrary& lib) {
    com::ComPtr<hc::IKernelInformation> ki;
    com::HRESULT hr = lib.CreateInstance(ddc::shell::CLSID_KernelInformation, hc::IID_IKernelInformation,
                                         reinterpret_cast<void**>(ki.put()));
    EXPECT_EQ(hr, com::S_OK);
    return ki;
}

}  // namespace shell_test
