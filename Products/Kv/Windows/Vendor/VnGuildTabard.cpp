// VnGuildTabard: the cape designer, its three pickers, the emblem cells and
// the arrow buttons' art.
#include "Products/Kv/Windows/Vendor/VnGuildTabard.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/GameView/GmAgentDoll.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTabard.h"
#include "Products/Kv/Windows/Controls/GmCtlColorPick.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"

namespace {

// Edits a guild cape as an array of words that several child panels share out between them. The
// designer hands the guild's checked cape to the colour, pattern and emblem pickers when it
// creates them; each then keeps its own part and reports changes upwards. On such a report the
// designer has that picker write its words into the design array, shows the array on the doll and
// decides whether accept is enabled. Accept sends the array as it stands, so it has to be
// collected first. A help page takes the designer's place while the player is in no guild, and the
// join and leave messages swap the two.
uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

constexpr uint32_t kButtonStyle = 0x8000, kCancelEmptyStyle = 0x88000;
constexpr uint32_t kHelpStyle = 0x10000, kHelpFont = 8;
constexpr uint32_t kDollAgent = 78;
constexpr GmDollView kViewNear = {6, 0}, kViewFar = {1, 0};
constexpr uint32_t kArrowZoom = 8;
constexpr uint32_t kPickerStyle = 0;
// One swatch for each value of the upper four bits of a colour byte.
constexpr uint32_t kShades = 16;
constexpr uint32_t kSwatchRows = 4;
constexpr uint32_t kCellSide = 64;
// The wait between two looks at whether the emblem view can scroll yet.
constexpr float kTimerSeconds = 0.1f;
constexpr int32_t kScrollTimer = 0;
constexpr uint32_t kEmblemViewStyle = 0x2800;
// The emblem pictures' tint: the colour pair {15, 15}.
constexpr uint32_t kEmblemTint = 15;
constexpr uint32_t kEmblemLoadFlags = 0x50;

using Design = uint32_t[VN_CAPE_WORDS];

// The own guild's current cape (guild id 0 names the own guild), or null
// when it has none or the player is in no guild.
const uint32_t* GuildCape()
{
    const uint32_t guild = GuCliGetOwnGuildId();
    // The own guild is checked first, so id 0 is asked for only when there is a guild for it to
    // name.
    return guild != 0 ? GuCliGetGuildCape(0) : nullptr;
}

// The current cape made safe for the pickers: words out of range become the
// default design, word 6 kept (the record is another client's data).
const uint32_t* SafeCape(const uint32_t* cape, uint32_t* copy)
{
    // Null stays null, and the pickers then start from their own defaults.
    if (cape == nullptr) return nullptr;
    std::memcpy(copy, cape, VN_CAPE_WORDS * sizeof(uint32_t));
    // One bad word replaces the whole design, not just that word: an emblem of 200, where 174
    // exist, also resets the dyes and the pattern.
    if (!VnCapeDesignValid(cape)) {
        LogMsg(LOG_LEVEL_WARNING, "VnGuildTabard: the guild's cape has words out of range; the default design is shown");
        const uint32_t carried = cape[VN_CAPE_CARRIED];
        const uint32_t defaults[VN_CAPE_WORDS] = {VN_CAPE_DEFAULT_DYE, VN_CAPE_DEFAULT_DYE, VN_CAPE_DEFAULT_DYE, 0, 0, 0,
                                                  carried};
        std::memcpy(copy, defaults, sizeof defaults);
    }
    // The answer points into the caller's array and not at the guild's record, so it is good only
    // as long as that array lives.
    return copy;
}

// The arrow art ------------------------------------------------------------------------------

HFrameImageList g_arrows = 0;

// The cells come in pairs. This gives the even one, and the arrow procedure adds 1 when
// CtlQueryMsg67 answers nonzero: arrow 2 uses cells 4 and 5. The zoom button's 8 falls to the
// default and uses 8 and 9, the last of the 10 asked for at class startup.
uint32_t ArrowCell(uint32_t param)
{
    switch (param) {
    case 1: return 0;
    case 0: return 2;
    case 2: return 4;
    case 4: return 6;
    default: return 8;
    }
}

// The colour panel ---------------------------------------------------------------------------

class CVnGuildTabardColor : public CtlInstanceOps {
public:
    // One pair per target: index 0 is the background, 1 the emblem, 2 the pattern. x is the swatch
    // and y the brightness, both 0 to 15. The starting values match what Read sets for a null
    // design.
    uint32_t x[VN_CAPE_TARGETS] = {0, 0, 0};
    uint32_t y[VN_CAPE_TARGETS] = {8, 8, 8};
    // The pair which the swatches and the slider edit at the moment. The ids of the three target
    // buttons serve as its values.
    uint32_t target = VN_CAPE_TARGET_EMBLEM;
    uint32_t values[kShades] = {};

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const design = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        const HFrame emblem = UiCtlBtnCreate(frame, 0x30000, VN_CAPE_TARGET_EMBLEM, VN_CAPE_TEXT_EMBLEM, u"BtnEmblem");
        // Only the emblem button gets this message, in line with the starting value of target.
        CtlSendMsg65(emblem, 1);
        UiCtlBtnCreate(frame, 0x10000, VN_CAPE_TARGET_BACKGROUND, VN_CAPE_TEXT_BACKGROUND, u"BtnBackground");
        UiCtlBtnCreate(frame, 0x10000, VN_CAPE_TARGET_PATTERN, VN_CAPE_TEXT_PATTERN_DYE, u"BtnPattern");
        // The swatch number goes into the upper four bits and the brightness into the lower four:
        // swatch 3 at brightness 8 is 3 * 16 + 8 = 56.
        for (uint32_t i = 0; i < kShades; ++i) values[i] = (i << 4) | 8;
        const GmCtlColorPickCreate pick = {values, 1, 0, kShades, kSwatchRows, -1};
        FrCreate(frame, 0, VN_CAPE_SWATCHES, GmCtlColorPickProc, Ptr(&pick), u"ColorPick");
        const int32_t range[2] = {0, 15};
        const HFrame slider = FrCreate(frame, 0, VN_CAPE_BRIGHTNESS, UiSliderProc, Ptr(range), u"Brightness");
        FrSendMsg(slider, CTL_SLIDER_MSG_SET_RANGE, Ptr(range), nullptr);
        // Has to follow the creation of the swatches and the slider, because it sends its values
        // to both.
        Read(design);
        FrApplyForm(frame, u"VnGuildTabardColor");
    }

