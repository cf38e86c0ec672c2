// A reply that echoes an index must echo the one the request carried: the other items of the reply
// were resolved for it, and another index's values would land in the wrong variables.
#include <gtest/gtest.h>

#include "host/hart/master.h"
#include "tests/hart/hart_support.h"

namespace {

using namespace host::hart;
using com::Variant;
using hart_test::ScriptedChannel;
using hart_test::WithStatus;

// Address and command match those the test passes to Transact, so the data bytes alone decide
// whether the reply is taken.
Bytes ReplyFrame(Bytes data) {
    Frame f;
    f.type = FrameType::Response;
    f.address = Address::Short(0);
    f.command = 144;
    f.data = std::move(data);
    return BuildFrame(f);
}

TEST(HartIndexEcho, AReplyForAnotherIndexIsRefusedAndNothingIsStored) {
    Field index = Field::Var("idx", Encoding::Unsigned, 1);
    Field flagged = index;
    // The two fields differ in this flag alone, so the cases show what the flag changes.
    flagged.index = true;
    Field value = Field::Var("value", Encoding::Unsigned, 1);
    struct Case {
        const char* what;
        Layout request, reply;
        Bytes data;     // the reply's data bytes
        bool accepted;  // stored whole, or refused with nothing stored
    };
    // The data starts with response code and device status, then idx and value. The store holds
    // idx 54, so {0, 0, 83, 7} is a mismatch wherever the flag is set. Code 8 still brings the
    // items along and is checked the same way, while {6, 0} ends after the status and leaves
    // nothing to compare.
    const Case cases[] = {
        {"the index echoed", {flagged}, WithStatus({index, value}), {0, 0, 54, 7}, true},
        {"another index echoed", {flagged}, WithStatus({index, value}), {0, 0, 83, 7}, false},
        {"with a warning code", {flagged}, WithStatus({index, value}), {8, 0, 83, 7}, false},
        {"an error-only reply has nothing to echo", {flagged}, WithStatus({index, value}), {6, 0}, true},
        {"an unflagged request item may come back changed", {index}, WithStatus({index, value}), {0, 0, 83, 7}, true},
        {"a reply item flagged INDEX against the value held", {}, WithStatus({flagged, value}), {0, 0, 83, 7}, false},
        {"a reply item flagged INDEX that agrees", {}, WithStatus({flagged, value}), {0, 0, 54, 7}, true},
    };
    for (const Case& c : cases) {
        ScriptedChannel channel;
        channel.replies.push_back(ReplyFrame(c.data));
        // The value starts at 1 and the full replies carry 7, so a store that took place can be
        // told from one that did not.
        MapValues store{{"idx", Variant::I4(54)}, {"value", Variant::I4(1)}, {"response_code", {}}, {"device_status", {}}};
        try {
            Transact(channel, Address::Short(0), 144, c.request, c.reply, store);
            EXPECT_TRUE(c.accepted) << c.what << ": taken";
        } catch (const FrameError& e) {
            EXPECT_FALSE(c.accepted) << c.what << ": " << e.what();
            // One text fits all refused cases, as each of them echoes 83 against the 54 held.
            EXPECT_NE(std::string(e.what()).find("the reply is for idx 83, the request was for 54"), std::string::npos) << e.what();
        }
        // The error-only reply is accepted but has two bytes and no value, so 1 must remain there.
        bool stored = store.Get("value") == Variant::I4(7);
        EXPECT_EQ(stored, c.accepted && c.data.size() > 2) << c.what;
        if (!c.accepted) {
            // The response code stands ahead of the index in the reply, so finding it empty shows
            // that the index is checked before anything is stored.
            EXPECT_TRUE(store.Get("response_code").empty()) << c.what << ": nothing stored";
        }
    }
}

}  // namespace
