// The HART data encodings, byte for byte, and how replies are read.
#include <gtest/gtest.h>

#include "host/hart/codec.h"
#include "host/hart/frame.h"
#include "tests/hart/hart_support.h"

namespace {

using namespace host::hart;
using com::Variant;

// The expected value is kept apart from the one written, because encoding can change it: types are
// normalised, texts are upper-cased and trimmed, and decimals are rounded.
struct Case {
    const char* what;
    Field field;
    Variant value;
    Bytes wire;
    Variant decoded;  // what comes back
};

// Numbers go out with the high byte first. Packed ASCII keeps the low six bits of each character,
// four to three bytes: ABCD is 1, 2, 3, 4, or 000001 000010 000011 000100, which regroups to 04 20
// C4. Dates are day, month and year minus 1900, so 2024 is 124. Integers decode to a 32-bit value,
// except that 4294967295 is too large for one and comes back as a double.
TEST(HartCodec, EachEncodingRoundTrips) {
    const Case cases[] = {
        {"unsigned 1", Field::Var("x", Encoding::Unsigned, 1), Variant::I4(200), {0xC8}, Variant::I4(200)},
        {"unsigned 2", Field::Var("x", Encoding::Unsigned, 2), Variant::I4(0x1234), {0x12, 0x34}, Variant::I4(0x1234)},
        {"unsigned 3 max", Field::Var("x", Encoding::Unsigned, 3), Variant::I4(16777215), {0xFF, 0xFF, 0xFF}, Variant::I4(16777215)},
        {"unsigned 4 above int32", Field::Var("x", Encoding::Unsigned, 4), Variant::R8(4294967295.0), {0xFF, 0xFF, 0xFF, 0xFF}, Variant::R8(4294967295.0)},
        {"integer 2 negative", Field::Var("x", Encoding::Integer, 2), Variant::I4(-2), {0xFF, 0xFE}, Variant::I4(-2)},
        {"integer 1 min", Field::Var("x", Encoding::Integer, 1), Variant::I2(-128), {0x80}, Variant::I4(-128)},
        {"integer from a float rounds", Field::Var("x", Encoding::Integer, 2), Variant::R8(6172.6), {0x18, 0x1D}, Variant::I4(6173)},
        {"enumerated 2", Field::Var("x", Encoding::Enumerated, 2), Variant::I4(64000), {0xFA, 0x00}, Variant::I4(64000)},
        {"bit-enumerated", Field::Var("x", Encoding::BitEnumerated, 1), Variant::I4(0x41), {0x41}, Variant::I4(0x41)},
        {"float", Field::Var("x", Encoding::Float, 4), Variant::R4(1.5f), {0x3F, 0xC0, 0x00, 0x00}, Variant::R4(1.5f)},
        {"float from a double", Field::Var("x", Encoding::Float, 4), Variant::R8(-4.0), {0xC0, 0x80, 0x00, 0x00}, Variant::R4(-4.0f)},
        {"empty is zero", Field::Var("x", Encoding::Float, 4), Variant(), {0, 0, 0, 0}, Variant::R4(0.0f)},
        {"packed ASCII", Field::Var("x", Encoding::PackedAscii, 3), Variant::Str("ABCD"), {0x04, 0x20, 0xC4}, Variant::Str("ABCD")},
        {"packed ASCII pads with blanks", Field::Var("x", Encoding::PackedAscii, 3), Variant::Str("AB"), {0x04, 0x28, 0x20}, Variant::Str("AB")},
        {"packed ASCII upper-cases", Field::Var("x", Encoding::PackedAscii, 3), Variant::Str("ab"), {0x04, 0x28, 0x20}, Variant::Str("AB")},
        {"packed ASCII digits and signs", Field::Var("x", Encoding::PackedAscii, 6), Variant::Str("FT-101"),
         {0x19, 0x4B, 0x71, 0xC3, 0x18, 0x20}, Variant::Str("FT-101")},
        {"packed ASCII empty", Field::Var("x", Encoding::PackedAscii, 3), Variant(), {0x82, 0x08, 0x20}, Variant::Str("")},
        {"ASCII", Field::Var("x", Encoding::Ascii, 4), Variant::Str("ab"), {0x61, 0x62, 0x20, 0x20}, Variant::Str("ab")},
        {"date", Field::Var("x", Encoding::Date, 3), Variant::Str("2024-03-15"), {15, 3, 124}, Variant::Str("2024-03-15")},
        {"date 1900", Field::Var("x", Encoding::Date, 3), Variant::Str("1900-01-01"), {1, 1, 0}, Variant::Str("1900-01-01")},
        {"leap day 2000", Field::Var("x", Encoding::Date, 3), Variant::Str("2000-02-29"), {29, 2, 100}, Variant::Str("2000-02-29")},
        {"date never set", Field::Var("x", Encoding::Date, 3), Variant::Str(""), {0, 0, 0}, Variant::Str("")},
    };
    for (const Case& c : cases) {
        // The store is keyed by the same name as the field, as Encode looks values up by name.
        MapValues store{{"x", c.value}};
        Layout layout{c.field};
        EXPECT_EQ(Encode(layout, store), c.wire) << c.what;
        Staged back = Decode(layout, c.wire);
        // The size is asserted before the first element is used.
        ASSERT_EQ(back.size(), 1u) << c.what;
        EXPECT_EQ(back[0].second, c.decoded) << c.what;
    }
}

// A device's date that is no day reads as not set, and so writes back as 00 00 00.
TEST(HartCodec, ADateThatIsNoDayReadsAsNotSet) {
    // The wires hold no date, 31 February, day 0, month 13, and 29 February 1900, which did not
    // exist because a century year is a leap year only when divisible by 400.
    for (Bytes wire : {Bytes{0, 0, 0}, Bytes{31, 2, 124}, Bytes{0, 3, 124}, Bytes{15, 13, 124}, Bytes{29, 2, 0}})
        EXPECT_EQ(Decode({Field::Var("x", Encoding::Date, 3)}, wire)[0].second, Variant::Str("")) << Hex(wire);
}

TEST(HartCodec, MaskedItemsShareAByteAndConstantsTakeTheirPlace) {
    // Neighbouring items of the same width share their bytes when their masks do not overlap. A
    // value counts from its mask's lowest bit: 8 under 0xF8 becomes 0x40, and with 2 under 0x07
    // the byte is 0x42. Over two bytes, 0xA under 0xF000 and 0x123 under 0x0FFF give A1 23.
    Layout layout = {
        Field::Const(254),
        Field::Var("hardware_revision", Encoding::Unsigned, 1, 0xF8),
        Field::Var("physical_signaling_code", Encoding::Enumerated, 1, 0x07),
        Field::Var("device_flags", Encoding::BitEnumerated, 1),
        Field::Var("hi", Encoding::Unsigned, 2, 0xF000),
        Field::Var("lo", Encoding::Unsigned, 2, 0x0FFF),
        Field::Var("again", Encoding::Unsigned, 1, 0x0F),  // a new byte: a different width
    };
    MapValues store{{"hardware_revision", Variant::I4(8)}, {"physical_signaling_code", Variant::I4(2)},
                    {"device_flags", Variant::I4(1)}, {"hi", Variant::I4(0xA)}, {"lo", Variant::I4(0x123)},
                    {"again", Variant::I4(5)}};
    Bytes wire = Encode(layout, store);
    EXPECT_EQ(wire, (Bytes{0xFE, 0x42, 0x01, 0xA1, 0x23, 0x05}));
    // Decoding shifts each part back down, so the caller gets 8 and 0xA, not 0x40 and 0xA000.
    Staged back = Decode(layout, wire);
    ASSERT_EQ(back.size(), 6u);  // the constant is not a value
    EXPECT_EQ(back[0], (std::pair<std::string, Variant>("hardware_revision", Variant::I4(8))));
    EXPECT_EQ(back[1], (std::pair<std::string, Variant>("physical_signaling_code", Variant::I4(2))));
    EXPECT_EQ(back[3].second, Variant::I4(0xA));
    EXPECT_EQ(back[4].second, Variant::I4(0x123));

    // Two items with the same mask do not share: the second gets a byte of its own.
    Layout twice = {Field::Var("a", Encoding::Unsigned, 1, 0x0F), Field::Var("b", Encoding::Unsigned, 1, 0x0F)};
    // Both masks claim the same bits, so sharing would let the second value overwrite the first.
    EXPECT_EQ(Place(twice).length, 2);
}

TEST(HartCodec, ValuesThatDoNotFitAreRefusedWithTheirName) {
    // The expected text is a part of the message that shows which check refused the value; several
    // cases give only the field's name.
    struct Bad {
        Field field;
        Variant value;
        const char* expect;
    } cases[] = {
        {Field::Var("u1", Encoding::Unsigned, 1), Variant::I4(256), "u1"},
        {Field::Var("u1", Encoding::Unsigned, 1), Variant::I4(-1), "out of range"},
        {Field::Var("i1", Encoding::Integer, 1), Variant::I4(-129), "i1"},
        {Field::Var("hw", Encoding::Unsigned, 1, 0xF8), Variant::I4(32), "mask"},
        {Field::Var("f", Encoding::Float, 4), Variant::Str("fast"), "not a number"},
        {Field::Var("f", Encoding::Float, 4), Variant::R8(1e39), "4-byte float"},
        {Field::Var("f", Encoding::Float, 4), Variant::R8(-1e39), "4-byte float"},
        {Field::Var("tag", Encoding::PackedAscii, 6), Variant::Str("TOO LONG TAG"), "longer than 8"},
        {Field::Var("tag", Encoding::PackedAscii, 6), Variant::Str("A~B"), "0x7E at position 2"},
        {Field::Var("tag", Encoding::PackedAscii, 6), Variant::I4(5), "a text is needed"},
        {Field::Var("date", Encoding::Date, 3), Variant::Str("2023-02-30"), "2023-02-30"},
        {Field::Var("date", Encoding::Date, 3), Variant::Str("2023-02-29"), "2023-02-29"},
        {Field::Var("date", Encoding::Date, 3), Variant::Str("2100-02-29"), "2100-02-29"},
        {Field::Var("date", Encoding::Date, 3), Variant::Str("15.03.2024"), "YYYY-MM-DD"},
        {Field::Var("date", Encoding::Date, 3), Variant::Str("2156-01-01"), "2155-12-31"},
    };
    for (const Bad& b : cases) {
        MapValues store{{b.field.name, b.value}};
        try {
            Encode({b.field}, store);
            ADD_FAILURE() << "accepted " << b.expect;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(b.expect), std::string::npos) << e.what();
            // The message must also name the field, so that a user can tell which of many values
            // was refused.
            EXPECT_NE(std::string(e.what()).find(b.field.name), std::string::npos) << e.what();
        }
    }
    MapValues none;
    // A variable the store does not have, or a field with none, is a fault of the layout and not
    // of a value, hence the other exception type.
    EXPECT_THROW(Encode({Field::Var("absent", Encoding::Unsigned, 1)}, none), LayoutError);
    EXPECT_THROW(Encode({Field::Const(1), Field::Missing()}, none), LayoutError);
}