    // Splits the three dye words into pairs and brings the controls into line with the current
    // target. The design is not kept, so the caller's array may go afterwards.
    void Read(const uint32_t* design)
    {
        if (design != nullptr) {
            ConstSplitColorByte(uint8_t(design[VN_CAPE_BACKGROUND]), &x[0], &y[0]);
            ConstSplitColorByte(uint8_t(design[VN_CAPE_EMBLEM_DYE]), &x[1], &y[1]);
            ConstSplitColorByte(uint8_t(design[VN_CAPE_PATTERN_DYE]), &x[2], &y[2]);
        } else {
            for (uint32_t t = 0; t < VN_CAPE_TARGETS; ++t) x[t] = 0, y[t] = 8;
        }
        FrSendMsg(Child(VN_CAPE_BRIGHTNESS), CTL_SLIDER_MSG_SET_VALUE, y[target], nullptr);
        Rebuild();
    }

    // Touches the three dye words only; the remaining words belong to the other pickers.
    void Write(uint32_t* design) const
    {
        design[VN_CAPE_BACKGROUND] = ConstPackColorPair(x[0], y[0]);
        design[VN_CAPE_EMBLEM_DYE] = ConstPackColorPair(x[1], y[1]);
        design[VN_CAPE_PATTERN_DYE] = ConstPackColorPair(x[2], y[2]);
    }

    // Shows the sixteen swatches at the target's brightness and marks the chosen one. At
    // brightness 8 the bytes run 8, 24, 40 and so on up to 248.
    void Rebuild()
    {
        for (uint32_t i = 0; i < kShades; ++i) values[i] = (i << 4) | y[target];
        const GmCtlColorPickColors set = {values, int32_t(x[target])};
        FrSendMsg(Child(VN_CAPE_SWATCHES), GM_COLOR_PICK_MSG_SET_COLORS, Ptr(&set), nullptr);
    }

    void Random()
    {
        for (uint32_t t = 0; t < VN_CAPE_TARGETS; ++t) {
            // The mask keeps both numbers within four bits. No change is reported from here,
            // because the designer collects the result itself after asking for a random one.
            y[t] = RandomGet() & 15;
            x[t] = RandomGet() & 15;
        }
        FrSendMsg(Child(VN_CAPE_BRIGHTNESS), CTL_SLIDER_MSG_SET_VALUE, y[target], nullptr);
        Rebuild();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        if (note->childId <= VN_CAPE_TARGET_PATTERN && note->childId >= 0) {
            if (note->code != CTL_BTN_CLICKED) return;
            ED_ASSERT_MSG(uint32_t(note->childId) < VN_CAPE_TARGETS, "VnGuildTabardColor: a target above 2");
            target = uint32_t(note->childId);
            FrSendMsg(Child(VN_CAPE_BRIGHTNESS), CTL_SLIDER_MSG_SET_VALUE, y[target], nullptr);
            Rebuild();
        } else if (note->childId == VN_CAPE_SWATCHES && note->code == GM_COLOR_PICK_NOTE_PICKED) {
            // An index beyond the swatches is dropped, since x has to fit four bits when Write
            // packs it.
            if (note->arg >= kShades) return;
            x[target] = uint32_t(note->arg);
            // The swatches need no rebuild: their colours depend on the brightness, and only the
            // mark has moved.
            FrNotifyParent(frame, VN_CAPE_PICK_NOTIFY_CHANGED, 0, 0);
        } else if (note->childId == VN_CAPE_BRIGHTNESS &&
                   (note->code == CTL_SLIDER_CHANGED || note->code == CTL_SLIDER_RELEASED)) {
            int32_t value = 0;
            FrSendMsg(Child(VN_CAPE_BRIGHTNESS), CTL_SLIDER_MSG_GET_VALUE, 0, &value);
            const uint32_t v = uint32_t(std::clamp(value, 0, 15));
            // Read, Random and a change of target also set the slider. Should it report such a
            // value, that value equals y[target] already, and the parent is not told of a change
            // the player did not make.
            if (v == y[target]) return;
            y[target] = v;
            Rebuild();
            FrNotifyParent(frame, VN_CAPE_PICK_NOTIFY_CHANGED, 0, 0);
        }
    }
};

// The pattern panel --------------------------------------------------------------------------

