// CrAppearance: the appearance step (step 3): four pickers (hair style,
// hair colour, face, skin colour) around the creation model, each a grid of
// dolls wearing the current appearance with only that picker's field
// changed. The picker the mouse last moved over is the active one: its
// dolls fade in, its background lights, its selection frame marches round
// the chosen doll and it takes the arrow keys; the others dim.
//
// Dolls get their appearance words one every 1/32 s (a staggered load), so
// a change of a shared field (say, the hair colour for the other three
// pickers) does not rebuild sixteen figures in one frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/ConstColorHair.h"
#include "Products/Kv/Text/ConstColorSkin.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/CharCreate.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/CrSteps.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlAnimSelection.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {

// A change of the profession or height field does not reload the dolls: height is overridden in
// every doll word, and a profession change has its own message, CR_MSG_PROFESSION_CHANGED.
constexpr uint32_t kFieldProfession = 3;
constexpr uint32_t kFieldHeight = 5;
constexpr uint32_t kClickSound = 175330;
constexpr uint32_t kItemFrameArt = 164435;
constexpr uint32_t kBackgroundArt = 164437;
constexpr uint32_t kLabelArt = 164439;
constexpr uint32_t kLabelColour = 0xFFFFEAB8u;
constexpr float kFadeTime = 0.5f;
constexpr float kFadeTimer = 1.0f / 60;

// One picker: its child id in the group, frame name, appearance field, doll view preset and text
// id of the label. The picker finds its label here again by field.
struct PickRow {
    int32_t child;
    const char16_t* name;
    uint32_t field;
    uint32_t preset;
    uint32_t label;
};
// The group's code indexes this table by child id, so each row must stay at the index its child
// column names. Layout also relies on the order: 0 and 1 form the left column, 2 and 3 the right.
const PickRow kPicks[4] = {
    {0, u"HairStyle", 2, 5, 415},
    {1, u"HairColor", 1, 5, 416},
    {2, u"FaceType", 0, 4, 419},
    {3, u"SkinColor", 7, 3, 417},
};

// The count is not limited to the dolls that exist. Loops that touch dolls clamp it to
// CR_PICK_MAX_OPTIONS, while measuring and key moves take it as it is.
uint32_t Count(const CrContext* c, uint32_t field)
{
    return CrAppearanceOptionCount(CrContextGetChapterIndex(c), CrContextGetSex(c), CrContextGetProfession(c), field);
}

// The label's backdrop and the picker's background panel ------------------------------------

uint32_t LabelBackdropProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_BUILD: {
        float size[2] = {};
        FrGetGeometry(record->frame, nullptr, size, nullptr, nullptr);
        // The backdrop starts 5 units left of the label and is shifted by 8 in y. It is added
        // before the base procedure handles the build message.
        const float rect[4] = {-5, 8, size[0], size[1] + 8};
        const uint32_t texSize[2] = {256, 64};
        const float src[2] = {0, 0}, srcSize[2] = {256, 64};
        FrAddTexture(record->frame, rect, UiCtlArtName(kLabelArt).text, texSize, src, srcSize, 7, 0, 0, nullptr);
        break;
    }
    // Answered here without the base procedure, so the label gets no insets while this procedure
    // is attached.
    case FR_MSG_INSETS:
        if (out != nullptr) std::fill_n(static_cast<float*>(out), 4, 0.0f);
        return 0;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t BackgroundProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_BUILD: {
        float size[2] = {};
        FrGetGeometry(record->frame, nullptr, size, nullptr, nullptr);
        const float rect[4] = {0, 0, size[0], size[1]};
        UiCtlArtBorder(record->frame, rect, kBackgroundArt, 128, 128, 0, nullptr);
        break;
    }
    case FR_MSG_INSETS:
        if (out != nullptr) {
            const float insets[4] = {13, 10, 11, 13};
            std::copy(insets, insets + 4, static_cast<float*>(out));
        }
        return 0;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// A doll of a picker ---------------------------------------------------------------------------

