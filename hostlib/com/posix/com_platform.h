// The mini COM layer's platform part where no COM exists: our own IUnknown, GUID and result type,
// laid out as COM lays them out. The build puts this folder or ../windows on the include path.
#pragma once

#include <cstdint>
#include <cstring>

// Calling convention of interface methods (the native one on 32-bit Windows).
#define COM_CALL

namespace com {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = std::int32_t;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};
using IID = GUID;
using CLSID = GUID;

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
    virtual HRESULT COM_CALL QueryInterface(const IID& iid, void** out) = 0;
    virtual ULONG COM_CALL AddRef() = 0;
    virtual ULONG COM_CALL Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT COM_CALL CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT COM_CALL LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

}  // namespace com
