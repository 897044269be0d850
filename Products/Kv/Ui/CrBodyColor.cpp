// CrBodyColor: step 4 of character creation: the body height slider that
// stands beside the creation model and follows it on screen, and the five
// colour pickers of the starting equipment (head, torso, legs, hands,
// feet) with the show-head box.
//
// The slider's track is a strip of two quads: the last 87 units carry the
// end of the track picture, the rest is stretched; its texture sways
// sideways while the step shows.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/CharCreate.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/CrSteps.h"
#include "Products/Kv/Ui/UiPregame.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Controls/GmCtlColorPick.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"

namespace {

// Index of the appearance field that holds the body height. BodyScale::OnMessage writes this field
// and SetValue reads it back, so both must keep using the same constant.
constexpr uint32_t kFieldHeight = 5;
constexpr uint32_t kSliderSound = 175332;
constexpr uint32_t kSelectSound = 175330;
constexpr uint32_t kTrackArt = 164459;
constexpr uint32_t kBandArt = 164461;
constexpr uint32_t kMarkerArt = 164463;
constexpr uint32_t kLabelColour = 0xFFFFEAB8u;
// Passed for the fade out of the slider in Place as well as for the fades in.
constexpr float kFadeIn = 1.0f;
constexpr float kColorFade = 0.25f;
// Alpha of the pickers that are not lit. Highlight sets it directly, while Hover fades to and from
// it.
constexpr float kDim = 0.1f;

void PlaySound(uint32_t id) { UiPlaySound(UiCtlArtName(id).text, 0); }

// Frame 0 stands for the whole screen here. Only the size is asked for, so the other outputs are
// null, and size stays zero unless the call fills it.
float ScreenWidth()
{
    float size[2] = {};
    FrGetGeometry(0, nullptr, size, nullptr, nullptr);
    return size[0];
}

float ScreenHeight()
{
    float size[2] = {};
    FrGetGeometry(0, nullptr, size, nullptr, nullptr);
    return size[1];
}

// Returns a material that the caller must close, or null when the texture does not load. The
// result of GrMaterialCreate is passed on unchecked, which is why the callers test for null too.
HGrMaterial StripMaterial(uint32_t art)
{
    const HGrTexture texture = GrTextureLoad(UiCtlArtName(art).text, 0);
    if (texture == nullptr) return nullptr;
    const uint32_t op = 7, stageFlags = 0x800;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, 0x3E0, 0);
    // The material outlives this handle, so the local texture reference is dropped whether or not
    // the material was made.
    HandleClose(texture);
    return material;
}

// Turns flat vertices into a model that the caller owns; the material handle stays the caller's to
// close. The buffer holds six vertices, so count must be at most 6, and the indices must stay
// below count.
HGrModel QuadsModel(const CrTrackVertex* v, uint32_t count, const uint16_t* indices, uint32_t indexCount,
                    HGrMaterial material)
{
    // Five floats per vertex, x, y, z, u, v, in the order the position and texture format expects.
    // Index 2 is not written below, so z keeps the 0 from the initialiser.
    float packed[6][5] = {};
    for (uint32_t i = 0; i < count && i < 6; ++i) {
        packed[i][0] = v[i].x;
        packed[i][1] = v[i].y;
        packed[i][3] = v[i].u;
        packed[i][4] = v[i].v;
    }
    const HGrGeoset geoset = GrGeosetCreate(count, GR_FVF_POSITION | GR_FVF_TEX0, packed, indexCount, indices, 0);
    if (geoset == nullptr) return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    if (model != nullptr) {
        // The model stack is reset first so that the transform given to the model does not depend
        // on what earlier drawing left there.
        GrTransIdentity(GR_STACK_MODEL);
        GrModelSetTransform(model, 0);
    }
    return model;
}

// The height slider ---------------------------------------------------------------------------

