// Layouts read from command records filled the way the component fills them: items inserted at the
// front, last item first.
#include <map>

#include <gtest/gtest.h>

#include "host/device/sim_device.h"
#include "host/hart/master.h"
#include "host/hart/record_layout.h"
#include "hostlib/types/recording.h"
#include "tests/hart/hart_support.h"

namespace {

using namespace host::hart;
using com::Variant;

// Filled by position, so a later field needs the earlier ones written out: {"x", 0, -1, false, 8}
// changes only the kind. The constant defaults to -1 because 0 is a valid constant, and it is
// ignored when a name is given.
struct Item {
    const char* name;  // nullptr: a constant, or an item without reference when `constant` < 0
    int mask = 0;
    int constant = -1;
    bool flags = false;
    int kind = 0;  // the reference's item kind
};

// Takes the items in wire order and builds the list backwards: for A, B, C it inserts C, then B,
// then A, each at the front, and the list reads A, B, C again.
com::ComPtr<ht::DataItemList> List(std::initializer_list<Item> items) {
    auto list = ht::New<ht::DataItemList>();
    std::vector<Item> v(items);
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
        auto d = ht::New<ht::DataItem>();
        if (!it->name && it->constant >= 0) {
            d->SetKind(0);
            d->SetConstant(Variant::I2(static_cast<std::int16_t>(it->constant)));
        } else {
            d->SetKind(1);
            if (it->name) {
                auto ref = ht::New<ht::ItemReference>();
                ref->Set(it->name, it->kind);
                d->SetReference(ref.get());
            } else {
                // Kind 1 with a null reference is the case the layout reports as Unresolved, as
                // opposed to a constant of kind 0.
                d->SetReference(nullptr);
            }
            d->SetMask(it->mask);
            // The flags belong to this item, not to the variable: the same name may stand
            // elsewhere in the command without them.
            if (it->flags) {
                d->SetInfo(com::VTrue);
                d->SetIndex(com::VTrue);
            }
        }
        list->Add(d.get(), 1, 0);
    }
    return list;
}

com::ComPtr<ht::CommandItem> Command(int number, std::initializer_list<Item> request, std::initializer_list<Item> reply) {
    auto cmd = ht::New<ht::CommandItem>();
    cmd->SetNumber(number);
    cmd->SetOperation(0);
    auto t = ht::New<ht::Transaction>();
    t->SetNumber(0);
    // The temporary list gives up its own reference at the end of the statement. From then on it
    // lives by the one the transaction holds.
    t->SetRequest(List(request).get());
    t->SetReply(List(reply).get());
    cmd->Transactions()->Add(t.get());
    return cmd;
}

// Type codes and sizes as the variable records carry them.
TypeLookup Types() {
    // The transparent comparison lets find take a string_view without building a string. Being
    // static, the map outlives this call, so the returned function needs no capture.
    static const std::map<std::string, std::pair<int, std::optional<int>>, std::less<>> types = {
        {"response_code", {4, 1}}, {"device_status", {5, 1}}, {"manufacturer_id", {4, 1}}, {"device_type", {4, 1}},
        {"request_preambles", {3, 1}}, {"universal_revision", {3, 1}}, {"transmitter_revision", {3, 1}},
        {"software_revision", {3, 1}}, {"hardware_revision", {3, 1}}, {"physical_signaling_code", {4, 1}},
        {"device_flags", {5, 1}}, {"device_id", {3, 3}}, {"variable_array_index", {2, 1}},
        {"units_time", {4, 2}}, {"timeconst1", {0, std::nullopt}}, {"sw_version_com", {8, 16}}, {"odd", {6, 1}},
    };
    return [](std::string_view n) -> std::optional<WireType> {
        auto it = types.find(n);
        // An unknown name yields no type rather than a default, which LayoutFromRecord turns into
        // a LayoutError.
        if (it == types.end()) return std::nullopt;
        return WireTypeOf(it->second.first, it->second.second);
    };
}

