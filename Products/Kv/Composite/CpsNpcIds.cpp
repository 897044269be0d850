// CpsNpcIds: the agent's composite ids into an existing composite's model
// (CpsBase.h).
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

// Combines the geometry of an agent's composite ids into the model of an existing composite. It
// takes the same steps as CompositeCreateAgentModel, and leaves the model alone when agent flag
// 0x4 is clear, the composite has no model, or no id yields a file.
void CompositeSetNpcComposites(HHandle composite, uint32_t agent) {
    CIComposite* c = CompositeFromHandle(composite);
    ED_ASSERT(c != nullptr && agent != 0);
    if ((CompositeAgentFlags(agent) & 0x4) == 0 || c->model == nullptr)
        return;
    uint32_t ids[COMPOSITE_NPC_IDS];
    uint32_t files[COMPOSITE_NPC_IDS];
    // The inner call fills ids before the outer one starts to read them.
    const uint32_t count = CompositeNpcGeometryFiles(ids, CompositeReadNpcIds(agent, ids), files);
    if (count != 0)
        ModelRebuildCombined(c->model, count, files, nullptr);
}