class CVnGuildTabardPattern : public CtlInstanceOps {
public:
    // The pattern's number in two parts: VnCapePatternStep moves minor through its range and
    // carries into major.
    uint32_t major = 0, minor = 0;

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const design = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        VnTextCreate(frame, 0x1000, VN_CAPE_PATTERN_TEXT, VN_CAPE_TEXT_PATTERN, u"TxtPattern");
        const struct {
            int32_t id;
            uint32_t arrow;
            const char16_t* name;
        } arrows[] = {{VN_CAPE_LEFT_LARGE, 1, u"BtnLeftLarge"},
                      {VN_CAPE_LEFT, 0, u"BtnLeft"},
                      {VN_CAPE_RIGHT, 2, u"BtnRight"},
                      {VN_CAPE_RIGHT_LARGE, 4, u"BtnRightLarge"}};
        for (const auto& a : arrows) {
            const HFrame button = FrCreate(frame, kButtonStyle, a.id, UiCtlBtnProc, 0, a.name);
            // Laid over the ordinary button procedure, so the button behaves as usual while the
            // arrow procedure supplies its picture. The number is the one that ArrowCell turns
            // into a cell.
            FrAddProc(button, VnGuildTabardArrowProc, a.arrow);
        }
        Read(design);
        FrApplyForm(frame, u"VnGuldTabardPattern");
    }

    // Takes the words as they are. They must lie below the two limits for the wrapping in
    // VnCapePatternStep to work, which the designer ensures by passing a checked cape.
    void Read(const uint32_t* design)
    {
        major = design != nullptr ? design[VN_CAPE_MAJOR] : 0;
        minor = design != nullptr ? design[VN_CAPE_MINOR] : 0;
    }

    void Write(uint32_t* design) const
    {
        design[VN_CAPE_MAJOR] = major;
        design[VN_CAPE_MINOR] = minor;
        // The carried word is fetched from the guild's cape at each write and is 0 without one. It
        // therefore matches the current cape and does not count as a difference when the designer
        // compares the two.
        const uint32_t* const cape = GuildCape();
        design[VN_CAPE_CARRIED] = cape != nullptr ? cape[VN_CAPE_CARRIED] : 0;
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->code != CTL_BTN_CLICKED) return;
        // Relies on the four arrow ids standing in a row from the first to the last. Other
        // children's clicks stop here and do not reach the failure case of VnCapePatternStep.
        if (note->childId < VN_CAPE_LEFT_LARGE || note->childId > VN_CAPE_RIGHT_LARGE) return;
        VnCapePatternStep(note->childId, &major, &minor);
        FrNotifyParent(frame, VN_CAPE_PICK_NOTIFY_CHANGED, 0, 0);
    }
};

// The emblem cells ---------------------------------------------------------------------------

HFrameImageList g_frameArt = 0;
// Both lists are shared by the emblem cells. The frame art holds the common pieces; this one holds
// a finished picture per cell, put together from those pieces and the emblem.
HFrameImageList g_pictures = 0;

class CVnGuildTabardEmblemCell : public CtlInstanceOps {
public:
    uint32_t index = 0;
    HGrTexture texture = nullptr;
    uint32_t cell = 0;
    uint32_t selected = 0;

    static void ClassStartup()
    {
        const uint32_t side[2] = {kCellSide, kCellSide}, sheet[2] = {256, 64};
        // The three pieces are used by number in OnBuildContent: 2 lies underneath, 1 marks the
        // selection and 0 is the frame on top.
        g_frameArt = FrImageListCreate(ImgFormat(19), 7, 0, side, sheet, UiCtlArtName(VN_CAPE_FRAME_ART).text, 3);
        g_pictures = FrImageListCreateEx(ImgFormat(19), 0, 0, side);
        FrImageListAddLayer(g_pictures, ImgFormat(19), 7, 0);
    }
    static void ClassShutdown()
    {
        if (g_frameArt != 0) HandleClose(g_frameArt);
        if (g_pictures != 0) HandleClose(g_pictures);
        g_frameArt = g_pictures = 0;
    }

    void OnAttach(const uintptr_t* param) override
    {
        // The word is the emblem index itself here, not an address as in the pickers.
        index = param != nullptr ? uint32_t(*param) : 0;
        ED_ASSERT_MSG(index < VN_CAPE_EMBLEMS, "VnGuildTabardEmblemCell: an emblem index of 174 or more");
        // Allocated before the early returns below, so emblem 0 and an emblem without a picture
        // have a cell to draw into and OnDetach has one to free.
        if (g_pictures != 0) cell = FrImageListAllocCell(g_pictures);
        // Emblem 0 is the cape without an emblem: it has no picture.
        if (index == 0) return;
        const UiCtlArtName name(ConstGetEmblemEntry(index));
        texture = GrTextureLoad(name.text, kEmblemLoadFlags);
        // A missing picture is no failure: the entry still shows its frame and can be chosen.
        if (texture == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "VnGuildTabard: emblem %u has no picture", index);
            return;
        }
        GrTextureRemoveLevel(texture, 1);
        ConstDyeParams p = {};
        ConstColorPairToParams(kEmblemTint, kEmblemTint, &p);
        GrTextureAdjust(texture, p.p[0], p.p[1], p.p[2], p.p[3], p.p[4]);
    }

    // Gives back what OnAttach took. The list is tested first because ClassShutdown sets it to 0.
    void OnDetach() override
    {
        if (texture != nullptr) HandleClose(texture);
        texture = nullptr;
        if (g_pictures != 0) FrImageListFreeCell(g_pictures, cell);
    }

    // A repeated state returns early and saves a redraw. Otherwise the invalidation brings
    // OnBuildContent, which reads the new value.
    void Select(uint32_t on)
    {
        if (on == selected) return;
        selected = on;
        FrInvalidate(frame);
    }

    // Puts the picture together in the cell's own place of the shared list and then adds that
    // place to the frame. The order of the copies is the stacking order, so the selection mark has
    // to follow the emblem and the frame comes last.
    void OnBuildContent(uintptr_t arg) override
    {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if (build == nullptr || (build->layers & 1) == 0 || g_pictures == 0 || g_frameArt == 0) return;
        FrImageListCopyCell(g_pictures, cell, g_frameArt, 2, 0);
        if (texture != nullptr) {
            const uint32_t origin[2] = {0, 0};
            FrImageListBlit(g_pictures, cell, texture, origin, 0, 2);
        }
        if (selected != 0) FrImageListCopyCell(g_pictures, cell, g_frameArt, 1, 3);
        FrImageListCopyCell(g_pictures, cell, g_frameArt, 0, 3);
        HGrModel model = nullptr;
        FrAddImageListItem(frame, build->client, g_pictures, cell, 0, &model);
        if (model != nullptr) {
            // Read as rows, the axes give x' = 64 - y and y' = x: a quarter turn, shifted to stay
            // inside the cell. The corner (0, 0) lands on (64, 0).
            GrTransLoadAxes(2, Vec4{0, -1, 0, float(kCellSide)}, Vec4{1, 0, 0, 0}, Vec4{0, 0, 1, 0});
            GrModelSetTransform(model, 0);
            // The model handle was handed out for the transform only and is closed here.
            HandleClose(model);
        }
    }

    void OnMouseDown(uintptr_t arg) override
    {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // The 6 is the code that the emblem panel looks for in the list's notes. Only button 0
        // chooses an emblem.
        if (mouse != nullptr && mouse->button == 0) FrNotifyParent(frame, 6, index, 0);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        m->size[0] = m->size[1] = float(kCellSide);
    }
};