TEST(HartRecordLayout, IdentityRecordReadsTheDevicesCommandZero) {
    auto cmd = Command(0, {},
                       {{"response_code"}, {"device_status"}, {nullptr, 0, 254}, {"manufacturer_id"}, {"device_type"},
                        {"request_preambles"}, {"universal_revision"}, {"transmitter_revision"}, {"software_revision"},
                        {"hardware_revision", 0xF8}, {"physical_signaling_code", 0x07}, {"device_flags"}, {"device_id"}});
    CommandLayout l = LayoutFromRecord(cmd.get(), Types());
    EXPECT_EQ(l.number, 0);
    EXPECT_TRUE(l.request.empty());
    ASSERT_EQ(l.reply.size(), 13u);
    EXPECT_EQ(l.reply[2].kind, Field::Kind::Constant);
    EXPECT_EQ(l.reply[2].constant, 254);
    EXPECT_EQ(l.reply[9].mask, 0xF8u);
    // Thirteen fields fill 14 bytes: nine single bytes up to software_revision, one byte shared by
    // the masks 0xF8 and 0x07, one for device_flags and three for device_id.
    EXPECT_EQ(Place(l.reply).length, 14);

    // The record's layout reads what the simulated device sends.
    host::device::Options o;
    o.hardwareRevision = 8;
    host::device::SimDevice dev(o);
    host::device::InProcessChannel ch(dev);
    MapValues store;
    // Each variable starts as an empty entry, so the values checked below can only come from the
    // reply. The constant is skipped, having no variable to store into.
    for (const Field& f : l.reply)
        if (f.kind == Field::Kind::Variable) store.Set(f.name, Variant());
    Reply r = Transact(ch, Address::Short(0), 0, l.request, l.reply, store);
    EXPECT_EQ(r.responseCode, 0);
    EXPECT_EQ(store.Get("manufacturer_id"), Variant::I4(17));
    EXPECT_EQ(store.Get("device_type"), Variant::I4(78));
    EXPECT_EQ(store.Get("hardware_revision"), Variant::I4(8));
    EXPECT_EQ(store.Get("device_id"), Variant::I4(0x00A41C));
}

TEST(HartRecordLayout, IndexedAccessFlagsUnresolvedItemsAndBadReferences) {
    auto cmd = Command(145, {{"variable_array_index", 0, -1, true}, {"units_time"}, {"timeconst1"}},
                       {{"response_code"}, {"device_status"}, {"variable_array_index"}, {nullptr}, {nullptr}});
    CommandLayout l = LayoutFromRecord(cmd.get(), Types());
    ASSERT_EQ(l.request.size(), 3u);
    EXPECT_TRUE(l.request[0].info && l.request[0].index);
    EXPECT_EQ(l.request[0].encoding, Encoding::Integer);
    EXPECT_EQ(l.request[1].size, 2);
    // timeconst1 has type code 0 and no size in Types(), which is enough for a float.
    EXPECT_EQ(l.request[2].encoding, Encoding::Float);
    EXPECT_FALSE(l.reply[2].info);
    EXPECT_EQ(l.reply[3].kind, Field::Kind::Unresolved);

    auto text = Command(144, {}, {{"response_code"}, {"device_status"}, {"sw_version_com"}});
    // 16 characters at 6 bits each are 96 bits, so 12 bytes.
    EXPECT_EQ(LayoutFromRecord(text.get(), Types()).reply[2].size, 12);

    // Three records that must be refused whole: a reference of kind 8, a variable with type code
    // 6, and a name Types() does not hold.
    auto notVariable = Command(2, {}, {{"response_code"}, {"dynamic_variables", 0, -1, false, 8}});
    auto untyped = Command(2, {}, {{"response_code"}, {"odd"}});
    auto unknown = Command(2, {}, {{"response_code"}, {"nowhere"}});
    for (auto* c : {notVariable.get(), untyped.get(), unknown.get()}) EXPECT_THROW(LayoutFromRecord(c, Types()), LayoutError);
    auto empty = ht::New<ht::CommandItem>();
    EXPECT_THROW(LayoutFromRecord(empty.get(), Types()), LayoutError);  // no number
    // The same record again, now with a number, so the second refusal comes from the missing
    // transaction.
    empty->SetNumber(38);
    EXPECT_THROW(LayoutFromRecord(empty.get(), Types()), LayoutError);  // no transaction
}

// Takes one record through its stages: no type, a float without a size, then text with one. The
// order matters, as each step changes the same record.
TEST(HartRecordLayout, WireTypeOfAFilledVariableRecord) {
    auto v = ht::New<ht::VariableItem>();
    EXPECT_FALSE(WireTypeOfRecord(v.get()));  // nothing filled yet
    auto t = ht::New<ht::VariableType>();
    t->SetTypeCode(0);
    v->SetType(t.get());
    EXPECT_EQ(WireTypeOfRecord(v.get())->size, 4);  // a float sets no size
    // Changes the type already attached to the record. Code 8 needs a size beside it: 32
    // characters pack into 32 * 6 / 8 = 24 bytes.
    v->Type()->SetTypeCode(8);
    v->Type()->SetSize(32);
    EXPECT_EQ(WireTypeOfRecord(v.get())->size, 24);
}

}  // namespace
