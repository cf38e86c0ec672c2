// Turns a command definition into host calls: number and operation, one transaction whose lists
// are built last item first (each inserted at the front, so they end in wire order), then a new
// response-code list.
#include <iterator>

#include "src/commands/command_defs.h"

namespace ddc::commands {
namespace {

constexpr int16_t kConstantValue = 254;

// dynamic_variables[1].<member>, resolved against the kernel. A missing element is reported once
// for itself and once more for the member step that cannot run.
ComPtr<ht::ItemReference> ResolvePvMember(const Ctx& c, std::string_view member, const Pos& pos) {
    auto array = c.Array("dynamic_variables");
    ht::ItemArray* obj = NotNothing(NotNothing(array.get(), "dynamic_variables")->Entry(), "ItemEntry")->Array();
    auto element = c.Element(obj, Variant::I2(1));
    if (!element) c.Report(pos, kEvaluatesToNothing);
    ht::CollectionItem* collection = element ? element->Collection() : nullptr;
    ComPtr<hc::ItemEntry> entry;
    if (collection) entry = c.Member(collection, member);
    ht::ItemReference* ref = entry ? entry->Reference() : nullptr;
    if (!ref) {
        c.Report(pos, kEvaluatesToNothing);
        return {};
    }
    if (ref->Kind() != ht::KindVariable) {
        c.Report(pos, kMustBeVariable);
        return {};
    }
    return ComPtr<ht::ItemReference>(ref);
}

// <array>[variable_array_index], with a fresh read of the index. The element's reference is used
// whatever its kind.
ComPtr<ht::ItemReference> ResolveIndexedElement(const Ctx& c, std::string_view arrayName, const Pos& pos) {
    auto array = c.Array(arrayName);
    ht::ItemArray* obj = NotNothing(NotNothing(array.get(), arrayName)->Entry(), "ItemEntry")->Array();
    Variant index = c.Value("variable_array_index");
    auto element = c.Element(obj, index);
    ht::ItemReference* ref = element ? element->Reference() : nullptr;
    if (!ref) {
        c.Report(pos, kEvaluatesToNothing);
        return {};
    }
    return ComPtr<ht::ItemReference>(ref);
}

void AddItem(const Ctx& c, ht::DataItemList* list, const ItemDef& def) {
    auto item = ht::New<ht::DataItem>();
    NotNothing(item.get(), "DataItem");
    switch (def.source) {
        case ItemDef::Source::Constant:
            item->SetKind(0);
            item->SetConstant(Variant::I2(kConstantValue));
            break;
        case ItemDef::Source::Variable:
            item->SetKind(1);
            item->SetReference(Ctx::Ref(def.name, ht::KindVariable).get());
            item->SetMask(def.mask);
            if (def.indexFlags) {
                item->SetInfo(com::VTrue);
                item->SetIndex(com::VTrue);
            }
            break;
        case ItemDef::Source::PvMember:
            item->SetKind(1);
            item->SetReference(ResolvePvMember(c, def.name, def.pos).get());
            item->SetMask(0);
            break;
        case ItemDef::Source::Element:
            item->SetKind(1);
            item->SetReference(ResolveIndexedElement(c, def.name, def.pos).get());
            item->SetMask(0);
            break;
    }
    list->Add(item.get(), 1, 0);
}

// Adds the items last first; each goes to the front.
void AddLastFirst(const Ctx& c, ht::DataItemList* list, std::span<const ItemDef> items) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) AddItem(c, list, *it);
}

constexpr ItemDef kReplyHeader[] = {Var("response_code"), Var("device_status")};

}  // namespace

void Fill(Ctx& c, const CommandDef& def, ht::CommandItem* cmd) {
    cmd->SetNumber(def.number);
    cmd->SetOperation(def.operation);

    auto transaction = ht::New<ht::Transaction>();
    NotNothing(transaction.get(), "Transaction");
    transaction->SetNumber(def.transaction);

    auto request = ht::New<ht::DataItemList>();
    transaction->SetRequest(NotNothing(request.get(), "DataItemList"));
    AddLastFirst(c, NotNothing(transaction->Request(), "Request"), def.request);

    auto reply = ht::New<ht::DataItemList>();
    transaction->SetReply(NotNothing(reply.get(), "DataItemList"));
    ht::DataItemList* replyList = NotNothing(transaction->Reply(), "Reply");
    AddLastFirst(c, replyList, def.reply);
    AddLastFirst(c, replyList, kReplyHeader);

    NotNothing(cmd->Transactions(), "Transactions")->Add(transaction.get());

    auto codes = ht::New<ht::ResponseCodeList>();
    cmd->SetResponseCodes(NotNothing(codes.get(), "ResponseCodeList"));
    for (const ResponseCodeDef& rc : def.codes) {
        auto code = ht::New<ht::ResponseCode>();
        NotNothing(code.get(), "ResponseCode");
        code->SetValue(rc.value);
        code->SetType(rc.type);
        code->SetDescription(rc.description);
        code->SetHelp("");
        NotNothing(cmd->ResponseCodes(), "ResponseCodes")->Add(code.get());
    }
}

}  // namespace ddc::commands