class AppearanceItem : public CtlInstanceOps {
public:
    // The doll procedure is the base class, so this class only adds picker behaviour. Messages
    // that OnMessage answers with false are left to it.
    static void ClassInfo(FrClassInfo* info) { info->base = GmDollProc; }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter word holds the address of a CrItemCreate that lives on the stack of the
        // picker's Create loop. Its members are copied here because the record is gone after that
        // iteration.
        ED_ASSERT_MSG(param != nullptr && *param != 0, "CrAppearanceItem: no creation record");
        const auto* create = reinterpret_cast<const CrItemCreate*>(*param);
        context = create->context;
        field = create->field;
        option = create->option;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            // Both springs start at rest on their targets, so a new doll does not animate until
            // Grow changes a target.
            size = {CR_ITEM_SIZE, CR_ITEM_SIZE, 0};
            offset = {0, 0, 0};
            FrRegisterMsg(frame, FR_MSG_TIME);
            // The first word is given at once, without the stagger, so a doll has an appearance
            // before it is ever shown.
            GiveWord();
            return false;
        case FR_MSG_BUILD: {
            float s[2] = {};
            FrGetGeometry(frame, nullptr, s, nullptr, nullptr);
            // The frame art reaches 2.5 units past the doll on every side.
            const float rect[4] = {-2.5f, -2.5f, s[0] + 2.5f, s[1] + 2.5f};
            const uint32_t texSize[2] = {64, 64};
            const float src[2] = {0, 0}, srcSize[2] = {64, 64};
            FrAddTexture(frame, rect, UiCtlArtName(kItemFrameArt).text, texSize, src, srcSize, 7, 0, 0, nullptr);
            return false;
        }
        case FR_MSG_MOUSE_DOWN:
            // Only the context is changed here. The selection mark moves when the picker handles
            // CR_MSG_APPEARANCE_CHANGED for its own field, the same path an arrow key takes.
            CrContextSetAppearanceField(context, field, option);
            UiPlaySound(UiCtlArtName(kClickSound).text, 0);
            break;
        case FR_MSG_MOUSE_OVER:
            // The hover state is recorded even for a selected doll, which stays large regardless
            // of the mouse. When it is deselected later, Grow can then tell whether the mouse
            // still holds it large.
            hovered = arg != 0;
            if (!selected) Grow(hovered);
            break;
        // Consumed without effect, so the wheel does not reach the doll base procedure.
        case FR_MSG_WHEEL: break;
        case FR_MSG_TIMER: Fade(reinterpret_cast<const FrTimerMsg*>(arg)); break;
        // A missing time counts as 0 seconds, which leaves both springs unchanged and only places
        // the doll again.
        case FR_MSG_TIME: Step(arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f); break;
        case CR_ITEM_MSG_SELECTED:
            selected = arg != 0;
            Grow(selected || hovered);
            break;
        case CR_ITEM_MSG_FADE: {
            const auto* f = reinterpret_cast<const CrFadeRecord*>(arg);
            if (f == nullptr) break;
            // The fade continues from the opacity the doll has now, so reversing a fade halfway
            // causes no jump.
            CrFadeStart(&fade, f->start, f->end, f->duration);
            FrSetTimer(frame, 0, kFadeTimer);
            break;
        }
        default: return false;
        }
        *result = 0;
        return true;
    }

private:
    void GiveWord() { FrSendMsg(frame, GM_DOLL_MSG_APPEARANCE, CrPickDollWord(context, field, option), nullptr); }

    void Grow(bool on)
    {
        // Only the targets change here; Step moves the doll towards them on the following ticks.
        // The higher order puts a grown doll over its neighbours, which it may overlap.
        size.target = on ? CR_ITEM_HOVER_SIZE : CR_ITEM_SIZE;
        offset.target = on ? CR_ITEM_HOVER_OFFSET : 0;
        FrSetOrder(frame, on ? 2 : 1);
    }

    void Step(float seconds)
    {
        CrSpringStep(&size, CR_ITEM_SMOOTHING, seconds);
        CrSpringStep(&offset, CR_ITEM_SMOOTHING, seconds);
        float cell[2] = {};
        float parent[2] = {};
        // The cell is worked out from the picker's current height on every tick, so the dolls
        // follow a resize without a layout pass of their own.
        FrGetGeometry(FrGetParent(frame), nullptr, parent, nullptr, nullptr);
        CrPickCellPos(option, parent[1], cell);
        // The offset is taken from both coordinates while the side grows, so the doll spreads to
        // both sides of its cell instead of from one corner.
        const float pos[2] = {cell[0] - offset.current, cell[1] - offset.current};
        const float side[2] = {size.current, size.current};
        FrSetPos(frame, pos, side);
    }

    void Fade(const FrTimerMsg* timer)
    {
        if (timer == nullptr || timer->id != 0) return;
        // The value is sent even when the fade has just ended. Elapsed time is capped at the
        // duration, so the last value sent is exactly the end value; after that the timer is not
        // set again.
        const bool running = CrFadeAdvance(&fade, timer->elapsed);
        float alpha = CrFadeValue(fade);
        FrSendMsg(frame, GM_DOLL_MSG_OPACITY, reinterpret_cast<uintptr_t>(&alpha), nullptr);
        FrSetAlpha(frame, alpha);
        if (running) FrSetTimer(frame, 0, kFadeTimer);
    }

    CrContext* context = nullptr;
    uint32_t field = 0;
    uint32_t option = 0;
    CrSpring size{}, offset{};
    bool hovered = false, selected = false;
    CrFade fade;
};

