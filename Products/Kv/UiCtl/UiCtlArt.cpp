// UiCtlArt: see the header.
#include "Products/Kv/UiCtl/UiCtlArt.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Img/ImgFmt.h"

namespace {
// The blending texture operation of the interface art.
constexpr uint32_t kOpBlend = 7;
} // namespace

void UiCtlArtBorder(HFrame frame, const float* rect, uint32_t id, uint32_t width, uint32_t height, uint32_t layer,
                    HGrModel* model, uint32_t colour)
{
    const uint32_t size[2] = {width, height};
    // With no tint the caller's model pointer, null or not, goes straight to the frame call.
    if (colour == 0) {
        FrAddTextureBorder(frame, rect, UiCtlArtName(id).text, size, kOpBlend, 0, layer, model);
        return;
    }
    // The tint needs the model's handle even when the caller did not ask for it, so it is taken
    // into a local first.
    HGrModel built = nullptr;
    FrAddTextureBorder(frame, rect, UiCtlArtName(id).text, size, kOpBlend, 0, layer, &built);
    if (built != nullptr) GrModelSetColor(built, colour);
    // The handle passes to a caller that gave a place for it, null if nothing was built; otherwise
    // it is closed here, or it would leak.
    if (model != nullptr)
        *model = built;
    else if (built != nullptr)
        HandleClose(built);
}

void UiCtlArtMakeList(HFrameImageList* list, uint32_t id, uint32_t cellW, uint32_t cellH, uint32_t sheetW,
                      uint32_t sheetH, uint32_t cells, const char* what)
{
    // Checked before the assignment, which would otherwise lose the handle of the first list.
    ED_ASSERT_MSG(*list == 0, what);
    const uint32_t cell[2] = {cellW, cellH}, sheet[2] = {sheetW, sheetH};
    *list = FrImageListCreate(IMG_FORMAT_ARGB_8888, kOpBlend, 0, cell, sheet, UiCtlArtName(id).text, cells);
}

bool UiCtlArtBuildBorder(HFrame frame, uintptr_t buildArg, uint32_t id)
{
    const auto* const build = reinterpret_cast<const FrBuildRecord*>(buildArg);
    // Bit 0 of the record's layers stands for layer 0, the layer the border is drawn in.
    if (build == nullptr || (build->layers & 1u) == 0) return false;
    UiCtlArtBorder(frame, build->frame, id, 32, 32, 0, nullptr);
    return true;
}

void UiCtlArtCloseList(HFrameImageList* list)
{
    // Clearing the handle makes a second close do nothing and lets UiCtlArtMakeList run again.
    if (*list != 0) HandleClose(*list);
    *list = 0;
}

uint32_t UiCtlArtQuery(HFrame frame, uint32_t message)
{
    // Stays the answer when the frame writes none.
    uint32_t value = 0;
    FrSendMsg(frame, message, 0, &value);
    return value;
}

uint32_t UiCtlArtParam(const FrMsgRecord* record, uintptr_t arg, FrProc proc)
{
    // Flags already in the slot win. Failing that, the attach message's argument points at the
    // creation parameter, whose low 16 bits are stored, so that later messages find them in the
    // record's flags: 0x12345 gives 0x2345.
    const uint32_t own = record->flags & 0xFFFF;
    if (record->message != FR_MSG_ATTACH || own != 0 || arg == 0) return own;
    const uint32_t given = static_cast<uint32_t>(*reinterpret_cast<const uintptr_t*>(arg)) & 0xFFFF;
    if (given != 0) FrSetProcFlags(record->frame, proc, int32_t(given), 0);
    return given;
}

bool UiCtlArtClassMsg(const FrMsgRecord* record, uintptr_t arg, FrProc base)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        // With a null base the info is left as it came, and the message still counts as handled.
        if (base != nullptr) reinterpret_cast<FrClassInfo*>(arg)->base = base;
        return true;
    case FR_MSG_CLASS_STARTUP:
    case FR_MSG_CLASS_SHUTDOWN:
        return true;
    default:
        return false;
    }
}

void UiCtlArtInsets(void* out, float left, float bottom, float right, float top, const char* what)
{
    auto* const insets = static_cast<float*>(out);
    ED_ASSERT_MSG(insets != nullptr, what);
    insets[0] = left;
    insets[1] = bottom;
    insets[2] = right;
    insets[3] = top;
}

void UiCtlArtText(HFrame frame, const FrTextRecord* run, uint32_t colour, uint32_t layoutAdd, uint32_t effectAdd,
                  const char* what)
{
    ED_ASSERT_MSG(run != nullptr, what);
    // The added flags are or-ed in, so a caller can set bits of the run but not clear them.
    FrAddText(frame, run->text, run->count, run->rect, run->layoutFlags | layoutAdd, -1, run->effectFlags | effectAdd,
              colour, run->info, run->models, FR_LAYER_TEXT);
}

uint32_t UiCtlArtAttachFramed(const FrMsgRecord* record, uintptr_t arg, FrProc proc)
{
    const uint32_t bits = UiCtlArtParam(record, arg, proc);
    // Has to happen at attach, as UiCtlArtSetColour compares a new colour with this word.
    if (record->param != nullptr) *record->param = 0;
    return bits;
}

uint32_t UiCtlArtColour(const FrMsgRecord* record)
{
    return record->param != nullptr ? static_cast<uint32_t>(*record->param) : 0;
}

void UiCtlArtSetColour(const FrMsgRecord* record, uintptr_t arg)
{
    const uint32_t colour = static_cast<uint32_t>(arg);
    // An unchanged colour causes no rebuild, and a slot without a private word stores nothing.
    if (record->param == nullptr || static_cast<uint32_t>(*record->param) == colour) return;
    *record->param = colour;
    FrInvalidate(record->frame);
}
