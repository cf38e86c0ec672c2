// The shell as a host meets it: the exported names, the class factories and DllCanUnloadNow,
// all through the library loaded from its file.
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "tests/shell/shell_support.h"

namespace {

using namespace shell_test;

// The defined global names of the library's dynamic symbol table.
std::set<std::string> ExportedNames(const std::string& path) {
    // A file that can't be opened leaves the vector empty, so the header read below throws instead
    // of giving an empty set of names.
    std::ifstream f(path, std::ios::binary);
    std::vector<char> file{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // Returns a pointer to n bytes at off, or throws. Subtracting from the size avoids off + n,
    // which could wrap around for huge offsets read from the file.
    auto at = [&](std::size_t off, std::size_t n) {
        if (off > file.size() || n > file.size() - off) throw std::runtime_error("ELF file truncated");
        return file.data() + off;
    };
    Elf64_Ehdr eh;
    // Headers and symbols are copied out with memcpy because an offset into a char buffer need not
    // be aligned for the ELF structs.
    std::memcpy(&eh, at(0, sizeof eh), sizeof eh);
    std::set<std::string> names;
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        // The stride is the entry size stated in the file, not sizeof sh, so section i is found
        // even if the entries are larger than the struct.
        std::memcpy(&sh, at(eh.e_shoff + std::size_t(i) * eh.e_shentsize, sizeof sh), sizeof sh);
        if (sh.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strs;
        // For a dynamic symbol table, sh_link is the section index of the string table that holds
        // its names.
        std::memcpy(&strs, at(eh.e_shoff + std::size_t(sh.sh_link) * eh.e_shentsize, sizeof strs), sizeof strs);
        for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, at(sh.sh_offset + off, sizeof sym), sizeof sym);
            int bind = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are imports. Weak symbols pass along with global ones, so an
            // inline or template function that leaks out of the library shows up too.
            if (sym.st_shndx == SHN_UNDEF || bind == STB_LOCAL) continue;
            names.insert(at(strs.sh_offset + sym.st_name, 1));
        }
    }
    return names;
}

TEST(Shell, ExportsExactlyTheFourEntryPoints) {
    // Comparing whole sets fails on a missing entry point as well as on an extra export.
    EXPECT_EQ(ExportedNames(COMPONENT_PATH),
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}));
}

class Server : public ::testing::Test {
protected:
    // Must stay the first member: the two initializers below look up their symbols in it. Pointers
    // local to a test are released before the fixture, and so lib, is destroyed.
    host::ComponentLibrary lib{COMPONENT_PATH};
    DllGetClassObjectFn getClassObject = Entry<DllGetClassObjectFn>(lib, "DllGetClassObject");
    DllCanUnloadNowFn canUnload = Entry<DllCanUnloadNowFn>(lib, "DllCanUnloadNow");

    com::ComPtr<com::IClassFactory> Factory(const com::CLSID& clsid) {
        com::ComPtr<com::IClassFactory> f;
        // EXPECT, not ASSERT, because ASSERT needs a function returning void. Callers have to
        // check the pointer themselves where it matters.
        EXPECT_EQ(getClassObject(clsid, com::IID_IClassFactory, reinterpret_cast<void**>(f.put())), com::S_OK);
        return f;
    }
};

TEST_F(Server, FactoriesCreateANewInstanceOnEveryRequest) {
    struct Case {
        com::CLSID clsid;
        com::IID iid;
    };
    for (auto [clsid, iid] : {Case{ddc::shell::CLSID_KernelInformation, hc::IID_IKernelInformation},
                              Case{ddc::shell::CLSID_DDDataModel, hc::IID_IDDDataModel}}) {
        auto f = Factory(clsid);
        ASSERT_TRUE(f);
        // An IUnknown pointer can receive either interface, since every COM interface begins with
        // the IUnknown methods. Both requests use the same iid, so different addresses mean
        // different objects.
        com::ComPtr<com::IUnknown> a, b;
        EXPECT_EQ(f->CreateInstance(nullptr, iid, reinterpret_cast<void**>(a.put())), com::S_OK);
        EXPECT_EQ(f->CreateInstance(nullptr, iid, reinterpret_cast<void**>(b.put())), com::S_OK);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a.get(), b.get());
        // The other class's interface is not on offer, and aggregation is refused.
        com::ComPtr<com::IUnknown> none;
        const com::IID& other = iid == hc::IID_IKernelInformation ? hc::IID_IDDDataModel : hc::IID_IKernelInformation;
        EXPECT_EQ(f->CreateInstance(nullptr, other, reinterpret_cast<void**>(none.put())), com::E_NOINTERFACE);
        // The iid is one the factory has just served, which leaves the outer object as the reason
        // for the refusal.
        EXPECT_EQ(f->CreateInstance(a.get(), iid, reinterpret_cast<void**>(none.put())), com::CLASS_E_NOAGGREGATION);
        EXPECT_FALSE(none);
    }
}

TEST_F(Server, UnknownClassesAreNotAvailable) {
    // The interface and library identifiers are no classes either.
    for (const com::GUID& g : {com::GUID{}, hc::IID_IKernelInformation, ddc::shell::LIBID_Component,
                               ddc::shell::IID__DDDataModel, com::IID_IClassFactory}) {
        // Starts non-null so that the check for nullptr proves the failing call cleared it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(getClassObject(g, com::IID_IClassFactory, &out), com::CLASS_E_CLASSNOTAVAILABLE) << com::ToString(g);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(Server, CanUnloadNowOnlyWithoutLiveObjectsAndLocks) {
    // Baseline: if something were already held here, the later S_FALSE results would prove nothing
    // about the objects made below.
    ASSERT_EQ(canUnload(), com::S_OK);
    auto kiFactory = Factory(ddc::shell::CLSID_KernelInformation);
    auto dmFactory = Factory(ddc::shell::CLSID_DDDataModel);

    com::ComPtr<com::IUnknown> ki, dm;
    ASSERT_EQ(kiFactory->CreateInstance(nullptr, com::IID_IUnknown, reinterpret_cast<void**>(ki.put())), com::S_OK);
    ASSERT_EQ(dmFactory->CreateInstance(nullptr, com::IID_IUnknown, reinterpret_cast<void**>(dm.put())), com::S_OK);
    // With the factories gone, the two instances alone must keep the server loaded.
    kiFactory.reset();
    dmFactory.reset();
    EXPECT_EQ(canUnload(), com::S_FALSE);
    ki.reset();  // released in any order
    EXPECT_EQ(canUnload(), com::S_FALSE);
    dm.reset();
    EXPECT_EQ(canUnload(), com::S_OK);

    // A lock holds the server even after its factory is gone; two locks need two unlocks.
    auto f = Factory(ddc::shell::CLSID_KernelInformation);
    f->LockServer(com::VTrue);
    f->LockServer(com::VTrue);
    f.reset();
    EXPECT_EQ(canUnload(), com::S_FALSE);
    // The unlocks go through the other class's factory: locks are counted for the whole server,
    // not per factory or class. Two locks minus two unlocks gives zero.
    f = Factory(ddc::shell::CLSID_DDDataModel);
    f->LockServer(com::VFalse);
    f->LockServer(com::VFalse);
    // Released before asking, so the answer depends on the lock count alone.
    f.reset();
    EXPECT_EQ(canUnload(), com::S_OK);
}

}  // namespace
