// The kernel as a HART host: layouts from the records a data model fills, values through the value
// store. A small stand-in data model fills the records, as the component does for its commands.
#include <gtest/gtest.h>

#include "host/device/connect.h"
#include "host/hart/kernel_io.h"
#include "tests/hart/hart_support.h"

namespace {

using namespace host::hart;
using com::HRESULT;
using com::S_OK;
using com::Variant;

// One row feeds two steps: the name alone registers a variable, while the code and size go into
// its record only when the kernel asks for attributes. The size counts characters for text, so the
// 32 of message take 24 bytes on the wire at 6 bits each.
struct VarDef {
    const char* name;
    int code;
    int size;
};
constexpr VarDef kVars[] = {{"response_code", 4, 1}, {"device_status", 5, 1}, {"message", 8, 32}};

// Works in two phases. The Init methods put items carrying only a reference into the kernel's
// tables, and the Compute methods later fill the record handed to them, found by name. Methods
// this test has no use for return S_OK and leave their output arguments as they came.
class MiniModel final : public com::RefCounted<hc::IDDDataModel> {
public:
    HRESULT InitVariables(hc::IComponentModel* cm, ht::ReferenceList*, ht::ReferenceList*) override {
        for (const auto& v : kVars) Register(cm, ht::New<ht::VariableItem>(), v.name, ht::KindVariable);
        return S_OK;
    }
    // Commands are registered by name only. Their numbers, 12 and 17, come from ComputeCmdAttrs,
    // so a lookup by number depends on the records having been filled.
    HRESULT InitCommands(hc::IComponentModel* cm, ht::ReferenceList*, ht::ReferenceList*) override {
        for (const char* n : {"read_message", "write_message"}) Register(cm, ht::New<ht::CommandItem>(), n, ht::KindCommand);
        return S_OK;
    }
    // Fills the existing record in place through its Type(). A name outside kVars also gets S_OK,
    // with the record unchanged.
    HRESULT ComputeVarAttrs(hc::IKernel* k, hc::IComponentModel*, std::string_view name, ht::VariableItem** obj) override {
        // Reads another value, as many attribute procedures do: the host's own work must not log it.
        auto ref = ht::New<ht::ItemReference>();
        ref->Set("device_status", 0);
        com::ComPtr<ht::VariableItem> other;
        // This runs for each name, device_status included, so the model then asks the kernel for
        // the very variable being computed. A failure is passed on before any attribute is set.
        if (HRESULT hr = k->GetVariable(ref.get(), other.put()); com::Failed(hr)) return hr;
        for (const auto& v : kVars) {
            if (name != v.name) continue;
            (*obj)->Type()->SetTypeCode(v.code);
            (*obj)->Type()->SetSize(static_cast<std::int16_t>(v.size));
        }
        return S_OK;
    }
    HRESULT ComputeCmdAttrs(hc::IKernel*, hc::IComponentModel*, std::string_view name, ht::CommandItem** obj) override {
        ht::CommandItem* c = *obj;
        // Any name other than write_message is filled as the read command, so a further command
        // needs a case of its own here.
        bool write = name == "write_message";
        c->SetNumber(write ? 17 : 12);
        c->SetOperation(write ? 1 : 0);
        auto t = ht::New<ht::Transaction>();
        auto request = ht::New<ht::DataItemList>(), reply = ht::New<ht::DataItemList>();
        // The read command keeps an empty request list, while the write carries message as its
        // whole request data.
        if (write) Add(request.get(), "message");
        // Named last first, because Add puts each item at the front: the finished reply reads
        // response_code, device_status, message, which is 1 + 1 + 24 = 26 bytes.
        for (const char* n : {"message", "device_status", "response_code"}) Add(reply.get(), n);
        t->SetRequest(request.get());
        t->SetReply(reply.get());
        c->Transactions()->Add(t.get());
        return S_OK;
    }

