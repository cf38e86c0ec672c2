// Server-wide bookkeeping behind DllCanUnloadNow: live objects and class-factory locks.
#pragma once

#include "hostlib/com/com.h"

namespace ddc::shell {

void ObjectCreated();
void ObjectDestroyed();
void LockServer(bool lock);
bool CanUnload();

// IUnknown of the server's own objects: one interface besides IUnknown, counted as a live object
// for as long as it exists.
template <class Iface, const com::IID& Iid>
class ServerObject : public Iface {
public:
    ServerObject() { ObjectCreated(); }
    ServerObject(const ServerObject&) = delete;
    ServerObject& operator=(const ServerObject&) = delete;
    virtual ~ServerObject() { ObjectDestroyed(); }

    com::HRESULT COM_CALL QueryInterface(const com::IID& iid, void** out) override {
        if (!out) return com::E_POINTER;
        if (iid == com::IID_IUnknown || iid == Iid) {
            *out = static_cast<Iface*>(this);
            AddRef();
            return com::S_OK;
        }
        *out = nullptr;
        return com::E_NOINTERFACE;
    }
    com::ULONG COM_CALL AddRef() override { return ++refs_; }
    com::ULONG COM_CALL Release() override {
        com::ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

private:
    com::ULONG refs_ = 0;
};

}  // namespace ddc::shell
