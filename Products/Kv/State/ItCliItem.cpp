// The item client's item records: info and details messages, names, quantity
// and status changes, deletion, the book text table and the table of item
// files with its download notifications.
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgItemAvatar.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/TextApi.h"

#include <algorithm>

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

// Download flags of item model and book files, and of a placed composite's files.
constexpr uint32_t kModelFileFlags = DN_REQUEST_NO_EXPANSION | DN_REQUEST_HIGH;
constexpr uint32_t kCompositeFileFlags = DN_REQUEST_HIGH;
// The name options the cached texts are built with.
constexpr uint32_t kAllNameOptions = 0xFF;
// Item type of books and the modifier that gives a book's index.
constexpr uint32_t kTypeBook = 43;
constexpr uint32_t kModBookIndex = 647;
// Craft words name the craft table's rows 0-1511 (stored minus 1); 1512 none.
constexpr uint32_t kCraftNone = 1512;

// Copies an encoded text with its terminator into kept (empty for none),
// in the storage kept already has: a quantity change rebuilds the texts of
// an item many times.
void Keep(std::vector<uint16_t>* kept, EncodedText text)
{
    if (text == nullptr)
        kept->clear();
    else
        kept->assign(text, text + TextLength(text) + 1);
}

// The server's text (ended by 0 within its slot) as encoded-text words.
const uint16_t* Words(const char16_t* text)
{
    return reinterpret_cast<const uint16_t*>(text);
}

// Copies the server's text with its 0 word into kept, in the storage kept has.
void KeepWords(std::vector<uint16_t>* kept, const char16_t* text)
{
    const uint16_t* const words = Words(text);
    size_t n = 0;
    while (words[n] != 0)
        ++n;
    kept->assign(words, words + n + 1);
}

void FreeTexts(CItem* item)
{
    item->modifiers.clear();
    item->hasExtra = false;
    item->extraText.clear();
    item->description.clear();
    item->baseName.clear();
    item->nameA.clear();
    item->nameB.clear();
    item->nameParts.valid = false;
}

void StopAssignment(ItCliContext* ctx, CItem* item)
{
    ItCliUnassignItem(ctx, item);
}

// Builds the three texts at quantity; false without a base name.
bool Build(ItCliContext* ctx, const CItem* item, uint32_t quantity, EncodedText* a, EncodedText* b,
           EncodedText* description)
{
    if (item->baseName.size() < 2)
        return false;
    ItemNameBuild(&ctx->namer, item->baseName.data(), quantity, item->type, 0, kAllNameOptions, item->flags,
                  item->appearance, item->statusFlags, item->ModifierWords(),
                  item->modifiers.empty() ? nullptr : item->modifiers.data(), a, b, description);
    return true;
}

// Registers a book item's files (its index from modifier 647).
void RegisterBookFiles(ItCliContext* ctx, const CItem* item)
{
    const uint32_t book = ItCliModifier18(item, kModBookIndex, ITCLI_BOOK_NONE);
    if (book >= CONST_ITEM_INFO_B_COUNT)
        return;
    // The book kind's cover picture; the page pictures are loaded by the
    // book window when it shows them.
    const ConstItemInfoB* record = ConstGetItemInfoB(book);
    std::vector<uint32_t> ids;
    if (record->cover != 0)
        ids.push_back(record->cover);
    if (!ids.empty())
        ItCliFileRegister(ctx, item->id, uint32_t(ids.size()), ids.data());
}

} // namespace

CItem* ItCliFindItem(ItCliContext* ctx, uint32_t id)
{
    return id < ctx->items.size() ? ctx->items[id] : nullptr;
}

bool ItCliIsItemKnown(uint32_t id)
{
    ItCliContext* ctx = ItCliCtx();
    return ctx != nullptr && ItCliFindItem(ctx, id) != nullptr;
}

uint32_t ItCliModifier18(const CItem* item, uint32_t id, uint32_t def)
{
    for (uint32_t word : item->modifiers) {
        if (word == ITCLI_MOD_END)
            break;
        if (((word >> 20) & 0x3FF) == id)
            return word & 0x3FFFF;
    }
    return def;
}

