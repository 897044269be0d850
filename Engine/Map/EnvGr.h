// EnvGr: the graphics engine's and the model layer's calls the environment
// makes, bound weakly. This library does not list the engine among its
// dependencies (see Engine/Terrain/CMakeLists.txt: linked whole, it would
// bring the device into every program that links the map); the program
// links it, and a program without it (or with only some of these calls)
// makes no lights, sets no fog and hands no wind.
#pragma once

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Model/ModelView.h"

#define ENV_WEAK(f) extern decltype(f) f __attribute__((weak))
ENV_WEAK(GrLightCreate);
ENV_WEAK(GrLightCreateInZone);
ENV_WEAK(GrLightSetColor);
ENV_WEAK(GrLightSetAltColor);
ENV_WEAK(GrLightSetRange);
ENV_WEAK(GrLightSetDirection);
ENV_WEAK(GrLightSetPosition);
ENV_WEAK(GrLightZoneCreate);
ENV_WEAK(GrLightZoneSetCurrent);
ENV_WEAK(GrLightZoneResetCurrent);
ENV_WEAK(GrLightZoneSetBounds);
ENV_WEAK(GrDeviceExists);
ENV_WEAK(GrDeviceSetFog);
ENV_WEAK(GrDeviceSetFadeRange);
ENV_WEAK(PostProcSetParams);
ENV_WEAK(PostProcSetDefaultTint);
ENV_WEAK(PostProcUpdate);
ENV_WEAK(PostProcReset);
ENV_WEAK(ModelSetWind);
ENV_WEAK(GrDynasetCreate);
ENV_WEAK(GrDynasetLockVertices);
ENV_WEAK(GrDynasetUnlockVertices);
ENV_WEAK(GrDynasetLockIndices);
ENV_WEAK(GrDynasetUnlockIndices);
ENV_WEAK(GrMaterialCreate);
ENV_WEAK(GrMaterialCreateEx);
ENV_WEAK(GrTextureLoad);
ENV_WEAK(GrModelCreate);
ENV_WEAK(GrGeosetCreate);
ENV_WEAK(GrModelSetMaterial);
ENV_WEAK(GrModelSetColor);
ENV_WEAK(GrModelSetTexTransform);
ENV_WEAK(GrModelSetTransform);
ENV_WEAK(GrModelSetLayer);
ENV_WEAK(GrTransIdentity);
ENV_WEAK(GrTransPush);
ENV_WEAK(GrTransPop);
ENV_WEAK(GrTransLookAt);
ENV_WEAK(GrModelsAttachView);
ENV_WEAK(GrModelsSetCurrentLightZone);
ENV_WEAK(GrTransTranslate);
ENV_WEAK(GrTransScaleUniform);
ENV_WEAK(GrTransScaleTranslate);
ENV_WEAK(GrTextureCreateFromImage);
ENV_WEAK(GrMaterialIsReady);
ENV_WEAK(GrMaterialCreateFromData);
ENV_WEAK(GrMatConstRegisterVector);
ENV_WEAK(GrDeviceSetConstant);
ENV_WEAK(ImgDxtEncodeBlock);
ENV_WEAK(GrBuildSolidTexture);
ENV_WEAK(GrBuildSolidMaterial);
ENV_WEAK(GrDeviceGetState);
ENV_WEAK(GrImageLoadFile);
ENV_WEAK(GrImageAlloc);
ENV_WEAK(GrImageBlt);
ENV_WEAK(GrImageFree);
#undef ENV_WEAK

// The light calls are all present and this context may create graphics
// objects.
bool EnvHasLights();
// A default device exists to take fog and fade range.
bool EnvHasDevice();
// The post-processing calls are present.
bool EnvHasPostProc();
// The dynamic vertex sets, materials, textures and models can be made (the
// calls are present and this context may create graphics objects).
bool EnvHasModels();
