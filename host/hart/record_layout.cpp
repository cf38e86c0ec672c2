/*
 * Turns a filled command record into request and reply layouts, one field per data item in list
 * order. LayoutFromRecord runs both lists of a transaction through FromList, which asks the
 * caller's lookup for the type of each variable it meets. WireTypeOfRecord derives such a type
 * from a variable record, so a lookup can be built on it. No state is kept between calls, and a
 * LayoutError leaves the caller with no partial layout.
 */
#include "host/hart/record_layout.h"

#include "hostlib/types/recording.h"

namespace host::hart {
namespace {

Layout FromList(ht::DataItemList* list, const TypeLookup& types, std::int32_t number, const char* which) {
    Layout out;
    // A direction without a list carries no data: an empty layout, not an error.
    if (!list) return out;
    auto* rec = ht::rec::As<ht::rec::DataItemList>(list);
    std::size_t pos = 0;
    for (const auto& item : rec->items) {
        // Counted before any branch, so error messages number items from 1, constants included.
        ++pos;
        auto* d = ht::rec::As<ht::rec::DataItem>(item.get());
        std::string where = "command " + std::to_string(number) + " " + which + " item " + std::to_string(pos);
        if (d->kind.value_or(1) == 0) {
            // An absent constant counts as 0 and still takes up a byte.
            auto c = d->constant ? d->constant->integer() : std::optional<std::int64_t>(0);
            if (!c) throw LayoutError(where + ": constant is not an integer");
            // One byte holds a signed or an unsigned value: -128 and 255 take one, -129 and 256
            // take two.
            int size = (*c >= -128 && *c <= 255) ? 1 : 2;
            out.push_back(Field::Const(static_cast<std::int32_t>(*c), size));
            continue;
        }
        if (!d->reference) {
            out.push_back(Field::Missing());
            continue;
        }
        if (d->reference->Kind() != ht::KindVariable)
            throw LayoutError(where + " refers to '" + std::string(d->reference->Name()) + "', which is not a variable");
        std::string name(d->reference->Name());
        auto wt = types(name);
        if (!wt) throw LayoutError(where + ": variable '" + name + "' has no type that HART carries");
        Field f = Field::Var(name, wt->encoding, wt->size, static_cast<std::uint32_t>(d->mask.value_or(0)));
        f.info = d->info.value_or(0) != 0;
        f.index = d->index.value_or(0) != 0;
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace

CommandLayout LayoutFromRecord(ht::CommandItem* command, const TypeLookup& types) {
    auto* rec = ht::rec::As<ht::rec::CommandItem>(command);
    if (!rec->number) throw LayoutError("command record without number");
    CommandLayout out;
    out.number = *rec->number;
    out.operation = rec->operation.value_or(-1);
    if (!rec->transactions || rec->transactions->items.empty())
        throw LayoutError("command " + std::to_string(out.number) + " has no transaction");
    auto* t = ht::rec::As<ht::rec::Transaction>(rec->transactions->items.front().get());
    out.request = FromList(t->request.get(), types, out.number, "request");
    out.reply = FromList(t->reply.get(), types, out.number, "reply");
    return out;
}

std::optional<WireType> WireTypeOfRecord(ht::VariableItem* variable) {
    auto* v = ht::rec::As<ht::rec::VariableItem>(variable);
    if (!v->type) return std::nullopt;
    auto* t = ht::rec::As<ht::rec::VariableType>(v->type.get());
    if (!t->code) return std::nullopt;
    // Stays empty when the record gives no size, so WireTypeOf can tell that from a size of 0.
    std::optional<int> size;
    if (t->size) size = *t->size;
    return WireTypeOf(*t->code, size);
}

}  // namespace host::hart
