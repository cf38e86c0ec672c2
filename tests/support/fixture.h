// A reference kernel over a data model created in-process, every item registered.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/dump/dump.h"
#include "host/kernel/kernel.h"
#include "hostlib/types/recording.h"
#include "host/kernel/loader.h"
#include "src/shell/identity.h"

namespace testing_support {

// Expected sequences (reads, transcript lines) put together from named parts.
inline std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A new data model from the component library, loaded from its file and created through its class
// factory as a host does. The library stays loaded for the whole test run.
inline com::ComPtr<hc::IDDDataModel> LoadedDataModel() {
    static host::ComponentLibrary library(COMPONENT_PATH);
    com::ComPtr<hc::IDDDataModel> model;
    EXPECT_EQ(library.CreateInstance(ddc::shell::CLSID_DDDataModel, hc::IID_IDDDataModel,
                                     reinterpret_cast<void**>(model.put())),
              com::S_OK);
    return model;
}

inline std::unique_ptr<host::Kernel> MakeKernel() {
    auto k = std::make_unique<host::Kernel>(LoadedDataModel());
    k->InitAll();
    return k;
}

// Dumps one item by name (as ddhost dump does) after setting the given values.
inline nlohmann::json Dump(host::Kernel& k, std::string_view name,
                           std::initializer_list<std::pair<const char*, com::Variant>> values = {}) {
    for (auto& [n, v] : values) k.SetValue(n, v);
    for (const auto& it : k.items())
        if (it.name == name) return host::DumpItem(k, it);
    ADD_FAILURE() << "no item " << name;
    return {};
}

// Checks that every host object made during a test is released again.
class LeakCheck : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = com::LiveObjects(); }
    void TearDown() override { EXPECT_EQ(com::LiveObjects(), baseline_) << "host objects leaked"; }

private:
    long baseline_ = 0;
};

}  // namespace testing_support
