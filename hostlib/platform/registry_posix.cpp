// The file-backed registry of the stand-in platform, on POSIX; Windows builds take
// registry_windows.cpp, the platform's own.
#include "hostlib/platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace plat::registry {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "DDC REGISTRY 1";
constexpr std::string_view kSource = "registry";

// Folds the ASCII capitals and no other letters. CheckKey refuses characters below 0x20, so the 1
// given to '\' is lower than whatever else a key can hold. Without it "A B" (space, 0x20) would
// sort between "A" and "A\B" (0x5C) and split the tree.
unsigned char Fold(char c) {
    // '\' sorts first so that a key's children follow it directly.
    if (c == '\\') return 1;
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Orders both keys and value names. A text that is the start of another sorts before it, so a
// parent stands ahead of its children. is_transparent lets find and lower_bound take a string_view
// without building a string.
struct CaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char x = Fold(a[i]), y = Fold(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

bool SameText(std::string_view a, std::string_view b) { return !CaseLess{}(a, b) && !CaseLess{}(b, a); }

using Values = std::map<std::string, std::string, CaseLess>;
using Store = std::map<std::string, Values, CaseLess>;

// Carries the result code up to Guarded, which turns it into the return value and the error
// record.
struct Failure : std::runtime_error {
    com::HRESULT hr;
    Failure(com::HRESULT h, const std::string& what) : std::runtime_error(what), hr(h) {}
};

// Brackets would clash with the "[key]" lines of the file and control characters with its division
// into lines, so neither may occur in a key. Parse applies the same check to what it reads.
void CheckKey(std::string_view key) {
    bool ok = !key.empty() && key.front() != '\\' && key.back() != '\\' && key.find("\\\\") == std::string_view::npos;
    for (char c : key) ok = ok && c != '[' && c != ']' && static_cast<unsigned char>(c) >= 0x20;
    if (!ok) throw Failure(com::E_INVALIDARG, "malformed registry key '" + std::string(key) + "'");
}

// ---- the file ----

std::string Quote(std::string_view s) {
    // A line break becomes a backslash and an n, so a value stays on one line of the file. The
    // text C:\a is written as "C:\\a".
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + '"';
}

// Reads a quoted text at s[pos]; advances pos past the closing quote.
bool Unquote(std::string_view s, std::size_t& pos, std::string& out) {
    // Appends to out without clearing it, so callers pass an empty string. An escape that Quote
    // does not produce counts as an error.
    if (pos >= s.size() || s[pos] != '"') return false;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= s.size()) return false;
        switch (s[pos]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: return false;
        }
    }
    return false;
}

Store Parse(const std::string& path, const std::string& text) {
    auto corrupt = [&](int line, std::string_view why) {
        return Failure(com::E_FAIL, "registry file '" + path + "' is corrupt: line " + std::to_string(line) + ": " +
                                        std::string(why));
    };
    Store store;
    // Points into the map, which is fine across later insertions because a std::map does not move
    // its elements.
    Values* current = nullptr;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // Lines that end in CR LF are accepted too; a CR inside a value is no problem, since Quote
        // writes it as an escape.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (n == 1) {
            if (line != kHeader) throw corrupt(n, "not a registry file");
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '[') {
            // A lone "[" fails here as well, so the substr below has at least two characters to
            // work on.
            if (line.back() != ']') throw corrupt(n, "unterminated key");
            std::string key = line.substr(1, line.size() - 2);
            try {
                CheckKey(key);
            } catch (const Failure&) {
                throw corrupt(n, "malformed key");
            }
            // A key listed twice continues its first entry, and of two values with the same name
            // the later line wins.
            current = &store[key];
            continue;
        }
        if (!current) throw corrupt(n, "value outside any key");
        std::size_t pos = 0;
        std::string name, data;
        // '@' stands for the default value, whose name is empty. A quoted empty name is refused
        // below, so the default has a single spelling.
        if (line.front() == '@') {
            pos = 1;
        } else if (!Unquote(line, pos, name) || name.empty()) {
            throw corrupt(n, "malformed value name");
        }
        if (pos >= line.size() || line[pos] != '=') throw corrupt(n, "'=' expected");
        ++pos;
        if (!Unquote(line, pos, data) || pos != line.size()) throw corrupt(n, "malformed value");
        (*current)[name] = std::move(data);
    }
    // A file of zero length is corrupt, whereas a missing file is an empty registry (see Load).
    if (n == 0) throw corrupt(1, "empty file");
    return store;
}

std::string Serialize(const Store& store) {
    std::string out(kHeader);
    out += '\n';
    // The map's order becomes the file's order. Keys are written unquoted, which works because
    // CheckKey has kept brackets and control characters out of them.
    for (const auto& [key, values] : store) {
        out += "\n[" + key + "]\n";
        for (const auto& [name, data] : values) out += (name.empty() ? std::string("@") : Quote(name)) + "=" + Quote(data) + "\n";
    }
    return out;
}

