// Alpha tables. The tables are constant data produced by the compiler: rows
// 0-7 of the scale table from floor((k v + 8) / 15), rows 8-15 from the
// equivalent floor((k v + 6) / 15). The start-up check reads rows 8-15 back
// against the complement rule v - row(15 - k)[v], so the two forms must agree.

#include "Engine/Img/ImgAlpha.h"

#include "Base/rtl/Ed.h"

namespace {

constexpr ImgAlphaScaleTable MakeScale()
{
    ImgAlphaScaleTable table{};
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t bias = k < 8 ? 8 : 6;
        for (uint32_t v = 0; v < 256; ++v)
            table.entry[k][v] = (k * v + bias) / 15;
    }
    return table;
}

constexpr ImgAlphaExpandTable MakeExpand()
{
    ImgAlphaExpandTable table{};
    for (uint32_t k = 0; k < 16; ++k)
        table.entry[k] = (k * 17) << 24;
    return table;
}

struct AlphaCheckAtStartUp {
    AlphaCheckAtStartUp() { ImgAlphaCheck(); }
};

}  // namespace

constinit const ImgAlphaScaleTable ImgAlphaScale4 = MakeScale();
constinit const ImgAlphaExpandTable ImgAlphaExpand4 = MakeExpand();

void ImgAlphaCheck()
{
    for (uint32_t k = 0; k < 8; ++k) {
        for (uint32_t v = 0; v < 256; ++v)
            ED_ASSERT(ImgAlphaScale4[k][v] == (k * v + 8) / 15);
    }
    for (uint32_t k = 8; k < 16; ++k) {
        for (uint32_t v = 0; v < 256; ++v)
            ED_ASSERT(ImgAlphaScale4[k][v] == v - ImgAlphaScale4[15 - k][v]);
    }
    for (uint32_t k = 0; k < 16; ++k)
        ED_ASSERT(ImgAlphaExpand4[k] == k * 0x11000000u);
}

namespace {
const AlphaCheckAtStartUp s_alphaCheck;
}  // namespace
