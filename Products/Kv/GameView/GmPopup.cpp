// GmPopup: see the header.
//
// Timer 0 ends the stay; the fade-out removes the entry when it ends. The
// notice's child 0 is a plain text (it reports its display text with code
// 6); the hint's child 0 a marked-up text (code 9), child 1 its picture,
// child 2 the skill icon.
#include "Products/Kv/GameView/GmPopup.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/FileIdCheck.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmScreen.h"
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"


namespace {
namespace popup_impl {

// Implements two timed popups, a plain notice and a framed hint, on one shared base that handles
// the timer and the frame queue's messages before the kind's own handler runs. OnAttach makes the
// children while the frame is transparent; the text child then reports its decoded text, from
// which the show time is worked out if none was given. Showing needs both a known time and the
// turn in the queue, and these may come in either order. The stay timer then starts the fade-out,
// which destroys the frame and releases the turn.
constexpr int32_t kStayTimer = 0;
constexpr float kFade = 1.0f;
// Used as the top edge when measuring, so a text may grow far beyond the offered height instead of
// being limited by it.
constexpr float kUnbounded = -10000.0f;

// Notice look.
constexpr uint32_t kNoticeTextStyle = 0x9300;
constexpr uint32_t kNoticeFont = 8;
constexpr uint32_t kNoticeEffects = 8;
constexpr uint32_t kNoticeColour = 0xFFF0F0F0;
// Shortest stay of a notice in seconds, compared after the extra second is added: a reading time
// of 2 gives max(3, 4) = 4.
constexpr float kNoticeLeast = 4.0f;
constexpr uint32_t kNoticeTextCode = 6;

// Hint look.
constexpr uint32_t kHintFont = 7;
constexpr uint32_t kHintTextStyle = 0x300;
constexpr uint32_t kHintTextCode = 9;
// Kinds 6 to 13 stand for skill bar slots 0 to 7; the slot is the kind minus this value.
constexpr uint32_t kFirstSkillKind = 6;
constexpr uint32_t kLastSkillKind = 13;
constexpr float kSkillIcon = 64;
constexpr float kPictureSize = 96;
constexpr float kHintGap = 4;

// A notice or a hint: the messages both answer alike (Common), then the
// kind's own (Own); true ends the message with *result, false goes on to
// the base.
struct CPopup : CtlInstanceOps {
    // Own sees only what Common did not handle, so a kind cannot override the timer or queue
    // messages there.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    virtual bool Own(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result) = 0;
    // In seconds; 0 means not yet known and also holds back showing, so a popup whose text is
    // still being decoded does not appear empty.
    float showTime = 0;
    // Set by CHint::OnAttach; it picks the stay rule and the broadcast in ShowPopup.
    bool hint = false;
    uint32_t kind = 0;
    // Side of the screen the hint is on, and so the side its picture goes to. Measuring and
    // placing both read it, so they agree.
    bool leftHalf = true;
};

// Starts the stay timer together with the fade-in, so the second added to the show time covers the
// fade. The old timer is removed first, leaving one running at most.
void ShowPopup(CPopup* p)
{
    const HFrame frame = p->frame;
    FrKillTimer(frame, kStayTimer);
    FrFadeAlpha(frame, 0, 0, 1, kFade);
    if (!p->hint) {
        // The full stay is stored back, so GMPOPUP_MSG_SHOW_TIME then reports it for a notice. A
        // hint keeps its time without the added second.
        p->showTime = std::max(p->showTime + 1, kNoticeLeast);
        FrSetTimer(frame, kStayTimer, p->showTime);
        return;
    }
    FrSetTimer(frame, kStayTimer, p->showTime + 1);
    // Copied out because a listener to the broadcast may remove the hint. After it only the local
    // frame handle is used, and it is checked before activation.
    const uint32_t kind = p->kind;
    FrUiBroadcast<GMPOPUP_MSG_HINT_SHOWN>({kind});
    if (FrIsValid(frame) != 0) FrActivate(frame);
}

// The frame lives on until the fade ends, so the timer is stopped first to keep it from firing
// meanwhile. Pass notify as false when the queue itself asked for the removal.
void HidePopup(CPopup* p, bool notify)
{
    FrKillTimer(p->frame, kStayTimer);
    FrFadeAlpha(p->frame, FR_FADE_DESTROY, 1, 0, kFade);
    if (notify) FrNotifyParent(p->frame, UI_QUEUED_RELEASE, 0, 0);
}

// The display text arrived: the show time from it, then ask for the turn.
void TextArrived(CPopup* p, const char16_t* display)
{
    // A time already set, given with the hint or taken from an earlier report, is kept, so a
    // repeated report does not restart the popup.
    if (p->showTime != 0 || display == nullptr) return;
    p->showTime = GmTextDisplayTime(display);
    // Preset to 1, so a parent that does not answer counts as giving the turn. With an answer of 0
    // the popup waits for UI_QUEUED_SHOWN.
    uint32_t turn = 1;
    FrNotifyParent(p->frame, UI_QUEUED_IS_CURRENT, reinterpret_cast<uintptr_t>(&turn), 0);
    if (turn != 0) ShowPopup(p);
}

// Leaves the text ended by a zero, as TextArrived passes it on as a bare pointer. The count is
// tested first because an empty array has no last element.
void DisplayOf(HFrame text, uint32_t message, TArray<char16_t>* out)
{
    FrSendMsg(text, message, 0, out);
    if (out->Count() == 0 || (*out)[out->Count() - 1] != 0) out->Add(0);
}

// Shared messages of both entries; true when handled.
bool Common(CPopup* p, const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_TIMER: {
        const auto* const timer = reinterpret_cast<const FrTimerMsg*>(arg);
        // Timers with another id are swallowed without effect.
        if (timer != nullptr && timer->id == kStayTimer) HidePopup(p, true);
        return true;
    }
    case UI_QUEUED_SHOWN:
        // If the turn comes before the text, nothing happens yet; TextArrived asks for the turn
        // later and shows the popup itself.
        if (p->showTime != 0) ShowPopup(p);
        return true;
    case UI_QUEUED_HIDE_QUERY:
        if (out != nullptr) *static_cast<uint32_t*>(out) = 0;
        // The queue is retiring the entry, so it is not notified again.
        HidePopup(p, false);
        return true;
    case GMPOPUP_MSG_SHOW_TIME:
        if (out != nullptr) *static_cast<float*>(out) = p->showTime;
        return true;
    default:
        return false;
    }
}

bool CPopup::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    return Common(this, record, arg, out, result) || Own(record, arg, out, result);
}

