// The item client's handlers of the item group's server messages. Each takes
// the context of the current property context (none: the message is
// dropped), checks the message against the context, applies it and raises
// its UI messages; a refused message is reported as a protocol error and
// changes nothing.
#include "Products/Kv/State/ItCli.h"

#include "Base/rtl/Log.h"
#include "Engine/Agent/AgItemAvatar.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateRec.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

using ItemClient::CItem;

namespace {

using CRec = CStateRec;

constexpr const char* kModule = "ItCli";

uint32_t Refuse(uint32_t code, const char* reason)
{
    if (reason != nullptr)
        StateProtocolError(kModule, code, reason);
    return 1;
}

// The item and its context; null (reported) when the item is unknown.
CItem* Known(ItCliContext* ctx, uint32_t code, uint32_t id)
{
    CItem* item = ItCliFindItem(ctx, id);
    if (item == nullptr)
        StateProtocolError(kModule, code, "unknown item");
    return item;
}

CItem* Complete(ItCliContext* ctx, uint32_t code, uint32_t id)
{
    CItem* item = Known(ctx, code, id);
    if (item != nullptr && !(item->state & ITCLI_STATE_COMPLETE)) {
        StateProtocolError(kModule, code, "item not complete");
        return nullptr;
    }
    return item;
}

ItCliInfo ReadInfo(CRec& r)
{
    ItCliInfo info;
    info.id = r.U();
    info.fileId = r.U();
    info.type = r.U();
    info.modelFlags = r.U();
    info.modelValue = r.U();
    info.craft = r.U();
    info.craftValue = r.U();
    info.flags = r.U();
    info.appearance = r.U();
    return info;
}

ItCliDetails ReadDetails(CRec& r)
{
    ItCliDetails details;
    details.value = r.U();
    details.quantity = r.U();
    details.baseName = r.S(64);
    details.count = r.U();
    details.modifiers = details.count > 0 ? reinterpret_cast<const uint32_t*>(r.S(2 * details.count)) : nullptr;
    return details;
}

// The details' modifier words, copied out of the record (its slots need not
// be aligned for 32-bit reads).
struct CModifiers {
    explicit CModifiers(ItCliDetails* details)
    {
        words.resize(details->count);
        if (details->count > 0)
            std::memcpy(words.data(), details->modifiers, 4 * details->count);
        details->modifiers = words.data();
    }
    std::vector<uint32_t> words;
};

// Replacing a known item (341, 344): it leaves its slot, its weapon sets and
// the merchant lists first, so nothing names the freed record.
void Replace(ItCliContext* ctx, uint32_t id)
{
    CItem* item = ItCliFindItem(ctx, id);
    if (item == nullptr)
        return;
    ItCliItemUnplace(ctx, item);
    ItCliMarketRemoveItem(id);
    ItCliItemDelete(ctx, item);
}

void LogNoModel(uint32_t code, const ItCliInfo& info, const ItCliDetails* details)
{
    if ((info.fileId & 0x7FFFFFFFu) != 0)
        return;
    if (details == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "FileId=0, type=%d", int(info.type));
        return;
    }
    // The base name as its encoded words (the name's string id and
    // parameters, not a display text).
    std::string words;
    for (uint32_t i = 0; i < 16 && details->baseName[i] != 0; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s%04x", i > 0 ? " " : "", unsigned(details->baseName[i]));
        words += hex;
    }
    LogMsg(LOG_LEVEL_ERROR, "FileId=0, item %u (code %u): base name [%s], type=%d", info.id, code, words.c_str(), int(info.type));
}

// 340, 341: an info message; replace: 341.
uint32_t Info(const void* record, uint32_t code, bool replace)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return 1;
    CRec r(record);
    const ItCliInfo info = ReadInfo(r);
    if (const char* error = ItCliCheckInfo(info))
        return Refuse(code, error);
    LogNoModel(code, info, nullptr);
    if (replace)
        Replace(ctx, info.id);
    bool existed = false;
    CItem* item = ItCliItemInfo(ctx, info, &existed);
    if (existed && !replace)
        ItCliNotifyItemChanged(item);
    return 1;
}