class ScaleSlider : public CtlInstanceOps {
public:
    // Builds on the stock slider and ORs in the vertical flag, so style bits set by the creator
    // are kept. The style pointer may be null.
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = CtlSliderProc;
        if (info->style != nullptr) *info->style |= CTL_SLIDER_VERTICAL;
    }

    // A true return with a zero result means the message was answered here. False leaves it to the
    // slider underneath, which therefore keeps its own behaviour for all but the metrics and the
    // track.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case CTL_SLIDER_MSG_METRICS: {
            auto* metrics = static_cast<float*>(out);
            if (metrics == nullptr) return false;
            metrics[0] = 16;
            metrics[1] = 32;
            // Half the screen width is also the width that BodyScale::Place gives the slider, so
            // the two have to change together.
            metrics[2] = ScreenWidth() / 2;
            break;
        }
        case FR_MSG_ELEMENT: {
            // The track (element 1) is the strip; the thumb stays the slider's.
            const auto* element = reinterpret_cast<const FrElementRecord*>(arg);
            if (element == nullptr || element->kind != 1) return false;
            Track(element);
            break;
        }
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    // Draws the strip over the element's rectangle and shares the model with the parent, whose
    // Tick then moves the texture. This runs again each time the element is requested, so the
    // parent must swap its old model for the new one.
    void Track(const FrElementRecord* element)
    {
        const HGrMaterial material = StripMaterial(kTrackArt);
        if (material == nullptr) return;
        CrTrackVertex vertices[6];
        CrScaleTrackStrip(element->rect, vertices);
        HGrModel model = QuadsModel(vertices, 6, CR_SCALE_TRACK_INDICES, 12, material);
        HandleClose(material);
        if (model == nullptr) return;
        FrAddModels(frame, 1, &model, element->layer);
        // The parent is sent a duplicate handle and becomes its owner, while the local handle is
        // closed below. Without a parent no duplicate is made, so nothing is left open.
        if (const HFrame parent = FrGetParent(frame))
            FrSendMsg(parent, CR_BODY_MSG_TRACK, reinterpret_cast<uintptr_t>(HandleDuplicate(model)), nullptr);
        HandleClose(model);
    }
};