// A picker -------------------------------------------------------------------------------------

// The frames that hold a picker: one picker a frame.
std::vector<HFrame> g_pickFrames;

// Builds a full set of dolls once and afterwards only shows, hides, rewords and marks them. Clicks
// and keys write to the context, and the context's change messages bring the picker up to date.
// Expensive rewording is noted in two flags while the picker is inactive and done when it becomes
// active.
class AppearancePick : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        ED_ASSERT_MSG(std::find(g_pickFrames.begin(), g_pickFrames.end(), frame) == g_pickFrames.end(),
                      "CrAppearancePick: a second picker on one frame");
        g_pickFrames.push_back(frame);
        ED_ASSERT_MSG(param != nullptr && *param != 0, "CrAppearancePick: no creation record");
        const auto* create = reinterpret_cast<const CrPickCreate*>(*param);
        ED_ASSERT_MSG(create->context != nullptr, "CrAppearancePick: no creation context");
        context = create->context;
        field = create->field;
        preset = create->preset;
    }

    // The entry must go with the picker, or a later picker on the same frame value would trip the
    // assertion in OnAttach.
    void OnDetach() override { std::erase(g_pickFrames, frame); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); return false;
        case FR_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrKeyRecord*>(arg);
            // An inactive picker leaves the key unhandled, so just one of the four reacts to the
            // arrows.
            if (key == nullptr || active == 0) return false;
            const int32_t next = CrPickKeyMove(key->code, Current(), Count(context, field));
            if (next < 0) return false;
            ED_ASSERT_MSG(uint32_t(next) < Count(context, field), "CrAppearancePick: key move out of range");
            CrContextSetAppearanceField(context, field, uint32_t(next));
            break;
        }
        // Only the selection frame needs placing after a resize; the dolls place themselves on
        // each tick.
        case FR_MSG_CLIENT_SIZE: PlaceSelection(); return false;
        case FR_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (msg == nullptr || msg->size == nullptr) return false;
            CrPickMeasure(Count(context, field), msg->size);
            // The background is fitted to the measured size here, so it changes along with the
            // number of rows.
            if (const HFrame background = FrGetChildById(frame, 0)) {
                const float pos[2] = {0, 0};
                FrSetPos(background, pos, msg->size);
            }
            break;
        }
        case FR_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrTimerMsg*>(arg);
            if (timer != nullptr && timer->id == 0) LoadOne();
            return false;
        }
        case CR_PICK_MSG_ACTIVATE: Activate(uint32_t(arg)); break;
        case CR_MSG_APPEARANCE_CHANGED:
            // The picker's own field is replaced in every one of its dolls, so a change of it
            // alters no figure and only the mark moves. Other fields show on all dolls and need
            // new words. For example, a new hair colour moves the mark in the hair colour picker
            // and makes the other three reload, each once it is active.
            if (FrUiArg<CR_MSG_APPEARANCE_CHANGED>(arg) == field) {
                UpdateSelection();
            } else if (arg != kFieldHeight && arg != kFieldProfession) {
                reloadNeeded = true;
                if (active != 0) RestartLoad();
            }
            break;
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            // Sex and profession decide both the number of options and their values, so the size
            // must be measured again at once. The new doll words can wait until the picker is
            // active.
            refreshNeeded = true;
            FrInvalidateSize(frame);
            FrRequestLayout(frame);
            if (active != 0) Refresh();
            break;
        case CR_MSG_STEP_CHANGED:
            step = CrContextGetStep(context);
            // Activate does nothing but store its value outside step 3, so entering the step runs
            // it again with the stored value to show the dolls and replay the fades.
            if (step == 3) {
                Activate(active);
                UpdateSelection();
                FrInvalidateSize(frame);
            }
            break;
        default: return false;
        }
        *result = 0;
        return true;
    }

    // Tests: the dolls given their words in the current staggered load.
    uint32_t Loaded() const { return loaded; }