// The two rows of the emblem list: the first half side by side along the top
// edge, the rest one cell height below.
void EmblemLayout(const HFrame* entries, uint32_t count, const FrClientSizeMsg* size)
{
    if (count == 0 || size == nullptr) return;
    const float available[2] = {size->width, size->height};
    float wanted[2] = {0, 0};
    FrMeasure(entries[0], available, wanted);
    // The first entry's height stands for all of them, and it also serves as their width below,
    // which makes the entries square.
    const float h = wanted[1];
    const uint32_t half = count / 2;
    float top[4] = {0, 0, size->width, size->height};
    // The fourth number is the upper edge, so lowering it by h moves the row down. In a list 128
    // high with cells of 64, the first row starts at 128 and the second at 64.
    float bottom[4] = {0, 0, size->width, size->height - h};
    for (uint32_t i = 0; i < count; ++i) {
        MarginsSpec desc = {MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, h, h, 0, 0, 0, 0};
        // Each entry takes its width from its own row's rectangle, so the next one in that row
        // lands to its right. The two rows fill up independently.
        MarginsPlace(entries[i], MARGINS_LEFT | MARGINS_TOP | MARGINS_TAKE_WIDTH, i < half ? top : bottom, &desc);
    }
}

void EmblemMeasure(const HFrame*, uint32_t count, const FrMeasureMsg* measure)
{
    if (measure == nullptr || measure->size == nullptr) return;
    // An odd count puts the extra entry in the second row. Five entries make 2 and 3, so the list
    // is 3 * 64 = 192 wide; 174 make 87 and 87, which is 5568.
    const uint32_t half = count / 2, rest = count - half;
    measure->size[0] = float(std::max(half, rest)) * float(kCellSide);
    // Two rows from two entries on; a single entry needs one row and an empty list no height.
    measure->size[1] = count > 1 ? 2.0f * float(kCellSide) : float(count) * float(kCellSide);
}

// The emblem panel ---------------------------------------------------------------------------

class CVnGuildTabardEmblem : public CtlInstanceOps {
public:
    // The index of the marked cell. It starts at 0, and OnAttach marks cell 0 to match.
    int32_t selected = 0;