// 343, 344: info and details in one.
uint32_t InfoDetails(const void* record, uint32_t code, bool replace)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return 1;
    CRec r(record);
    const ItCliInfo info = ReadInfo(r);
    ItCliDetails details = ReadDetails(r);
    const CModifiers modifiers(&details);
    if (const char* error = ItCliCheckInfo(info))
        return Refuse(code, error);
    if (const char* error = ItCliCheckDetails(details))
        return Refuse(code, error);
    LogNoModel(code, info, &details);
    if (replace)
        Replace(ctx, info.id);
    bool existed = false;
    CItem* item = ItCliItemInfo(ctx, info, &existed);
    ItCliItemDetails(ctx, item, details);
    if (existed && !replace)
        ItCliNotifyItemChanged(item);
    return 1;
}

// A handler that only applies one operation of the inventories or bags to
// the current context (none: the message is dropped): f(ctx); the reason it
// returns refuses the message.
template <class F>
uint32_t Apply(uint32_t code, F f)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return 1;
    return Refuse(code, f(ctx));
}

// The same for an operation of words alone: op(ctx, the message's words in
// layout order).
template <class W>
using WordOf = RecU;

template <class... W>
uint32_t Apply(uint32_t code, const void* record, const char* (*op)(ItCliContext*, W...))
{
    static_assert((std::is_same_v<W, uint32_t> && ...), "every field of the operation is a word");
    CRec r(record);
    return StateRecCall<WordOf<W>...>(r, [code, op](W... words) {
        return Apply(code, [&](ItCliContext* ctx) { return op(ctx, words...); });
    });
}

// 325, 326: the gold taken out of an inventory, or out of its storage.
const char* TakeGold(ItCliContext* ctx, uint32_t key, uint32_t amount)
{
    return ItCliInvAddGold(ctx, key, 0u - amount);
}

const char* TakeStorageGold(ItCliContext* ctx, uint32_t key, uint32_t amount)
{
    return ItCliInvAddStorageGold(ctx, key, 0u - amount);
}

// A handler of one item's message on the current context (none: the
// message is dropped): the item's id, then the fields of the kinds K; find
// (Known or Complete) looks the item up and reports it when it is not
// there, else body(ctx, item, fields...) runs.
template <class... K, class Body>
uint32_t OnItem(uint32_t code, const void* record, CItem* (*find)(ItCliContext*, uint32_t, uint32_t), Body body)
{
    return StateRecWith(ItCliCtx(), record, [&](ItCliContext* ctx, CRec& r) {
        const uint32_t id = r.U();
        const auto fields = CStateRecRead<K...>(r);
        if (CItem* item = find(ctx, code, id))
            std::apply([&](auto... field) { body(ctx, item, field...); }, fields);
    });
}

} // namespace

// Message 299 (item): Int(4), Int(2), Int(4).
uint32_t ItCliMsg299(const void* record, void*)
{
    return OnItem<RecU, RecF>(299, record, Complete, [](ItCliContext*, CItem* item, uint32_t value, float seconds) {
        ItCliAssign(item->id, value, ItCliAssignMs(seconds));
    });
}

// Message 300 (item): Int(4).
uint32_t ItCliMsg300(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_300, RecU>(record); }

// Message 301 (item): Int(4) x2.
uint32_t ItCliMsg301(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_301, RecU, RecU>(record); }

// Message 302 (item): Int(4), Int(1), String(8) x4.
uint32_t ItCliMsg302(const void* record, void*)
{
    CRec r(record);
    const uint32_t book = r.U();
    const uint32_t entry = r.U();
    const char16_t* texts[4];
    for (auto& text : texts)
        text = r.S(8);
    return Apply(302, [&](ItCliContext* ctx) { return ItCliBookSet(ctx, book, entry, texts); });
}

