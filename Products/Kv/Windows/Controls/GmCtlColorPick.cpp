// GmCtlColorPick: see the header. The picker owns one 32 x 32 cell per
// swatch in an image list of its own, tinted once whenever the colours are
// set; every swatch shares the class's art list.
#include "Products/Kv/Windows/Controls/GmCtlColorPick.h"

#include <algorithm>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstItemColor.h"
#include "Products/Kv/UiCtl/UiCtlAnimSelection.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {

// The image lists: DXT3 sheets, blended, as the interface's other swatches.
constexpr uint32_t kFormat = 17, kOp = 7, kListFlags = 402;
// Four 32 x 32 cells side by side: 128 / 32 = 4.
constexpr uint32_t kArtSheet[2] = {128, 32};
constexpr uint32_t kArtCells = 4;
// Rest and active are the faces drawn around a colour; the base cell is never drawn as it is, only
// copied and tinted.
constexpr uint32_t kCellRest = 0, kCellActive = 2, kCellBase = 3;
constexpr uint32_t kBaseFlags = 32;
// The style of a swatch: a radio button that acts on the press, no box.
constexpr uint32_t kSwatchStyle = 0x1C000;
constexpr uint32_t kItemColourFlags = 0x20000000;
constexpr int32_t kRing = 0;
constexpr int32_t kRingOrder = 2;
constexpr uint32_t kFaceLayer = 1, kColourLayer = 0;

// Made once for the class and closed at its shutdown. Swatches keep the address of this variable,
// not the handle's value.
HFrameImageList g_art = 0;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The swatch ---------------------------------------------------------------------------------

class CSwatch : public CtlInstanceOps {
public:
    // All bits set stands for no cell, and Build then draws no colour.
    uint32_t cell = 0xFFFFFFFFu;
    // Both point at handles owned elsewhere, the class's art and the picker's list, and are read
    // again at each build. The swatch must not close them.
    const HHandle* art = nullptr;
    const HHandle* swatches = nullptr;
    uint32_t blank = 0;
    float smooth = GM_COLOR_PICK_SMOOTH_TIME;
    // The drawn scale follows the target through the spring; Build sets the target, and the time
    // message moves the scale.
    float current = GM_COLOR_PICK_REST_SCALE;
    float target = GM_COLOR_PICK_REST_SCALE;
    float velocity = 0;

    static void ClassInfo(FrClassInfo* info)
    {
        // The style pointer may be null, so it is tested before the bits are added.
        if (info->style != nullptr) *info->style |= kSwatchStyle;
        info->base = GmCtlColorPickButtonProc;
        info->baseParam = 0;   // the parameter is the swatch's cell, not a caption
    }

    void OnAttach(const uintptr_t* param) override
    {
        cell = param != nullptr ? uint32_t(*param) : 0xFFFFFFFFu;
        const HFrame ring = FrCreate(frame, 0, kRing, UiCtlAnimSelectionProc, 0, nullptr);
        // The ring starts hidden; Build shows it while the swatch is pushed.
        FrShow(ring, 0);
        FrSetOrder(ring, kRingOrder);
        FrSetMouseFlags(ring, 0, 0xFFFFFFFFu);
        // The spring advances only on this message, so without the registration the scale would
        // stay at its rest value.
        FrRegisterMsg(frame, FR_MSG_TIME);
    }