    HFrame View() const { return FrGetChildById(frame, VN_CAPE_EMBLEMS_VIEW); }
    HFrame List() const { return CtlViewGetContent(View()); }
    // Gives 0 when the list is missing or the index is negative.
    HFrame Cell(int32_t index) const
    {
        HFrame cell = 0;
        if (const HFrame list = List(); list != 0 && index >= 0) FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, uintptr_t(index), &cell);
        return cell;
    }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const design = param != nullptr ? reinterpret_cast<const uint32_t*>(*param) : nullptr;
        const CtlViewFrameDesc content = {0, CtlFrameListProc, 0};
        const HFrame view = FrCreate(frame, kEmblemViewStyle, VN_CAPE_EMBLEMS_VIEW, UiCtlViewProc, Ptr(&content), u"Emblems");
        if (const HFrame list = CtlViewGetContent(view)) {
            const CtlFrameListLayoutFn layout = EmblemLayout;
            const CtlFrameListMeasureFn measure = EmblemMeasure;
            // The layout and measure functions are set before any entry is added, so the list does
            // not have to arrange its entries without them.
            FrSendMsg(list, CTL_FRAMELIST_MSG_LAYOUT_FN, Ptr(reinterpret_cast<const void*>(layout)), nullptr);
            FrSendMsg(list, CTL_FRAMELIST_MSG_MEASURE_FN, Ptr(reinterpret_cast<const void*>(measure)), nullptr);
            // The index is both the entry's id and the cell's parameter. That is why the id in a
            // click's note can be used as the emblem number.
            for (uint32_t i = 0; i < VN_CAPE_EMBLEMS; ++i) CtlFrameListAddFrame(list, 0, int32_t(i), VnGuildTabardEmblemCellProc, i);
        }
        // Marked by hand, because Select(0) would return at once: selected is 0 already.
        FrSendMsg(Cell(0), VN_CAPE_CELL_MSG_SELECT, 1, nullptr);
        FrApplyForm(frame, u"VnGuildTabardEmblem");
        if (design != nullptr) {
            Select(int32_t(design[VN_CAPE_EMBLEM]));
            ScrollToSelection();
        }
        FrSetTimer(frame, kScrollTimer, kTimerSeconds);
    }

    // Unmarks the old cell before marking the new one, so one cell is marked at a time. Nothing is
    // reported upwards; OnChildNotify does that for a click.
    void Select(int32_t a)
    {
        if (a == selected) return;
        FrSendMsg(Cell(selected), VN_CAPE_CELL_MSG_SELECT, 0, nullptr);
        FrSendMsg(Cell(a), VN_CAPE_CELL_MSG_SELECT, 1, nullptr);
        selected = a;
    }

    void ScrollToSelection() const
    {
        const HFrame cell = Cell(selected);
        if (selected < 0 || cell == 0) return;
        const float origin[2] = {0, 0};
        float at[2] = {0, 0};
        // The cell's position comes out relative to the view, so it is added to the present scroll
        // value. At a scroll of 128, a cell at 192 asks for 320, which would bring it to the left
        // edge.
        FrMapPoint(cell, origin, View(), at);
        const CtlViewMetrics h = CtlViewGetHScroll(View());
        FrSendMsg(View(), CTL_VIEW_MSG_SET_HSCROLL, uintptr_t(intptr_t(h.value + int32_t(at[0]))), nullptr);
    }

    // The timer fires once and is set again only while the view has no scroll range. The scroll in
    // OnAttach can come too early to have room to move, so it is repeated here as soon as there is
    // a range.
    void OnTimer(const FrTimerMsg* timer) override
    {
        if (timer == nullptr || timer->id != kScrollTimer) return;
        FrKillTimer(frame, kScrollTimer);
        const CtlViewMetrics h = CtlViewGetHScroll(View());
        if (h.max != h.min) ScrollToSelection();
        else FrSetTimer(frame, kScrollTimer, kTimerSeconds);
    }

    void Random()
    {
        uint32_t b = RandomGet() % VN_CAPE_EMBLEMS;
        // Moves on by one when the current emblem is drawn, so the choice always changes. From 173
        // the step wraps to 0.
        if (int32_t(b) == selected) b = (b + 1) % VN_CAPE_EMBLEMS;
        Select(int32_t(b));
        ScrollToSelection();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != VN_CAPE_EMBLEMS_VIEW || note->code != FR_NOTIFY_CONTROL) return;
        // A cell's note arrives wrapped: the view reports a control note whose argument points at
        // the list's own record, and that record holds the cell's code and id.
        const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
        if (entry == nullptr || entry->code != 6) return;
        ED_ASSERT_MSG(entry->childId >= 0 && uint32_t(entry->childId) < VN_CAPE_EMBLEMS,
                      "VnGuildTabardEmblem: an emblem index of 174 or more");
        Select(entry->childId);
        FrNotifyParent(frame, VN_CAPE_PICK_NOTIFY_CHANGED, 0, 0);
    }
};

// The designer -------------------------------------------------------------------------------

