/*
 * Implements the services a component calls back into, and the Kernel state behind them. The
 * component model leads to the item table and the log; entries added to the table go into items_,
 * with byName_ mapping name and kind to a position there. InitAll runs the data model's Init
 * operations with that component model, and later lookups go through Find. Attributes are computed
 * on demand: a variable's when it is fetched, an array's or collection's when an element or member
 * is resolved. Service calls pass through Count first, which numbers them and can make a chosen
 * one fail.
 */
#include "host/kernel/kernel.h"

#include <stdexcept>

#include "hostlib/com/boundary.h"
#include "hostlib/types/recording.h"

namespace host {

using com::HRESULT;
using com::ComPtr;

// The Kernel's services: their references are counted, the Kernel frees them.
template <class Iface>
struct Owned : com::RefCounted<Iface, com::Held> {
    // The pointer to the Kernel is plain and uncounted: the Kernel owns its services, so it
    // outlives them.
    explicit Owned(Kernel* k) : k(k) {}
    Kernel* k;
};

// What the component asks of the Kernel ends at its boundary, failures recorded under this name.
constexpr std::string_view kSource = "Kernel";

// Hands out an object with one reference added for the receiver. A null object is still a success
// and puts null in the result, which is how several lookups say "not found"; a null out pointer
// fails before any reference is added.
template <class T>
HRESULT Give(T* p, T** out) {
    if (!out) return com::E_POINTER;
    if (p) p->AddRef();
    *out = p;
    return com::S_OK;
}

// Records the message as error info and returns the same code, so a caller can report and return
// in one statement.
HRESULT Fail(HRESULT hr, const std::string& what) {
    com::SetErrorInfo(hr, "Kernel", what);
    return hr;
}

// Being nested in Kernel, these types can reach its private state directly.
struct Kernel::Services {
    struct KernelSvc final : Owned<hc::IKernel> {
        using Owned::Owned;
        // An unknown name is an error here, unlike in GetArray and GetCollection, which succeed
        // with null.
        HRESULT COM_CALL GetVariable(ht::ItemReference* ref, ht::VariableItem** out) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("IKernel.GetVariable"); com::Failed(hr)) return hr;
                if (!ref) return com::E_POINTER;
                std::string name(ref->Name());
                // Noted before the lookup, so a read of an unknown variable is logged too. Reads
                // made while hostWork_ is nonzero are left out.
                if (k->hostWork_ == 0) k->reads_.push_back(name);
                const RegisteredItem* it = k->Find(name, ht::KindVariable);
                if (!it) return Fail(com::E_INVALIDARG, "no variable named '" + name + "'");
                ht::VariableItem* v = it->entry->Variable();
                // The attributes must be in place before the component sees the variable; if
                // computing them fails, nothing is handed out.
                if (HRESULT hr = k->EnsureVariableComputed(v); com::Failed(hr)) return hr;
                return Give(v, out);
            });
        }
        // Does not compute the array's attributes; ResolveElement does that when an element is
        // asked for.
        HRESULT COM_CALL GetArray(ht::ItemReference* ref, ht::ItemArray** out) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("IKernel.GetArray"); com::Failed(hr)) return hr;
                if (!ref) return com::E_POINTER;
                const RegisteredItem* it = k->Find(ref->Name(), ht::KindArray);
                return Give(it ? it->entry->Array() : nullptr, out);
            });
        }
        HRESULT COM_CALL GetCollection(ht::ItemReference* ref, ht::CollectionItem** out) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("IKernel.GetCollection"); com::Failed(hr)) return hr;
                if (!ref) return com::E_POINTER;
                const RegisteredItem* it = k->Find(ref->Name(), ht::KindCollection);
                return Give(it ? it->entry->Collection() : nullptr, out);
            });
        }
        // Finds the element whose index equals the given value and returns the item it refers to.
        // With elements indexed 1 and 3, asking for 3 skips the first and follows the second's
        // reference, while asking for 2 succeeds with null.
        HRESULT COM_CALL ResolveElement(ht::ItemArray* array, const com::Variant& index, hc::ItemEntry** out) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("IKernel.ResolveElement"); com::Failed(hr)) return hr;
                if (!array || !out) return com::E_POINTER;
                *out = nullptr;
                // The element list is read only after this, since it is the compute step that
                // fills it.
                if (HRESULT hr = k->Fill(array); com::Failed(hr)) return hr;
                auto* rec = ht::rec::As<ht::rec::ItemArray>(array);
                for (auto& e : ht::rec::As<ht::rec::ElementList>(rec->elements.get())->items) {
                    auto* el = ht::rec::As<ht::rec::ArrayElement>(e.get());
                    if (!el->index) continue;
                    // No result means the two values cannot be compared, which counts as no match
                    // and not as an error.
                    auto ord = com::CompareByValue(com::Variant::I4(*el->index), index);
                    if (!ord || *ord != 0) continue;
                    // The first match decides: without a reference the answer is null, and later
                    // elements with the same index are not tried.
                    if (!el->reference) return com::S_OK;
                    // The reference carries its own kind, so an element may lead to any kind of
                    // item, and to null when that item is not registered.
                    const RegisteredItem* it = k->Find(el->reference->Name(), el->reference->Kind());
                    return Give(it ? it->entry.get() : nullptr, out);
                }
                return com::S_OK;
            });
        }
        // Works as ResolveElement does, with members matched by exact name.
        HRESULT COM_CALL ResolveMember(ht::CollectionItem* collection, const com::Variant& name, hc::ItemEntry** out) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("IKernel.ResolveMember"); com::Failed(hr)) return hr;
                if (!collection || !out) return com::E_POINTER;
                *out = nullptr;
                // A name that is not text cannot match, so this succeeds with null before any
                // attributes are computed.
                if (!name.isText()) return com::S_OK;
                if (HRESULT hr = k->Fill(collection); com::Failed(hr)) return hr;
                auto* rec = ht::rec::As<ht::rec::CollectionItem>(collection);
                for (auto& m : ht::rec::As<ht::rec::MemberList>(rec->members.get())->items) {
                    auto* mem = ht::rec::As<ht::rec::CollectionMember>(m.get());
                    if (!mem->name || *mem->name != name.str()) continue;
                    if (!mem->reference) return com::S_OK;
                    const RegisteredItem* it = k->Find(mem->reference->Name(), mem->reference->Kind());
                    return Give(it ? it->entry.get() : nullptr, out);
                }
                return com::S_OK;
            });
        }
        HRESULT COM_CALL GetMethod(ht::ItemReference* ref, ht::MethodItem** out) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("IKernel.GetMethod"); com::Failed(hr)) return hr;
                if (!ref) return com::E_POINTER;
                const RegisteredItem* it = k->Find(ref->Name(), ht::KindMethod);
                // As with variables, a missing method is an error and not a null result.
                if (!it) return Fail(com::E_INVALIDARG, "no method named '" + std::string(ref->Name()) + "'");
                return Give(it->entry->Method(), out);
            });
        }
    };

    struct TableSvc final : Owned<hc::ItemTable> {
        using Owned::Owned;
        HRESULT COM_CALL Lookup(ht::ItemReference* ref, hc::ItemEntry** out) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("ItemTable.Lookup"); com::Failed(hr)) return hr;
                if (!ref) return com::E_POINTER;
                const RegisteredItem* it = k->Find(ref->Name(), ref->Kind());
                return Give(it ? it->entry.get() : nullptr, out);
            });
        }
        // Registers an entry under its reference's name and kind together, so a variable and an
        // array may share a name, but a second variable of that name is refused and the first
        // stays.
        HRESULT COM_CALL Add(hc::ItemEntry* entry) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("ItemTable.Add"); com::Failed(hr)) return hr;
                if (!entry || !entry->Reference()) return com::E_POINTER;
                std::string name(entry->Reference()->Name());
                int32_t kind = entry->Reference()->Kind();
                auto key = std::make_pair(name, kind);
                if (k->byName_.count(key)) return Fail(com::E_INVALIDARG, "item registered twice: " + name);
                // The size before the push is the new entry's position. A position, unlike a
                // pointer, stays right as items_ grows.
                k->byName_[key] = k->items_.size();
                k->items_.push_back(RegisteredItem{name, kind, ComPtr<hc::ItemEntry>(entry)});
                return com::S_OK;
            });
        }
    };

    struct LogSvc final : Owned<hc::DiagnosticLog> {
        using Owned::Owned;
        HRESULT COM_CALL Report(std::string_view message) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("DiagnosticLog.Report"); com::Failed(hr)) return hr;
                // While the host itself is at work the message is dropped, yet the caller still
                // gets success.
                if (k->hostWork_ == 0) k->diagnostics_.emplace_back(message);
                return com::S_OK;
            });
        }
    };

    struct ModelSvc final : Owned<hc::IComponentModel> {
        using Owned::Owned;
        // Passes the request to the provider the host installed and returns its result as it is;
        // without a provider the call fails with E_NOTIMPL and a null result.
        HRESULT COM_CALL MethodEnvironment(int32_t obj, std::string_view name, hc::IMethodEnvironment** out) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("IComponentModel.MethodEnvironment"); com::Failed(hr)) return hr;
                if (!out) return com::E_POINTER;
                *out = nullptr;
                if (!k->envProvider_) return Fail(com::E_NOTIMPL, "this host runs no methods");
                return k->envProvider_(obj, name, out);
            });
        }
        HRESULT COM_CALL ItemTable(hc::ItemTable** out) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("IComponentModel.ItemTable"); com::Failed(hr)) return hr;
                // The template argument is spelled out because the service's own type and the
                // interface type of the result would deduce differently.
                return Give<hc::ItemTable>(&k->services_->table, out);
            });
        }
        HRESULT COM_CALL DiagnosticLog(hc::DiagnosticLog** out) override {
            return com::Boundary(kSource, [&]() -> HRESULT {
                if (HRESULT hr = k->Count("IComponentModel.DiagnosticLog"); com::Failed(hr)) return hr;
                return Give<hc::DiagnosticLog>(&k->services_->log, out);
            });
        }
    };

    // The services only store the pointer here, so they can be built while the Kernel's
    // constructor is still running.
    explicit Services(Kernel* k) : kernel(k), table(k), log(k), model(k) {}
    KernelSvc kernel;
    TableSvc table;
    LogSvc log;
    ModelSvc model;
};

