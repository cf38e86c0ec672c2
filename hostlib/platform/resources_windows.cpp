// Reading a component file's resources on Windows: the platform's own resources (icons, string
// table, version information read with GetFileVersionInfo, the type library read with
// LoadTypeLibEx), turned into a block of the stand-in's layout so that a host shows them alike.
#include "hostlib/platform/resources.h"  // brings the platform's headers first
#include "hostlib/platform/text_windows.h"

#include <oleauto.h>

#include <cstring>
#include <memory>

namespace plat::res {
namespace {

using plat::win::Utf8;
using plat::win::Wide;

// Reads byte by byte, so the address need not be aligned.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A resource type or name: a number (IS_INTRESOURCE) or a text.
std::string Id(LPCWSTR id) {
    // For a numbered id the pointer's value is the number itself and must not be dereferenced; 100
    // becomes "100".
    if (IS_INTRESOURCE(id)) return std::to_string(reinterpret_cast<std::uintptr_t>(id));
    return Utf8(id, wcslen(id));
}

// Numbered resource types (the platform's RT_ names are narrow texts here).
constexpr std::uintptr_t kRtIcon = 3, kRtString = 6, kRtGroupIcon = 14, kRtVersion = 16;
// The first test keeps a text id, whose value is a real address, from being compared as a number.
bool Is(LPCWSTR type, std::uintptr_t id) { return IS_INTRESOURCE(type) && reinterpret_cast<std::uintptr_t>(type) == id; }

// Owns nothing: text ids point into Enumeration::names and the data into the loaded module, so
// both must outlive the items.
struct Raw {
    LPCWSTR type;
    LPCWSTR name;
    WORD language;
    Bytes data;
};

struct Enumeration {
    HMODULE module;
    std::vector<Raw> items;
    // Each string has its own allocation because a short std::wstring stores its characters inside
    // the object; growing a vector of plain strings would move them and leave earlier pointers
    // dangling.
    std::vector<std::unique_ptr<std::wstring>> names;  // keeps text ids alive
    // Text ids are copied because the callbacks' pointers need not outlast the call. Numbers hold
    // no memory and pass through unchanged.
    LPCWSTR Keep(LPCWSTR id) {
        if (IS_INTRESOURCE(id)) return id;
        return names.emplace_back(std::make_unique<std::wstring>(id))->c_str();
    }
};

// The innermost of three nested callbacks; `param` carries the Enumeration through all of them. A
// resource that cannot be found, loaded or locked is skipped, and TRUE keeps the enumeration
// going.
BOOL CALLBACK OnLanguage(HMODULE m, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
    auto* e = reinterpret_cast<Enumeration*>(param);
    HRSRC r = FindResourceExW(m, type, name, language);
    HGLOBAL g = r ? LoadResource(m, r) : nullptr;
    const void* p = g ? LockResource(g) : nullptr;
    if (p) e->items.push_back({e->Keep(type), e->Keep(name), language, {static_cast<const std::uint8_t*>(p), SizeofResource(m, r)}});
    return TRUE;
}
// Returns TRUE whatever the inner enumeration reports, so one failing name does not hide the names
// after it.
BOOL CALLBACK OnName(HMODULE m, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    EnumResourceLanguagesW(m, type, name, &OnLanguage, param);
    return TRUE;
}
BOOL CALLBACK OnType(HMODULE m, LPWSTR type, LONG_PTR param) {
    EnumResourceNamesW(m, type, &OnName, param);
    return TRUE;
}

// RT_ICON and RT_GROUP_ICON in the block's layout: a BMP file and the stand-in's icon group.
std::vector<std::uint8_t> IconAsBmp(Bytes dib) {
    // The decoded height is already halved, so the BMP holds only the colours and the transparency
    // mask is dropped.
    Bitmap b = DecodeIconImage(dib);
    return EncodeBmp(b.width, b.height, b.rgb);
}
// The decoded vector is a temporary that lives until the whole expression ends, so the span over
// it stays valid during encoding.
std::vector<std::uint8_t> GroupIcon(Bytes dir) { return EncodeGroupIcon(DecodeIconDirectory(dir)); }

// The version information as GetFileVersionInfo reads it: the fixed part, the translation and the
// strings of the first string table in the order the file holds them.
std::vector<std::uint8_t> Version(const std::wstring& file) {
    DWORD ignored = 0, size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) throw FormatError("no version information");
    std::vector<std::uint8_t> info(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data())) throw FormatError("unreadable version information");
    VersionInfo v;
    void* p = nullptr;
    UINT n = 0;
    if (!VerQueryValueW(info.data(), L"\\", &p, &n) || n < sizeof(VS_FIXEDFILEINFO)) throw FormatError("no fixed version");
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
    // Each DWORD packs two numbers, the high word first: 0x00010002 and 0x00030004 give 1, 2, 3,
    // 4.
    auto words = [](DWORD ms, DWORD ls) {
        return std::array<std::uint16_t, 4>{HIWORD(ms), LOWORD(ms), HIWORD(ls), LOWORD(ls)};
    };
    v.fileVersion = words(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    v.productVersion = words(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    // Only the bits set in the mask are meaningful, so the others are cleared.
    v.fileFlags = fixed->dwFileFlags & fixed->dwFileFlagsMask;
    v.fileOS = fixed->dwFileOS;
    v.fileType = fixed->dwFileType;
    v.fileSubtype = fixed->dwFileSubtype;
    // Takes the first language and code page pair only. Without a translation both stay 0 and the
    // rest is still encoded.
    if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &p, &n) && n >= 4) {
        v.language = static_cast<const WORD*>(p)[0];
        v.codePage = static_cast<const WORD*>(p)[1];
    }
    // Walk the tree by hand: the API answers only for names it is asked. Each node is
    // WORD length, WORD value length, WORD type, the key (UTF-16, 0-terminated), padding to
    // 4 bytes, the value, padding, then its children.
    struct Node {
        // The pointers lead into `info`, so a Node must not outlive that buffer.
        const std::uint8_t* at;
        std::size_t length;
        std::wstring key;
        const std::uint8_t* value;
        std::size_t valueLength;  // in WCHARs for texts
        const std::uint8_t* children;
    };
    // Rounds the offset from the start of the buffer, not the address: offset 9 becomes 12 and 12
    // stays.
    auto align = [&](const std::uint8_t* q) { return info.data() + ((q - info.data() + 3) & ~std::ptrdiff_t{3}); };
    // Refusing lengths below 6, the size of the three leading words, also guarantees that the
    // loops below move forward with each node.
    auto read = [&](const std::uint8_t* at, const std::uint8_t* end) -> std::optional<Node> {
        if (end - at < 6) return std::nullopt;
        Node node{at, U16(at), {}, nullptr, U16(at + 2), nullptr};
        if (node.length < 6 || static_cast<std::size_t>(end - at) < node.length) return std::nullopt;
        const auto* k = reinterpret_cast<const wchar_t*>(at + 6);
        // The search for the key's end stays within the node's stated length, so a missing
        // terminator cannot carry it further.
        std::size_t max = (node.length - 6) / 2, len = 0;
        while (len < max && k[len]) ++len;
        node.key.assign(k, len);
        // The + 1 counts the terminator. "StringFileInfo" has 14 characters, so its value starts
        // at 6 + 30 = 36, which is already aligned.
        node.value = align(at + 6 + (len + 1) * 2);
        // Type 1 marks a text, whose value length counts 16-bit units; other values are measured
        // in bytes.
        node.children = align(node.value + node.valueLength * (U16(at + 4) == 1 ? 2 : 1));
        return node;
    };
    // The first word is the root node's own length; the smaller of it and the buffer's size bounds
    // the walk.
    const std::uint8_t* end = info.data() + std::min<std::size_t>(U16(info.data()), info.size());
    auto root = read(info.data(), end);
    if (!root) throw FormatError("version information is truncated");
    for (auto* c = root->children; c < root->at + root->length;) {
        auto block = read(c, end);
        // A malformed node ends the walk quietly, and the strings gathered so far are kept.
        if (!block) break;
        if (block->key == L"StringFileInfo") {
            if (auto table = read(block->children, block->at + block->length)) {
                for (auto* s = table->children; s < table->at + table->length;) {
                    auto str = read(s, table->at + table->length);
                    if (!str) break;
                    std::size_t chars = str->valueLength;
                    const auto* text = reinterpret_cast<const wchar_t*>(str->value);
                    while (chars > 0 && text[chars - 1] == L'\0') --chars;
                    v.strings.emplace_back(Utf8(str->key.data(), str->key.size()), Utf8(text, chars));
                    s = align(str->at + str->length);
                }
            }
        }
        c = align(block->at + block->length);
    }
    return EncodeVersion(v);
}