// Message 303 (item): Int(4) x2.
uint32_t ItCliMsg303(const void* record, void*)
{
    return OnItem<RecU>(303, record, Complete, [](ItCliContext* ctx, CItem* item, uint32_t quantity) {
        ItCliItemSetQuantity(ctx, item, quantity);
        ItCliNotifyItemChanged(item);
    });
}

// Message 304 (item): Int(4), String(32).
uint32_t ItCliMsg304(const void* record, void*)
{
    return OnItem<RecS<32>>(304, record, Known, [](ItCliContext*, CItem* item, const char16_t* text) {
        item->hasExtra = true;
        item->extraText = text;
        ItCliNotifyItemChanged(item);
    });
}

// Message 305 (item): Int(4) x2.
uint32_t ItCliMsg305(const void* record, void*)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return 1;
    CRec r(record);
    const uint32_t value = r.U();
    const uint32_t fileId = r.U();
    if (fileId == 0)
        return Refuse(305, "file id 0");
    ItCliFileRegister(ctx, value, 1, &fileId);
    return 1;
}

// Message 306 (item): Int(1), Int(4).
uint32_t ItCliMsg306(const void* record, void*)
{
    CRec r(record);
    const uint32_t kind = r.U();
    const uint32_t value = r.U();
    if (kind == 3)
        StateMsgSend<UI_MSG_ITEM_306>({0, value});
    return 1;
}

// Message 308 (item): Int(2), Int(4), Int(2), Int(1).
uint32_t ItCliMsg308(const void* record, void*) { return Apply(308, record, ItCliItemPlace); }

// Message 309 (item): Int(2), Int(1) x2, Int(2), Int(1), Int(4).
uint32_t ItCliMsg309(const void* record, void*) { return Apply(309, record, ItCliBagCreate); }

// Message 310 (item): Int(2), Int(4).
uint32_t ItCliMsg310(const void* record, void*) { return Apply(310, record, ItCliInvAddGold); }

// Message 311 (item): Int(2), Int(4).
uint32_t ItCliMsg311(const void* record, void*) { return Apply(311, record, ItCliInvAddStorageGold); }

// Message 312 (item): Int(2).
uint32_t ItCliMsg312(const void* record, void*) { return Apply(312, record, ItCliInvDestroy); }

// Message 313 (item): Int(2) x2.
uint32_t ItCliMsg313(const void* record, void*) { return Apply(313, record, ItCliBagCompact); }

// Message 314 (item): Int(2), Int(1).
uint32_t ItCliMsg314(const void* record, void*) { return Apply(314, record, ItCliInvCreate); }

// Message 315 (item): Int(2).
uint32_t ItCliMsg315(const void* record, void*) { return Apply(315, record, ItCliInvDestroy); }

// Message 316 (item): Int(2), Int(1), Int(2), Int(1), Int(4).
uint32_t ItCliMsg316(const void* record, void*) { return Apply(316, record, ItCliBagEquip); }

// Message 317 (item): Int(2), Int(1), Int(4) x2.
uint32_t ItCliMsg317(const void* record, void*) { return Apply(317, record, ItCliSetWeaponSet); }

// Message 318 (item): Int(2), Int(1).
uint32_t ItCliMsg318(const void* record, void*) { return Apply(318, record, ItCliSetActiveSet); }

// Message 319 (item): Int(2) x2, Int(1).
uint32_t ItCliMsg319(const void* record, void*) { return Apply(319, record, ItCliBagResize); }

// Message 321 (item): Int(2), Int(4), Int(2), Int(1).
uint32_t ItCliMsg321(const void* record, void*) { return Apply(321, record, ItCliItemMove); }

// Message 322 (item): Int(2), Int(1) x2.
uint32_t ItCliMsg322(const void* record, void*) { return Apply(322, record, ItCliBagSwap); }

// Message 323 (item): Int(2), Int(4).
uint32_t ItCliMsg323(const void* record, void*) { return Apply(323, record, ItCliItemTakeOut); }

// Message 324 (item): Int(2) x2.
uint32_t ItCliMsg324(const void* record, void*) { return Apply(324, record, ItCliBagRemove); }