private:
    HFrame Item(uint32_t i) const { return FrGetChildById(frame, CR_PICK_FIRST_ITEM + int32_t(i)); }

    // Turns the stored field value into an option index, which depends on chapter, sex and
    // profession as well as on the value.
    uint32_t Current() const
    {
        const uint32_t value = CrContextGetAppearanceField(context, field);
        return CrAppearanceIndexFromValue(field, value, CrContextGetChapterIndex(context), CrContextGetSex(context),
                                          CrContextGetProfession(context));
    }

    void Create()
    {
        // Set before any step message arrives, because the group activates its first picker right
        // after creating all four.
        step = 3;
        uint32_t label = 1;
        for (const PickRow& row : kPicks)
            if (row.field == field) label = row.label;
        const HFrame text = FrCreate(frame, 0, 1, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(label)),
                                     u"Label");
        // The picker's own frame is tested after each child creation, before any further use of
        // it, since it may no longer exist by then.
        if (FrIsValid(frame) == 0) return;
        if (FrIsValid(text) != 0) {
            FrSetFont(text, 8);
            FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kLabelColour), nullptr);
            FrSendMsg(text, CTL_TEXT_MSG_EFFECTS, 16, nullptr);
            FrAddProc(text, LabelBackdropProc, 0);
        }
        // Every possible doll is created up front. A later change of the option count then only
        // hides or shows dolls and never creates any.
        for (uint32_t i = 0; i < CR_PICK_MAX_OPTIONS; ++i) {
            const CrItemCreate create{context, field, i};
            char16_t name[12] = {};
            char ascii[12] = {};
            std::snprintf(ascii, sizeof ascii, "Face%u", i + 1);
            // Widens the ASCII name. The zeroed array supplies the terminator, as snprintf writes
            // at most 11 characters before its own.
            for (int k = 0; ascii[k] != 0; ++k) name[k] = char16_t(ascii[k]);
            const HFrame item = FrCreate(frame, 0x6200, CR_PICK_FIRST_ITEM + int32_t(i), CrAppearanceItemProc,
                                         reinterpret_cast<uintptr_t>(&create), name);
            if (FrIsValid(frame) == 0) return;
            if (FrIsValid(item) == 0) continue;
            FrSetOrder(item, 1);
            const uint32_t view[2] = {preset, 1};
            FrSendMsg(item, GM_DOLL_MSG_VIEW, reinterpret_cast<uintptr_t>(view), nullptr);
            // The signed cast extends the sign, so the mask has every bit set except the lowest
            // four.
            FrSendMsg(item, GM_DOLL_MSG_PART_MASK, uintptr_t(int32_t(-16)), nullptr);
            const uint32_t framing[3] = {0, 0, preset};
            FrSendMsg(item, GM_DOLL_MSG_FRAMING, reinterpret_cast<uintptr_t>(framing), nullptr);
            // Dolls stay hidden until Activate shows those within the option count.
            FrShow(item, 0);
            FrInvalidateSize(item);
        }
        const HFrame background = FrCreate(frame, 0, 0, BackgroundProc, 0, u"Background");
        if (FrIsValid(frame) == 0) return;
        if (FrIsValid(background) != 0) {
            // Stacking within the picker: background 0, dolls 1, a grown doll 2, selection frame
            // 4.
            FrSetOrder(background, 0);
            // The same dimmed alpha that Activate fades back to when the picker loses its active
            // state.
            FrSetAlpha(background, 0.1f);
        }
        const HFrame selection = FrCreate(frame, 0, 2, UiCtlAnimSelectionProc, 0, u"Selection");
        if (FrIsValid(frame) == 0) return;
        if (FrIsValid(selection) != 0) {
            FrSetAlpha(selection, 0);
            FrSetOrder(selection, 4);
        }
        static const uint32_t kNotices[] = {CR_MSG_APPEARANCE_CHANGED, CR_MSG_SEX_CHANGED, CR_MSG_PROFESSION_CHANGED,
                                            CR_MSG_STEP_CHANGED};
        for (const uint32_t id : kNotices) FrRegisterMsg(frame, id);
        FrApplyForm(frame, u"CharCreate-AppearancePick");
        // A provisional mark on the first doll; UpdateSelection later moves it to the option the
        // context holds.
        if (const HFrame first = Item(0)) FrSendMsg(first, CR_ITEM_MSG_SELECTED, 1, nullptr);
        // Exactly the four key codes that CrPickKeyMove understands.
        for (uint32_t key = 28; key <= 31; ++key) FrRegisterKey(frame, key, FR_KEY_ANY_MODIFIERS);
    }

    void Activate(uint32_t value)
    {
        // Stored even outside step 3, so that the step message can apply it later.
        active = value;
        if (step != 3) return;
        const uint32_t count = std::min(Count(context, field), CR_PICK_MAX_OPTIONS);
        for (uint32_t i = 0; i < CR_PICK_MAX_OPTIONS; ++i) {
            const HFrame item = Item(i);
            if (item == 0) continue;
            if (i >= count) {
                FrShow(item, 0);
                continue;
            }
            if (active != 0) {
                // Sending this to a doll that is already opaque is harmless: CrFadeStart places it
                // at the end of the 0 to 1 range, so it does not blink when the mouse moves within
                // the active picker.
                const CrFadeRecord fade{0, 1.0f, kFadeTime};
                FrSendMsg(item, CR_ITEM_MSG_FADE, reinterpret_cast<uintptr_t>(&fade), nullptr);
                FrShow(item, 1);
                // Each doll gets its own random phase, so the dolls of a picker need not move in
                // step.
                float phase = RandomRangeFloat(0, 2);
                FrSendMsg(item, GM_DOLL_MSG_PHASE, reinterpret_cast<uintptr_t>(&phase), nullptr);
            } else {
                // The dolls fade to nothing but are not hidden, so the fade can be seen.
                const CrFadeRecord fade{1.0f, 0, kFadeTime};
                FrSendMsg(item, CR_ITEM_MSG_FADE, reinterpret_cast<uintptr_t>(&fade), nullptr);
            }
        }
        const HFrame background = FrGetChildById(frame, 0);
        const HFrame selection = FrGetChildById(frame, 2);
        if (active == 0) {
            if (background != 0) FrFadeAlpha(background, 0, 1.0f, 0.1f, kFadeTime);
            if (selection != 0) FrFadeAlpha(selection, 0, 1.0f, 0, kFadeTime);
            return;
        }
        // Work put off while the picker was inactive is done now.
        if (refreshNeeded) Refresh();
        if (reloadNeeded) RestartLoad();
        if (background != 0) FrFadeAlpha(background, 0, 0.1f, 1.0f, kFadeTime);
        if (selection != 0) FrFadeAlpha(selection, 0, 0, 1.0f, kFadeTime);
        // The focus brings the arrow keys to this picker.
        FrSetFocus(frame);
    }

    void RestartLoad()
    {
        reloadNeeded = false;
        // A tick left from an earlier load would otherwise advance the new one too early. The
        // first doll is then served at once, the rest by timer.
        FrKillTimer(frame, 0);
        loaded = 0;
        LoadOne();
    }

    void LoadOne()
    {
        // The count is read again on every tick, so a load in progress follows a change of
        // options. With 3 options, dolls 0, 1 and 2 are served on successive calls, and a fourth
        // call finds loaded at 3 and sets no timer.
        if (loaded >= std::min(Count(context, field), CR_PICK_MAX_OPTIONS)) return;
        FrSetTimer(frame, 0, CR_PICK_LOAD_PERIOD);
        if (const HFrame item = Item(loaded))
            FrSendMsg(item, GM_DOLL_MSG_APPEARANCE, CrPickDollWord(context, field, loaded), nullptr);
        ++loaded;
    }

    // Unlike LoadOne, gives all dolls their words in one go, since after a change of sex or
    // profession none of the old figures fits.
    void Refresh()
    {
        refreshNeeded = false;
        const uint32_t count = std::min(Count(context, field), CR_PICK_MAX_OPTIONS);
        for (uint32_t i = 0; i < count; ++i)
            if (const HFrame item = Item(i))
                FrSendMsg(item, GM_DOLL_MSG_APPEARANCE, CrPickDollWord(context, field, i), nullptr);
        UpdateSelection();
    }

    void UpdateSelection()
    {
        const uint32_t count = std::min(Count(context, field), CR_PICK_MAX_OPTIONS);
        const uint32_t current = Current();
        for (uint32_t i = 0; i < CR_PICK_MAX_OPTIONS; ++i) {
            const HFrame item = Item(i);
            if (item == 0) continue;
            // Dolls past the count are left over from a choice with more options. They are hidden
            // here; Activate is what shows dolls.
            if (i >= count) {
                FrShow(item, 0);
                continue;
            }
            FrSendMsg(item, CR_ITEM_MSG_SELECTED, i == current ? 1 : 0, nullptr);
        }
        PlaceSelection();
    }

    void PlaceSelection()
    {
        const HFrame selection = FrGetChildById(frame, 2);
        if (selection == 0) return;
        float size[2] = {};
        FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
        float pos[2] = {}, side = 0;
        // Uses the cell of the current option, not the doll's animated position, so it has to be
        // repeated only when the option or the height changes.
        CrPickSelectionRect(Current(), size[1], pos, &side);
        const float s[2] = {side, side};
        FrSetPos(selection, pos, s);
    }

    CrContext* context = nullptr;
    uint32_t field = 0;
    uint32_t preset = 0;
    // Nonzero while this is the picker that takes keys and shows its dolls.
    uint32_t active = 0;
    uint32_t step = 3;
    // Another field changed: reword the dolls one by one.
    bool reloadNeeded = false;
    // Sex or profession changed: reword all dolls at once and mark the current one again.
    bool refreshNeeded = false;
    // Dolls served in the current load, and so also the index of the next one.
    uint32_t loaded = 0;
};