// Adds the border art when the frame is built and then still lets the base procedure run. The
// insets message is answered entirely here, and everything else goes to the base.
uint32_t MarkerLook(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_BUILD: {
        float size[2] = {};
        FrGetGeometry(record->frame, nullptr, size, nullptr, nullptr);
        const float rect[4] = {0, 0, size[0], size[1]};
        UiCtlArtBorder(record->frame, rect, kMarkerArt, 32, 32, 0, nullptr);
        break;
    }
    case FR_MSG_INSETS:
        if (out != nullptr) {
            const float insets[4] = {1, 3, 1, 3};
            std::copy(insets, insets + 4, static_cast<float*>(out));
        }
        return 0;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// The body height frame -----------------------------------------------------------------------

class BodyScale : public CtlInstanceOps {
public:
    // The parameter points to a word that holds the context's address. The context is only
    // borrowed: OnDetach closes the track and leaves the context alone.
    void OnAttach(const uintptr_t* param) override
    {
        if (param != nullptr) context = reinterpret_cast<CrContext*>(*param);
        ED_ASSERT_MSG(context != nullptr, "CrBodyScale: no creation context");
    }

    // Drops the track handle last received through CR_BODY_MSG_TRACK. Clearing the member keeps a
    // stale handle from being closed twice.
    void OnDetach() override
    {
        if (track != nullptr) HandleClose(track);
        track = nullptr;
    }

    // Only the track message is consumed. The others are acted on and then returned as false, so
    // they can still be handled further on.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); return false;
        case FR_MSG_BUILD: Band(); return false;
        case FR_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            // Child 1 is the slider. Changes during a drag and the final release both store the
            // height and play the sound; notices from the label and the marker fall through.
            if (n != nullptr && n->childId == 1 &&
                (n->code == CTL_SLIDER_CHANGED || n->code == CTL_SLIDER_RELEASED)) {
                // A negative value wraps when cast: -3 becomes 0xFFFFFFFD, whose low four bits are
                // 13. SetValue masks to those bits and gets -3 back.
                CrContextSetAppearanceField(context, kFieldHeight, uint32_t(int32_t(n->arg)));
                PlaySound(kSliderSound);
            }
            return false;
        }
        case FR_MSG_SHOW:
            // A zero argument means the frame is being hidden, and nothing is done then. On
            // showing, the slider is reloaded because the stored height may have changed
            // meanwhile.
            if (arg != 0) {
                FrFadeAlpha(frame, FR_FADE_FROM_START, 0, 1.0f, kFadeIn);
                SetValue();
            }
            return false;
        case FR_MSG_CLIENT_SIZE: Layout(); return false;
        // A missing time record counts as no time passed, so the placement is still checked but
        // the sway does not advance.
        case FR_MSG_FRAME_TIME: Tick(arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f); return false;
        case CR_BODY_MSG_TRACK:
            // The message hands over ownership, so the previous model is closed before its handle
            // is overwritten.
            if (track != nullptr) HandleClose(track);
            track = reinterpret_cast<HGrModel>(arg);
            break;
        case CR_MSG_APPEARANCE_CHANGED:
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED: SetValue(); return false;
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    HFrame Slider() const { return FrGetChildById(frame, 1); }

    // Makes the label, slider and marker as children 0, 1 and 2, the ids by which Slider and Place
    // find them. The frame is tested after each creation because it may be gone by then, and
    // nothing of it may be touched after that. SetValue comes after the slider exists, and notices
    // are registered last.
    void Create()
    {
        const HFrame label = FrCreate(frame, 0x9000, 0, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(418)),
                                      u"Label");
        if (FrIsValid(frame) == 0) return;
        if (FrIsValid(label) != 0) {
            FrSetFont(label, 8);
            FrSendMsg(label, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kLabelColour), nullptr);
            FrSendMsg(label, CTL_TEXT_MSG_EFFECTS, 16, nullptr);
            FrSetMouseFlags(label, 0, 0xFFFFFFFFu);
        }
        // The ends match what four signed bits can hold, -8 to 7. A wider range would not survive
        // the mask in SetValue.
        static const int32_t kRange[2] = {-8, 7};
        FrCreate(frame, 0, 1, CrScaleSliderProc, reinterpret_cast<uintptr_t>(kRange), u"ScaleSlider");
        if (FrIsValid(frame) == 0) return;
        const HFrame marker = FrCreate(frame, 0, 2, CrScaleMarkerProc, 0, u"SliderMarker");
        if (FrIsValid(frame) == 0) return;
        // The marker lies over the rightmost 32 units of the slider, so its mouse flags are
        // cleared to leave the mouse to the slider.
        if (FrIsValid(marker) != 0) FrSetMouseFlags(marker, 0, 0xFFFFFFFFu);
        SetValue();
        FrApplyForm(frame, u"CharCreate-AppearanceBodyScale");
        static const uint32_t kNotices[] = {FR_MSG_FRAME_TIME, CR_MSG_APPEARANCE_CHANGED, CR_MSG_SEX_CHANGED,
                                            CR_MSG_PROFESSION_CHANGED};
        for (const uint32_t id : kNotices) FrRegisterMsg(frame, id);
    }

    // Copies the stored height to the slider. It does nothing when the slider is absent, so
    // notices may arrive at any time.
    void SetValue()
    {
        const uint32_t raw = CrContextGetAppearanceField(context, kFieldHeight) & 15;
        // Sign extension of four bits: flipping bit 3 and subtracting 8 maps 0..7 to themselves
        // and 8..15 to -8..-1. For example 13 ^ 8 is 5, giving -3, and 3 ^ 8 is 11, giving 3.
        const int32_t value = int32_t(raw ^ 8) - 8;
        if (const HFrame slider = Slider()) FrSendMsg(slider, CTL_SLIDER_MSG_SET_VALUE, uintptr_t(value), nullptr);
    }

    // The frame covers the right half of the screen at full height. Resetting the stored extent to
    // 1 makes the next Tick place the slider anew for an on-screen upper value below 0.9, for
    // instance 0.6, which differs by 0.4.
    void Layout()
    {
        const float w = ScreenWidth(), h = ScreenHeight();
        const float pos[2] = {w / 2, 0}, size[2] = {w / 2, h};
        FrSetPos(frame, pos, size);
        storedLower = storedUpper = 1.0f;
        SetValue();
    }

    // Asks the pregame frame for the lower and upper end of the model on screen. With no valid
    // frame or no answer both stay 0, which CrScaleOnScreen takes as off screen, and the slider
    // fades out.
    void Extent(float* lower, float* upper) const
    {
        float extent[2] = {0, 0};
        if (context->pregame != 0 && FrIsValid(context->pregame) != 0)
            FrSendMsg(context->pregame, UI_PREGAME_MSG_NEW_EXTENT, 0, extent);
        *lower = extent[0];
        *upper = extent[1];
    }

    // While the model is on screen the slider is moved only when CrScaleShouldReplace agrees, so
    // small movements of the model leave it where it is. Off screen, each tick reloads the value
    // and lets Place fade the slider out.
    void Tick(float seconds)
    {
        float lower = 0, upper = 0;
        Extent(&lower, &upper);
        const HFrame slider = Slider();
        if (CrScaleOnScreen(lower, upper)) {
            if (slider != 0 && CrScaleShouldReplace(storedUpper, upper, FrGetAlpha(slider))) {
                storedLower = lower;
                storedUpper = upper;
                Place(lower, upper);
            }
        } else {
            SetValue();
            Place(lower, upper);
        }
        time += seconds;
        // The track is null until the slider has drawn its strip for the first time.
        if (track != nullptr) {
            GrTransIdentity(GR_STACK_TEXTURE);
            // The sway is a sine of about 0.011 texture widths to either side. The factor 5.737337
            // gives a period of 2 pi / 5.737337, about 1.1 seconds.
            GrTransTranslate(GR_STACK_TEXTURE, Vec3{std::sin(time * 5.737337f) * 0.011021f, 0, 0});
            GrModelSetTexTransform(track, 0);
        }
    }

    // Turns the model's extent from normalised into frame coordinates and sets slider, marker and
    // label from it. With ends at 100 and 500 the slider starts at 52 with height 432 and so ends
    // at 484; the marker starts at 68 with height 400, 16 units inside both ends; the label starts
    // at 182.
    void Place(float lower, float upper)
    {
        const HFrame slider = Slider();
        if (slider == 0) return;
        if (!CrScaleOnScreen(lower, upper)) {
            FrFadeAlpha(slider, 0, 1.0f, 0, kFadeIn);
            return;
        }
        // A fully visible slider is left alone, otherwise each move would start its fade again.
        if (FrGetAlpha(slider) != 1.0f) FrFadeAlpha(slider, 0, 0, 1.0f, kFadeIn);
        const float a[2] = {0, lower}, b[2] = {0, upper};
        float pa[2] = {}, pb[2] = {};
        FrNormToFrame(frame, a, pa);
        FrNormToFrame(frame, b, pb);
        const float half = ScreenWidth() / 2;
        const float pos[2] = {0, pa[1] - 48};
        const float size[2] = {half, pb[1] - pa[1] + 32};
        FrSetPos(slider, pos, size);
        if (const HFrame marker = FrGetChildById(frame, 2)) {
            const float mp[2] = {half - 32, pos[1] + 16};
            // size[1] - 32 is just the distance between the two converted ends, so the clamp acts
            // when the upper end maps below the lower one and keeps the height from going
            // negative.
            const float ms[2] = {32, std::max(size[1] - 32, 0.0f)};
            FrSetPos(marker, mp, ms);
        }
        if (const HFrame label = FrGetChildById(frame, 0)) {
            const float lp[2] = {half - 144, pos[1] + 130};
            float ls[2] = {};
            // FrSetPos takes position and size together, so the label's current size is read and
            // handed back unchanged.
            FrGetGeometry(label, nullptr, ls, nullptr, nullptr);
            FrSetPos(label, lp, ls);
        }
    }

    // Draws a strip 16 units wide down the right edge of the frame, as tall as the screen. If the
    // material or the model cannot be made, the frame simply goes without it.
    void Band()
    {
        float size[2] = {};
        FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
        const float w = size[0], h = ScreenHeight();
        const HGrMaterial material = StripMaterial(kBandArt);
        if (material == nullptr) return;
        // Corners go in pairs, left then right. The v coordinate falls from 0.693 at y 0 to 0 at y
        // h, so only that part of the picture is used.
        const CrTrackVertex v[4] = {{w - 16, 0, 0, 0.6933594f}, {w, 0, 1, 0.6933594f}, {w - 16, h, 0, 0}, {w, h, 1, 0}};
        static const uint16_t kIndices[6] = {0, 2, 1, 1, 2, 3};
        HGrModel model = QuadsModel(v, 4, kIndices, 6, material);
        HandleClose(material);
        if (model == nullptr) return;
        FrAddModels(frame, 1, &model, 0);
        HandleClose(model);
    }

    CrContext* context = nullptr;
    // Extent at the last placement by Tick. The upper value is the base for the comparison in
    // CrScaleShouldReplace, and 1 is the reset value used by Layout.
    float storedLower = 1.0f, storedUpper = 1.0f;
    // Owned handle: replaced on each CR_BODY_MSG_TRACK and closed in OnDetach.
    HGrModel track = nullptr;
    float time = 0;
};