// The notice -----------------------------------------------------------------------------

struct CNotice : CPopup {
    void OnAttach(const uintptr_t* param) override;
    bool Own(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result) override;
};

// The parameter word holds the text's address. The frame is made transparent before anything else
// can be drawn, and ShowPopup fades it in.
void CNotice::OnAttach(const uintptr_t* param)
{
    CPopup* const p = this;
    FrSetMouseFlags(p->frame, 0, 0xFFFFFFFFu);
    FrSetAlpha(p->frame, 0);
    const auto* const text = param != nullptr ? reinterpret_cast<const uint16_t*>(*param) : nullptr;
    if (text == nullptr || text[0] == 0) {
        // Nothing to read: the entry leaves the queue at once.
        LogMsg(LOG_LEVEL_ERROR, "GmNotifyText: a notice without its text");
        // Without this the entry would hold its place for good: no child would report a text, so
        // no timer would ever be set to end it.
        FrNotifyParent(p->frame, UI_QUEUED_DONE, 0, 0);
        return;
    }
    const HFrame child = FrCreate(p->frame, kNoticeTextStyle, 0, CtlTextProc, 0, nullptr);
    if (child == 0 || FrIsValid(child) == 0) return;
    FrSetFont(child, kNoticeFont);
    FrSendMsg(child, CTL_TEXT_MSG_EFFECTS, kNoticeEffects, nullptr);
    const uint32_t colour = kNoticeColour;
    FrSendMsg(child, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    // Sent last, so font, effects and colour are in place before the text arrives.
    FrSendMsg(child, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
}

} // namespace popup_impl
} // namespace

namespace {
namespace popup_impl {

bool CNotice::Own(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CPopup* const p = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Other children and codes are consumed here without effect.
        if (n != nullptr && n->childId == 0 && n->code == kNoticeTextCode) {
            TArray<char16_t> display;
            DisplayOf(n->frame, CTL_TEXT_MSG_GET_DISPLAY, &display);
            TextArrived(p, display.Data());
        }
        return true;
    }
    case FR_MSG_CLIENT_SIZE:
        return CtlOnClientSize(arg, [p](float w, float h) {
            float rect[4] = {0, 0, w, h};
            if (const HFrame text = FrGetChildById(p->frame, 0); text != 0)
                MarginsPlace(text, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rect, nullptr);
        });
    case FR_MSG_MEASURE: {
        // The base's size stands when there is no text child; otherwise the text's own measure
        // replaces it.
        FrCallBaseProc(record, arg, out);
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        const HFrame text = FrGetChildById(p->frame, 0);
        if (m == nullptr || m->size == nullptr || text == 0) return true;
        float rect[4] = {0, kUnbounded, m->width, m->height};
        float total[2] = {0, 0};
        MarginsMeasure(text, MARGINS_TOP | MARGINS_LEFT, rect, total, nullptr);
        m->size[0] = total[0];
        m->size[1] = total[1];
        return true;
    }
    default:
        return false;
    }
}

} // namespace popup_impl
} // namespace

