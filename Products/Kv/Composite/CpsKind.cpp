// CpsKind: the kind of a composite id (ModelView.h, ModelCompositeApi.h).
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

// Reads the kind from an id's record header, or tests that header against a wanted kind and
// profession. An unknown id gives kind 20, the first value that CompositeComponentOf refuses to
// look up.
uint32_t CompositeGetKind(uint32_t id) {
    const CompositeRecord* record = CompositeFindRecord(id);
    return record != nullptr ? CompositeHeaderKind(record->header) : 20;
}

// Both values have to match exactly. An id without a record gives 0, even when the caller asks for
// kind 20.
uint32_t CompositeIsKindFor(uint32_t id, uint32_t profession, uint32_t kind) {
    const CompositeRecord* record = CompositeFindRecord(id);
    return record != nullptr && CompositeHeaderKind(record->header) == kind &&
                   CompositeHeaderProfession(record->header) == profession
               ? 1
               : 0;
}