    void OnDetach() override {}

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case GM_COLOR_PICK_SWATCH_MSG_ART: {
            const auto* const a = reinterpret_cast<const GmCtlColorPickSwatchArt*>(arg);
            ED_ASSERT_MSG(a != nullptr, "GmCtlColorPickSwatch: no art record");
            // The fields are copied out, so the sender's record need only last for the call, but
            // the two handles it points to must outlive the swatch's use of them.
            art = a->art;
            swatches = a->swatches;
            blank = a->blank;
            FrInvalidate(frame);
            return true;
        }
        case GM_COLOR_PICK_SWATCH_MSG_SCALE:
            ED_ASSERT_MSG(out != nullptr, "GmCtlColorPickSwatch: no room for the scale");
            *static_cast<GmCtlColorPickScale*>(out) = {current, target, velocity};
            return true;
        case FR_MSG_TIME:
            // The argument points to the elapsed time as a float. The redraw is asked for even
            // without it, because Build is where the button's state is read and a new target
            // chosen.
            if (arg != 0) GmCtlColorPickSpring(&current, &velocity, target, smooth, *reinterpret_cast<const float*>(arg));
            FrInvalidate(frame);
            return false;
        case FR_MSG_BUILD:
            Build(reinterpret_cast<const FrBuildRecord*>(arg));
            return false;
        case FR_MSG_CLIENT_SIZE:
            if (const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg)) {
                // The ring covers the whole client area and does not shrink with the drawn scale.
                const float pos[2] = {0, 0}, extent[2] = {size->width, size->height};
                FrSetPos(FrGetChildById(frame, kRing), pos, extent);
            }
            return false;
        default:
            return false;
        }
    }

    void Build(const FrBuildRecord* build)
    {
        // Nothing to do unless the colour layer (bit 0) or the face layer (bit 1) is being built,
        // a mask of 3.
        if (build == nullptr || (build->layers & ((1u << kColourLayer) | (1u << kFaceLayer))) == 0) return;
        // Either answer counts as pushed, and pushed also implies active below.
        const bool pushed = CtlGetMsg66(frame) != 0 || CtlQueryMsg67(frame) != 0;
        FrShow(FrGetChildById(frame, kRing), pushed ? 1 : 0);
        const bool active = pushed || FrIsMouseOver(frame) != 0 || FrHasFocus(frame) != 0;
        const uint32_t face = active ? kCellActive : kCellRest;
        target = active ? 1.0f : GM_COLOR_PICK_REST_SCALE;
        // Active swatches take order 1 and the rest 0, which keeps the two kinds apart among the
        // picker's children.
        FrSetOrder(frame, active ? 1 : 0);
        const float w = build->width, h = build->height;
        // The image is scaled about the middle of the frame: at width 40 and scale 0.5 it is 20
        // wide and begins 10 in from the left.
        const float sw = w * current, sh = h * current;
        const float x = build->client[0] + (w - sw) / 2, y = build->client[1] + (h - sh) / 2;
        const float rect[4] = {x, y, x + sw, y + sh};
        if (art != nullptr && *art != 0 && (build->layers & (1u << kFaceLayer)) != 0)
            FrAddImageListItem(frame, rect, *art, face, kFaceLayer, nullptr);
        // A blank swatch still gets its face above, but no colour.
        if (blank == 0 && swatches != nullptr && *swatches != 0 && cell != 0xFFFFFFFFu &&
            (build->layers & (1u << kColourLayer)) != 0)
            FrAddImageListItem(frame, rect, *swatches, cell, kColourLayer, nullptr);
    }
};

// The picker ---------------------------------------------------------------------------------

class CColorPick : public CtlInstanceOps {
public:
    // Index of the chosen swatch, or -1 for none.
    int32_t selected = -1;
    uint32_t count = 0;
    // Owned by the picker and closed in OnDetach; the swatches hold this member's address.
    HFrameImageList swatches = 0;
    uint32_t firstBlank = 0;
    uint32_t colorMode = 0;
    uint32_t rows = 1;
    // The image list cell of each swatch, by the swatch's index, which is also its child id.
    std::vector<uint32_t> cells;

