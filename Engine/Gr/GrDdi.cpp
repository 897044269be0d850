// GrDdi: the engine's service table.

#include "Engine/Gr/GrDdi.h"

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrPerfGraph.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/GrView.h"

// Binds the calls a back end makes into the engine to the functions that serve them, purely by
// position, so the order here must match the members of GrDdiServiceTable. The compiler rejects a
// misplaced function only when its signature differs: swapping GrDynasetGetIndexCount with
// GrDynasetGetVertexCount, both taking one id and returning a uint32_t, would still build and
// exchange the two counts. The header's size assertion checks the struct, not this list, and an
// initializer dropped from the end would leave a null pointer.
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
    GrModelGetTag,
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
    GrModelGetDepthRows,
    GrModelGetTransforms,
    GrModelGetDeviceTransforms,
    GrModelGetBumpEnvMatrices,
    GrModelGetDeviceTexTransforms,
};
