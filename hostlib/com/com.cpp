/*
 * Implements the shared parts of the COM layer: GUID text, the error record of the current thread,
 * the count of live objects, and the readings of a Variant. Comparison and truth both rest on
 * Variant::number and Variant::integer, so what those accept as a number decides how conditions
 * over mixed types come out. A value that cannot be read as a number gives nullopt, not an
 * exception.
 */
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hostlib/com/com.h"
#include "hostlib/com/variant.h"

namespace com {

std::string ToString(const GUID& g) {
    // The text takes 38 characters (32 digits, 4 dashes, 2 braces) and a terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                  static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

namespace {
thread_local ErrorInfo tlsError;
std::atomic<long> liveObjects = 0;  // objects of several threads
}  // namespace

void SetErrorInfo(HRESULT hr, std::string_view source, std::string_view description) {
    tlsError = ErrorInfo{hr, std::string(source), std::string(description)};
}
ErrorInfo GetErrorInfo() { return tlsError; }
void ClearErrorInfo() { tlsError = ErrorInfo{}; }

void ThrowFailed(HRESULT hr, std::string_view what) {
    ErrorInfo info = GetErrorInfo();
    // The record is used only when its code matches hr, so one left by a different failure is not
    // blamed for this one. Otherwise the message is built from `what`, as in "Load failed
    // (0x80004005)".
    if (info.hr == hr && !info.description.empty()) throw ComError(hr, info.source, info.description);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    throw ComError(hr, std::string(what), std::string(what) + " failed (" + code + ")");
}

long LiveObjects() { return liveObjects; }
void CountObject(int delta) { liveObjects += delta; }

// ---- Variant ----

std::optional<double> Variant::number() const {
    switch (vt_) {
        case VarType::Empty: return 0.0;
        case VarType::I2:
        // Bool shares i2_ with I2, so true reads as -1, not 1.
        case VarType::Bool: return i2_;
        case VarType::I4: return i4_;
        case VarType::UI1: return ui1_;
        case VarType::R4: return r4_;
        case VarType::R8: return r8_;
        case VarType::Str: {
            // A text compares as a number only when all of it reads as one (blanks around allowed).
            std::size_t b = s_.find_first_not_of(" \t");
            // A blank text is no number, whereas an Empty value is 0.
            if (b == std::string::npos) return std::nullopt;
            const char* start = s_.c_str() + b;
            char* end = nullptr;
            // strtod sets errno on a range error but never clears it, so an old ERANGE would
            // reject a good text.
            errno = 0;
            double d = std::strtod(start, &end);
            if (end == start || errno == ERANGE) return std::nullopt;
            while (*end == ' ' || *end == '\t') ++end;
            // "12 " gives 12, "12abc" gives nullopt.
            if (*end != '\0') return std::nullopt;
            return d;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> Variant::integer() const {
    switch (vt_) {
        case VarType::Empty: return 0;
        case VarType::I2:
        case VarType::Bool: return i2_;
        case VarType::I4: return i4_;
        case VarType::UI1: return ui1_;
        default: break;
    }
    auto d = number();
    // Casting a double outside the int64 range is undefined; the limit stays just below 2^63,
    // about 9.223e18. The finite check also stops texts such as "inf", which strtod accepts.
    if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.2e18) return std::nullopt;
    // Truncates toward zero: -2.7 gives -2.
    return static_cast<std::int64_t>(*d);
}

bool operator==(const Variant& a, const Variant& b) {
    // I2 1 and I4 1 are unequal here, though CompareByValue finds them equal.
    if (a.vt_ != b.vt_) return false;
    switch (a.vt_) {
        case VarType::Empty: return true;
        case VarType::I2:
        case VarType::Bool: return a.i2_ == b.i2_;
        case VarType::I4: return a.i4_ == b.i4_;
        case VarType::UI1: return a.ui1_ == b.ui1_;
        // Two NaNs count as equal, unlike with plain ==.
        case VarType::R4: return a.r4_ == b.r4_ || (std::isnan(a.r4_) && std::isnan(b.r4_));
        case VarType::R8: return a.r8_ == b.r8_ || (std::isnan(a.r8_) && std::isnan(b.r8_));
        case VarType::Str: return a.s_ == b.s_;
    }
    return false;
}

std::string_view Variant::typeName() const {
    switch (vt_) {
        case VarType::Empty: return "empty";
        case VarType::Bool: return "bool";
        case VarType::I2: return "int16";
        case VarType::I4: return "int32";
        case VarType::UI1: return "uint8";
        case VarType::R4: return "float";
        case VarType::R8: return "double";
        case VarType::Str: return "string";
    }
    return "empty";
}

std::optional<std::partial_ordering> CompareByValue(const Variant& a, const Variant& b) {
    // Integers of any width compare exactly; anything with a fraction compares as double.
    if ((a.isInteger() || a.empty()) && (b.isInteger() || b.empty())) return *a.integer() <=> *b.integer();
    // Two texts compare as numbers too, so "10" is greater than "9". A NaN gives an unordered
    // result, not nullopt.
    auto x = a.number();
    auto y = b.number();
    if (!x || !y) return std::nullopt;
    return *x <=> *y;
}

std::optional<bool> Truth(const Variant& v) {
    auto n = v.number();
    if (!n) return std::nullopt;
    // Empty and "0.0" are false; NaN is true, since it differs from zero.
    return *n != 0.0;
}

}  // namespace com
