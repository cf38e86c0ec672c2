// The byte layout of a HART request or reply: data items in wire order, each a variable with its
// encoding and width, or a constant. Built by hand, by the simulated device's own tables, or from
// a command record the component filled (record_layout.h).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host::hart {

// Every HART-side failure is one of these, with a message that names what was wrong.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Bytes from outside that do not form a valid frame or reply.
struct FrameError : Error {
    using Error::Error;
};
// A value that cannot be put on the wire (out of range, not a number, a text too long).
struct ValueError : Error {
    using Error::Error;
};
// A layout that cannot be used (an item without variable, a type the wire does not carry).
struct LayoutError : Error {
    using Error::Error;
};

enum class Encoding : std::uint8_t { Float, Integer, Unsigned, Enumerated, BitEnumerated, Ascii, PackedAscii, Date };

// Wire encoding and width of a variable, from the type code and size of its record (the size counts
// characters for the two text types). nullopt for a combination the wire does not carry.
struct WireType {
    Encoding encoding;
    int size;  // bytes on the wire
};
std::optional<WireType> WireTypeOf(std::int32_t typeCode, std::optional<int> recordSize);

struct Field {
    enum class Kind : std::uint8_t { Variable, Constant, Unresolved };
    Kind kind = Kind::Variable;
    std::string name;  // the variable (Variable only)
    Encoding encoding = Encoding::Unsigned;
    int size = 1;             // bytes on the wire
    std::uint32_t mask = 0;   // 0: the item uses its whole width
    std::int32_t constant = 0;
    bool info = false;   // a reply item flagged info is not stored
    bool index = false;

    static Field Var(std::string name, Encoding e, int size, std::uint32_t mask = 0) {
        Field f;
        f.name = std::move(name);
        f.encoding = e;
        f.size = size;
        f.mask = mask;
        return f;
    }
    static Field Const(std::int32_t value, int size = 1) {
        Field f;
        f.kind = Kind::Constant;
        f.constant = value;
        f.size = size;
        return f;
    }
    // An item whose variable did not resolve: its width is unknown.
    static Field Missing() {
        Field f;
        f.kind = Kind::Unresolved;
        f.size = 0;
        return f;
    }
};

using Layout = std::vector<Field>;

// Byte offset of each field; masked items that follow each other with the same width and
// disjoint masks share their bytes. `resolved` counts the fields placed before the first
// unresolved one, `length` is the byte length of those.
struct Placement {
    std::vector<int> offset;
    std::size_t resolved = 0;
    int length = 0;
};
Placement Place(const Layout& layout);

}  // namespace host::hart