// Message 325 (item): Int(2), Int(4).
uint32_t ItCliMsg325(const void* record, void*) { return Apply(325, record, TakeGold); }

// Message 326 (item): Int(2), Int(4).
uint32_t ItCliMsg326(const void* record, void*) { return Apply(326, record, TakeStorageGold); }

// Message 327 (item): Int(2), Int(4).
uint32_t ItCliMsg327(const void* record, void*) { return Apply(327, record, ItCliSetCarried); }

// Message 328 (item): Int(2), Int(4) x2.
uint32_t ItCliMsg328(const void* record, void*) { return Apply(328, record, ItCliItemSwap); }

// Message 329 (item): Int(2), Int(4), Int(2), Int(1).
uint32_t ItCliMsg329(const void* record, void*) { return Apply(329, record, ItCliBagUnequip); }

// Message 330 (item): Int(4), Int(1) x2.
uint32_t ItCliMsg330(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_330, RecU, RecU, RecU>(record); }

// Message 331 (item): Int(4) x2.
uint32_t ItCliMsg331(const void* record, void*)
{
    return OnItem<RecU>(331, record, Known, [](ItCliContext* ctx, CItem* item, uint32_t status) {
        ItCliItemSetStatus(ctx, item, status);
        ItCliNotifyItemChanged(item);
    });
}

// Message 332 (item): Int(4).
uint32_t ItCliMsg332(const void* record, void*)
{
    return OnItem<>(332, record, Known, [](ItCliContext* ctx, CItem* item) {
        ItCliItemSetStatus(ctx, item, 0);
        ItCliNotifyItemChanged(item);
    });
}

// Message 333 (item): Int(4) x4.
uint32_t ItCliMsg333(const void* record, void*)
{
    return StateRecWith(ItCliCtx(), record,
                        [](ItCliContext*, CRec& r) { StateRecCall<RecU, RecU, RecU, RecU>(r, ItCliMarketAdd); });
}

// Message 334 (item): Int(1) x2.
uint32_t ItCliMsg334(const void* record, void*)
{
    if (ItCliCtx() == nullptr)
        return 1;
    CRec r(record);
    const uint32_t list = r.U(), value = r.U();
    if (list > 5)
        return Refuse(334, "merchant list beyond 5");
    ItCliMarketCommit(list, value);
    return 1;
}

// Message 335 (item): Int(4), Int(2).
uint32_t ItCliMsg335(const void* record, void*)
{
    return OnItem<RecU>(335, record, Known, [](ItCliContext* ctx, CItem* item, uint32_t agent) {
        ItCliUnassignItem(ctx, item);
        item->flags &= ~ITCLI_FLAG_ASSIGN_END;
        if (item->agentId != 0)
            AvHandItemAvatar(item->agentId, agent);
    });
}

// Message 336 (item): Int(4), Int(1).
uint32_t ItCliMsg336(const void* record, void*)
{
    return OnItem<RecU>(336, record, Known,
                        [](ItCliContext*, CItem* item, uint32_t itemClass) { item->itemClass = uint8_t(itemClass); });
}

// Message 337 (item): Int(4) x2.
uint32_t ItCliMsg337(const void* record, void*)
{
    CRec r(record);
    const uint32_t a = r.U(), b = r.U();
    if (a != 0 && a == b)
        StateMsgSend<UI_MSG_ITEM_337>({a});
    return 1;
}

// Message 338 (item): Int(2), Repeat(7), Int(1), Int(2), Int(1), Int(2) x4.
uint32_t ItCliMsg338(const void* record, void*)
{
    CRec r(record);
    const uint32_t key = r.U();
    const uint32_t count = r.U();
    if (count > 7)
        return Refuse(338, "equipment record of more than seven entries");
    uint32_t entries[7][7] = {};
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t& word : entries[i])
            word = r.U();
    return Apply(338, [&](ItCliContext* ctx) { return ItCliSetEquipRecord(ctx, key, count, entries); });
}