class CVnGuildTabard : public CtlInstanceOps {
public:
    // Nonzero from the sent request to its result. It blocks a second accept and lets OnResult
    // tell an expected answer from others.
    uint32_t pending = 0;
    uint32_t price = 0;
    uint32_t mode = VN_CAPE_MODE_NONE;
    // The design as last collected from the pickers. The doll, the comparison in RefreshAccept and
    // the request all read this array.
    Design design = {};
    uint32_t zoom = 1;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorOpenRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnGuildTabard: no open record");
        ED_ASSERT_MSG(record->kind == VN_KIND_GUILD_CAPE, "VnGuildTabard: an open record of another kind");
        price = record->value;
        if (GuCliGetOwnGuildId() != 0) BuildDesigner();
        else BuildHelp();
    }

    // Starts again from the first child each time, so no handle is kept across a destruction. It
    // ends when the frame has no child left.
    void DestroyChildren()
    {
        for (HFrame child = FrGetRelated(frame, FR_REL_FIRST_CREATED, 0); child != 0; child = FrGetRelated(frame, FR_REL_FIRST_CREATED, 0))
            FrDestroy(child);
    }

    void BuildHelp()
    {
        const HFrame help = FrCreate(frame, kHelpStyle, VN_CAPE_HELP, CtlTextMlProc, 0, u"TxtHelp");
        CtlTextMlSetText(help, TextEncodeId(VN_CAPE_TEXT_HELP_EMPTY));
        UiCtlBtnCreate(frame, kCancelEmptyStyle, VN_CAPE_CANCEL, VN_EXIT_TEXT, u"BtnCancel");
        // Joining a guild is the one event that changes this page, so no other message is
        // registered for it. OnJoined takes it back before it builds the designer.
        FrRegisterMsg(frame, UI_MSG_GUILD_JOINED);
        mode = VN_CAPE_MODE_HELP;
        FrApplyForm(frame, u"VnGuildTabard-Empty");
    }

    void BuildDesigner()
    {
        // OnLeft takes back what is registered here, message by message. A message added here
        // needs its counterpart there, or it stays registered on the help page.
        VnResultRegister(frame);
        FrRegisterMsg(frame, VN_UI_GOLD);
        FrRegisterMsg(frame, UI_MSG_GUILD_RANK);
        FrRegisterMsg(frame, UI_MSG_GUILD_LEFT);
        // Lives only until this method returns. That suffices because the pickers copy their words
        // while they attach and keep no pointer.
        Design safe = {};
        const uint32_t* const cape = SafeCape(GuildCape(), safe);
        const HFrame help = FrCreate(frame, kHelpStyle, VN_CAPE_HELP, CtlTextMlProc, 0, u"TxtHelp");
        FrSetFont(help, kHelpFont);
        CtlTextMlSetText(help, TextEncodeId(VN_CAPE_TEXT_HELP));
        const HFrame doll = FrCreate(frame, 0, VN_CAPE_DOLL, GmAgentDollProc, 0, u"Doll");
        FrSetOrder(doll, -1);
        FrSendMsg(doll, kDollAgent, CharCliGetPlayerAgentId(), nullptr);
        FrSendMsg(doll, GM_AGENT_DOLL_MSG_VIEW, Ptr(&kViewFar), nullptr);
        const HFrame zoomButton = FrCreate(frame, kButtonStyle, VN_CAPE_ZOOM, UiCtlBtnProc, 0, u"BtnZoom");
        FrAddProc(zoomButton, VnGuildTabardArrowProc, kArrowZoom);
        FrCreate(frame, kPickerStyle, VN_CAPE_COLOUR, VnGuildTabardColorProc, Ptr(cape), u"ColorPicker");
        FrCreate(frame, kPickerStyle, VN_CAPE_PATTERN, VnGuildTabardPatternProc, Ptr(cape), u"PatternPicker");
        FrCreate(frame, kPickerStyle, VN_CAPE_EMBLEM_PICK, VnGuildTabardEmblemProc, Ptr(cape), u"EmblemPicker");
        const HFrame gold = FrCreate(frame, 0x8000, VN_CAPE_GOLD, GmGoldProc, 0, u"Gold");
        FrSendMsg(gold, GM_GOLD_MSG_AMOUNT, price, nullptr);
        UiCtlBtnCreate(frame, kButtonStyle, VN_CAPE_ACCEPT, VN_CAPE_TEXT_ACCEPT, u"BtnAccept");
        UiCtlBtnCreate(frame, kButtonStyle, VN_CAPE_RANDOM, VN_CAPE_TEXT_RANDOM, u"BtnRandom");
        UiCtlBtnCreate(frame, kButtonStyle, VN_CAPE_CANCEL, VN_EXIT_TEXT, u"BtnCancel");
        // Set after the pickers exist and before the first refresh. A picker's change during
        // creation is ignored, whereas RefreshAccept would do nothing in any other mode.
        mode = VN_CAPE_MODE_DESIGN;
        if (cape != nullptr) {
            std::memcpy(design, cape, sizeof design);
            ShowOnDoll();
        } else {
            std::memset(design, 0, sizeof design);
            // Without a cape the player starts from a random design; the zeroed array is filled by
            // the pickers' writes.
            Random();
        }
        RefreshAccept();
        FrApplyForm(frame, u"VnGuildTabard-Full");
    }

    void ShowOnDoll() const { FrSendMsg(Child(VN_CAPE_DOLL), GM_AGENT_DOLL_MSG_CAPE, Ptr(design), nullptr); }

    void Collect(int32_t picker) { FrSendMsg(Child(picker), VN_CAPE_PICK_MSG_WRITE, Ptr(design), nullptr); }

    // The pickers report nothing when asked for a random choice, so each one is collected here.
    // The doll and the button are then brought up to date once for all of them.
    void Random()
    {
        for (const int32_t p : {VN_CAPE_COLOUR, VN_CAPE_EMBLEM_PICK, VN_CAPE_PATTERN}) FrSendMsg(Child(p), VN_CAPE_PICK_MSG_RANDOM, 0, nullptr);
        for (const int32_t p : {VN_CAPE_COLOUR, VN_CAPE_EMBLEM_PICK, VN_CAPE_PATTERN}) Collect(p);
        ShowOnDoll();
        RefreshAccept();
    }

    void RefreshAccept() const
    {
        const HFrame accept = Child(VN_CAPE_ACCEPT);
        if (mode != VN_CAPE_MODE_DESIGN || accept == 0) return;
        const uint32_t* const cape = GuildCape();
        // Compares with the guild's record itself and not with the corrected copy. A cape with
        // words out of range thus counts as different from the default design shown for it. A
        // guild without a cape passes as well.
        const bool differs = cape == nullptr || std::memcmp(cape, design, sizeof design) != 0;
        const bool enabled = pending == 0 && GuCliGetOwnGuildId() != 0 && ItCliGetGold() >= price &&
                             GuCliGetOwnRank() >= VN_CAPE_RANK && differs;
        FrEnable(accept, enabled ? 1 : 0);
    }

    void OnResult(uint32_t message, uintptr_t arg)
    {
        uint32_t words[2];
        // Word 0 names the vendor kind and word 1 the refusal code. An answer for another panel,
        // or one that was not awaited, is left alone.
        if (!VnResultWords(message, arg, words) || words[0] != VN_KIND_GUILD_CAPE || pending == 0) return;
        // Cleared ahead of RefreshAccept, which would otherwise keep the button off after a
        // refusal.
        pending = 0;
        if (message == VN_UI_SUCCEEDED) {
            FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            return;
        }
        RefreshAccept();
        VnShowRefusal(frame, VN_CAPE_DIALOG, VN_KIND_GUILD_CAPE, words[1]);
    }

    void OnJoined()
    {
        if (mode != VN_CAPE_MODE_HELP) return;
        DestroyChildren();
        // The designer does not use this message. BuildHelp registers it again if the player
        // leaves the guild.
        FrUnregisterMsg(frame, UI_MSG_GUILD_JOINED);
        mode = VN_CAPE_MODE_NONE;
        BuildDesigner();
    }

    // The way back from the designer to the help page. The children go first, then the
    // registrations, so BuildHelp starts from an empty frame.
    void OnLeft()
    {
        if (mode != VN_CAPE_MODE_DESIGN) return;
        DestroyChildren();
        FrUnregisterMsg(frame, VN_UI_REFUSED);
        FrUnregisterMsg(frame, VN_UI_SUCCEEDED);
        FrUnregisterMsg(frame, VN_UI_GOLD);
        FrUnregisterMsg(frame, UI_MSG_GUILD_RANK);
        FrUnregisterMsg(frame, UI_MSG_GUILD_LEFT);
        mode = VN_CAPE_MODE_NONE;
        BuildHelp();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_CAPE_COLOUR:
        case VN_CAPE_PATTERN:
        case VN_CAPE_EMBLEM_PICK:
            // A change is taken only from a finished designer. It is collected from the one picker
            // that reported it, and the other words keep their values.
            if (note->code != VN_CAPE_PICK_NOTIFY_CHANGED || mode != VN_CAPE_MODE_DESIGN) return;
            Collect(note->childId);
            ShowOnDoll();
            RefreshAccept();
            return;
        default: break;
        }
        if (note->code != CTL_BTN_CLICKED) return;
        switch (note->childId) {
        case VN_CAPE_RANDOM: Random(); break;
        case VN_CAPE_ZOOM:
            // A zoom of 1 asks for the near view and flips to 0, so the next click asks for the
            // far one.
            FrSendMsg(Child(VN_CAPE_DOLL), GM_AGENT_DOLL_MSG_VIEW, Ptr(zoom == 1 ? &kViewNear : &kViewFar), nullptr);
            zoom ^= 1;
            break;
        case VN_CAPE_ACCEPT:
            if (pending != 0 || mode != VN_CAPE_MODE_DESIGN) break;
            // Sends the array without collecting again: each reported change has been written into
            // it already.
            CharCliSendRequest49(price, design);
            FrEnable(Child(VN_CAPE_ACCEPT), 0);
            pending = 1;
            break;
        case VN_CAPE_CANCEL: FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0); break;
        default: break;
        }
    }
};

