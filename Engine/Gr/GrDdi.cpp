// GrDdi: the engine's service table.
//
// Entries of Parts that are not built yet hold a stub that asserts with the
// entry's name: a back end that reaches one has been handed an id of an
// object that cannot exist yet. The issue that builds an entry's Part gives
// the entry its type (GrDdi.h) and its function here.

#include "Engine/Gr/GrDdi.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrPerfGraph.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/GrView.h"

namespace {

const char* const kUnbuiltNames[GR_DDI_SERVICE_COUNT] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "GrModelGetTag", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "GrModelGetDepthRows", "GrModelGetTransforms", "GrModelGetDeviceTransforms", "GrModelGetBumpEnvMatrices",
    "GrModelGetDeviceTexTransforms",
};

template <uint32_t Slot>
void Unbuilt()
{
    static_assert(Slot < GR_DDI_SERVICE_COUNT);
    EdAssert(kUnbuiltNames[Slot], __FILE_NAME__, __LINE__);
}

}  // namespace

const GrDdiServiceTable GrDdiServices = {
    GrCollageGetTextureIds,
    NopVoid,
    GrDeviceSlotGetConstants,
    GrDeviceSlotGetState,
    GrDeviceSlotGetStateSet,
    GrDeviceSlotGetParentWindow,
    GrDeviceSlotGetTitle,
    GrDeviceSlotSetState,
    GrDeviceSlotSelectStateSet,
    GrDeviceSlotNotifyReset,
    GrDynasetGetFvf,
    GrDynasetGetIndexCount,
    GrDynasetGetVertexCount,
    GrDynasetOutput,
    GrFvfComputeDepths,
    GrFvfConvertVertices,
    GrGeosetGetIndexInfo,
    GrGeosetGetInfo,
    GrIdSetResident,
    Unbuilt<19>,
    GrPerfAddCounter,
    GrPerfGraphGetInfo,
    GrPerfGraphSetHudItem,
    GrMaterialDefGetPass,
    GrMatConstRegister,
    GrMatConstGetName,
    GrMaterialDefGetChunk,
    GrMaterialProgramGetPixel,
    GrMaterialProgramGetVertex,
    GrMaterialDefIsFile,
    DdiTextureDiscardImage,
    DdiTextureBlt,
    DdiTextureBltScaled,
    DdiTextureCubeBlt,
    DdiTextureGetInfo,
    DdiTextureGetFormat,
    DdiTextureGetKind,
    DdiTextureIsValid,
    GrViewGetDeviceMatrices,
    Unbuilt<39>,
    Unbuilt<40>,
    Unbuilt<41>,
    Unbuilt<42>,
    Unbuilt<43>,
};