// The item colour pickers ---------------------------------------------------------------------

struct ColorRow {
    const char16_t* picker;
    const char16_t* label;
    // Text number that TextEncodeId turns into the caption.
    uint32_t text;
};
// Indexed by slot, so the order must match the slots of the creation context. Row i names the
// picker with child id i and the label with child id i + 5.
const ColorRow kColorRows[5] = {
    {u"Head", u"HeadLabel", 385}, {u"Torso", u"TorsoLabel", 386}, {u"Legs", u"LegsLabel", 387},
    {u"Hands", u"HandsLabel", 388}, {u"Feet", u"FeetLabel", 389},
};

class ItemColorPick : public CtlInstanceOps {
public:
    // The creation record is a local of ItemColorGroup::Create and ends with each pass of its
    // loop, so its fields are copied and the pointer is not kept.
    void OnAttach(const uintptr_t* param) override
    {
        ED_ASSERT_MSG(param != nullptr && *param != 0, "CrItemColor: no creation record");
        const auto* create = reinterpret_cast<const CrColorPickCreate*>(*param);
        ED_ASSERT_MSG(create->slot <= 8, "CrItemColor: colour slot out of range");
        context = create->context;
        slot = create->slot;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); return false;
        case FR_MSG_CHILD_NOTIFY: OnChild(reinterpret_cast<const FrNotifyRecord*>(arg)); return false;
        case CR_COLOR_MSG_COLOR: Color(uint32_t(arg)); break;
        case CR_COLOR_MSG_ITEM: Item(uint32_t(arg)); break;
        // Item 0 empties the icon and brings the colour list back if a helmet had hidden it.
        case UI_MSG_GAME_CLOSED: Item(0); return false;
        case CR_COLOR_MSG_REDRAW:
            if (const HFrame icon = FrGetChildById(frame, 1)) FrInvalidate(icon);
            break;
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    // Makes the icon as child 1, the colour list as child 2 and, for the head slot alone, the
    // show-head box as child 0. As in the height frame, each creation is followed by a test that
    // this frame still exists.
    void Create()
    {
        static const uint32_t kIconCreate[4] = {2, 0, 0, 0};
        const HFrame icon = FrCreate(frame, 0, 1, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(kIconCreate),
                                     u"ItemIcon");
        if (FrIsValid(frame) == 0) return;
        if (FrIsValid(icon) != 0) FrSetMouseFlags(icon, 0, 0xFFFFFFFFu);
        uint32_t colors[8] = {};
        // The cap is the size of the array. Colours keep their list order, so a picked index can
        // later be turned back into a colour with CrColorListEntry.
        const uint32_t count = std::min<uint32_t>(CrColorListCount(), 8);
        for (uint32_t i = 0; i < count; ++i) colors[i] = CrColorListEntry(i);
        // Both this record and the colours it points to end with Create, so they serve only for
        // the creation call.
        const GmCtlColorPickCreate pick{colors, 0, 0, count, 2, -1};
        FrCreate(frame, 256, 2, GmCtlColorPickProc, reinterpret_cast<uintptr_t>(&pick), u"Colors");
        if (FrIsValid(frame) == 0) return;
        if (slot == 0) {
            FrCreate(frame, 8192, 0, CrShowHeadBoxProc, reinterpret_cast<uintptr_t>(TextEncodeId(409)), u"ShowHead");
            if (FrIsValid(frame) == 0) return;
        }
        FrApplyForm(frame, slot == 0 ? u"CharCreate-ItemColorPickHead" : u"CharCreate-ItemColorPick");
        FrRegisterMsg(frame, UI_MSG_GAME_CLOSED);
    }