// Answers the designer's messages for a picker class C and returns true when the message is dealt
// with. On false the caller passes it on to the class's own procedure.
template <class C>
bool PickerMsg(const FrMsgRecord* record, uintptr_t arg)
{
    // Before the instance exists there is nothing to ask, so the message goes on to the procedure
    // that creates it.
    if (record->param == nullptr || *record->param == 0) return false;
    auto* const picker = UiCtlInstance<C>::Get(record);
    switch (record->message) {
    case VN_CAPE_PICK_MSG_RANDOM:
        // Decided at compile time: the pattern picker has no such method, and its procedure makes
        // the random choice before it gets here.
        if constexpr (requires { picker->Random(); }) picker->Random();
        return true;
    case VN_CAPE_PICK_MSG_WRITE:
        ED_ASSERT_MSG(arg != 0, "VnGuildTabard: a picker asked to write into no design");
        picker->Write(reinterpret_cast<uint32_t*>(arg));
        return true;
    case VN_CAPE_PICK_MSG_READ: picker->Read(reinterpret_cast<const uint32_t*>(arg)); return true;
    default: return false;
    }
}

} // namespace

bool VnCapeDesignValid(const uint32_t* d)
{
    // The dyes must fit a byte, and the other words must stay below their counts. The carried word
    // is not checked, as the pickers only pass it along.
    return d != nullptr && d[VN_CAPE_BACKGROUND] < 256 && d[VN_CAPE_PATTERN_DYE] < 256 && d[VN_CAPE_EMBLEM_DYE] < 256 &&
           d[VN_CAPE_MAJOR] < VN_CAPE_MAJORS && d[VN_CAPE_MINOR] < VN_CAPE_MINORS && d[VN_CAPE_EMBLEM] < VN_CAPE_EMBLEMS;
}

// Works like a counter with two digits, minor being the lower one. The small arrows step minor and
// carry into major; the large ones step major and leave minor alone. Both ends wrap: a small step
// left from 0, 0 gives the last minor of the last major.
void VnCapePatternStep(int32_t button, uint32_t* major, uint32_t* minor)
{
    auto down = [&] { *major = *major == 0 ? VN_CAPE_MAJORS - 1 : *major - 1; };
    auto up = [&] { *major = *major + 1 >= VN_CAPE_MAJORS ? 0 : *major + 1; };
    switch (button) {
    case VN_CAPE_LEFT_LARGE: down(); break;
    case VN_CAPE_LEFT:
        if (*minor == 0) {
            *minor = VN_CAPE_MINORS - 1;
            down();
        } else {
            --*minor;
        }
        break;
    case VN_CAPE_RIGHT:
        // From the last minor, one step right gives minor 0 of the next major, or of major 0 after
        // the last.
        if (++*minor >= VN_CAPE_MINORS) {
            *minor = 0;
            up();
        }
        break;
    case VN_CAPE_RIGHT_LARGE: up(); break;
    default: ED_FAIL("VnCapePatternStep: not an arrow button"); break;
    }
}