// The group ------------------------------------------------------------------------------------

class AppearanceGroup : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        // Here the parameter word is the context itself, not the address of a creation record as
        // for pickers and dolls.
        if (param != nullptr) context = reinterpret_cast<CrContext*>(*param);
        ED_ASSERT_MSG(context != nullptr, "CrAppearanceGroup: no creation context");
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t*)
    {
        switch (record->message) {
        case FR_MSG_CREATED: Create(); break;
        case FR_MSG_CLIENT_SIZE: Layout(reinterpret_cast<const FrClientSizeMsg*>(arg)); break;
        case FR_MSG_HOVER_FRAME: Hover(reinterpret_cast<const HFrame*>(arg)); break;
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            // The pickers' row counts may have changed, so their old sizes must be dropped before
            // the layout runs.
            for (int32_t i = 0; i < 4; ++i)
                if (const HFrame pick = FrGetChildById(frame, i)) FrInvalidateSize(pick);
            FrRequestLayout(frame);
            break;
        default: break;
        }
        return false;
    }

private:
    void Create()
    {
        // Creation order only; the child ids come from the table rows.
        static const int32_t kOrder[4] = {3, 0, 1, 2};
        for (const int32_t child : kOrder) {
            const PickRow& row = kPicks[child];
            const CrPickCreate create{context, row.field, row.preset};
            FrCreate(frame, 256, row.child, CrAppearancePickProc, reinterpret_cast<uintptr_t>(&create), row.name);
            if (FrIsValid(frame) == 0) return;
        }
        FrApplyForm(frame, u"CharCreate-AppearanceGroup");
        FrRegisterMsg(frame, FR_MSG_HOVER_FRAME);
        FrRegisterMsg(frame, CR_MSG_SEX_CHANGED);
        FrRegisterMsg(frame, CR_MSG_PROFESSION_CHANGED);
        for (int32_t i = 0; i < 4; ++i)
            if (const HFrame pick = FrGetChildById(frame, i)) FrInvalidateSize(pick);
        // The hair style picker starts as the active one, before the mouse has touched any.
        if (const HFrame first = FrGetChildById(frame, 0)) FrSendMsg(first, CR_PICK_MSG_ACTIVATE, 1, nullptr);
    }

    void Hover(const HFrame* change)
    {
        if (change == nullptr) return;
        int32_t over = -1;
        for (int32_t i = 0; i < 4; ++i) {
            const HFrame pick = FrGetChildById(frame, i);
            if (pick != 0 && (change[0] == pick || FrIsDescendant(pick, change[0]) != 0)) over = i;
        }
        // When the mouse is over none of the pickers, the last active one stays active.
        if (over < 0) return;
        for (int32_t i = 0; i < 4; ++i)
            if (const HFrame pick = FrGetChildById(frame, i))
                FrSendMsg(pick, CR_PICK_MSG_ACTIVATE, i == over ? 1 : 0, nullptr);
    }

    void Layout(const FrClientSizeMsg* msg)
    {
        if (msg == nullptr) return;
        const float w = msg->width, h = msg->height;
        float sizes[4][2] = {};
        const float unbounded[2] = {0, 0};
        // All four sizes are needed first, because each column's second picker is placed from the
        // first one's position. A missing picker counts as size 0.
        for (int32_t i = 0; i < 4; ++i)
            if (const HFrame pick = FrGetChildById(frame, i)) FrMeasure(pick, unbounded, sizes[i]);
        // Left column at x 20, right column 20 from the right edge: with a width of 1024 and
        // pickers 308 wide, the right one starts at 696. The second picker of a column lies its
        // own height plus 40 below the first in y value.
        const float style[2] = {20, h - sizes[0][1] - 36};
        const float colour[2] = {20, style[1] - sizes[1][1] - 40};
        const float face[2] = {w - sizes[2][0] - 20, h - sizes[2][1] - 36};
        const float skin[2] = {face[0], face[1] - sizes[3][1] - 40};
        const float* pos[4] = {style, colour, face, skin};
        for (int32_t i = 0; i < 4; ++i)
            if (const HFrame pick = FrGetChildById(frame, i)) FrSetPos(pick, pos[i], sizes[i]);
    }

    CrContext* context = nullptr;
};

} // namespace

