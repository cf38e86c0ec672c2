#include "host/kernel/loaded_component.h"

#include <stdexcept>

namespace host {

LoadedComponent::LoadedComponent(const std::string& componentPath) : library_(std::make_unique<ComponentLibrary>(componentPath)) {
    com::ComPtr<hc::IDDDataModel> model;
    com::HRESULT hr = library_->CreateInstance(library_->identity().dataModel, hc::IID_IDDDataModel,
                                               reinterpret_cast<void**>(model.put()));
    if (com::Failed(hr) || !model) {
        // The platform may say why (on Windows: the class is not registered).
        com::ErrorInfo why = com::GetErrorInfo();
        std::string detail = why.hr == hr && !why.description.empty() ? ": " + why.description : "";
        throw std::runtime_error("the component did not create its data model" + detail);
    }
    kernel_ = std::make_unique<Kernel>(std::move(model));
    kernel_->InitAll();
}

// The kernel (and every object the component made) goes before the library is unloaded.
LoadedComponent::~LoadedComponent() { kernel_.reset(); }

}  // namespace host