    HRESULT InitMenus(hc::IComponentModel*, ht::ReferenceList*, ht::ReferenceList*) override { return S_OK; }
    HRESULT InitEditDisplays(hc::IComponentModel*, ht::ReferenceList*, ht::ReferenceList*) override { return S_OK; }
    HRESULT InitMethods(hc::IComponentModel*, ht::ReferenceList*, ht::ReferenceList*) override { return S_OK; }
    HRESULT InitRelations(hc::IComponentModel*, ht::ReferenceList*, ht::ReferenceList*) override { return S_OK; }
    HRESULT InitArrays(hc::IComponentModel*, ht::ReferenceList*, ht::ReferenceList*) override { return S_OK; }
    HRESULT InitCollections(hc::IComponentModel*, ht::ReferenceList*, ht::ReferenceList*) override { return S_OK; }
    HRESULT ComputeVarType(hc::IKernel*, hc::IComponentModel*, std::string_view, ht::VariableItem**) override { return S_OK; }
    HRESULT ComputeVarValidity(hc::IKernel*, hc::IComponentModel*, std::string_view, ht::VariableItem**, com::VBool*) override { return S_OK; }
    HRESULT ComputeMenuAttrs(hc::IKernel*, hc::IComponentModel*, std::string_view, ht::MenuItem**) override { return S_OK; }
    HRESULT ComputeEditDisplayAttrs(hc::IKernel*, hc::IComponentModel*, std::string_view, com::IUnknown**) override { return S_OK; }
    HRESULT ComputeMethodAttrs(hc::IKernel*, hc::IComponentModel*, std::string_view, ht::MethodItem**) override { return S_OK; }
    HRESULT ComputeMethodValidity(hc::IKernel*, hc::IComponentModel*, std::string_view, ht::MethodItem**, com::VBool*) override { return S_OK; }
    HRESULT ExecuteMethodBody(hc::IKernel*, hc::IComponentModel*, std::string_view, std::int32_t, com::VBool*) override { return S_OK; }
    HRESULT ComputeRefreshSpecifier(hc::IKernel*, hc::IComponentModel*, std::string_view, ht::RefreshRelation**) override { return S_OK; }
    HRESULT ComputeUnitSpecifier(hc::IKernel*, hc::IComponentModel*, std::string_view, ht::UnitRelation**) override { return S_OK; }
    HRESULT ComputeWriteAsOneSpecifier(hc::IKernel*, hc::IComponentModel*, std::string_view, com::IUnknown**) override { return S_OK; }
    HRESULT ComputeArrayAttrs(hc::IKernel*, hc::IComponentModel*, std::string_view, ht::ItemArray**) override { return S_OK; }
    HRESULT ComputeCollectionAttrs(hc::IKernel*, hc::IComponentModel*, std::string_view, ht::CollectionItem**) override { return S_OK; }
    HRESULT GetCompilerAttrs(ht::KeyedCollection**) override { return S_OK; }

private:
    // The reference must be set before the item goes into the table, since it holds the name and
    // kind. The Init methods return S_OK whatever happens here, so a failure shows only through
    // com::Check.
    template <class T>
    static void Register(hc::IComponentModel* cm, com::ComPtr<T> obj, const char* name, std::int32_t kind) {
        auto ref = ht::New<ht::ItemReference>();
        ref->Set(name, kind);
        obj->SetReference(ref.get());
        com::ComPtr<hc::ItemTable> table;
        com::Check(cm->ItemTable(table.put()), "ItemTable");
        com::Check(table->Add(obj->Entry()), "Add");
    }
    // Kind 1 marks an item that refers to a variable, and mask 0 means it takes its bytes whole.
    // The item goes in at the front, so callers add in reverse order.
    static void Add(ht::DataItemList* list, const char* variable) {
        auto d = ht::New<ht::DataItem>();
        auto ref = ht::New<ht::ItemReference>();
        ref->Set(variable, 0);
        d->SetKind(1);
        d->SetReference(ref.get());
        d->SetMask(0);
        list->Add(d.get(), 1, 0);
    }
};

// Command 12 carries the device's message into the kernel, and command 17 carries the kernel's
// message back to the device. Both use layouts taken from MiniModel's records.
TEST(HartKernelIo, CommandsFromTheRecordsReadAndWriteTheKernelsValues) {
    host::Kernel k(com::MakeObject<MiniModel>());
    k.InitAll();
    host::device::Connection dev = host::device::Connect("embedded");
    Address to = dev.device->LongAddress();
    KernelCommands commands(k);
    // Drops what the setup logged, so the later check of reads() covers only the command and the
    // two Value calls after it. ComputeVarAttrs' read of device_status must leave no entry there.
    k.ClearLogs();

    Reply r = commands.Send(*dev.channel, to, 12);
    EXPECT_EQ(r.responseCode, 0);
    EXPECT_EQ(k.Value("message"), Variant::Str("VELTRIX 40 SIMULATED DEVICE"));
    EXPECT_EQ(k.Value("device_status"), Variant::I4(host::device::kStatusColdStart));
    EXPECT_TRUE(k.reads().empty()) << "the host's own record computations are not the component's reads";

    // Lower case on purpose: the 6-bit packed text of HART has no small letters, so the device
    // ends up with the same words in capitals.
    k.SetValue("message", Variant::Str("written from the kernel"));
    EXPECT_EQ(commands.Send(*dev.channel, to, 17).responseCode, 0);
    EXPECT_EQ(dev.device->values().Get("message"), Variant::Str("WRITTEN FROM THE KERNEL"));

    EXPECT_THROW(commands.Layout(48), LayoutError);  // this model defines no command 48
    EXPECT_THROW(host::device::Connect("modem:/dev/ttyS0"), std::invalid_argument);  // no such kind of link
    // The order is response code, device status, communication error. r is still the reply to
    // command 12, so the write in between does not change what is expected.
    EXPECT_EQ(StatusBytes(r), (std::array<std::uint8_t, 3>{0, host::device::kStatusColdStart, 0}));
    Reply comm;
    // With commError set, the 0x88 in responseCode moves to the third byte and the first stays 0,
    // so a line error is not taken for a response code of the device.
    comm.commError = true;
    comm.responseCode = 0x88;
    EXPECT_EQ(StatusBytes(comm), (std::array<std::uint8_t, 3>{0, 0, 0x88}));
}

}  // namespace
