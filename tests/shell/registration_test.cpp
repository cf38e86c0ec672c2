// DllRegisterServer / DllUnregisterServer against a temporary registry file.
#include "hostlib/platform/registry.h"
#include "tests/shell/shell_support.h"

namespace {

using namespace shell_test;
namespace reg = plat::registry;

class Registration : public ::testing::Test {
protected:
    // Comes first so that the temporary registry exists before the library is loaded, and goes
    // last, after the library wrapper has been destroyed.
    TempRegistry registry;
    host::ComponentLibrary lib{COMPONENT_PATH};
    DllRegisterServerFn registerServer = Entry<DllRegisterServerFn>(lib, "DllRegisterServer");
    // Both entry points take no arguments and return a result code, so one function type serves
    // for the two.
    DllRegisterServerFn unregisterServer = Entry<DllRegisterServerFn>(lib, "DllUnregisterServer");

    std::string Value(const std::string& key, std::string_view name = "") {
        // An absent value gives S_FALSE, which counts as success and leaves the text alone, so the
        // marker then appears in the caller's comparison. Only a real read error fails the check
        // below.
        std::string v = "<absent>";
        EXPECT_TRUE(com::Succeeded(reg::GetValue(key, name, &v)));
        return v;
    }
    // A key that belongs to someone else and must survive whatever the component does.
    void AddForeignKey() {
        // Placed under CLSID, the same parent the component registers under, so removing that
        // parent during unregistration would be noticed.
        const reg::Value foreign[] = {{"CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "", "other.so"}};
        ASSERT_EQ(reg::SetValues(foreign), com::S_OK);
    }
};

TEST_F(Registration, WritesTheInprocServerLayoutOnceAndRemovesItAll) {
    AddForeignKey();
    const std::string before = registry.Read();
    ASSERT_EQ(registerServer(), com::S_OK);
    const std::string once = registry.Read();
    ASSERT_EQ(registerServer(), com::S_OK);
    EXPECT_EQ(registry.Read(), once);  // registering again changes nothing

    const std::string file = ComponentPath(), libid = com::ToString(ddc::shell::LIBID_Component);
    for (const com::CLSID& clsid : {ddc::shell::CLSID_KernelInformation, ddc::shell::CLSID_DDDataModel}) {
        std::string key = "CLSID\\" + com::ToString(clsid);
        EXPECT_EQ(Value(key + "\\InprocServer32"), file);
        EXPECT_EQ(Value(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(Value(key + "\\TypeLib"), libid);
        // Keys and value names are found whatever their letter case.
        EXPECT_EQ(Value(key + "\\inprocserver32", "threadingmodel"), "Apartment");
    }
    // The named key leads back to the class id, the opposite direction to the CLSID keys checked
    // above.
    EXPECT_EQ(Value("DDCKRV_HVLTX0401.KernelInformation\\Clsid"), com::ToString(ddc::shell::CLSID_KernelInformation));
    EXPECT_EQ(Value("TypeLib\\" + libid + "\\1.0"), "DDCKRV_HVLTX0401");
    EXPECT_EQ(Value("TypeLib\\" + libid + "\\1.0\\HELPDIR"), fs::path(file).parent_path().string());

    ASSERT_EQ(unregisterServer(), com::S_OK);
    std::vector<std::string> keys;
    ASSERT_EQ(reg::ListKeys(&keys), com::S_OK);
    // Parent keys are listed too. CLSID remains because the foreign key still lies below it, while
    // TypeLib and the component's named key are gone.
    EXPECT_EQ(keys, (std::vector<std::string>{"CLSID", "CLSID\\{00000000-1111-2222-3333-444444444444}",
                                              "CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32"}));
    // Compares the file's full text, so a registration followed by its removal must leave no trace
    // in content or order.
    EXPECT_EQ(registry.Read(), before);
    EXPECT_EQ(unregisterServer(), com::S_OK);  // nothing left to remove is no failure
}

TEST_F(Registration, FailuresUseTheSelfRegistrationCodesAndWriteNothing) {
    // A corrupt file is reported, named and left as it was.
    registry.Write("DDC REGISTRY 1\n[CLSID\n");
    // Cleared first, so the description read afterwards can only come from this call.
    com::ClearErrorInfo();
    EXPECT_EQ(registerServer(), com::SELFREG_E_TYPELIB);
    com::ErrorInfo info = com::GetErrorInfo();
    EXPECT_EQ(info.hr, com::SELFREG_E_TYPELIB);
    EXPECT_NE(info.description.find("corrupt: line 2"), std::string::npos) << info.description;
    EXPECT_NE(info.description.find(registry.file().string()), std::string::npos) << info.description;
    EXPECT_EQ(registry.Read(), "DDC REGISTRY 1\n[CLSID\n");
    // The same corrupt file gives a different code here: registering reports the type library
    // code, unregistering the class code.
    EXPECT_EQ(unregisterServer(), com::SELFREG_E_CLASS);

    // A location that cannot be written (its folder is a file).
    TempDir dir;
    std::ofstream(dir.path() / "plain") << "x";
    // The library is already loaded at this point, so the test relies on the location being read
    // from the environment at each call. Nothing can be created below "plain", as it is a regular
    // file.
    setenv("DDC_REGISTRY", (dir.path() / "plain" / "registry").c_str(), 1);
    EXPECT_EQ(registerServer(), com::SELFREG_E_TYPELIB);
    // Repeated to show that a failed attempt leaves nothing behind that changes the next result.
    EXPECT_EQ(registerServer(), com::SELFREG_E_TYPELIB);
}

}  // namespace
