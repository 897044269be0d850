// Short names of the image formats for the converter tables of the blit
// sources (ImgBltPlain, ImgBltBlend, ImgDxtBlt*), which list their static
// converters by destination and source format. A source takes them with
// `using namespace ImgBltFormats;` inside its own anonymous namespace.
#pragma once

#include "Engine/Img/ImgFmt.h"

namespace ImgBltFormats {

constexpr ImgFormat ARGB_8888 = IMG_FORMAT_ARGB_8888;
constexpr ImgFormat XRGB_8888 = IMG_FORMAT_XRGB_8888;
constexpr ImgFormat ARGB_4444 = IMG_FORMAT_ARGB_4444;
constexpr ImgFormat ARGB_1555 = IMG_FORMAT_ARGB_1555;
constexpr ImgFormat RGB_888 = IMG_FORMAT_RGB_888;
constexpr ImgFormat RGB_565 = IMG_FORMAT_RGB_565;
constexpr ImgFormat RGB_555 = IMG_FORMAT_RGB_555;
constexpr ImgFormat R_32F = IMG_FORMAT_R_32F;
constexpr ImgFormat AL_88 = IMG_FORMAT_AL_88;
constexpr ImgFormat AL_44 = IMG_FORMAT_AL_44;
constexpr ImgFormat AL_8 = IMG_FORMAT_AL_8;
constexpr ImgFormat L_8 = IMG_FORMAT_L_8;
constexpr ImgFormat A_8 = IMG_FORMAT_A_8;
constexpr ImgFormat P_8 = IMG_FORMAT_P_8;
constexpr ImgFormat VU_88 = IMG_FORMAT_VU_88;
constexpr ImgFormat DXT1 = IMG_FORMAT_DXT1;
constexpr ImgFormat DXT2 = IMG_FORMAT_DXT2;
constexpr ImgFormat DXT3 = IMG_FORMAT_DXT3;
constexpr ImgFormat DXT4 = IMG_FORMAT_DXT4;
constexpr ImgFormat DXT5 = IMG_FORMAT_DXT5;
constexpr ImgFormat DXTA = IMG_FORMAT_DXTA;
constexpr ImgFormat DXTL = IMG_FORMAT_DXTL;
constexpr ImgFormat DXTN = IMG_FORMAT_DXTN;

}  // namespace ImgBltFormats
