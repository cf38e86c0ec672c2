// The registry on Windows: the platform's own classes root (HKEY_CLASSES_ROOT), through its API.
#include <string>
#include <vector>

#include "hostlib/platform/registry.h"
#include "hostlib/platform/text_windows.h"

namespace plat::registry {
namespace {

using plat::win::Utf8;
using plat::win::Wide;

constexpr std::string_view kSource = "registry";
constexpr std::string_view kRoot = "HKEY_CLASSES_ROOT";

// Uses the system's text for the status, or "error" and the number if there is none. The text's
// closing full stop and line break are cut off because it ends a longer message. Status 5 (access
// denied) is returned as 0x80070005.
com::HRESULT Fail(LSTATUS status, std::string_view what, std::string_view key) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(status), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string reason = text ? Utf8(text, wcslen(text)) : "error " + std::to_string(status);
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    com::HRESULT hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
    com::SetErrorInfo(hr, kSource,
                      std::string(what) + " '" + std::string(kRoot) + "\\" + std::string(key) + "': " + reason);
    return hr;
}

// Results are ignored: SetValues calls this to clean up after an error it has already recorded,
// and that error is the one to report.
void DeleteKeyTree(std::string_view key) {
    std::wstring k = Wide(key);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, k.c_str());
}

}  // namespace

// There is no file here, so the name of the root stands in for a path, for instance in messages.
std::string StorePath() { return std::string(kRoot); }

// Keys this call created are removed again when a later value cannot be written.
com::HRESULT SetValues(std::span<const Value> values) {
    std::vector<std::string> created;
    for (const Value& v : values) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        LSTATUS s = RegCreateKeyExW(HKEY_CLASSES_ROOT, Wide(v.key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_SET_VALUE, nullptr, &key, &disposition);
        if (s == ERROR_SUCCESS) {
            if (disposition == REG_CREATED_NEW_KEY) created.emplace_back(v.key);
            std::wstring data = Wide(v.data);
            // A null name addresses the key's default value. The size is in bytes and counts the
            // closing zero: "ab" takes (2 + 1) * 2 = 6 bytes.
            s = RegSetValueExW(key, v.name.empty() ? nullptr : Wide(v.name).c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
        if (s != ERROR_SUCCESS) {
            com::HRESULT hr = Fail(s, "cannot write", v.key);
            // Newest first, so that a key created below another from the same call goes before it.
            for (auto it = created.rbegin(); it != created.rend(); ++it) DeleteKeyTree(*it);
            return hr;
        }
    }
    return com::S_OK;
}

// The classes root's own top-level keys (CLSID, TypeLib) are never left empty here, so only the
// named keys go; there are no parents of ours to tidy up.
com::HRESULT DeleteTrees(std::span<const std::string_view> keys) {
    for (std::string_view key : keys) {
        std::wstring k = Wide(key);
        LSTATUS s = RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str());
        // Not found is accepted from both calls, so a key that does not exist, or that the tree
        // call has already removed, is no error.
        if (s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND) s = RegDeleteKeyW(HKEY_CLASSES_ROOT, k.c_str());
        if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return Fail(s, "cannot remove", key);
    }
    return com::S_OK;
}

com::HRESULT GetValue(std::string_view key, std::string_view name, std::string* out) {
    DWORD bytes = 0;
    std::wstring k = Wide(key), n = Wide(name);
    // The first call asks for the size alone. A missing key and a missing value give the same
    // status and both become S_FALSE; a value that is not a string is an error instead.
    LSTATUS s = RegGetValueW(HKEY_CLASSES_ROOT, k.c_str(), n.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    if (s == ERROR_FILE_NOT_FOUND) return com::S_FALSE;
    if (s != ERROR_SUCCESS) return Fail(s, "cannot read", key);
    // bytes is a byte count, hence the division; the extra element stays zero, so wcslen below
    // finds an end.
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    s = RegGetValueW(HKEY_CLASSES_ROOT, k.c_str(), n.c_str(), RRF_RT_REG_SZ, nullptr, data.data(), &bytes);
    // Here not found is an error too, as the value existed a moment ago; one that has grown since
    // no longer fits and also ends here.
    if (s != ERROR_SUCCESS) return Fail(s, "cannot read", key);
    *out = Utf8(data.c_str(), wcslen(data.c_str()));
    return com::S_OK;
}

// The platform's classes root holds every program's keys; listing all of them is no use here.
com::HRESULT ListKeys(std::vector<std::string>*) {
    com::SetErrorInfo(com::E_NOTIMPL, kSource, "listing the keys of HKEY_CLASSES_ROOT is not supported");
    return com::E_NOTIMPL;
}

}  // namespace plat::registry
