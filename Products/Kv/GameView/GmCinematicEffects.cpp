// GmCinematicEffects: see the header.
//
// The layer fills the game view and takes no mouse input itself (clicks
// pass to the world); only its skip button takes clicks. The bars, the
// counter and the caption are placed at every layout from the letterbox
// height of the root's size; the overlay fills the layer (style 0x80) and
// the title label places itself.
#include "Products/Kv/GameView/GmCinematicEffects.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Runs the cut-scene layer of the game view: black bars, a colour overlay, a title, a timed
// caption, a skip button and its counter. The frame procedure at the end receives the messages and
// hands them to the helpers above it. There is little stored state: children are looked up by id,
// and whether one exists tells the helpers if it is showing. The begin message builds the scene
// and the end message removes it, while bars, titles, captions and fades can also be driven on
// their own.
constexpr uint32_t kSkipStyle = 0x88900;
constexpr uint32_t kBarStyle = 0x100;
constexpr uint32_t kOverlayStyle = 0x80;
constexpr uint32_t kCounterStyle = 0x101;
constexpr uint32_t kCaptionStyle = 0x100;
constexpr uint32_t kSkipCaption = 755;
constexpr uint32_t kCounterText = 756;
constexpr uint32_t kStartTitle = 47340;
constexpr uint32_t kStartSubtitle = 47341;
constexpr float kStartTitleSeconds = 5000.0f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kBlackOp = 7;
constexpr uint32_t kMaterialFlags = 0x3E0;
constexpr uint32_t kLayerFlags = 18;
constexpr uint32_t kCaptionFont = 11;
constexpr uint32_t kCaptionEffects = 16;
constexpr float kEndFade = 0.5f;
constexpr float kCaptionShare = 0.8f;
// The timer's id, which the timer message is compared with; it is not a duration.
constexpr int32_t kCaptionTimer = 0;
constexpr uint32_t kNotifyPressed = 6;
constexpr float kBarAspect = 0.5405405f;

// Lives from attach to detach. Only the value of the latest begin message has to be remembered,
// because End uses it to decide about the title.
struct CCineLayer {
    HFrame frame = 0;
    uint32_t startValue = 0;
};

CCineLayer* LayerOf(const FrMsgRecord* record)
{
    return CtlInstanceOf<CCineLayer>(record);
}

HFrame Child(HFrame layer, int32_t id) { return FrGetChildById(layer, id); }

// Does nothing when the child is absent, so the removal helpers can be called repeatedly and in
// any state.
void DestroyChild(HFrame layer, int32_t id)
{
    if (const HFrame child = Child(layer, id); child != 0) FrDestroy(child);
}

// Gives an image control the material, the whole picture at a natural size
// of 1 x 1 stretched over the frame (the control keeps its own reference).
void SetImage(HFrame image, HGrMaterial material)
{
    const CtlImgImage record{material, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    FrSendMsg(image, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&record), nullptr);
    if (material != nullptr) HandleClose(material);
}

// Can be called repeatedly. It creates just the bars that are missing, so a half-present pair is
// completed rather than doubled.
void BarsOn(HFrame layer)
{
    const bool lower = Child(layer, GMCINE_CHILD_LOWER_BAR) != 0;
    const bool upper = Child(layer, GMCINE_CHILD_UPPER_BAR) != 0;
    if (lower && upper) return;
    for (const int32_t id : {GMCINE_CHILD_LOWER_BAR, GMCINE_CHILD_UPPER_BAR}) {
        if (Child(layer, id) != 0) continue;
        const HFrame bar = FrCreate(layer, kBarStyle, id, CtlImgProc, 0, nullptr);
        if (bar == 0) continue;
        // The order values used here are -1 for the overlay, 0 for the title, 1 for the bars and 2
        // for the skip button, counter and caption. Change one only with the others in mind.
        FrSetOrder(bar, 1);
        const uint32_t black = kBlack;
        SetImage(bar, GrBuildSolidMaterialEx(&black, kMaterialFlags, 0));
    }
}

