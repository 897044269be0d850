// CpsSlot: what a composite tells of its equipment slots (CpsBase.h).
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Composite/CpsBase.h"
#include "Products/Kv/Composite/CpsData.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"

// Answers questions about one equipment slot of a composite given by handle, reading the
// composite's item, position and part arrays or asking its virtual method, with 0 or null when the
// handle gives no composite.
uint32_t CompositeGetSlotItem(HHandle composite, uint32_t slot) {
    CIComposite* c = CompositeFromHandle(composite);
    if (c == nullptr)
        return 0;
    ED_ASSERT(slot < COMPOSITE_SLOTS);
    return c->items[slot];
}

// The model returned is a duplicated handle, which the caller has to close.
HModel CompositeGetSlotModel(HHandle composite, uint32_t slot) {
    CIComposite* c = CompositeFromHandle(composite);
    if (c == nullptr)
        return nullptr;
    ED_ASSERT(slot < COMPOSITE_SLOTS);
    // Several positions may name the same slot; the first of them that has a part wins, and empty
    // ones are passed over.
    for (uint32_t p = 0; p < COMPOSITE_POSITIONS; ++p)
        if (c->positionSlots[p] == slot && c->parts[p] != nullptr)
            return HandleDuplicate(c->parts[p]);
    return nullptr;
}

// The slot goes to the composite's override without a range check here.
uint32_t CompositeGetSlotClassFlags(HHandle composite, uint32_t slot) {
    CIComposite* c = CompositeFromHandle(composite);
    return c != nullptr ? c->GetItemClassFlags(slot) : 0;
}
