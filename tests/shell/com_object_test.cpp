// The mini COM layer's one error boundary and one IUnknown.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "hostlib/com/boundary.h"
#include "hostlib/comps/host_comps.h"

namespace {

TEST(Boundary, NothingThrownCrossesIt) {
    struct NoStdException {};
    const struct {
        const char* what;
        void (*body)();
        com::HRESULT hr;
        const char* source;
        const char* description;
    } cases[] = {
        {"record", [] { throw com::ComError(com::E_INVALIDARG, "inner", "bad argument"); }, com::E_INVALIDARG, "inner",
         "bad argument"},
        {"memory", [] { throw std::bad_alloc(); }, com::E_OUTOFMEMORY, "outer", "out of memory"},
        {"std", [] { throw std::out_of_range("index 7"); }, com::E_FAIL, "outer", "index 7"},
        {"other", [] { throw NoStdException{}; }, com::E_UNEXPECTED, "outer", "unknown failure"},
    };
    for (const auto& c : cases) {
        com::ClearErrorInfo();
        EXPECT_EQ(com::Boundary("outer", c.body), c.hr) << c.what;
        com::ErrorInfo e = com::GetErrorInfo();
        EXPECT_EQ(e.hr, c.hr) << c.what;
        EXPECT_EQ(e.source, c.source) << c.what;
        EXPECT_EQ(e.description, c.description) << c.what;
    }
    // A body that ends normally gives its own result (S_OK when it has none) and leaves no record.
    com::ClearErrorInfo();
    EXPECT_EQ(com::Boundary("outer", [] {}), com::S_OK);
    EXPECT_EQ(com::Boundary("outer", [] { return com::S_FALSE; }), com::S_FALSE);
    EXPECT_EQ(com::GetErrorInfo().hr, com::S_OK);
}

struct Counter {
    static inline int live = 0;
    static void Add(int delta) { live += delta; }
    static constexpr bool kFreedByRelease = true;
};

// Two identifiers the object answers besides IUnknown (an interface and the one it extends).
constexpr com::IID kLog{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr com::IID kLog2{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 12}};

template <class Life, const com::IID&... Iids>
struct Log : com::RefCounted<hc::DiagnosticLog, Life, Iids...> {
    com::HRESULT COM_CALL Report(std::string_view) override { return com::S_OK; }
};

TEST(RefCounted, AnswersItsInterfacesCountsAndFrees) {
    {
        auto log = com::MakeObject<Log<Counter, kLog, kLog2>>();
        EXPECT_EQ(Counter::live, 1);
        for (const com::IID* iid : {&com::IID_IUnknown, &kLog, &kLog2}) {
            void* p = nullptr;
            ASSERT_EQ(log->QueryInterface(*iid, &p), com::S_OK);
            EXPECT_EQ(p, static_cast<hc::DiagnosticLog*>(log.get()));
            EXPECT_EQ(log->Release(), 1u);  // the reference the answer added
        }
        void* p = &p;
        EXPECT_EQ(log->QueryInterface(hc::IID_IDDDataModel, &p), com::E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(log->QueryInterface(kLog, nullptr), com::E_POINTER);
    }
    EXPECT_EQ(Counter::live, 0);  // freed at the last Release

    // Held by its owner: references are counted, the last one frees nothing.
    Log<com::Held> held;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(held.AddRef(), 1u);
        EXPECT_EQ(held.Release(), 0u);
    }
}

}  // namespace
