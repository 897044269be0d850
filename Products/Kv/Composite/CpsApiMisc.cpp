// CpsApiMisc: visibility, emblems and item models of player composites
// (ModelCompositeApi.h).
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Composite/CpsPlayer.h"
#include "Products/Kv/Text/ConstItemColor.h"

// Forwards visibility, emblem and item-model calls to a CICompositePlayer. The visibility and
// emblem calls take a handle, assert that it is not null, and resolve it with
// CompositePlayerOrLocal; a null handle skips that lookup, and a call without a player changes
// nothing. The two item calls at the end take an id instead and work against whatever
// CompositeLocalPlayer returns at that moment.
void CompositeSetVisibility(HCompositePlayer composite, uint32_t showBase, uint32_t hideBase, uint32_t showItem,
                            uint32_t hideItem) {
    ED_ASSERT(composite != nullptr);
    CICompositePlayer* c = composite != nullptr ? CompositePlayerOrLocal(composite) : nullptr;
    // Each mask keeps its low 16 bits, so 0x12345 arrives as 0x2345.
    if (c != nullptr)
        c->SetMasks(showBase & 0xFFFF, hideBase & 0xFFFF, showItem & 0xFFFF, hideItem & 0xFFFF);
}

void CompositeRemoveEmblem(HCompositePlayer composite) {
    ED_ASSERT(composite != nullptr);
    CICompositePlayer* c = composite != nullptr ? CompositePlayerOrLocal(composite) : nullptr;
    if (c != nullptr)
        c->RemoveEmblem();
}

// Colour index 0 is refused here, since without a record it would leave SetEmblem nothing to
// apply.
void CompositeSetEmblem(HCompositePlayer composite, uint32_t colourIndex) {
    ED_ASSERT(composite != nullptr && colourIndex != 0);
    CICompositePlayer* c = composite != nullptr ? CompositePlayerOrLocal(composite) : nullptr;
    if (c != nullptr && colourIndex != 0)
        c->SetEmblem(colourIndex, nullptr);
}

void CompositeSetEmblemRecord(HHandle composite, const uint32_t* words, uint32_t colourIndex) {
    ED_ASSERT(composite != nullptr);
    CICompositePlayer* c = composite != nullptr ? CompositePlayerOrLocal(composite) : nullptr;
    // Either source is enough: a record with colour 0 passes, as does a colour with null words.
    if (c == nullptr || (words == nullptr && colourIndex == 0))
        return;
    EmblemRecord record{};
    // The caller's words must span a whole EmblemRecord, as the copy takes its full size.
    if (words != nullptr)
        std::memcpy(&record, words, sizeof(record));
    // The record is a local, so the pointer is good only during this call.
    c->SetEmblem(colourIndex, words != nullptr ? &record : nullptr);
}

uint32_t CompositeGetItemGeometry(uint32_t compositeId) {
    return CICompositePlayer::GetCompositeGeometry(compositeId, CompositeLocalPlayer());
}

HModel CompositeCreateItemModel(uint32_t item, const float* position) {
    ED_ASSERT(item != 0);
    if (item == 0)
        return nullptr;
    // Item 0 has already returned, so this reads a nonzero id and rejects items lacking the
    // composite flag.
    if ((CompositeReadItem(item).flags & COMPOSITE_ITEM_COMPOSITE) == 0) {
        LogMsg(LOG_LEVEL_ERROR, "CompositeCreateItemModel(): item %u is not a composite item", item);
        return nullptr;
    }
    return CICompositePlayer::CreateItemModel(CompositeLocalPlayer(), item, position);
}
