// The component loaded from its file, a data model created through its class
// factory, every item registered with the reference kernel.
#pragma once

#include <memory>
#include <string>

#include "host/kernel/kernel.h"
#include "host/kernel/loader.h"

namespace host {

class LoadedComponent {
public:
    // Throws std::runtime_error when the component cannot be loaded or created, com::ComError
    // when an Init operation fails.
    explicit LoadedComponent(const std::string& componentPath);
    ~LoadedComponent();

    Kernel& kernel() { return *kernel_; }
    ComponentLibrary& library() { return *library_; }

private:
    std::unique_ptr<ComponentLibrary> library_;
    std::unique_ptr<Kernel> kernel_;
};

}  // namespace host
