// TrnImg: the image library's calls that the texture layers and the light
// textures use. Like the graphics engine they bind weakly (see the folder's
// CMakeLists.txt): the library is linked whole by the engine, and taking it
// whole into every program that links the map would bring the engine's
// image calls with it. In a program without it no layer images or light
// textures are made (TrnImgPresent is false) and layers load as failed.
#pragma once

#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgMip.h"

#define TRN_IMG_WEAK(f) extern decltype(f) f __attribute__((weak))
TRN_IMG_WEAK(ImgAtexGetInfo);
TRN_IMG_WEAK(ImgAtexLoad);
TRN_IMG_WEAK(ImgAttxSave);
TRN_IMG_WEAK(ImgDdsGetInfo);
TRN_IMG_WEAK(ImgDdsLoad);
TRN_IMG_WEAK(ImgDdsSave);
TRN_IMG_WEAK(ImgMemAlloc);
TRN_IMG_WEAK(ImgMipBuild);
TRN_IMG_WEAK(ImgBlt);
#undef TRN_IMG_WEAK

// Whether the image library is linked.
inline bool TrnImgPresent()
{
    return ImgAtexGetInfo && ImgAtexLoad && ImgAttxSave && ImgDdsGetInfo && ImgDdsLoad && ImgDdsSave && ImgMemAlloc &&
           ImgMipBuild && ImgBlt;
}
