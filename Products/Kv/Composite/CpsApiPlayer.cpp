// CpsApiPlayer: the character models' calls of player composites
// (ModelCharacter.h).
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

// Creates player composites behind handles, chooses the local one, and changes the appearance and
// items a player wears. The local player is a shared slot that holds its own reference, apart from
// the handles. The appearance and item calls resolve their handle through CompositePlayerOrLocal
// without testing for null first, and stop if it yields no player.
HCompositePlayer CompositePlayerCreate(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                       const float* position, HModel* model, float* scale) {
    const float origin[3] = {0, 0, 0};
    auto* c = new CICompositePlayer(flags, resolution, appearance, position != nullptr ? position : origin);
    // The caller gets its own duplicate of the model handle, or null when the composite has no
    // model.
    if (model != nullptr)
        *model = c->model != nullptr ? HandleDuplicate(c->model) : nullptr;
    if (scale != nullptr)
        *scale = c->scale;
    return HandleCreate(c, u"HCompositePlayer", COMPOSITE_HANDLE_KEY, nullptr, nullptr);
}

void CompositeSetLocalPlayer(HCompositePlayer composite) {
    // A null handle, or one whose composite is not a player, gives null here and so empties the
    // local slot.
    CICompositePlayer* next = composite != nullptr ? dynamic_cast<CICompositePlayer*>(CompositeFromHandle(composite))
                                                   : nullptr;
    // The new reference is taken before the old one is released, so setting the current local
    // player again nets to zero and never drops its last reference.
    if (next != nullptr)
        next->RefAdd();
    CICompositePlayer* previous = CompositeExchangeLocalPlayer(next);
    if (previous != nullptr)
        previous->RefRelease();
}

uint32_t CompositeSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale) {
    CICompositePlayer* c = CompositePlayerOrLocal(composite);
    if (c == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Composite: no player composite to take appearance %#x", appearance);
        // On this path scale is left unwritten.
        return 0;
    }
    return c->SetAppearance(appearance, scale);
}

void CompositeSetItem(HCompositePlayer composite, uint32_t compositeId, uint32_t colour, uint32_t dye) {
    // The item ids come from the server's records (mannequins, the agents'
    // equipment words, character summaries): 0 names no item.
    if (compositeId == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Composite: item 0 is no item; not worn");
        return;
    }
    CICompositePlayer* c = CompositePlayerOrLocal(composite);
    if (c == nullptr)
        return;
    // The packed-dye flag follows the dye value: dye 0 passes flags 0, while dye 5 passes the flag
    // together with 5.
    c->SetItem(compositeId, colour, dye != 0 ? COMPOSITE_ITEM_PACKED_DYE : 0, dye);
}

void CompositeRemoveAllItems(HCompositePlayer composite) {
    // Finding no player is silent here, unlike in CompositeSetAppearance, which logs an error.
    CICompositePlayer* c = CompositePlayerOrLocal(composite);
    if (c != nullptr)
        c->RemoveAllItems();
}