// The items take 1 + 1 + 6 + 3 = 11 bytes, which is the length of a full reply in the next test.
Layout ReplyLayout() {
    return {Field::Var("response_code", Encoding::Enumerated, 1), Field::Var("device_status", Encoding::BitEnumerated, 1),
            Field::Var("tag", Encoding::PackedAscii, 6), Field::Var("date", Encoding::Date, 3)};
}

// The first byte and the length together decide how a reply is read: a set top bit means a
// communication error, two bytes with an error code mean status only, and otherwise all the
// layout's bytes must be there.
TEST(HartCodec, RepliesFullLongerShortErrorOnlyAndCommunicationErrors) {
    Bytes full = {0, 0x40, 0x19, 0x4B, 0x71, 0xC3, 0x18, 0x20, 15, 3, 124};
    Reply r = DecodeReply(ReplyLayout(), full);
    EXPECT_FALSE(r.statusOnly);
    EXPECT_EQ(r.deviceStatus, 0x40);
    ASSERT_EQ(r.values.size(), 4u);
    EXPECT_EQ(r.values[2].second, Variant::Str("FT-101"));

    Bytes longer = full;
    longer.push_back(0x99);  // a later revision's extra byte
    EXPECT_EQ(DecodeReply(ReplyLayout(), longer).values.size(), 4u);

    // A warning keeps the data.
    Bytes warned = full;
    // Code 8 with data is a warning and the values are kept. The same code without data is refused
    // at the end of this test, whereas code 7 may stand alone.
    warned[0] = 8;
    EXPECT_EQ(DecodeReply(ReplyLayout(), warned).values.size(), 4u);

    Reply err = DecodeReply(ReplyLayout(), Bytes{7, 0x40});
    EXPECT_TRUE(err.statusOnly);
    EXPECT_EQ(err.responseCode, 7);
    // A status-only reply still delivers its two status bytes as values, so they can be stored
    // like any others.
    ASSERT_EQ(err.values.size(), 2u);
    EXPECT_EQ(err.values[0].second, Variant::I4(7));

    // 0x88 has its top bit set, so the byte is not a response code and nothing may be stored under
    // response_code.
    Reply comm = DecodeReply(ReplyLayout(), Bytes{0x88, 0x00});
    EXPECT_TRUE(comm.commError);
    EXPECT_TRUE(comm.values.empty());

    // An error-only reply reads even when the layout has an item without variable.
    Layout unresolved = ReplyLayout();
    // The item without a variable comes after the status bytes, so it matters only once a reply
    // carries data.
    unresolved.push_back(Field::Missing());
    EXPECT_TRUE(DecodeReply(unresolved, Bytes{2, 0}).statusOnly);
    EXPECT_THROW(DecodeReply(unresolved, full), LayoutError);

    // In turn: no bytes, no device status, a reply that breaks off inside the tag, and a warning
    // without its data.
    for (const Bytes& bad : {Bytes{}, Bytes{0}, Bytes{0, 0, 0x18, 0x53}, Bytes{8, 0}}) {
        EXPECT_THROW(DecodeReply(ReplyLayout(), bad), FrameError) << bad.size();
    }
}