    static void ClassStartup()
    {
        const uint32_t cell[2] = {GM_COLOR_PICK_CELL, GM_COLOR_PICK_CELL};
        g_art = FrImageListCreate(ImgFormat(kFormat), kOp, kListFlags, cell, kArtSheet,
                                  UiCtlArtName(GM_COLOR_PICK_ART).text, kArtCells);
    }
    static void ClassShutdown()
    {
        if (g_art != 0) HandleClose(g_art);
        // Cleared so that SetColors and Build see that there is no art, and a later startup begins
        // afresh.
        g_art = 0;
    }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter points to a word that holds the record's address. The colour values are
        // used during the attach and not kept, while count and rows stay fixed from here on.
        const auto* const create = param != nullptr ? reinterpret_cast<const GmCtlColorPickCreate*>(*param) : nullptr;
        ED_ASSERT_MSG(create != nullptr, "GmCtlColorPick: no creation record");
        ED_ASSERT_MSG(create->rows >= 1, "GmCtlColorPick: no rows");
        ED_ASSERT_MSG(create->count == 0 || create->colors != nullptr, "GmCtlColorPick: no colour values");
        count = create->count;
        firstBlank = create->firstBlank;
        colorMode = create->colorMode;
        rows = create->rows;
        const uint32_t cell[2] = {GM_COLOR_PICK_CELL, GM_COLOR_PICK_CELL};
        swatches = FrImageListCreateEx(ImgFormat(kFormat), kOp, kListFlags, cell);
        cells.resize(count);
        // Cells and children have to exist before SetColors, which blits into the cells and sends
        // each child its art. The cell number travels as the child's creation parameter.
        for (uint32_t i = 0; i < count; ++i) {
            cells[i] = FrImageListAllocCell(swatches);
            FrCreate(frame, 0, int32_t(i), GmCtlColorPickSwatchProc, cells[i], nullptr);
        }
        SetColors(create->colors, create->selected);
    }

    void OnDetach() override
    {
        if (swatches != 0) HandleClose(swatches);
        swatches = 0;
    }

    HFrame Swatch(uint32_t i) const { return FrGetChildById(frame, int32_t(i)); }

    // Tints every cell again from the untinted base, sends each swatch its art and moves the
    // selection. There must be as many values as swatches; a negative selection leaves none
    // chosen.
    void SetColors(const uint32_t* values, int32_t s)
    {
        ED_ASSERT_MSG(count == 0 || values != nullptr, "GmCtlColorPick: no colour values");
        ED_ASSERT_MSG(s < 0 || uint32_t(s) < count, "GmCtlColorPick: a selection beyond the swatches");
        const ImgSize size = {GM_COLOR_PICK_CELL, GM_COLOR_PICK_CELL};
        const HGrTexture base = GrTextureCreate(ImgFormat(kFormat), &size, 0, kBaseFlags);
        const GrTexelRect whole = {0, 0, GM_COLOR_PICK_CELL, GM_COLOR_PICK_CELL};
        const GrTexelPos origin = {0, 0};
        float uv[2], uv0[2];
        // The extracted cell is a handle of its own, closed once its pixels are copied into the
        // base.
        if (const HGrTexture face = g_art != 0 ? FrImageListExtractCell(g_art, kCellBase, uv, uv0) : nullptr) {
            if (base != nullptr) GrTextureBlt(base, &origin, face, &whole, 0, 0);
            HandleClose(face);
        }
        // The old choice is reset before the loop marks the new one; the other way round, choosing
        // the same index again would end up unmarked.
        if (selected >= 0 && uint32_t(selected) < count) CtlSendMsg65(Swatch(uint32_t(selected)), 0);
        // Local records are enough, as each swatch copies the fields while the message is handled.
        // The addresses inside them are those of the class's and the picker's handles, which last
        // longer.
        const GmCtlColorPickSwatchArt plain = {&g_art, &swatches, 0}, blankArt = {&g_art, &swatches, 1};
        for (uint32_t i = 0; i < count; ++i) {
            ConstDyeParams p = {};
            // The mode decides how a value is read: as a single dye byte, so at most 255, or as an
            // item colour whose default parameters are looked up.
            if (colorMode != 0) {
                ED_ASSERT_MSG(values[i] < 256, "GmCtlColorPick: a dye byte above 255");
                ConstColorToRgb(uint8_t(values[i]), &p);
            } else {
                ConstGetItemColorDefault(values[i], kItemColourFlags, 0, &p);
            }
            if (base != nullptr) {
                // Each tint works on a fresh copy; adjusting the base itself would pile one
                // swatch's tint on the next.
                const HGrTexture tinted = GrTextureDuplicate(base);
                GrTextureAdjust(tinted, p.p[0], p.p[1], p.p[2], p.p[3], p.p[4]);
                const uint32_t at[2] = {0, 0};
                // The swatch's existing cell is overwritten, so setting colours repeatedly
                // allocates no more cells.
                FrImageListBlitRect(swatches, cells[i], at, tinted, &whole, 0, 0);
                HandleClose(tinted);
            }
            const HFrame swatch = Swatch(i);
            // Only swatch 0 can be blank. Its cell is tinted all the same, but Build skips it.
            FrSendMsg(swatch, GM_COLOR_PICK_SWATCH_MSG_ART, Ptr(i == 0 && firstBlank != 0 ? &blankArt : &plain), nullptr);
            if (s >= 0 && uint32_t(s) == i) CtlSendMsg65(swatch, 1);
        }
        selected = s;
        if (base != nullptr) HandleClose(base);
    }

    void Select(uint32_t index)
    {
        // This path cannot clear the selection: -1 arrives as 4294967295 and fails the check.
        // SetColors with a negative selection does that.
        ED_ASSERT_MSG(index < count, "GmCtlColorPick: a selection beyond the swatches");
        FrSendMsg(Swatch(index), CTL_BTN_MSG_CLICK, 0, nullptr);
        if (FrIsValid(frame) != 0) selected = int32_t(index);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // The sign is tested before the cast to unsigned; the valid child ids are 0 to count - 1.
        if (note == nullptr || note->code != CTL_BTN_CLICKED || note->childId < 0 || uint32_t(note->childId) >= count)
            return;
        // Stored before the parent hears of it, so a parent that asks for the selection while
        // handling the note gets the new one.
        selected = note->childId;
        FrNotifyParent(frame, GM_COLOR_PICK_NOTE_PICKED, uintptr_t(note->childId), 0);
    }

    void OnClientSize(uintptr_t arg) override
    {
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        // Written as negated comparisons so that a NaN size is turned away as well as zero or
        // less.
        if (size == nullptr || !(size->width > 0) || !(size->height > 0) || count == 0) return;
        // Rounds up, so the last row may be short: 9 swatches in 2 rows give (9 + 1) / 2 = 5,
        // hence rows of 5 and 4.
        const uint32_t perRow = (count + rows - 1) / rows;
        const float side = std::min(size->width / float(perRow), size->height);
        // The first row lies at the bottom and later rows go upward. For 10 swatches in 2 rows on
        // 200 x 100 the side is 40, with rows at y 60 and 20.
        float y = size->height - side;
        uint32_t i = 0;
        while (i < count) {
            float x = 0;
            for (uint32_t k = 0; k < perRow && i < count; ++k, ++i) {
                const float pos[2] = {x, y}, extent[2] = {side, side};
                FrSetPos(Swatch(i), pos, extent);
                x += side;
            }
            y -= side;
        }
    }
};

} // namespace

