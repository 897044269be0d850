// CpsIsItem: whether a composite id is an item composite (ModelView.h).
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

// Returns 1 when the id has a record and the kind in its header is COMPOSITE_KIND_ITEM or above.
// The null test comes first, so id 0 or an id past the record array gives 0.
uint32_t CompositeIsItem(uint32_t id) {
    const CompositeRecord* record = CompositeFindRecord(id);
    return record != nullptr && CompositeHeaderKind(record->header) >= COMPOSITE_KIND_ITEM ? 1 : 0;
}