TEST(HartCodec, CommitWritesAllOrNothing) {
    MapValues store{{"a", Variant::I4(1)}, {"b", Variant::I4(2)}};
    // The known name comes first on purpose: writing one by one would already have changed it when
    // "zz" failed. All names therefore have to be checked before the first write.
    EXPECT_THROW(Commit({{"a", Variant::I4(10)}, {"zz", Variant::I4(0)}}, store), LayoutError);
    EXPECT_EQ(store.Get("a"), Variant::I4(1));
    Commit({{"a", Variant::I4(10)}, {"b", Variant::I4(20)}}, store);
    EXPECT_EQ(store.Get("b"), Variant::I4(20));
}

// The second argument is a count of characters for code 8 and of bytes for code 3. Packed text
// takes three bytes for each four characters, so 32 give 24 and 12 give 9, while 10 would end
// inside a group. Code 7 takes one byte a character, so 16 stays 16.
TEST(HartCodec, WireTypesFromRecordTypeCodes) {
    EXPECT_EQ(WireTypeOf(0, std::nullopt)->size, 4);
    EXPECT_EQ(WireTypeOf(8, 32)->size, 24);
    EXPECT_EQ(WireTypeOf(8, 12)->size, 9);
    EXPECT_EQ(WireTypeOf(7, 16)->size, 16);
    EXPECT_EQ(WireTypeOf(11, 3)->encoding, Encoding::Date);
    EXPECT_EQ(WireTypeOf(3, 3)->encoding, Encoding::Unsigned);
    // A type that cannot be placed gives an empty result, not an exception, so callers have to
    // test it before use.
    EXPECT_FALSE(WireTypeOf(4, std::nullopt));  // an enumeration needs its size
    EXPECT_FALSE(WireTypeOf(8, 10));            // not a whole number of packed groups
    EXPECT_FALSE(WireTypeOf(6, 1));
}

}  // namespace
