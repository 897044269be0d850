// CpsRecordFiles: the files of one composite record (CpsPlayer.h).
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

// Gathers the archive files that one composite record refers to, appending each nonzero field in
// field order to a list that is neither cleared nor checked for duplicates, so the calls for
// several records can share it.
void CompositeCollectRecordFiles(uint32_t id, uint32_t mode, std::vector<uint32_t>* files) {
    const CompositeRecord* record = CompositeFindRecord(id);
    // Id 0 has no record either, so it also ends in this warning and adds nothing.
    if (record == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "Composite %u requested for manifest is not in the composite data file", id);
        return;
    }
    if ((record->header & COMPOSITE_HEADER_DEV) != 0)
        return;
    for (uint32_t field = 0; field < COMPOSITE_FIELDS; ++field) {
        const uint32_t value = record->fields[field];
        if (value == 0)
            continue;
        // In mode 1 a texture field holding 500 yields 501, while other fields still yield 500.
        files->push_back(mode == 1 && CompositeDataIsTextureField(field) ? value + 1 : value);
    }
}