uint32_t GmNotifyTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<popup_impl::CNotice>::Proc(record, arg, out);
}

// The hint -------------------------------------------------------------------------------

namespace {
namespace popup_impl {

// The hint's picture: the archive file's texture, blended, 96 x 96. A file
// that does not load leaves the hint without a picture.
void MakePicture(HFrame frame, uint32_t file)
{
    constexpr uint32_t kLoadFlags = 16;
    constexpr uint32_t kBlend = 7;
    constexpr uint32_t kMaterialFlags = 0x3E0;
    constexpr uint32_t kPictureStyle = 0x2000;
    // The picture's file id comes from the server's hint: one no file can
    // have shows no picture.
    if (!FileIdIsNameable(file)) {
        LogMsg(LOG_LEVEL_ERROR, "GmHint: picture %u is no file id", file);
        return;
    }
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(file, name);
    const HGrTexture texture = GrTextureLoad(name, kLoadFlags);
    if (texture == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmHint: picture %u does not load", file);
        return;
    }
    const HGrMaterial material = GrMaterialCreate(1, &texture, &kBlend, nullptr, nullptr, nullptr, kMaterialFlags, 0);
    // Closed before the material is checked, so a failed material does not leak the texture.
    HandleClose(texture);
    if (material == nullptr) return;
    const HFrame image = FrCreate(frame, kPictureStyle, GMHINT_CHILD_PICTURE, CtlImgProc, 0, nullptr);
    if (image != 0 && FrIsValid(image) != 0) {
        const CtlImgImage record{material, {0, 0}, {1, 1}, {kPictureSize, kPictureSize}};
        FrSendMsg(image, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&record), nullptr);
    }
    // Reached whether or not the image frame was made, so this function keeps no handle of its
    // own.
    HandleClose(material);
}

struct CHint : CPopup {
    // Puts the hint on top of the UiCtlHintProc panel with a close box; messages that Own declines
    // or passes to the base go there.
    static void ClassInfo(FrClassInfo* info)
    {
        CtlClassInfo(reinterpret_cast<uintptr_t>(info), UiCtlHintProc, UI_CTL_PANEL_CLOSE_BOX, FR_STYLE_TOP_LEVEL);
    }
    void OnAttach(const uintptr_t* param) override;
    bool Own(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result) override;
};

// Kinds 6 to 13 try for a skill icon, other kinds for the picture, so a hint has at most one of
// the two. Text, icon and picture are each optional.
void CHint::OnAttach(const uintptr_t* param)
{
    CPopup* const p = this;
    p->hint = true;
    const auto* const hint = param != nullptr ? reinterpret_cast<const GmHintRecord*>(*param) : nullptr;
    FrSetAlpha(p->frame, 0);
    if (hint == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmHint: a hint without its record");
        FrNotifyParent(p->frame, UI_QUEUED_DONE, 0, 0);
        return;
    }
    // Asked for each frame time because a move of the surrounding panel can change the screen half
    // without the hint itself being placed anew.
    FrRegisterMsg(p->frame, FR_MSG_FRAME_TIME);
    // 3500 ms gives 3.5 seconds. A given time makes TextArrived return early, so such a hint is
    // shown by UI_QUEUED_SHOWN alone; 0 leaves the time to the text.
    p->showTime = float(hint->ms) * 0.001f;
    p->kind = hint->kind;
    FrSetFont(p->frame, kHintFont);
    if (hint->kind >= kFirstSkillKind && hint->kind <= kLastSkillKind) {
        uint32_t skill = 0, copy = 0;
        const uint32_t own = CharCliGetPlayerAgentId();
        // Kind 9 reads slot 3. Without a player agent skill stays 0, and a 0 makes no icon.
        if (own != 0) CharCliGetSkillBarSlot(own, hint->kind - kFirstSkillKind, &skill, &copy);
        if (skill != 0) {
            const HFrame icon = FrCreate(p->frame, 0, GMHINT_CHILD_SKILL,
                                         GmSkImageProc(), 0, nullptr);
            if (icon != 0 && FrIsValid(icon) != 0) {
                FrSetMouseFlags(icon, 0, 0xFFFFFFFFu);
                FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, skill, nullptr);
            }
        }
    } else if (hint->picture != 0) {
        MakePicture(p->frame, hint->picture);
    }
    if (hint->text != nullptr) {
        const HFrame text = FrCreate(p->frame, kHintTextStyle, GMHINT_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
        if (text != 0 && FrIsValid(text) != 0) {
            FrSetMouseFlags(text, 0, 0xFFFFFFFFu);
            CtlTextMlSetText(text, reinterpret_cast<const uint16_t*>(hint->text));
        }
    }
}

// The picture and its fixed size: child 1 (96 x 96), else child 2 (64 x 64).
HFrame HintPicture(HFrame frame, float* size)
{
    if (const HFrame picture = FrGetChildById(frame, GMHINT_CHILD_PICTURE); picture != 0) {
        *size = kPictureSize;
        return picture;
    }
    if (const HFrame icon = FrGetChildById(frame, GMHINT_CHILD_SKILL); icon != 0) {
        *size = kSkillIcon;
        return icon;
    }
    return 0;
}

// Compares the frame's centre with the middle of the root: on a root 1000 wide, 480 is left, while
// exactly 500 counts as right.
bool CentreInLeftHalf(HFrame frame)
{
    float centre[2], rootSize[2];
    GmScreenCentre(frame, centre, rootSize);
    return centre[0] < rootSize[0] / 2;
}

} // namespace popup_impl
} // namespace