// Owns one BSTR, passed to the API as &s to be filled. It must not be copied, or two owners would
// free the same string. A null string is fine: SysFreeString ignores it and Text returns an empty
// string.
struct Bstr {
    BSTR s = nullptr;
    ~Bstr() { SysFreeString(s); }
    std::string Text() const { return s ? Utf8(s, SysStringLen(s)) : std::string(); }
};

// Releases one COM reference on scope exit, also when an exception or `continue` leaves the scope.
// Like Bstr, it is filled through its member and must not be copied.
template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

// The type library as the platform loads it from the file (TYPELIB 1).
std::vector<std::uint8_t> TypeLib(const std::wstring& file) {
    Released<ITypeLib> lib;
    // REGKIND_NONE loads the library without registering it on the machine.
    if (FAILED(LoadTypeLibEx(file.c_str(), REGKIND_NONE, &lib.p))) throw FormatError("unloadable type library");
    TypeLibInfo t;
    Bstr name;
    // Index -1 asks for the library itself rather than one of its types.
    lib->GetDocumentation(-1, &name.s, nullptr, nullptr, nullptr);
    t.name = name.Text();
    TLIBATTR* attr = nullptr;
    if (FAILED(lib->GetLibAttr(&attr))) throw FormatError("type library without attributes");
    t.libid = attr->guid;
    t.major = attr->wMajorVerNum;
    t.minor = attr->wMinorVerNum;
    t.locale = attr->lcid;
    // The attributes belong to the library, so the fields are copied out before this call.
    lib->ReleaseTLibAttr(attr);
    for (UINT i = 0, n = lib->GetTypeInfoCount(); i < n; ++i) {
        TYPEKIND kind{};
        // Interfaces, enumerations and other kinds are passed over; only coclasses are listed.
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS) continue;
        Released<ITypeInfo> info;
        TYPEATTR* ta = nullptr;
        if (FAILED(lib->GetTypeInfo(i, &info.p)) || FAILED(info->GetTypeAttr(&ta))) continue;
        TypeLibInfo::Class c;
        Bstr className;
        info->GetDocumentation(MEMBERID_NIL, &className.s, nullptr, nullptr, nullptr);
        c.name = className.Text();
        c.clsid = ta->guid;
        for (UINT k = 0; k < ta->cImplTypes; ++k) {
            INT flags = 0;
            HREFTYPE ref = 0;
            Released<ITypeInfo> iface;
            TYPEATTR* ia = nullptr;
            // Each call needs the result of the one before, and || stops at the first failure.
            // Types not flagged as default are skipped here and leave the class as it is.
            if (FAILED(info->GetImplTypeFlags(k, &flags)) || !(flags & IMPLTYPEFLAG_FDEFAULT) ||
                FAILED(info->GetRefTypeOfImplType(k, &ref)) || FAILED(info->GetRefTypeInfo(ref, &iface.p)) ||
                FAILED(iface->GetTypeAttr(&ia)))
                continue;
            Bstr ifaceName;
            iface->GetDocumentation(MEMBERID_NIL, &ifaceName.s, nullptr, nullptr, nullptr);
            c.defaultInterface = ifaceName.Text();
            c.iid = ia->guid;
            iface->ReleaseTypeAttr(ia);
        }
        // Released only after the loop, whose bound is read from `ta`.
        info->ReleaseTypeAttr(ta);
        t.classes.push_back(std::move(c));
    }
    return EncodeTypeLib(t);
}

}  // namespace