void BarsOff(HFrame layer)
{
    DestroyChild(layer, GMCINE_CHILD_LOWER_BAR);
    DestroyChild(layer, GMCINE_CHILD_UPPER_BAR);
}

// Creates the overlay or reuses the existing one, gives it a solid colour and brings it to full
// opacity, over time or, for zero or negative seconds, at once.
void FadeTo(HFrame layer, uint32_t colour, uint32_t op, float seconds)
{
    HFrame overlay = Child(layer, GMCINE_CHILD_OVERLAY);
    if (overlay == 0) {
        overlay = FrCreate(layer, kOverlayStyle, GMCINE_CHILD_OVERLAY, CtlImgProc, 0, nullptr);
        if (overlay == 0) return;
        // A new overlay starts transparent, so it doesn't show before its material and fade are
        // set.
        FrSetAlpha(overlay, 0.0f);
        FrSetOrder(overlay, -1);
    }
    HGrMaterial material = nullptr;
    if (const HGrTexture texture = GrBuildSolidTexture(&colour); texture != nullptr) {
        material = GrMaterialCreate(1, &texture, &op, &kLayerFlags, nullptr, nullptr, kMaterialFlags, 0);
        // The texture was needed only to build the material, so the local handle is closed here.
        // Without a texture the material stays null.
        HandleClose(texture);
    }
    SetImage(overlay, material);
    if (seconds > 0.0f)
        FrFadeAlpha(overlay, 0, 0.0f, 1.0f, seconds);
    else
        FrSetAlpha(overlay, 1.0f);
}

// The destroy flag makes the fade remove the overlay when it finishes, so no separate clean-up
// step follows. Without an overlay the call has no effect.
void FadeOverlayOut(HFrame layer, float seconds)
{
    if (const HFrame overlay = Child(layer, GMCINE_CHILD_OVERLAY); overlay != 0)
        FrFadeAlpha(overlay, FR_FADE_FROM_START | FR_FADE_DESTROY, 1.0f, 0.0f, seconds);
}

void ShowTitle(HFrame layer, EncodedText title, EncodedText subtitle, float seconds)
{
    const GmTitleRequest request{title, subtitle, 0, seconds, kWhite};
    GmTitleLabelShow(layer, GMCINE_CHILD_TITLE, &request);
    // The label is made under a fixed child id by the call above, so it has to be looked up again
    // to set its order.
    if (const HFrame label = Child(layer, GMCINE_CHILD_TITLE); label != 0) FrSetOrder(label, 0);
}

// Removes the caption together with its timer. A timer left running would later take down
// whichever caption had replaced this one.
void DropCaption(HFrame layer)
{
    DestroyChild(layer, GMCINE_CHILD_CAPTION);
    FrKillTimer(layer, kCaptionTimer);
}

void End(CCineLayer* c)
{
    // A missing skip button or counter is only logged. The clean-up still runs, since each step
    // copes with absent children and leftovers must not stay on screen.
    const HFrame layer = c->frame;
    if (Child(layer, GMCINE_CHILD_SKIP) == 0 || Child(layer, GMCINE_CHILD_COUNTER) == 0)
        LogMsg(LOG_LEVEL_ERROR, "GmCinematicEffects: a cut-scene end without a running cut-scene; removing what exists");
    DestroyChild(layer, GMCINE_CHILD_SKIP);
    DestroyChild(layer, GMCINE_CHILD_COUNTER);
    BarsOff(layer);
    DropCaption(layer);
    FadeOverlayOut(layer, kEndFade);
    // Only a scene begun with value 0 showed the start title, so only then is the title removed.
    // With another value, a title put up by its own message is left alone.
    if (c->startValue == 0) DestroyChild(layer, GMCINE_CHILD_TITLE);
}

