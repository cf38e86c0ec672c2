// A reference kernel over a data model created in-process, every item registered.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "host/dump/dump.h"
#include "host/kernel/kernel.h"
#include "hostlib/types/recording.h"
#include "src/framework/data_model.h"

namespace testing_support {

inline std::unique_ptr<host::Kernel> MakeKernel() {
    auto k = std::make_unique<host::Kernel>(com::ComPtr<hc::IDDDataModel>::Attach(ddc::NewDataModel()));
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