namespace {
namespace popup_impl {

bool CHint::Own(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CPopup* const p = this;
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n != nullptr && n->childId == GMHINT_CHILD_TEXT && n->code == kHintTextCode) {
            TArray<char16_t> display;
            DisplayOf(n->frame, CTL_TEXTML_MSG_GET_DISPLAY, &display);
            TextArrived(p, display.Data());
        }
        // Returns false even after taking the text, so the base panel still receives notifications
        // from its children.
        return false;
    }
    case FR_MSG_PLACED:
    case FR_MSG_FRAME_TIME: {
        // Moved itself (42), or with the panel the queue places it in (61).
        *result = FrCallBaseProc(record, arg, out);
        const bool left = CentreInLeftHalf(p->frame);
        // This runs every frame, so a new layout is requested only when the centre crosses the
        // middle.
        if (left != p->leftHalf) {
            p->leftHalf = left;
            FrInvalidateSize(p->frame);
        }
        return true;
    }
    case FR_MSG_CLIENT_SIZE: {
        FrCallBaseProc(record, arg, out);
        const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (size == nullptr) return true;
        float rect[4] = {0, 0, size->width, size->height};
        // Puts the picture next to the nearer screen edge, with the text on the inner side.
        const uint32_t side = p->leftHalf ? MARGINS_LEFT : MARGINS_RIGHT;
        float fixed = 0;
        if (const HFrame picture = HintPicture(p->frame, &fixed); picture != 0) {
            MarginsSpec sizing{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, fixed, fixed, 0, 0, 0, 0};
            // Placing the picture takes its width out of the rectangle, so the text fills the
            // rest: 300 wide with a 96 picture and the gap of 4 leaves 200.
            MarginsPlace(picture, MARGINS_TOP | side | MARGINS_TAKE_WIDTH, rect, &sizing);
            MarginsInset(side, rect, kHintGap);
        }
        if (const HFrame text = FrGetChildById(p->frame, GMHINT_CHILD_TEXT); text != 0)
            MarginsPlace(text, MARGINS_TOP | MARGINS_FILL_WIDTH, rect, nullptr);
        return true;
    }
    // Mirrors the placing in FR_MSG_CLIENT_SIZE: same side, fixed size and gap. Change both
    // together, or the text gets a different width from the one measured.
    case FR_MSG_MEASURE: {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return false;
        float rect[4] = {0, kUnbounded, m->width, m->height};
        float total[2] = {0, 0};
        const uint32_t side = p->leftHalf ? MARGINS_LEFT : MARGINS_RIGHT;
        float fixed = 0;
        if (const HFrame picture = HintPicture(p->frame, &fixed); picture != 0) {
            MarginsSpec sizing{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, fixed, fixed, 0, 0, 0, 0};
            MarginsMeasure(picture, MARGINS_TOP | side | MARGINS_TAKE_WIDTH, rect, total, &sizing);
            MarginsInsetAndAccumulate(side, rect, kHintGap, total);
        }
        if (const HFrame text = FrGetChildById(p->frame, GMHINT_CHILD_TEXT); text != 0) {
            // Measured into its own total, since text and picture stand side by side: widths add
            // up, and the taller one sets the height. A 96 by 96 picture, the gap of 4 and a text
            // of 180 by 40 give 280 by 96.
            float textTotal[2] = {0, 0};
            MarginsMeasure(text, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, rect, textTotal, nullptr);
            total[0] += textTotal[0];
            total[1] = std::max(total[1], textTotal[1]);
        }
        m->size[0] = total[0];
        m->size[1] = total[1];
        return true;
    }
    default:
        return false;
    }
}

} // namespace popup_impl
} // namespace

uint32_t GmHintProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<popup_impl::CHint>::Proc(record, arg, out);
}