    // The list control selects by index, so the colour value is looked up first. A value that is
    // not in the list leaves the current selection as it was.
    void Color(uint32_t color)
    {
        const uint32_t count = CrColorListCount();
        for (uint32_t i = 0; i < count; ++i)
            if (CrColorListEntry(i) == color) {
                if (const HFrame colors = FrGetChildById(frame, 2)) FrSendMsg(colors, GM_COLOR_PICK_MSG_SELECT, i, nullptr);
                return;
            }
    }

    // Shows the item's picture and decides whether its colours can be chosen. For the head slot,
    // certain item classes hide the list and use the form without it; any other item, or none,
    // shows the list again.
    void Item(uint32_t item)
    {
        const GmCtlItemImageItem set{0, item, 0};
        if (const HFrame icon = FrGetChildById(frame, 1))
            FrSendMsg(icon, GMCTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&set), nullptr);
        const HFrame colors = FrGetChildById(frame, 2);
        // The order of the tests matters: the item class is asked for only when the head slot
        // really holds an item.
        const bool hide = slot == 0 && item != 0 && CrItemClassHidesHeadColors(ItCliGetItemClass(item));
        if (colors != 0) FrShow(colors, hide ? 0 : 1);
        FrApplyForm(frame, hide ? u"CharCreate-ItemColorNoHelmColor"
                                : CrItemColorPickForm(slot, CrContextGetProfession(context)));
        FrRequestLayout(frame);
    }

    // Translates child events into the two notices that ItemColorGroup understands: 7 carries slot
    // and colour index, 6 carries 1 or 0 for showing the head. The codes 7 and 8 coming from the
    // box are separate from these and end up as notice 6.
    void OnChild(const FrNotifyRecord* n)
    {
        if (n == nullptr) return;
        if (n->childId == 2 && n->code == GM_COLOR_PICK_NOTE_PICKED) {
            FrNotifyParent(frame, 7, slot, n->arg);
            // The parent's handler may have destroyed this frame, and then neither slot nor the
            // children may be used.
            if (FrIsValid(frame) == 0) return;
            if (slot == 0) {
                // Picking a head colour also turns the head piece on, so the box is ticked and the
                // parent is told, keeping the display and the option in step.
                if (const HFrame box = FrGetChildById(frame, 0)) FrSendMsg(box, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
                FrNotifyParent(frame, 6, 1, 0);
            }
        } else if (n->childId == 0 && (n->code == 7 || n->code == 8)) {
            PlaySound(kSelectSound);
            FrNotifyParent(frame, 6, n->code == 7 ? 1 : 0, 0);
        }
    }

    CrContext* context = nullptr;
    uint32_t slot = 0;
};