uint32_t ItCliModifier10(const CItem* item, uint32_t id, uint32_t def)
{
    for (uint32_t word : item->modifiers) {
        if (word == ITCLI_MOD_END)
            break;
        if (((word >> 20) & 0x3FF) == id)
            return (word >> 8) & 0x3FF;
    }
    return def;
}

const char* ItCliCheckInfo(const ItCliInfo& info)
{
    if (info.id == 0)
        return "item id 0";
    if (info.id >= ITCLI_ITEM_ID_CAP)
        return "item id beyond the item table's cap";
    if (info.craft > kCraftNone)
        return "craft index beyond the craft table";
    return nullptr;
}

const char* ItCliCheckDetails(const ItCliDetails& details)
{
    if (details.count > 0 && details.modifiers[details.count - 1] == ITCLI_MOD_END)
        return "modifier list ends with the terminator";
    if (details.baseName[0] != 0 && !TextIsValidEncoded(Words(details.baseName)))
        return "base name is no encoded text";
    return nullptr;
}

CItem* ItCliItemInfo(ItCliContext* ctx, const ItCliInfo& info, bool* existed)
{
    CItem* item = ItCliFindItem(ctx, info.id);
    *existed = item != nullptr;
    if (item != nullptr) {
        StopAssignment(ctx, item);
        FreeTexts(item);
        item->state &= ITCLI_STATE_PLACED;
    } else {
        if (ctx->items.size() <= info.id)
            ctx->items.resize(info.id + 1, nullptr);
        item = new CItem();
        item->id = info.id;
        ctx->items[info.id] = item;
    }
    item->modelFileId = info.fileId & 0x7FFFFFFFu;
    item->type = uint8_t(info.type);
    item->modelFlags = uint8_t(info.modelFlags);
    item->modelValue = uint16_t(info.modelValue);
    item->flags = info.flags;
    item->appearance = info.appearance;
    item->quantity = 1;
    item->itemClass = 11;
    if (info.craft != 0) {
        item->craftIndex = uint16_t(info.craft - 1);
        item->craftValue = uint8_t(info.craftValue);
    } else {
        item->craftIndex = kCraftNone;
        item->craftValue = 0;
    }
    if (!(item->state & ITCLI_STATE_PLACED)) {
        item->bag = nullptr;
        item->slot = 0;
        item->weaponSetMask = 0;
    }
    if ((info.fileId & 0x80000000u) && !(item->modelFlags & 0x4) && item->modelFileId != 0)
        ItCliFileRegister(ctx, item->id, 1, &item->modelFileId);
    return item;
}

void ItCliItemDetails(ItCliContext* ctx, CItem* item, const ItCliDetails& details)
{
    item->value = details.value;
    item->quantity = details.quantity;
    item->modifiers.assign(details.modifiers, details.modifiers + details.count);
    item->modifiers.push_back(ITCLI_MOD_END);
    KeepWords(&item->baseName, details.baseName);
    ItCliItemBuildNames(ctx, item);
    item->state |= ITCLI_STATE_COMPLETE;
    if (item->type == kTypeBook)
        RegisterBookFiles(ctx, item);
}

void ItCliItemBuildNames(ItCliContext* ctx, CItem* item)
{
    EncodedText a = nullptr, b = nullptr, description = nullptr;
    if (!Build(ctx, item, item->quantity, &a, &b, &description)) {
        item->nameA.clear();
        item->nameB.clear();
        item->description.clear();
        item->nameParts.valid = false;
        return;
    }
    ItemNameKeepParts(&ctx->namer, item->appearance, &item->nameParts);
    Keep(&item->nameA, a);
    Keep(&item->nameB, b);
    Keep(&item->description, description);
}

void ItCliItemSetQuantity(ItCliContext* ctx, CItem* item, uint32_t quantity)
{
    item->quantity = quantity;
    // Only the display name counts the quantity, unless the description has
    // the price line: the name is reassembled from the kept parts.
    if (item->nameParts.valid && !item->nameParts.quantityInDescription) {
        Keep(&item->nameA, ItemNameAssemble(&ctx->namer, &item->nameParts, item->baseName.data(), quantity));
        return;
    }
    EncodedText a = nullptr, description = nullptr;
    if (Build(ctx, item, quantity, &a, nullptr, &description)) {
        Keep(&item->nameA, a);
        Keep(&item->description, description);
    }
}

