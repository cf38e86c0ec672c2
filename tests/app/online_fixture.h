// The kernel over the in-process data model, connected to the embedded simulated device.
#pragma once

#include "host/app/online.h"
#include "tests/support/fixture.h"

namespace app_test {

class OnlineTest : public testing_support::LeakCheck {
protected:
    std::unique_ptr<host::Kernel> k;
    std::unique_ptr<host::app::Online> online;
    host::device::SimDevice& device() { return *online->embedded(); }

    void SetUp() override {
        LeakCheck::SetUp();
        k = testing_support::MakeKernel();
        online = std::make_unique<host::app::Online>(*k, "embedded");
    }

    // Everything goes before the leak check, the kernel and the arrays it filled included.
    void TearDown() override {
        online.reset();
        k.reset();
        LeakCheck::TearDown();
    }
};

}  // namespace app_test