Kernel::Kernel(ComPtr<hc::IDDDataModel> model)
    : model_(std::move(model)),
      services_(std::make_unique<Services>(this)),
      commandList_(ht::New<ht::ReferenceList>()),
      relationList_(ht::New<ht::ReferenceList>()) {}

Kernel::~Kernel() {
    // Registered objects go before the data model that made them.
    items_.clear();
    byName_.clear();
}

hc::IKernel* Kernel::kernel() { return &services_->kernel; }
hc::IComponentModel* Kernel::componentModel() { return &services_->model; }

// Called first in the service methods, so an injected failure comes before argument checks and
// side effects. With FailAt(3, hr), calls 1 and 2 pass, call 3 returns hr and call 4 passes again.
// Calls made during host work are neither numbered nor failed.
HRESULT Kernel::Count(std::string_view op) {
    if (hostWork_ > 0) return com::S_OK;
    ++calls_;
    if (failAt_ > 0 && calls_ == failAt_) return Fail(failHr_, "injected failure in " + std::string(op));
    return com::S_OK;
}

// Numbering restarts, so n counts from this call on. Zero or less turns injection off.
void Kernel::FailAt(long n, HRESULT hr) {
    calls_ = 0;
    failAt_ = n;
    failHr_ = hr;
}

// The table is static, so the span stays valid after the return. Its order is the order InitAll
// runs.
std::span<const InitOperation> InitOperations() {
    using M = hc::IDDDataModel;
    static constexpr InitOperation ops[] = {
        {"InitVariables", &M::InitVariables},       {"InitCommands", &M::InitCommands},   {"InitMenus", &M::InitMenus},
        {"InitEditDisplays", &M::InitEditDisplays}, {"InitMethods", &M::InitMethods},     {"InitRelations", &M::InitRelations},
        {"InitArrays", &M::InitArrays},             {"InitCollections", &M::InitCollections},
    };
    return ops;
}