class ItemColorGroup : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        if (param != nullptr) context = reinterpret_cast<CrContext*>(*param);
        ED_ASSERT_MSG(context != nullptr, "CrItemColor: no creation context");
    }

    // Returns false for every message, so nothing is consumed here and the result is not written.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); break;
        case FR_MSG_CHILD_NOTIFY: OnChild(reinterpret_cast<const FrNotifyRecord*>(arg)); break;
        case FR_MSG_HOVER_FRAME: Hover(reinterpret_cast<const HFrame*>(arg)); break;
        case CR_MSG_SEX_CHANGED:
            for (uint32_t slot = 0; slot < 5; ++slot)
                if (const HFrame pick = Pick(slot)) FrSendMsg(pick, CR_COLOR_MSG_REDRAW, 0, nullptr);
            break;
        case CR_MSG_SLOT_ITEM_CHANGED: {
            const uint32_t slot = FrUiArg<CR_MSG_SLOT_ITEM_CHANGED>(arg);
            // Slots from 5 up have no picker in this group.
            if (slot >= 5) break;
            if (const HFrame pick = Pick(slot)) Give(pick, slot, true);
            break;
        }
        case CR_MSG_PROFESSION_CHANGED: Profession(); break;
        default: break;
        }
        return false;
    }

private:
    // Pickers use their slot number as child id; the labels at 5 to 9 are out of reach of slots 0
    // to 4.
    HFrame Pick(uint32_t slot) const { return FrGetChildById(frame, int32_t(slot)); }

    // Brings one picker up to date with the context. Profession passes false for redraw because it
    // sends that message itself once the forms are applied.
    void Give(HFrame pick, uint32_t slot, bool redraw)
    {
        FrSendMsg(pick, CR_COLOR_MSG_ITEM, CrContextGetSlotItem(context, slot), nullptr);
        FrSendMsg(pick, CR_COLOR_MSG_COLOR, CrContextGetItemColor(context, slot), nullptr);
        if (redraw) FrSendMsg(pick, CR_COLOR_MSG_REDRAW, 0, nullptr);
    }

    // Start and end alpha are the same, so each picker is put at its brightness rather than faded
    // between two values.
    void Highlight()
    {
        const uint32_t lit = CrItemColorHighlightSlot(CrContextGetProfession(context));
        for (uint32_t slot = 0; slot < 5; ++slot)
            if (const HFrame pick = Pick(slot)) {
                const float alpha = slot == lit ? 1.0f : kDim;
                FrFadeAlpha(pick, FR_FADE_FROM_START, alpha, alpha, kColorFade);
            }
    }

    // Creates a picker and a label for each slot and fills the picker at once from the context.
    // Highlight needs the pickers to exist, so it follows the loop, and notices are registered
    // only after that.
    void Create()
    {
        for (uint32_t slot = 0; slot < 5; ++slot) {
            const CrColorPickCreate create{context, slot};
            const HFrame pick = FrCreate(frame, 0, int32_t(slot), CrItemColorPickProc,
                                         reinterpret_cast<uintptr_t>(&create), kColorRows[slot].picker);
            if (FrIsValid(frame) == 0) return;
            if (FrIsValid(pick) != 0) FrAddProc(pick, UiCtlTipProc, 0);
            const HFrame label = FrCreate(frame, 0, int32_t(slot + 5), CtlTextProc,
                                          reinterpret_cast<uintptr_t>(TextEncodeId(kColorRows[slot].text)),
                                          kColorRows[slot].label);
            if (FrIsValid(frame) == 0) return;
            if (FrIsValid(label) != 0) {
                FrSetFont(label, 8);
                FrSendMsg(label, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kLabelColour), nullptr);
                FrSendMsg(label, CTL_TEXT_MSG_EFFECTS, 16, nullptr);
            }
            if (FrIsValid(pick) != 0) {
                FrSendMsg(pick, CR_COLOR_MSG_COLOR, CrContextGetItemColor(context, slot), nullptr);
                FrSendMsg(pick, CR_COLOR_MSG_ITEM, CrContextGetSlotItem(context, slot), nullptr);
            }
        }
        Highlight();
        static const uint32_t kNotices[] = {FR_MSG_HOVER_FRAME, CR_MSG_SEX_CHANGED, CR_MSG_SLOT_ITEM_CHANGED,
                                            CR_MSG_PROFESSION_CHANGED};
        for (const uint32_t id : kNotices) FrRegisterMsg(frame, id);
        FrApplyForm(frame, CrItemColorGroupForm(CrContextGetProfession(context)));
    }

    // Refreshes the slots that hold an item, then the lighting, then the layouts. The order
    // matters: Give leads to ItemColorPick::Item, which applies a form of its own, so the forms
    // set afterwards are the ones that stay.
    void Profession()
    {
        const uint32_t profession = CrContextGetProfession(context);
        for (uint32_t slot = 0; slot < 5; ++slot) {
            const HFrame pick = Pick(slot);
            if (pick == 0) continue;
            if (CrContextGetSlotItem(context, slot) != 0) Give(pick, slot, false);
        }
        Highlight();
        for (uint32_t slot = 0; slot < 5; ++slot)
            if (const HFrame pick = Pick(slot)) {
                FrApplyForm(pick, CrItemColorPickForm(slot, profession));
                FrSendMsg(pick, CR_COLOR_MSG_REDRAW, 0, nullptr);
            }
        FrApplyForm(frame, CrItemColorGroupForm(profession));
    }

    // Lights the picker under the mouse and dims the rest. When the mouse is over none of them the
    // function returns early, so the last lit picker stays lit.
    void Hover(const HFrame* change)
    {
        if (change == nullptr) return;
        int32_t over = -1;
        for (uint32_t slot = 0; slot < 5; ++slot) {
            const HFrame pick = Pick(slot);
            // The mouse is often over the icon or the colour list inside a picker, so descendants
            // count as the picker itself.
            if (pick != 0 && (change[0] == pick || FrIsDescendant(pick, change[0]) != 0)) over = int32_t(slot);
        }
        if (over < 0) return;
        for (uint32_t slot = 0; slot < 5; ++slot)
            if (const HFrame pick = Pick(slot)) {
                if (int32_t(slot) == over)
                    FrFadeAlpha(pick, 0, kDim, 1.0f, kColorFade);
                else
                    FrFadeAlpha(pick, 0, 1.0f, kDim, kColorFade);
            }
    }

    // Stores what the pickers report in the creation context. Ids above 4 belong to the labels and
    // are ignored.
    void OnChild(const FrNotifyRecord* n)
    {
        if (n == nullptr || n->childId < 0 || n->childId > 4) return;
        // Outside step 4 the sound is left out, but the change below is still stored.
        if (CrContextGetStep(context) == 4) PlaySound(kSelectSound);
        if (n->code == 6) {
            if (n->arg != 0)
                CrContextSetOptions(context, CR_OPTION_SHOW_HEAD);
            else
                CrContextClearOptions(context, CR_OPTION_SHOW_HEAD);
        } else if (n->code == 7) {
            // The sender puts the slot in arg and the list index in data. Both are checked before
            // use, and the context receives the colour value, not the index.
            const uint32_t slot = uint32_t(n->arg), index = uint32_t(n->data);
            if (slot < CR_SLOT_COUNT && index < CrColorListCount())
                CrContextSetItemColor(context, slot, CrColorListEntry(index));
        }
    }

    CrContext* context = nullptr;
};

} // namespace