void ItCliItemSetStatus(ItCliContext* ctx, CItem* item, uint32_t statusFlags)
{
    item->statusFlags = statusFlags;
    if (item->state & ITCLI_STATE_COMPLETE)
        ItCliItemBuildNames(ctx, item);
}

void ItCliItemDelete(ItCliContext* ctx, CItem* item)
{
    StopAssignment(ctx, item);
    // Nothing may keep naming the freed record: the slots and bag links of
    // every stored bag, the carried items and the weapon sets.
    for (CBag* bag : ctx->bags) {
        if (bag == nullptr)
            continue;
        for (CItem*& slot : bag->slots) {
            if (slot == item) {
                slot = nullptr;
                --bag->itemCount;
            }
        }
        if (bag->bagItem == item)
            bag->bagItem = nullptr;
    }
    for (auto& entry : ctx->inventories) {
        ItCliInventory* inv = entry.second.get();
        if (inv->carried == item)
            inv->carried = nullptr;
        for (auto& set : inv->weaponSets)
            for (CItem*& position : set)
                if (position == item)
                    position = nullptr;
    }
    if (item->id < ctx->items.size() && ctx->items[item->id] == item)
        ctx->items[item->id] = nullptr;
    delete item;
}

void ItCliNotifyItemChanged(CItem* item)
{
    if (item->agentId != 0)
        AvRefreshItemAvatar(item->agentId);
    StateMsgSend<UI_MSG_ITEM_CHANGED>({item->id});
    CompositeItemChanged(item->id);
}

void ItCliRequestCompositeFiles(const CItem* item)
{
    std::vector<uint32_t> files;
    CompositeCollectItemFiles(1, &item->modelFileId, &files);
    if (!files.empty())
        DnRequestFiles(uint32_t(files.size()), files.data(), kCompositeFileFlags);
}

// File table ------------------------------------------------------------------------

void ItCliFileRegister(ItCliContext* ctx, uint32_t value, uint32_t count, const uint32_t* fileIds)
{
    ItemClient::CFileTable& table = ctx->files;
    bool added = false;
    for (uint32_t i = 0; i < count; ++i)
        added = table.files.emplace(fileIds[i], false).second || added;
    if (!added)
        return;
    DnRequestFiles(count, fileIds, kModelFileFlags);
    if (!table.enabled)
        return;
    // The value is queued before the callback is registered: the download
    // manager calls it at once when nothing is outstanding.
    table.pending.push_back(value);
    if (!table.registered) {
        table.registered = true;
        DnAddCallback(ItCliFileOnDownloaded, 0);
    }
}

void ItCliFileEnable(ItCliContext* ctx) { ctx->files.enabled = true; }

void ItCliFileReset(ItCliContext* ctx)
{
    ItemClient::CFileTable& table = ctx->files;
    table.files.clear();
    if (table.registered)
        DnRemoveCallback(ItCliFileOnDownloaded);
    table.registered = false;
    table.pending.clear();
    table.enabled = false;
}

void ItCliFileOnDownloaded()
{
    ItCliContext* ctx = ItCliCtx();
    if (ctx == nullptr)
        return;
    ItemClient::CFileTable& table = ctx->files;
    // The table is settled before the interface hears of it: an observer may
    // register further files, which then wait for their own completion.
    std::vector<uint32_t> values;
    values.swap(table.pending);
    table.registered = false;
    for (auto& entry : table.files)
        entry.second = true;
    if (!table.enabled)
        return;
    for (uint32_t value : values)
        StateMsgSend<UI_MSG_ITEM_FILES_LOADED>({value});
}

// Book texts ------------------------------------------------------------------------

const char* ItCliBookSet(ItCliContext* ctx, uint32_t book, uint32_t entry, const char16_t* const texts[4])
{
    if (book >= ITCLI_BOOK_ROWS)
        return "book beyond the book text table's cap";
    if (ctx->books.size() <= book)
        ctx->books.resize(book + 1);
    auto& row = ctx->books[book];
    if (row.size() <= entry)
        row.resize(entry + 1);
    for (int i = 0; i < 4; ++i)
        row[entry][i] = texts[i];
    return nullptr;
}