// The operations share one command list and one relation list, so what they add gathers there
// across the whole run.
void Kernel::InitAll() {
    for (const InitOperation& init : InitOperations())
        com::Check((model_.get()->*init.run)(componentModel(), commandList_.get(), relationList_.get()), init.name);
}

// Returns null when the pair is not registered. The result points into items_ and is meant for use
// at once, not for keeping.
const RegisteredItem* Kernel::Find(std::string_view name, int32_t kind) const {
    auto it = byName_.find(std::make_pair(std::string(name), kind));
    return it == byName_.end() ? nullptr : &items_[it->second];
}

// For the host's own calls, so an unknown name throws instead of returning a code. It adds no
// reference and computes no attributes.
ht::VariableItem* Kernel::VariableNamed(std::string_view name) const {
    const RegisteredItem* it = Find(name, ht::KindVariable);
    if (!it) throw std::invalid_argument("unknown variable '" + std::string(name) + "'");
    return it->entry->Variable();
}

// A value that has been set is no longer unknown, so the mark goes. An unregistered name throws
// before either changes.
void Kernel::SetValue(std::string_view name, const com::Variant& v) {
    VariableNamed(name)->SetValue(v);
    if (auto it = unknown_.find(name); it != unknown_.end()) unknown_.erase(it);
}

