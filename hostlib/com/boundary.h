// The one error boundary of an operation called across a COM interface: whatever its body throws
// ends there, as the operation's failure with the error record beside it. Nothing crosses.
#pragma once

#include <exception>
#include <new>
#include <string_view>
#include <type_traits>

#include "hostlib/com/com.h"

namespace com {

// Leaves the error record and gives `hr`; a record that cannot be made is left out.
inline HRESULT Record(HRESULT hr, std::string_view source, std::string_view description) noexcept {
    try {
        SetErrorInfo(hr, source, description);
    } catch (...) {
    }
    return hr;
}

// Runs `body` (returning an HRESULT, or nothing for S_OK). A ComError keeps its own record;
// anything else is recorded under `source`: out of memory, another std::exception (E_FAIL), or
// something that is no std::exception at all (E_UNEXPECTED).
template <class F>
HRESULT Boundary(std::string_view source, F&& body) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            body();
            return S_OK;
        } else {
            return body();
        }
    } catch (const ComError& e) {
        return Record(e.hr, e.source, e.description);
    } catch (const std::bad_alloc&) {
        return Record(E_OUTOFMEMORY, source, "out of memory");
    } catch (const std::exception& e) {
        return Record(E_FAIL, source, e.what());
    } catch (...) {
        return Record(E_UNEXPECTED, source, "unknown failure");
    }
}

}  // namespace com
