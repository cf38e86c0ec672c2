// The reference kernel: item table, value store, diagnostic log and the kernel services the
// component calls, on top of a loaded data model.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/comps/host_comps.h"

namespace host {

struct RegisteredItem {
    std::string name;
    int32_t kind;
    com::ComPtr<hc::ItemEntry> entry;
};

// The eight Init operations in the order a host calls them.
struct InitOperation {
    const char* name;
    com::HRESULT (COM_CALL hc::IDDDataModel::*run)(hc::IComponentModel*, ht::ReferenceList*, ht::ReferenceList*);
};
std::span<const InitOperation> InitOperations();

// Supplies the method environment of one run (obj, method name).
using EnvironmentProvider = std::function<com::HRESULT(int32_t obj, std::string_view name, hc::IMethodEnvironment** out)>;

class Kernel {
public:
    explicit Kernel(com::ComPtr<hc::IDDDataModel> model);
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    hc::IDDDataModel* model() const { return model_.get(); }
    hc::IKernel* kernel();
    hc::IComponentModel* componentModel();

    // Runs the eight Init operations in order; throws com::ComError when one fails.
    void InitAll();
    const std::vector<RegisteredItem>& items() const { return items_; }
    ht::ReferenceList* commandList() const { return commandList_.get(); }
    ht::ReferenceList* relationList() const { return relationList_.get(); }
    const RegisteredItem* Find(std::string_view name, int32_t kind) const;

    // The value store lives in the registered variable objects.
    bool IsVariable(std::string_view name) const { return Find(name, ht::KindVariable) != nullptr; }
    void SetValue(std::string_view name, const com::Variant& v);  // throws std::invalid_argument
    const com::Variant& Value(std::string_view name) const;         // throws std::invalid_argument
    // A value the host cannot vouch for: a write whose reply was lost may or may not have reached
    // the device. The value stays as it is for the component; the next SetValue of the variable
    // (a reply, an edit) clears the mark.
    void MarkUnknown(std::string_view name);  // throws std::invalid_argument
    bool IsUnknown(std::string_view name) const { return unknown_.find(name) != unknown_.end(); }

    // What the component did through the services since the last ClearLogs.
    const std::vector<std::string>& reads() const { return reads_; }
    const std::vector<std::string>& diagnostics() const { return diagnostics_; }
    void ClearLogs();

    // Method environments come from the host application.
    void SetEnvironmentProvider(EnvironmentProvider p) { envProvider_ = std::move(p); }

    // Fault injection: the n-th service call from now on (1-based) fails with `hr`; 0 disables.
    void FailAt(long n, com::HRESULT hr = com::E_FAIL);
    long serviceCalls() const { return calls_; }

    // Fills a registered array or collection through the component (the host's own work: not
    // logged as the component's reads).
    com::HRESULT Fill(ht::ItemArray* array);
    com::HRESULT Fill(ht::CollectionItem* collection);

    struct Services;  // the COM objects the component sees

    // Marks the host's own calls into the component (computing a command's or a variable's record
    // to build a frame, for instance): while one lives, service calls are neither logged as the
    // component's reads and diagnostics nor counted for FailAt.
    class HostWork {
    public:
        explicit HostWork(Kernel& k) : k_(k) { ++k_.hostWork_; }
        ~HostWork() { --k_.hostWork_; }
        HostWork(const HostWork&) = delete;
        HostWork& operator=(const HostWork&) = delete;

    private:
        Kernel& k_;
    };

private:
    friend struct Services;
    com::HRESULT Count(std::string_view op);
    com::HRESULT EnsureVariableComputed(ht::VariableItem* v);
    ht::VariableItem* VariableNamed(std::string_view name) const;  // throws std::invalid_argument

    // Computes a registered object into itself as the host's own work.
    template <class Obj>
    com::HRESULT ComputeOwn(Obj* obj, com::HRESULT (COM_CALL hc::IDDDataModel::*compute)(hc::IKernel*, hc::IComponentModel*,
                                                                                       std::string_view, Obj**)) {
        HostWork work(*this);
        Obj* p = obj;
        return (model_.get()->*compute)(kernel(), componentModel(), obj->Entry()->Reference()->Name(), &p);
    }

    com::ComPtr<hc::IDDDataModel> model_;
    std::unique_ptr<Services> services_;
    std::vector<RegisteredItem> items_;
    std::map<std::pair<std::string, int32_t>, std::size_t, std::less<>> byName_;
    com::ComPtr<ht::ReferenceList> commandList_, relationList_;
    std::vector<std::string> reads_, diagnostics_;
    std::map<const void*, bool> computed_;
    std::set<std::string, std::less<>> unknown_;
    int hostWork_ = 0;
    long calls_ = 0;
    long failAt_ = 0;
    com::HRESULT failHr_ = com::E_FAIL;
    EnvironmentProvider envProvider_;
};

}  // namespace host