// Rules ---------------------------------------------------------------------------------------

const uint16_t CR_SCALE_TRACK_INDICES[12] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3};

// Fills three vertex pairs, at the left edge, 87 units before the right edge and at the right
// edge; even entries lie on y0 and odd ones on y1, as CR_SCALE_TRACK_INDICES expects. For x from 0
// to 512 the columns are 0, 425 and 512, and 0.830078125 * 512 is 425, so at that length the
// picture is not stretched. The width should be at least 87 to keep the columns in order.
void CrScaleTrackStrip(const float* rect, CrTrackVertex* vertices)
{
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const float length = x1 - x0;
    // Half a unit's share of the length, used to pull u in from both ends; for 512 it is about
    // 0.00098. An empty rectangle gives 0 instead of a division by zero.
    const float half = length > 0 ? 0.5f / length : 0;
    const float xs[3] = {x0, x1 - 87, x1};
    const float us[3] = {half, 0.830078125f, 1 - half};
    for (int k = 0; k < 3; ++k) {
        vertices[2 * k] = {xs[k], y0, us[k], 1.0f / 64};
        vertices[2 * k + 1] = {xs[k], y1, us[k], 0.984375f};
    }
}

// Two zeros mean that no extent was reported. Otherwise both ends must fit: -0.4 to 0.5 passes,
// while -1.2 to 0.5 fails on the lower bound.
bool CrScaleOnScreen(float lower, float upper) { return (lower != 0 || upper != 0) && upper <= 1 && lower >= -1; }