void Start(CCineLayer* c, uint32_t value)
{
    const HFrame layer = c->frame;
    // Either child counts as a running scene, so a partly built one is cleared as well.
    if (Child(layer, GMCINE_CHILD_SKIP) != 0 || Child(layer, GMCINE_CHILD_COUNTER) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmCinematicEffects: a cut-scene start while one runs; ending the running one first");
        // Must come before startValue is overwritten below, because End judges the title by the
        // old scene's value.
        End(c);
    }
    if (const HFrame skip = UiCtlBtnCreate(layer, kSkipStyle, GMCINE_CHILD_SKIP, kSkipCaption); skip != 0)
        FrSetOrder(skip, 2);
    if (const HFrame counter = FrCreate(layer, kCounterStyle, GMCINE_CHILD_COUNTER, CtlTextProc, 0, nullptr);
        counter != 0)
        FrSetOrder(counter, 2);
    BarsOn(layer);
    // Value 0 opens on black with the standard title; other values leave the overlay and title as
    // they are.
    if (value == 0) {
        FadeTo(layer, kBlack, kBlackOp, 0.0f);
        ShowTitle(layer, TextEncodeId(kStartTitle), TextEncodeId(kStartSubtitle), kStartTitleSeconds);
    }
    c->startValue = value;
}

void Counter(HFrame layer, const CiCliUiEventMsg* r)
{
    if (r == nullptr) return;
    const HFrame counter = Child(layer, GMCINE_CHILD_COUNTER);
    if (counter == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmCinematicEffects: a skip counter outside a cut-scene is ignored");
        return;
    }
    // The counter is hidden while the first number is 0, but its text is still refreshed so that
    // it is current when shown again.
    FrShow(counter, r->a != 0 ? 1 : 0);
    const TextParam params[2] = {TextParam::Number(1, r->a), TextParam::Number(2, r->b)};
    CtlTextSetText(counter, TextEncodeIdPairs(kCounterText, params, 2));
}

void Caption(HFrame layer, const CiCliCaptionMsg* r)
{
    if (r == nullptr) return;
    // Clears the old caption and its timer first, so there is at most one caption and the new one
    // gets its full time.
    DropCaption(layer);
    const HFrame caption = FrCreate(layer, kCaptionStyle, GMCINE_CHILD_CAPTION, CtlTextMlProc, 0, nullptr);
    if (caption == 0) return;
    FrSetOrder(caption, 2);
    FrSetFont(caption, kCaptionFont);
    FrSendMsg(caption, CTL_TEXTML_MSG_EFFECTS, kCaptionEffects, nullptr);
    if (r->text != nullptr) CtlTextMlSetText(caption, r->text);
    // The timer belongs to the layer, not the caption, so its message arrives in this frame's
    // procedure. Milliseconds become seconds: 2500 gives 2.5.
    FrSetTimer(layer, kCaptionTimer, float(r->ms) * 0.001f);
}

// Registers the key only while the map flag is set. It is called at attach and again whenever the
// map flags message arrives.
void RegisterKey(HFrame layer)
{
    if (MsCliIsMapFlag2()) FrRegisterKey(layer, GMCINE_KEY_LETTERBOX, GMCINE_KEY_FLAGS);
}

// Measures a child against an offered size and places it at (x, y) given
// as a function of its measured size.
template <typename At>
void Place(HFrame child, float offerW, float offerH, At at)
{
    // Lets Layout pass lookups straight in, as a child that doesn't exist is skipped.
    if (child == 0) return;
    const float offer[2] = {offerW, offerH};
    float size[2] = {0, 0};
    FrMeasure(child, offer, size);
    float pos[2] = {0, 0};
    // The position is worked out after measuring, because centring and right alignment depend on
    // the size the child asked for.
    at(size[0], size[1], pos);
    FrSetPos(child, pos, size);
}