// A critically damped spring step that eases towards the target without a jump in speed. The
// smoothing time is a divisor and must be above 0; a step of 0 changes nothing.
void GmCtlColorPickSpring(float* current, float* velocity, float target, float smooth, float dt)
{
    const float omega = 2.0f / smooth;
    const float x = omega * dt;
    // Approximates exp(-x) by the reciprocal of its series: x = 1 gives 0.375 against 0.368. It
    // stays between 0 and 1 for long steps, so they do not blow up.
    const float k = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = *current - target;
    // Taken before either output is written, since both need the old values. From 0 towards 1 at
    // rest, with smooth 0.2 and dt 0.1, change and temp are -1, the velocity becomes 3.75 and the
    // scale 1 - 2 * 0.375 = 0.25.
    const float temp = (*velocity + omega * change) * dt;
    *velocity = (*velocity - omega * temp) * k;
    *current = target + (change + temp) * k;
}

uint32_t GmCtlColorPickProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The picker's own messages need an instance; while the word is still 0, as before the attach,
    // everything goes to the shared procedure below.
    if (record->param != nullptr && *record->param != 0) {
        auto* const pick = UiCtlInstance<CColorPick>::Get(record);
        switch (record->message) {
        case GM_COLOR_PICK_MSG_GET:
            // The answer is a signed 32-bit index, -1 when nothing is selected.
            ED_ASSERT_MSG(out != nullptr, "GmCtlColorPick: no room for the selection");
            *static_cast<int32_t*>(out) = pick->selected;
            return 0;
        case GM_COLOR_PICK_MSG_SELECT: pick->Select(uint32_t(arg)); return 0;
        case GM_COLOR_PICK_MSG_SET_COLORS: {
            const auto* const set = reinterpret_cast<const GmCtlColorPickColors*>(arg);
            ED_ASSERT_MSG(set != nullptr, "GmCtlColorPick: no colour record");
            pick->SetColors(set->colors, set->selected);
            return 0;
        }
        default: break;
        }
    }
    return UiCtlInstance<CColorPick>::Proc(record, arg, out);
}

uint32_t GmCtlColorPickSwatchProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSwatch>::Proc(record, arg, out);
}

namespace {

// A swatch button: the engine button without its own element art or
// insets (the swatch draws itself).
class CSwatchButton : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        // The chain runs from the swatch through this class to the engine's button, which supplies
        // the clicking.
        info->base = CtlBtnProc;
        info->baseParam = 0;
        if (info->style != nullptr) *info->style |= kSwatchStyle;
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t, void*, uint32_t* result)
    {
        *result = 0;
        // Both messages are answered here with a result of 0; all others return false.
        return record->message == FR_MSG_ELEMENT || record->message == FR_MSG_INSETS;
    }
};

} // namespace

uint32_t GmCtlColorPickButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSwatchButton>::Proc(record, arg, out);
}
