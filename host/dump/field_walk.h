// Writes a recording object as JSON by walking its field table (fields.h). What a row's value
// becomes follows from its type:
// - an optional that was never set is left out; a set one is written as its value;
// - numbers and text as they are, a Variant as {type: value}, a flag array as its true indexes;
// - a reference as {name, kind} (null for none), or as its name alone with As::Name;
// - a list object as an array of its entries (empty when there is none);
// - a keyed entry list or a limit map held directly is left out while empty; an entry without a
//   value of its own shows the value it was added under;
// - any other object by its own table, or as its true indexes when it is a flag set (null for none).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostlib/types/recording.h"

namespace host {

nlohmann::json ToJson(const com::Variant& v);
nlohmann::json ToJson(ht::ItemReference* ref);

namespace fields {

namespace rec = ht::rec;

// How a value is written where its type alone does not tell.
enum class As {
    Value,  // by the rules above
    Bool,   // a VBool as true or false
    Name,   // a reference, or each one of a list, by its name only
};

// One row: the key, the value (a member pointer or a function of the object) and its form.
template <class Get>
struct Field {
    std::string_view key;
    Get get;
    As as = As::Value;
};
// Spelled out: not every compiler the project builds with deduces an aggregate's arguments itself.
template <class Get>
Field(std::string_view, Get) -> Field<Get>;
template <class Get>
Field(std::string_view, Get, As) -> Field<Get>;

// The table of a recording type, a tuple of Fields; fields.h specialises it per type.
template <class R>
inline constexpr auto kFields = nullptr;

template <class R>
concept HasFields = !std::is_null_pointer_v<std::remove_cv_t<decltype(kFields<R>)>>;

template <HasFields R>
nlohmann::json Object(const R& r);

namespace walk {

using nlohmann::json;

template <class T>
inline constexpr bool kOptional = false;
template <class T>
inline constexpr bool kOptional<std::optional<T>> = true;

// Containers held directly: left out while empty.
template <class T>
inline constexpr bool kDirectContainer = false;
template <class K, class V>
inline constexpr bool kDirectContainer<std::map<K, V>> = true;
template <class E>
inline constexpr bool kDirectContainer<std::vector<E>> = true;

template <std::size_t N>
json TrueIndexes(const std::array<com::VBool, N>& flags) {
    json a = json::array();
    for (std::size_t i = 0; i < N; ++i)
        if (flags[i]) a.push_back(i);
    return a;
}

// The recording object behind an interface pointer (or the pointer itself when it is one).
template <class T>
auto* Recorded(T* p) {
    if constexpr (requires { typename rec::RecordingOf<T>::type; })
        return rec::As<typename rec::RecordingOf<T>::type>(p);
    else
        return p;
}

inline json Write(const json& j, As) { return j; }
inline json Write(const std::string& s, As) { return s; }
inline json Write(const com::Variant& v, As) { return ToJson(v); }

template <class T>
    requires std::is_integral_v<T>
json Write(T v, As as) {
    if (as == As::Bool) return v != 0;
    return v;
}

template <std::size_t N>
json Write(const std::array<com::VBool, N>& flags, As) {
    return TrueIndexes(flags);
}

inline json Write(ht::ItemReference* ref, As as) {
    if (as != As::Name) return ToJson(ref);
    return ref ? json(std::string(ref->Name())) : json(nullptr);
}

template <class T>
json Write(const ht::ComPtr<T>& p, As as);

// Limits by index: keyed by the index as text.
inline json Write(const std::map<int32_t, com::Variant>& m, As) {
    json o = json::object();
    for (auto& [i, v] : m) o[std::to_string(i)] = ToJson(v);
    return o;
}

template <class I>
json Write(const std::vector<std::pair<int32_t, ht::ComPtr<I>>>& entries, As as) {
    json a = json::array();
    for (auto& [value, entry] : entries) {
        json o = Write(entry, as);
        if (!o.contains("value")) o["value"] = value;
        a.push_back(std::move(o));
    }
    return a;
}

template <class T>
json Write(const ht::ComPtr<T>& p, As as) {
    if constexpr (std::is_same_v<T, ht::ItemReference>) {
        return Write(p.get(), as);
    } else {
        auto* r = Recorded(p.get());
        using R = std::remove_pointer_t<decltype(r)>;
        if constexpr (requires { r->items; }) {
            json a = json::array();
            if (r)
                for (auto& item : r->items) a.push_back(Write(item, as));
            return a;
        } else if constexpr (HasFields<R>) {
            return r ? Object(*r) : json(nullptr);
        } else {
            return r ? TrueIndexes(r->flags) : json(nullptr);
        }
    }
}

template <class T>
void Put(json& o, std::string_view key, const T& v, As as) {
    if constexpr (kOptional<T>) {
        if (v) Put(o, key, *v, as);
    } else if constexpr (kDirectContainer<T>) {
        if (!v.empty()) o[std::string(key)] = Write(v, as);
    } else {
        o[std::string(key)] = Write(v, as);
    }
}

}  // namespace walk

template <HasFields R>
nlohmann::json Object(const R& r) {
    nlohmann::json o = nlohmann::json::object();
    std::apply([&](const auto&... f) { (walk::Put(o, f.key, std::invoke(f.get, r), f.as), ...); }, kFields<R>);
    return o;
}

}  // namespace fields
}  // namespace host