// Rules ---------------------------------------------------------------------------------------

uint32_t CrAppearanceOptionCount(uint32_t c, uint32_t s, uint32_t p, uint32_t field)
{
    // Stays 0 if the colour lookup does not set it, which callers treat as a picker without
    // options.
    uint32_t count = 0;
    switch (field) {
    // Only the lowest bit of the sex counts: 0 selects composite 11 and 1 selects 10, and for
    // field 2 below 13 and 12.
    case 0: return CrCompositeOptionCount(11 - (s & 1), c, p);
    case 2: return CrCompositeOptionCount(13 - (s & 1), c, p);
    case 1: ConstGetHairColor(c, s, p, &count); return count;
    case 7: ConstGetSkinColor(c, s, p, &count); return count;
    default: return 0;
    }
}

// Takes the current appearance, swaps in the option's value for one field and sets all height
// bits, so the dolls have the same height whatever the player chose. Packing all ones yields a
// field's mask; masking the packed value keeps it from touching neighbouring fields.
uint32_t CrPickDollWord(const CrContext* context, uint32_t field, uint32_t option)
{
    const uint32_t word = CrContextGetAppearance(context);
    const uint32_t value = CrAppearanceValueFromIndex(field, option, CrContextGetChapterIndex(context),
                                                      CrContextGetSex(context), CrContextGetProfession(context));
    const uint32_t fieldMask = CharDataPackField(field, 0xFFFFFFFFu);
    const uint32_t heightMask = CharDataPackField(kFieldHeight, 0xFFFFFFFFu);
    return ((word & ~fieldMask) | (CharDataPackField(field, value) & fieldMask)) | heightMask;
}