void Layout(HFrame layer, const FrClientSizeMsg* m)
{
    if (m == nullptr) return;
    const float w = m->width;
    const float h = m->height;
    float insets[4] = {};
    GmCinematicLetterbox(insets);
    // Top and bottom insets are equal, so one value serves both bars and the controls placed
    // inside them.
    const float e = insets[1];
    const float bar[2] = {w, e};
    if (const HFrame lower = Child(layer, GMCINE_CHILD_LOWER_BAR); lower != 0) {
        const float pos[2] = {0, 0};
        FrSetPos(lower, pos, bar);
    }
    if (const HFrame upper = Child(layer, GMCINE_CHILD_UPPER_BAR); upper != 0) {
        const float pos[2] = {0, h - e};
        FrSetPos(upper, pos, bar);
    }
    Place(Child(layer, GMCINE_CHILD_SKIP), w, e, [&](float cw, float, float* pos) {
        pos[0] = w - cw;
        pos[1] = 0;
    });
    Place(Child(layer, GMCINE_CHILD_COUNTER), w, e, [&](float cw, float ch, float* pos) {
        pos[0] = (w - cw) / 2;
        pos[1] = h - e / 2 - ch / 2;
    });
    // The caption is offered 80% of the width and centred in the bar at y = 0, while the counter
    // above is centred in the bar that ends at h. With w = 1600 the caption gets 1280.
    Place(Child(layer, GMCINE_CHILD_CAPTION), kCaptionShare * w, e, [&](float cw, float ch, float* pos) {
        pos[0] = (w - cw) / 2;
        pos[1] = e / 2 - ch / 2;
    });
}

void OnKey(HFrame layer, const FrKeyRecord* key)
{
    if (key == nullptr || key->code != GMCINE_KEY_LETTERBOX || key->modifiers != GMCINE_KEY_MODIFIERS) return;
    // Checked again at the key press, since the flag may have changed after the key was
    // registered.
    if (!MsCliIsMapFlag2()) return;
    // The lower bar alone decides the direction of the toggle; BarsOff and BarsOn each bring both
    // bars to the same state.
    if (Child(layer, GMCINE_CHILD_LOWER_BAR) != 0)
        BarsOff(layer);
    else
        BarsOn(layer);
}

} // namespace

// Splits the height left over by a picture of kBarAspect * w evenly between two bars, keeping
// their sum between h/8 and h/2. For 1280 x 1024 the leftover is about 332, so each bar is 166.
// For 1600 x 900 it is about 35, below the minimum of 112.5, so each bar is 56.25.
void GmCinematicLetterboxFor(float w, float h, float* insets)
{
    float t = h - kBarAspect * w;
    t = std::min(t, h / 2);
    t = std::max(t, h / 8);
    insets[0] = 0;
    insets[1] = t / 2;
    insets[2] = 0;
    insets[3] = t / 2;
}

void GmCinematicLetterbox(float* insets)
{
    float size[2] = {0, 0};
    // Frame 0 is the root, so the bars follow the size of the whole interface and not that of the
    // calling frame.
    FrGetGeometry(0, nullptr, size, nullptr, nullptr);
    GmCinematicLetterboxFor(size[0], size[1], insets);
}

