// CpsEquipment: a player composite's equipment record (ModelComposite.h).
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

// Fills out with the equipment of the player composite the handle names, or of the local player
// for a null handle. When no player composite is found, out is cleared before the 0 goes back, so
// the caller reads an empty record; a null out returns 0 at once.
uint32_t CompositeGetEquipment(HHandle composite, CompositeEquipment* out) {
    ED_ASSERT(out != nullptr);
    if (out == nullptr)
        return 0;
    const CICompositePlayer* c = CompositePlayerOrLocal(composite);
    if (c == nullptr) {
        *out = CompositeEquipment{};
        return 0;
    }
    c->GetEquipment(out);
    return 1;
}