std::string RequirePath() {
    std::string path = StorePath();
    if (path.empty()) throw Failure(com::E_FAIL, "no registry location: set DDC_REGISTRY or HOME");
    return path;
}

Store Load(const std::string& path) {
    std::error_code ec;
    // A missing file gives an empty store, so the first SetValues can start from nothing and a
    // lookup simply finds no key.
    if (!fs::exists(path, ec)) {
        if (ec) throw Failure(com::E_FAIL, "cannot reach registry file '" + path + "': " + ec.message());
        return {};
    }
    if (!fs::is_regular_file(path, ec)) throw Failure(com::E_FAIL, "registry file '" + path + "' is not a regular file");
    std::ifstream f(path, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    if (!f) throw Failure(com::E_FAIL, "cannot read registry file '" + path + "'");
    return Parse(path, text.str());
}

std::string ErrnoText() { return std::error_code(errno, std::generic_category()).message(); }

void CreateFolder(const std::string& path) {
    std::error_code ec;
    fs::path target(path);
    // A bare file name such as "registry" has no folder part, so there is nothing to create.
    if (!target.has_parent_path()) return;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw Failure(com::E_FAIL, "cannot create the folder of registry file '" + path + "': " + ec.message());
}

// The registry's advisory lock, held from reading the file to replacing it so that changes from
// several processes follow one another instead of overwriting each other. It lives in a file of
// its own beside the registry (the registry file itself is replaced by every change).
class Lock {
public:
    explicit Lock(const std::string& path) : name_(path + ".lock") {
        // O_NOFOLLOW: a link planted at this name is refused, not followed.
        fd_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) throw Failure(com::E_FAIL, "cannot open the lock file '" + name_ + "': " + ErrnoText());
        while (::flock(fd_, LOCK_EX) != 0) {
            // A signal can interrupt the wait for another holder; that is no failure, so the wait
            // starts again.
            if (errno == EINTR) continue;
            // The reason is taken before close, which may change errno. A constructor that throws
            // gets no destructor call, so the descriptor has to be closed here.
            std::string why = ErrnoText();
            ::close(fd_);
            throw Failure(com::E_FAIL, "cannot lock '" + name_ + "': " + why);
        }
    }
    // The lock file itself stays. Were it removed, a waiting process could lock the old file while
    // a newcomer locks a fresh one of the same name, and both would go ahead.
    ~Lock() { ::close(fd_); }  // closing releases the lock
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::string name_;
    int fd_ = -1;
};

// Writes the store to a new file of a unique name in the registry's folder, then renames it over
// the registry: a reader sees the old file or the new one, never a half-written one. The new file
// is created exclusively, so nothing that already exists (a planted link included) is written to.
// Called with the lock held.
void Save(const std::string& path, const Store& store) {
    const std::string text = Serialize(store);
    // The file is made in the same folder because rename cannot move across file systems. mkostemp
    // writes the name it chose over the X's in tmp, which later steps and messages use.
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) throw Failure(com::E_FAIL, "cannot create a file beside registry file '" + path + "': " + ErrnoText());
    // Builds the error for the steps at which fd is still open; errno is read first, before close
    // and unlink can change it.
    auto fail = [&](const std::string& what) {
        std::string why = ErrnoText();
        ::close(fd);
        ::unlink(tmp.c_str());
        return Failure(com::E_FAIL, what + ": " + why);
    };
    // The registry keeps its permissions; a new one is readable by all, like other settings files.
    struct stat old {};
    // mkostemp gives the new file to its owner alone, so the mode must be set explicitly; fchmod,
    // unlike open, is not narrowed by the umask.
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644;
    if (::fchmod(fd, mode) != 0) throw fail("cannot set the permissions of '" + tmp + "'");
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail("cannot write registry file '" + tmp + "'");
        done += static_cast<std::size_t>(n);
    }
    // The contents must reach the disk before the rename does, or a crash could leave the
    // registry's name on an incomplete file.
    if (::fsync(fd) != 0) throw fail("cannot write registry file '" + tmp + "'");
    // From here on fail cannot be used, since it would close the descriptor a second time.
    if (::close(fd) != 0) {
        std::string why = ErrnoText();
        ::unlink(tmp.c_str());
        throw Failure(com::E_FAIL, "cannot write registry file '" + tmp + "': " + why);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string why = ErrnoText();
        ::unlink(tmp.c_str());
        throw Failure(com::E_FAIL, "cannot replace registry file '" + path + "': " + why);
    }
}

// Runs the body of a public function and keeps its exceptions from reaching the caller. Failure is
// caught first because it is a std::exception too and would otherwise lose its own code; the rest,
// such as file system or memory errors, become E_FAIL.
template <class F>
com::HRESULT Guarded(F&& f) {
    try {
        return f();
    } catch (const Failure& e) {
        com::SetErrorInfo(e.hr, kSource, e.what());
        return e.hr;
    } catch (const std::exception& e) {
        com::SetErrorInfo(com::E_FAIL, kSource, e.what());
        return com::E_FAIL;
    }
}

