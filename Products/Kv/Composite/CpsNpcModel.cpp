// CpsNpcModel: the models of NPC composites: the agent's composite ids
// combined into its model file, the special model mode (CpsBase.h).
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

namespace {
// CompositeCreateAgentModel sets this sound key to 1 for agents with flag 0x8000.
constexpr uint32_t kCpsSoundKey = 0xD0997AE3;
}  // namespace

// Up to 8 composite ids of the agent (7 are combined: the eighth means the
// list was longer than the model can take).
uint32_t CompositeReadNpcIds(uint32_t agent, uint32_t* ids) {
    uint32_t cursor = 0;
    uint32_t count = 0;
    uint32_t id = 0;
    // The count is tested before the call, so ids is not written past COMPOSITE_NPC_IDS entries;
    // cursor carries the place in the enumeration from call to call.
    while (count < COMPOSITE_NPC_IDS && CharCliCharacterEnumCompositeData(agent, &cursor, &id) != 0)
        ids[count++] = id;
    if (count == COMPOSITE_NPC_IDS) {
        LogMsg(LOG_LEVEL_WARNING,
               "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry was "
               "truncated.",
               COMPOSITE_NPC_IDS - 1);
        count = COMPOSITE_NPC_IDS - 1;
    }
    return count;
}

// The geometry files of composite ids (ids not in the data file are skipped).
uint32_t CompositeNpcGeometryFiles(const uint32_t* ids, uint32_t count, uint32_t* files) {
    uint32_t records = 0;
    CompositeDataGetRecords(&records);
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The range test has to come before CompositeDataGetRecord, whose result is read without a
        // null test.
        if (ids[i] == 0 || ids[i] >= records) {
            LogMsg(LOG_LEVEL_ERROR, "Composite id %u is not in the composite data file", ids[i]);
            continue;
        }
        const uint32_t geometry = CompositeDataGetRecord(ids[i])->fields[0];
        // A record without geometry is passed over silently, so files can be shorter than ids: ids
        // 5, 0 and 9 with geometry only for 9 give one file.
        if (geometry != 0)
            files[n++] = geometry;
    }
    return n;
}

// An agent without a name record counts as having no flags, which leads to the plain model.
uint32_t CompositeAgentFlags(uint32_t agent) {
    const uint32_t* record = CharCliGetAgentNameRecord(agent);
    return record != nullptr ? record[4] : 0;
}

HModel CompositeCreateAgentModel(uint32_t agent, uint32_t fileId, const float* position, const HGrTexture* textures) {
    const uint32_t flags = CompositeAgentFlags(agent);
    // Model flag 4 needs agent flag 0x8000 and instance type 0 together; the sound value below
    // depends on the agent flag alone.
    const uint32_t modelFlags = (flags & 0x8000) != 0 && MsCliGetInstanceType() == 0 ? 4 : 0;
    HModel model = nullptr;
    if ((flags & 0x4) != 0) {
        uint32_t ids[COMPOSITE_NPC_IDS];
        uint32_t files[COMPOSITE_NPC_IDS];
        const uint32_t count = CompositeNpcGeometryFiles(ids, CompositeReadNpcIds(agent, ids), files);
        // With no geometry file the model stays null, and the plain model below is made instead.
        if (count != 0) {
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdName(fileId, name);
            model = ModelCreateComposite(name, position, modelFlags, textures);
            if (model != nullptr)
                ModelRebuildCombined(model, count, files, nullptr);
        }
    }
    // This also catches a clear 0x4 flag and a combinable model that could not be created, so null
    // goes back only when the plain model fails too.
    if (model == nullptr)
        model = CompositeCreatePlainModel(fileId, position, modelFlags, textures);
    if (model == nullptr)
        return nullptr;
    if ((flags & 0x8000) != 0)
        ModelSetSoundValue(model, kCpsSoundKey, 1);
    ModelSetSortLayer(model, 1);
    return model;
}

