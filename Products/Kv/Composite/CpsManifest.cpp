// CpsManifest: the files of item composites for a download manifest
// (ModelComposite.h).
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

// Adds the files of the listed composite ids to the caller's list, one record at a time. A null
// ids pointer is accepted with a count of 0; other null pointers assert and return before the list
// is touched.
void CompositeCollectItemFiles(uint32_t count, const uint32_t* ids, std::vector<uint32_t>* files) {
    ED_ASSERT((count == 0 || ids != nullptr) && files != nullptr);
    if ((count != 0 && ids == nullptr) || files == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const CompositeRecord* record = CompositeFindRecord(ids[i]);
        // The warning does not stop the collection: a non-item id still adds its files, and an id
        // without a record is passed on without a message.
        if (record != nullptr && CompositeHeaderKind(record->header) < COMPOSITE_KIND_ITEM)
            LogMsg(LOG_LEVEL_WARNING, "Non-item composite %u requested for manifest", ids[i]);
        CompositeCollectRecordFiles(ids[i], 0, files);
    }
}