// Moves within a grid of four columns and wraps at the edges. The index must be below the count;
// -1 means no options or a key that is not an arrow.
int32_t CrPickKeyMove(uint32_t key, uint32_t index, uint32_t count)
{
    if (count == 0) return -1;
    const int32_t l = int32_t(index), d = int32_t(count);
    switch (key) {
    // Past the end, the move wraps to the first row of the same column: with 10 options, 7 gives
    // 11 and so 3.
    case 28: return l + 4 >= d ? (l & 3) : l + 4;
    case 29: return l - 1 < 0 ? d - 1 : l - 1;
    case 30: return l + 1 >= d ? 0 : l + 1;
    case 31: {
        int32_t n = l - 4;
        // Wraps by the count rounded up to whole rows, then steps back a row if the last one is
        // too short. With 10 options, 1 gives -3 + 12 = 9, while 2 gives 10, which does not exist,
        // and so 6.
        if (n < 0) n += (d + 3) & ~3;
        if (n >= d) n -= 4;
        return n;
    }
    default: return -1;
    }
}

void CrPickCellPos(uint32_t option, float height, float* pos)
{
    // Rows count from 1 because the position is measured back from the picker's height: option 5
    // is in column 1, row 2, two cells and 23 units below the height in y value.
    const uint32_t column = option & 3, row = option / 4 + 1;
    pos[0] = float(column) * CR_PICK_CELL + 8;
    pos[1] = height - float(row) * CR_PICK_CELL - 23;
}