// True for root itself and what lies below it. The character after the prefix decides: "A\B" is in
// the tree of "A", "AB" is not. The size test comes first, so that character exists when it is
// read.
bool InTree(std::string_view key, std::string_view root) {
    return key.size() >= root.size() && SameText(key.substr(0, root.size()), root) &&
           (key.size() == root.size() || key[root.size()] == '\\');
}

}  // namespace

// The first variable that is set and not empty wins; an empty one counts as unset. DDC_REGISTRY
// names the file itself, the others a folder above it.
std::string StorePath() {
    if (const char* p = std::getenv("DDC_REGISTRY"); p && *p) return p;
    if (const char* p = std::getenv("XDG_CONFIG_HOME"); p && *p) return (fs::path(p) / "ddc" / "registry").string();
    if (const char* p = std::getenv("HOME"); p && *p) return (fs::path(p) / ".config" / "ddc" / "registry").string();
    if (const char* p = std::getenv("APPDATA"); p && *p) return (fs::path(p) / "ddc" / "registry").string();
    return {};
}

com::HRESULT SetValues(std::span<const Value> values) {
    return Guarded([&] {
        // The whole batch is checked before the disk is touched, so one malformed key leaves no
        // folder, lock file or change behind.
        for (const Value& v : values) CheckKey(v.key);
        std::string path = RequirePath();
        // The order matters: the lock file needs the folder, and the registry must be read under
        // the lock, or a change made in between would be overwritten.
        CreateFolder(path);
        Lock lock(path);
        Store store = Load(path);
        // For "CLSID\{1}\X" the inner loop adds "CLSID" and "CLSID\{1}"; try_emplace leaves a
        // parent that already exists, and its values, alone. If a value occurs twice in the batch,
        // the last one stays.
        for (const Value& v : values) {
            // Parents exist whenever a child does, as on the native registry.
            for (std::size_t i = v.key.find('\\'); i != std::string_view::npos; i = v.key.find('\\', i + 1))
                store.try_emplace(std::string(v.key.substr(0, i)));
            store[std::string(v.key)][std::string(v.name)] = std::string(v.data);
        }
        Save(path, store);
        return com::S_OK;
    });
}

com::HRESULT DeleteTrees(std::span<const std::string_view> keys) {
    return Guarded([&] {
        for (std::string_view k : keys) CheckKey(k);
        std::string path = RequirePath();
        std::error_code ec;
        // Returning before the lock avoids creating a lock file beside a registry that does not
        // exist.
        if (!fs::exists(path, ec) && !ec) return com::S_OK;  // no registry: nothing to remove
        Lock lock(path);
        Store store = Load(path);
        bool changed = false;
        for (std::string_view root : keys) {
            bool erased = false;
            // lower_bound lands on root or, if that is absent, on its first descendant. The tree
            // is one unbroken run in the map's order, so the first key outside it ends the loop.
            for (auto it = store.lower_bound(root); it != store.end() && InTree(it->first, root);) {
                it = store.erase(it);
                erased = true;
            }
            changed = changed || erased;
            // Parents left with neither values nor children go too, so that what SetValues
            // created on the way is gone again.
            for (auto cut = root.rfind('\\'); erased && cut != std::string_view::npos; cut = root.rfind('\\', cut - 1)) {
                // For "CLSID\{1}\X" this tries "CLSID\{1}", then "CLSID", and stops at the first
                // one still in use. cut - 1 cannot wrap, since CheckKey refuses a leading '\'.
                std::string_view parent = root.substr(0, cut);
                auto it = store.find(parent);
                if (it == store.end() || !it->second.empty()) break;
                // Children follow their parent directly, so a look at the next key is enough to
                // tell whether there are some.
                auto next = std::next(it);
                if (next != store.end() && InTree(next->first, parent)) break;
                store.erase(it);
            }
        }
        if (changed) Save(path, store);
        return com::S_OK;
    });
}

com::HRESULT GetValue(std::string_view key, std::string_view name, std::string* out) {
    if (!out) return com::E_POINTER;
    return Guarded([&] {
        // Reading takes no lock: Save replaces the file by a rename, so a whole file is read, the
        // old or the new one.
        Store store = Load(RequirePath());
        auto k = store.find(key);
        if (k == store.end()) return com::S_FALSE;
        auto v = k->second.find(name);
        if (v == k->second.end()) return com::S_FALSE;
        *out = v->second;
        return com::S_OK;
    });
}

com::HRESULT ListKeys(std::vector<std::string>* out) {
    if (!out) return com::E_POINTER;
    return Guarded([&] {
        Store store = Load(RequirePath());
        // Cleared after the load, so a failed call leaves the caller's list as it was.
        out->clear();
        for (const auto& kv : store) out->push_back(kv.first);
        return com::S_OK;
    });
}

}  // namespace plat::registry