// The threshold is a tenth of the stored value: from 0.5, a move to 0.54 is ignored and one to
// 0.56 is followed. An alpha below 0.2 also asks for a placement, which is how a faded slider
// comes back once the model is on screen again.
bool CrScaleShouldReplace(float storedUpper, float upper, float sliderAlpha)
{
    return std::fabs(upper - storedUpper) > 0.1f * std::fabs(storedUpper) || sliderAlpha < 0.2f;
}

// Slot 1 is the torso row and slot 0 the head row; every profession but 6 lights the head.
uint32_t CrItemColorHighlightSlot(uint32_t profession) { return profession == 6 ? 1 : 0; }

const char16_t* CrItemColorGroupForm(uint32_t profession)
{
    return profession == 6 || profession == 9 ? u"CharCreate-ItemColorGroupNoHelmColor" : u"CharCreate-ItemColorGroup";
}

// Only the head slot depends on the profession. Its two special professions are the same as in
// CrItemColorGroupForm, so the group and the picker switch layout together.
const char16_t* CrItemColorPickForm(uint32_t slot, uint32_t profession)
{
    if (slot != 0) return u"CharCreate-ItemColorPick";
    return profession == 6 || profession == 9 ? u"CharCreate-ItemColorNoHelmColor" : u"CharCreate-ItemColorPickHead";
}

// Compares the class of the worn item, not the character's profession, with the same two numbers
// as the form rules above.
bool CrItemClassHidesHeadColors(uint32_t itemClass) { return itemClass == 6 || itemClass == 9; }

// Procedures ----------------------------------------------------------------------------------

uint32_t CrBodyScaleProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<BodyScale>::Proc(record, arg, out);
}

uint32_t CrScaleSliderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ScaleSlider>::Proc(record, arg, out);
}

// The marker keeps no data of its own, so it needs no CtlInstance object and goes straight to the
// function.
uint32_t CrScaleMarkerProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return MarkerLook(record, arg, out); }

uint32_t CrItemColorGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ItemColorGroup>::Proc(record, arg, out);
}

uint32_t CrItemColorPickProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ItemColorPick>::Proc(record, arg, out);
}

namespace {

// The show-head check box: a front-end button captioned with the creation
// parameter's text, with a smaller box.
class ShowHeadBox : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlBtnProc;
        info->baseParam = 0;
    }
    // Only the pointer is kept, so the text must stay valid until FR_MSG_CREATED uses it.
    void OnAttach(const uintptr_t* param) override
    {
        if (param != nullptr) caption = reinterpret_cast<const uint16_t*>(*param);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            // The caption is set after the base has handled creation, because the button
            // underneath has to be set up before it can take a text.
            return CtlAfterBase(record, arg, out, result, [this] {
                if (caption != nullptr) CtlButtonSetText(frame, caption);
            });
        case CTL_BTN_MSG_BOX_METRICS:
            // The box metrics {width, height, gap}.
            if (out != nullptr) {
                const float metrics[3] = {16, 16, 2};
                std::copy(metrics, metrics + 3, static_cast<float*>(out));
            }
            *result = 0;
            return true;
        default: return false;
        }
    }

private:
    const uint16_t* caption = nullptr;
};

} // namespace

uint32_t CrShowHeadBoxProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<ShowHeadBox>::Proc(record, arg, out);
}