void Kernel::MarkUnknown(std::string_view name) {
    // Called only for its exception, so that unknown_ never takes a name that is not registered.
    VariableNamed(name);
    unknown_.emplace(name);
}

// Gives the stored value even when the variable is marked unknown; the mark is not looked at here.
const com::Variant& Kernel::Value(std::string_view name) const { return VariableNamed(name)->Value(); }

// Leaves the call numbering alone, so a failure set up with FailAt keeps its place.
void Kernel::ClearLogs() {
    reads_.clear();
    diagnostics_.clear();
}

// A registered variable carries its attributes once the host has computed them; code tables are
// read through it (copied enumeration texts), so compute on first use.
HRESULT Kernel::EnsureVariableComputed(ht::VariableItem* v) {
    // Marked before computing so a procedure that reads its own variable does not recurse; a
    // failed compute is unmarked and tried again on the next read.
    if (computed_[v]) return com::S_OK;
    computed_[v] = true;
    // The component relies on a type descriptor that holds no entries yet.
    ht::rec::As<ht::rec::VariableItem>(v)->type = ht::New<ht::VariableType>();
    // A retry after a failure also starts from a fresh type descriptor, so entries left by the
    // broken attempt do not pile up.
    HRESULT hr = ComputeOwn(v, &hc::IDDDataModel::ComputeVarAttrs);
    if (com::Failed(hr)) computed_[v] = false;
    return hr;
}

// No computed mark is kept here, unlike for variables: each call goes to ComputeOwn.
HRESULT Kernel::Fill(ht::ItemArray* array) { return ComputeOwn(array, &hc::IDDDataModel::ComputeArrayAttrs); }

HRESULT Kernel::Fill(ht::CollectionItem* collection) {
    return ComputeOwn(collection, &hc::IDDDataModel::ComputeCollectionAttrs);
}

}  // namespace host
