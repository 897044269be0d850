// CpsManifestAll: the files of every composite record for a map's
// download manifest (ModelComposite.h).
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

// Walks the whole record array by id and adds the files of the records to the caller's list; what
// the list already holds stays in it.
void CompositeCollectAllFiles(std::vector<uint32_t>* files) {
    ED_ASSERT(files != nullptr);
    if (files == nullptr)
        return;
    uint32_t count = 0;
    CompositeDataGetRecords(&count);
    // Id 0 stands for no composite, so the walk starts at 1 and a count of 0 or 1 collects
    // nothing.
    for (uint32_t id = 1; id < count; ++id)
        CompositeCollectRecordFiles(id, 1, files);
}
