// Mini COM layer of the stand-in platform: result codes, GUIDs, 16-bit Booleans,
// IUnknown-style reference counting and the error record that crosses the boundary.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "com_platform.h"  // the platform part: posix/ or windows/, chosen by the build
#include "hostlib/export.h"

namespace com {

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Truth values exchanged with the host: true is all bits set.
using VBool = std::int16_t;
constexpr VBool VTrue = -1;
constexpr VBool VFalse = 0;
constexpr VBool ToVBool(bool b) { return b ? VTrue : VFalse; }

// Renders a GUID as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
HOSTLIB_API std::string ToString(const GUID& g);

// Intrusive owner of one reference.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to p.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& o) : p_(o.get()) {
        if (p_) p_->AddRef();
    }
    ~ComPtr() { reset(); }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    // Adopts a reference the caller already owns (COM out-parameter convention).
    static ComPtr Attach(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    T* Detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // For out parameters: releases the held reference and exposes the slot.
    T** put() {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// The error record of a failed operation (the stand-in for IErrorInfo): number, source, description.
struct ComError : std::exception {
    HRESULT hr;
    std::string source;
    std::string description;
    ComError(HRESULT h, std::string src, std::string desc)
        : hr(h), source(std::move(src)), description(std::move(desc)) {}
    const char* what() const noexcept override { return description.c_str(); }
};

// Per-thread last error record, as COM keeps it beside a failed call.
struct ErrorInfo {
    HRESULT hr = S_OK;
    std::string source;
    std::string description;
};
HOSTLIB_API void SetErrorInfo(HRESULT hr, std::string_view source, std::string_view description);
HOSTLIB_API ErrorInfo GetErrorInfo();
HOSTLIB_API void ClearErrorInfo();

// Turns a failed result into an exception, taking the message the callee left behind.
HOSTLIB_API void ThrowFailed(HRESULT hr, std::string_view what);
inline void Check(HRESULT hr, std::string_view what) {
    if (Failed(hr)) ThrowFailed(hr, what);
}

// Live count of the platform's objects built on RefCounted, for leak checks in tests.
HOSTLIB_API long LiveObjects();
HOSTLIB_API void CountObject(int delta);

// Who counts an object and whether its last Release frees it: the default counts it among the
// platform's live objects; a server passes its own count (DllCanUnloadNow); an object held by
// something else (Held) counts references and is never freed by them.
struct PlatformCount {
    static void Add(int delta) { CountObject(delta); }
    static constexpr bool kFreedByRelease = true;
};
struct Held {
    static void Add(int) {}
    static constexpr bool kFreedByRelease = false;
};

// The one IUnknown of every object: it answers IUnknown and `Iids` (all of them `Iface`, or the
// interfaces it derives from) and counts references. Each object is called only on the thread
// that made it (the apartment model), so its own count is a plain number.
template <class Iface, class Life = PlatformCount, const IID&... Iids>
class RefCounted : public Iface {
public:
    RefCounted() { Life::Add(1); }
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() { Life::Add(-1); }

    HRESULT COM_CALL QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || ((iid == Iids) || ...)) {
            *out = static_cast<Iface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG COM_CALL AddRef() override { return ++refs_; }
    ULONG COM_CALL Release() override {
        ULONG r = --refs_;
        if (r == 0 && Life::kFreedByRelease) delete this;
        return r;
    }

private:
    ULONG refs_ = 0;
};

// Creates an object with one reference owned by the returned pointer.
template <class T, class... A>
ComPtr<T> MakeObject(A&&... a) {
    return ComPtr<T>(new T(std::forward<A>(a)...));
}

}  // namespace com