// Message 339 (item): Int(4) x2.
uint32_t ItCliMsg339(const void* record, void*)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return 1;
    CRec r(record);
    const uint32_t added = r.U(), old = r.U();
    if (added != 0 && added == old) {
        StateMsgSend<UI_MSG_ITEM_EXCHANGE_SAME>({added});
        return 1;
    }
    if (old != 0) {
        CItem* item = Known(ctx, 339, old);
        if (item == nullptr)
            return 1;
        ItCliItemUnplace(ctx, item);
        ItCliItemDelete(ctx, item);
        StateMsgSend<UI_MSG_ITEM_EXCHANGE_OLD>({old});
    }
    if (added != 0)
        StateMsgSend<UI_MSG_ITEM_EXCHANGE_NEW>({added});
    return 1;
}

// Message 340 (item): Int(4) x2, Int(1) x2, Int(2) x2, Int(1), Int(4) x2.
uint32_t ItCliMsg340(const void* record, void*) { return Info(record, 340, false); }
// Message 341 (item): Int(4) x2, Int(1) x2, Int(2) x2, Int(1), Int(4) x2.
uint32_t ItCliMsg341(const void* record, void*) { return Info(record, 341, true); }

// Message 342 (item): Int(4) x3, String(64), Repeat(64), Int(4).
uint32_t ItCliMsg342(const void* record, void*)
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return 1;
    CRec r(record);
    const uint32_t id = r.U();
    ItCliDetails details = ReadDetails(r);
    const CModifiers modifiers(&details);
    CItem* item = Known(ctx, 342, id);
    if (item == nullptr)
        return 1;
    if (const char* error = ItCliCheckDetails(details))
        return Refuse(342, error);
    ItCliItemDetails(ctx, item, details);
    return 1;
}

// Message 343 (item): Int(4) x2, Int(1) x2, Int(2) x2, Int(1), Int(4) x4, String(64), Repeat(64), Int(4).
uint32_t ItCliMsg343(const void* record, void*) { return InfoDetails(record, 343, false); }
// Message 344 (item): Int(4) x2, Int(1) x2, Int(2) x2, Int(1), Int(4) x4, String(64), Repeat(64), Int(4).
uint32_t ItCliMsg344(const void* record, void*) { return InfoDetails(record, 344, true); }

// Message 345 (item): Int(2), Int(4), Count(3,shift2), Array.
uint32_t ItCliMsg345(const void* record, void*)
{
    CRec r(record);
    const uint32_t a = r.U(), item = r.U();
    uint32_t v[3];
    r.List(3, v);
    StateMsgSend<UI_MSG_ITEM_345>({a, item, v[0], v[1], v[2]});
    return 1;
}

// Message 346 (item): no field.
uint32_t ItCliMsg346(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_346>(record); }

// Message 347 (item): no field.
uint32_t ItCliMsg347(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_347>(record); }

// Message 348 (item): no field.
uint32_t ItCliMsg348(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_348>(record); }

// Message 349 (item): Int(1).
uint32_t ItCliMsg349(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_349, RecU>(record); }

// Message 350 (item): Int(2) x2.
uint32_t ItCliMsg350(const void* record, void*)
{
    CRec r(record);
    const uint32_t a = r.U(), agent = r.U();
    AvItemMessage(a, agent);
    return 1;
}

// Message 351 (item): Int(1), Int(4).
uint32_t ItCliMsg351(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_351, RecU, RecU>(record); }

// Message 352 (item): Int(2), Int(4), Count(3,shift2), Array.
uint32_t ItCliMsg352(const void* record, void*)
{
    CRec r(record);
    const uint32_t a = r.U(), b = r.U();
    uint32_t v[3];
    r.List(3, v);
    StateMsgSend<UI_MSG_ITEM_352>({a, b, v[0], v[1], v[2]});
    return 1;
}

// Message 353 (item): no field.
uint32_t ItCliMsg353(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_353>(record); }

// Message 354 (item): no field.
uint32_t ItCliMsg354(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_354>(record); }

// Message 355 (item): Int(1).
uint32_t ItCliMsg355(const void* record, void*) { return StateMsgRelay<UI_MSG_ITEM_355, RecU>(record); }
