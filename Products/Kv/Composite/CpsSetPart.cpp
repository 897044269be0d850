// CpsSetPart: an equipment slot of a composite by handle (CpsBase.h).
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

// Resolves a composite handle and hands slot, item and dye unchanged to that composite's own
// SetPart; the handle has to resolve, since a null composite is asserted here, where the slot
// queries answer it with 0 or null.
void CompositeSetPart(HHandle composite, uint32_t slot, uint32_t item, uint32_t dye) {
    CIComposite* c = CompositeFromHandle(composite);
    ED_ASSERT(c != nullptr);
    c->SetPart(slot, item, dye);
}