// Attach and detach are handled before the instance is looked up, because they create and delete
// it. Messages that come while there is no instance go to the base procedure.
uint32_t GmCinematicEffectsProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame layer = record->frame;
    switch (record->message) {
    case FR_MSG_ATTACH: {
        auto* const c = new CCineLayer;
        *record->param = reinterpret_cast<uintptr_t>(c);
        c->frame = layer;
        // Clears the mouse flags, so the layer itself doesn't catch clicks meant for the world
        // beneath it.
        FrSetMouseFlags(layer, 0, 0xFFFFFFFFu);
        RegisterKey(layer);
        // With this style the layer is black from the moment it is attached, as zero seconds skips
        // the fade.
        if (FrTestStyle(layer, GMCINE_STYLE_BLACK) != 0) FadeTo(layer, kBlack, kBlackOp, 0.0f);
        // Each id registered here has its case in the second switch below. A new message needs
        // both, or it won't be handled.
        for (const uint32_t id : {CICLI_UI_EVENT, CICLI_UI_BEGIN, CICLI_UI_CAPTION, CICLI_UI_TITLE,
                                  GMCINE_MSG_LETTERBOX, CICLI_UI_START, CICLI_UI_END, CICLI_UI_FADE_OUT,
                                  CICLI_UI_FADE_TO, GMCINE_MSG_MAP_FLAGS})
            FrRegisterMsg(layer, id);
        return 0;
    }
    case FR_MSG_DETACH:
        CtlInstanceDelete<CCineLayer>(record);
        return FrCallBaseProc(record, arg, out);
    default:
        break;
    }
    CCineLayer* const c = LayerOf(record);
    if (c == nullptr) return FrCallBaseProc(record, arg, out);
    switch (record->message) {
    case FR_MSG_KEY_DOWN:
        OnKey(layer, reinterpret_cast<const FrKeyRecord*>(arg));
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n != nullptr && n->childId == GMCINE_CHILD_SKIP && n->code == kNotifyPressed) {
            // Disables the button before asking for the skip, so further presses don't send the
            // request again.
            FrEnable(n->frame, 0);
            CiCliRequestSkip();
        }
        return 0;
    }
    case FR_MSG_CLIENT_SIZE:
        Layout(layer, reinterpret_cast<const FrClientSizeMsg*>(arg));
        return 0;
    case FR_MSG_MEASURE: {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m != nullptr && m->size != nullptr) {
            // Accepts the whole size offered, which is how the layer comes to fill the view.
            m->size[0] = m->width;
            m->size[1] = m->height;
        }
        return 0;
    }
    case FR_MSG_TIMER: {
        const auto* const t = reinterpret_cast<const FrTimerMsg*>(arg);
        // Other timer ids are ignored, so a timer added later needs its own branch.
        if (t != nullptr && t->id == kCaptionTimer) DropCaption(layer);
        return 0;
    }
    case CICLI_UI_EVENT:
        Counter(layer, FrUiArg<CICLI_UI_EVENT>(arg));
        return 0;
    case CICLI_UI_BEGIN:
        Start(c, FrUiArg<CICLI_UI_BEGIN>(arg));
        return 0;
    case CICLI_UI_CAPTION:
        Caption(layer, FrUiArg<CICLI_UI_CAPTION>(arg));
        return 0;
    case CICLI_UI_TITLE:
        if (const auto* const t = FrUiArg<CICLI_UI_TITLE>(arg); t != nullptr)
            ShowTitle(layer, t->title, t->subtitle, float(t->ms) * 0.001f);
        return 0;
    case GMCINE_MSG_LETTERBOX:
        if (const auto* const on = FrUiArg<GMCINE_MSG_LETTERBOX>(arg); on != nullptr) {
            if (on->w[0] != 0)
                BarsOn(layer);
            else
                BarsOff(layer);
        }
        return 0;
    case CICLI_UI_END:
        End(c);
        return 0;
    // Despite its name this message doesn't build the scene, which CICLI_UI_BEGIN does. It only
    // disables the skip button if there is one.
    case CICLI_UI_START:
        if (const HFrame skip = Child(layer, GMCINE_CHILD_SKIP); skip != 0) FrEnable(skip, 0);
        return 0;
    case CICLI_UI_FADE_OUT:
        if (const auto* const f = FrUiArg<CICLI_UI_FADE_OUT>(arg); f != nullptr)
            FadeOverlayOut(layer, f->seconds);
        return 0;
    case CICLI_UI_FADE_TO:
        if (const auto* const f = FrUiArg<CICLI_UI_FADE_TO>(arg); f != nullptr) {
            uint32_t colour = 0;
            // Copies the bytes into an integer instead of casting the pointer, which avoids
            // alignment and aliasing trouble.
            std::memcpy(&colour, f->colour, sizeof colour);
            FadeTo(layer, colour, f->mode, f->seconds);
        }
        return 0;
    case GMCINE_MSG_MAP_FLAGS:
        // Dropping the keys first makes the result depend on the current flag alone: the key goes
        // away when the flag is cleared and isn't registered twice when it stays set.
        FrUnregisterAllKeys(layer);
        RegisterKey(layer);
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}