std::vector<std::uint8_t> ReadFileBlock(const std::string& path) {
    std::wstring file = Wide(path);
    // These flags map the file for its resources only: no code in it runs and its imports are not
    // resolved.
    HMODULE m = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!m) throw std::runtime_error("cannot open '" + path + "' (error " + std::to_string(GetLastError()) + ")");
    // Frees the module on each way out. The items' data points into the module, so it has to stay
    // loaded until BlockWriter has copied everything.
    std::unique_ptr<HINSTANCE__, decltype(&FreeLibrary)> hold(m, &FreeLibrary);
    Enumeration e{m, {}, {}};
    EnumResourceTypesW(m, &OnType, reinterpret_cast<LONG_PTR>(&e));
    try {
        BlockWriter w;
        for (const Raw& r : e.items) {
            std::string name = Id(r.name);
            if (Is(r.type, kRtIcon)) {
                w.Add(kIcon, name, r.language, IconAsBmp(r.data));
            } else if (Is(r.type, kRtGroupIcon)) {
                w.Add(kGroupIcon, name, r.language, GroupIcon(r.data));
            } else if (Is(r.type, kRtVersion)) {
                // Reads the version through the file's path, not from r.data, which is the raw
                // resource.
                w.Add(kVersion, name, r.language, Version(file));
            } else if (Is(r.type, kRtString)) {
                // Block b holds strings 16 (b - 1) to 16 b - 1, each a length and UTF-16 text.
                std::size_t pos = 0, first = (std::stoul(name) - 1) * 16;
                // Block 7 starts at string (7 - 1) * 16 = 96, so its third slot is string 98. An
                // unused slot still takes its two length bytes and counts in i, which keeps the
                // numbering right, but adds no entry.
                for (std::size_t i = 0; i < 16 && pos + 2 <= r.data.size(); ++i) {
                    std::size_t chars = U16(r.data.data() + pos);
                    pos += 2;
                    if (pos + chars * 2 > r.data.size()) throw FormatError("string table is truncated");
                    if (chars > 0) {
                        std::wstring text(chars, L'\0');
                        std::memcpy(text.data(), r.data.data() + pos, chars * 2);
                        std::string utf8 = Utf8(text.data(), chars);
                        // Add copies the bytes, so the local text may go out of scope afterwards.
                        w.Add(kString, std::to_string(first + i), r.language,
                              {reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()});
                    }
                    pos += chars * 2;
                }
            } else if (!IS_INTRESOURCE(r.type) && Id(r.type) == kTypeLib) {
                w.Add(kTypeLib, name, r.language, TypeLib(file));
            } else {
                // Other types keep their bytes unchanged; a numbered type appears under its
                // decimal number.
                w.Add(Id(r.type), name, r.language, r.data);
            }
        }
        return w.Finish();
    } catch (const FormatError& err) {
        // Adds the path to the message. One resource that fails to convert therefore fails the
        // whole file, and no partial block is returned.
        throw std::runtime_error("'" + path + "' carries no readable resources: " + err.what());
    }
}

}  // namespace plat::res
