// EnvSkyMaterialData: the sky domes' material descriptions for devices
// offering shaders (written by Tools/mk_amat.py sky from the programs in
// Tools/SkyPrograms). Each is an AMAT image for GrMaterialCreateFromData:
// - outer, one record: textures 0 and 1 of the record;
// - outer, two records: textures 0 and 1 of each, mixed by the alphas of
//   "skyBlendWeights0" and "skyBlendWeights1";
// - inner, one record: its texture 2; two records: both textures 2 mixed so.
// All read "skyHazeScale" (1 / haze height^2, -haze offset) for the haze,
// "skyCloudScroll1" (texture 1's shift in u) and "skyCloudScroll2" (texture
// 2's).
#pragma once

#include <cstddef>
#include <cstdint>

struct EnvSkyMaterialBlob {
    const uint8_t* bytes;
    size_t size;
};

extern const EnvSkyMaterialBlob g_envSkyOuter1;
extern const EnvSkyMaterialBlob g_envSkyOuter2;
extern const EnvSkyMaterialBlob g_envSkyInner1;
extern const EnvSkyMaterialBlob g_envSkyInner2;