uint32_t VnGuildTabardProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const designer = UiCtlInstance<CVnGuildTabard>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED: designer->OnResult(record->message, arg); return 0;
        case UI_MSG_GUILD_JOINED: designer->OnJoined(); return 0;
        case UI_MSG_GUILD_LEFT: designer->OnLeft(); return 0;
        case UI_MSG_GUILD_RANK:
        // Rank and gold are both conditions of the accept button, so either change has it worked
        // out again.
        case VN_UI_GOLD: designer->RefreshAccept(); return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        case VN_CAPE_MSG_MODE:
            if (out != nullptr) *static_cast<uint32_t*>(out) = designer->mode;
            return 0;
        case VN_CAPE_MSG_DESIGN:
            if (out != nullptr) std::memcpy(out, designer->design, sizeof designer->design);
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnGuildTabard>::Proc(record, arg, out);
}

uint32_t VnGuildTabardColorProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (PickerMsg<CVnGuildTabardColor>(record, arg)) return 0;
    return UiCtlInstance<CVnGuildTabardColor>::Proc(record, arg, out);
}

uint32_t VnGuildTabardPatternProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Handled ahead of PickerMsg, which would take the message and do nothing for this class. The
    // remainders keep both numbers below their limits.
    if (VnAttached(record) && record->message == VN_CAPE_PICK_MSG_RANDOM) {
        auto* const pattern = UiCtlInstance<CVnGuildTabardPattern>::Get(record);
        pattern->major = RandomGet() % VN_CAPE_MAJORS;
        pattern->minor = RandomGet() % VN_CAPE_MINORS;
        return 0;
    }
    if (PickerMsg<CVnGuildTabardPattern>(record, arg)) return 0;
    return UiCtlInstance<CVnGuildTabardPattern>::Proc(record, arg, out);
}

uint32_t VnGuildTabardEmblemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const emblem = UiCtlInstance<CVnGuildTabardEmblem>::Get(record);
        switch (record->message) {
        case VN_CAPE_PICK_MSG_RANDOM: emblem->Random(); return 0;
        case VN_CAPE_PICK_MSG_WRITE:
            ED_ASSERT_MSG(arg != 0, "VnGuildTabard: a picker asked to write into no design");
            // Writes this one word only; selected stays within the emblem range because its
            // sources are a checked cape, a checked click or a remainder.
            reinterpret_cast<uint32_t*>(arg)[VN_CAPE_EMBLEM] = uint32_t(emblem->selected);
            return 0;
        case VN_CAPE_PICK_MSG_READ: {
            const auto* const d = reinterpret_cast<const uint32_t*>(arg);
            ED_ASSERT_MSG(d != nullptr, "VnGuildTabard: a picker asked to read no design");
            ED_ASSERT_MSG(d[VN_CAPE_EMBLEM] < VN_CAPE_EMBLEMS, "VnGuildTabardEmblem: an emblem index of 174 or more");
            emblem->Select(int32_t(d[VN_CAPE_EMBLEM]));
            emblem->ScrollToSelection();
            return 0;
        }
        default: break;
        }
    }
    return UiCtlInstance<CVnGuildTabardEmblem>::Proc(record, arg, out);
}

uint32_t VnGuildTabardEmblemCellProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const cell = UiCtlInstance<CVnGuildTabardEmblemCell>::Get(record);
        if (record->message == VN_CAPE_CELL_MSG_SELECT) {
            // Reduced to 0 or 1, because Select compares with the stored value to see whether
            // anything changed.
            cell->Select(arg != 0 ? 1 : 0);
            return 0;
        }
        if (record->message == VN_CAPE_CELL_MSG_SELECTED) {
            if (out != nullptr) *static_cast<uint32_t*>(out) = cell->selected;
            return 0;
        }
    }
    return UiCtlInstance<CVnGuildTabardEmblemCell>::Proc(record, arg, out);
}

// Sits on top of a button's procedure and takes over its picture; what it does not answer goes on
// to the button beneath. The art is loaded once for the class and shared by the arrow and zoom
// buttons.
uint32_t VnGuildTabardArrowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_STARTUP: {
        const uint32_t cell[2] = {21, 21}, sheet[2] = {128, 64};
        g_arrows = FrImageListCreate(ImgFormat(3), 7, 18, cell, sheet, UiCtlArtName(VN_CAPE_ARROW_ART).text, 10);
        return 0;
    }
    case FR_MSG_CLASS_SHUTDOWN:
        if (g_arrows != 0) HandleClose(g_arrows);
        g_arrows = 0;
        return 0;
    case FR_MSG_CLASS_INFO: return 0;
    // The arrow number is noted here, and the message still goes on, since the button beneath has
    // to attach too.
    case FR_MSG_ATTACH: UiCtlArtParam(record, arg, VnGuildTabardArrowProc); break;
    // Answered here so that the button beneath does not apply its own insets.
    case FR_MSG_INSETS: return 0;
    case FR_MSG_ELEMENT: {
        const auto* const element = reinterpret_cast<const FrElementRecord*>(arg);
        // Only element kind 0 gets the arrow art. Other kinds, or a list that could not be made,
        // are left to the button beneath.
        if (element == nullptr || element->kind != 0 || g_arrows == 0) break;
        const uint32_t param = UiCtlArtParam(record, 0, VnGuildTabardArrowProc);
        const uint32_t cell = ArrowCell(param) + (CtlQueryMsg67(record->frame) != 0 ? 1 : 0);
        FrAddImageListItem(record->frame, element->rect, g_arrows, cell, element->layer, element->model);
        return 0;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}