void CrPickSelectionRect(uint32_t option, float height, float* pos, float* side)
{
    CrPickCellPos(option, height, pos);
    // Moves from the doll's cell to the larger selection frame around it; in column 0 it starts at
    // x -0.1.
    pos[0] -= 8.1f;
    pos[1] -= 7.1f;
    *side = 85.1f;
}

void CrPickMeasure(uint32_t count, float* size)
{
    size[0] = 308;
    // Rounds up to whole rows, so 9 options take 3. The extra 27 units are the 23 that
    // CrPickCellPos leaves at one end and 4 at the other. Both functions must change together.
    size[1] = float((count + 3) / 4) * CR_PICK_CELL + 32 - 5;
}

void CrSpringStep(CrSpring* s, float smoothing, float t)
{
    // A critically damped spring, with k approximating exp(-x) by a polynomial. Smoothing must not
    // be 0. Example: from 0 to target 10 at rest, smoothing 0.2 and t 0.1 give omega 10, x 1 and k
    // 0.375, so current becomes 2.5 and velocity 37.5.
    const float omega = 2 / smoothing;
    const float x = omega * t;
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = s->current - s->target;
    const float temp = t * (omega * change + s->velocity);
    s->current = s->target + k * (change + temp);
    s->velocity = k * (s->velocity - omega * temp);
}

float CrFadeValue(const CrFade& f)
{
    // A fade without duration shows its end value, which also avoids dividing by zero.
    if (f.duration <= 0) return f.end;
    return f.start + (f.end - f.start) * f.elapsed / f.duration;
}

void CrFadeStart(CrFade* f, float start, float end, float duration)
{
    // Read before the members are overwritten, as it depends on the old fade.
    const float current = CrFadeValue(*f);
    f->start = start;
    f->end = end;
    f->duration = duration;
    // A fade without a range (or time) is finished at once.
    if (start == end || duration <= 0) {
        // With elapsed equal to the duration, CrFadeAdvance reports the fade as finished on its
        // next call.
        f->elapsed = duration;
        return;
    }
    // Solves for the time at which the new fade has the current value. A 0 to 1 fade of 0.5 s
    // stopped at 0.4 and turned to 1 to 0 starts at 0.5 * (0.4 - 1) / (0 - 1) = 0.3 s, where its
    // value is again 0.4. The clamp handles a value outside the new range.
    f->elapsed = std::clamp(duration * (current - start) / (end - start), 0.0f, duration);
}

// Returns whether the fade still has time left, which the doll uses to decide on another timer.
bool CrFadeAdvance(CrFade* f, float seconds)
{
    f->elapsed = std::min(f->elapsed + seconds, f->duration);
    return f->elapsed < f->duration;
}

// Procedures ----------------------------------------------------------------------------------

uint32_t CrAppearanceGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<AppearanceGroup>::Proc(record, arg, out);
}

uint32_t CrAppearancePickProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<AppearancePick>::Proc(record, arg, out);
}

uint32_t CrAppearanceItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Of the three classes here, only this one names a base procedure, GmDollProc in its
    // ClassInfo.
    return CtlInstance<AppearanceItem>::Proc(record, arg, out);
}
