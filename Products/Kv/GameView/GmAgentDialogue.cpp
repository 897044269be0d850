// GmAgentDialogue: see the header.
//
// Timer 0 ends the stay. Child 0 is the name, child 1 the spoken text
// (marked-up texts; child 1 reports its laid-out text with code 9), child 2
// the portrait.
#include "Products/Kv/GameView/GmAgentDialogue.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {
namespace dialogue_impl {

constexpr int32_t kNameChild = 0;
constexpr int32_t kTextChild = 1;
constexpr uint32_t kTextStyle = 0x300;
constexpr uint32_t kNameFont = 8;
constexpr uint32_t kTextFont = 7;
constexpr uint32_t kTextLaidOut = 9;
constexpr int32_t kStayTimer = 0;
constexpr float kFade = 1.0f;
constexpr float kCutTo = 4.0f;
constexpr uint32_t kSound = 175322;
constexpr uint32_t kChannelNpc = 11;
constexpr float kUnbounded = -10000.0f;
constexpr int32_t kPortraitChild = 2;
// The portrait doll draws its own depth; a speaker whose name record is in
// the special model mode (flags bit 15) keeps its look: the doll ignores
// equipment slot changes too.
constexpr uint32_t kPortraitStyle = GM_DOLL_STYLE_OWN_DEPTH;
constexpr uint32_t kPortraitStyleSpecial = GM_DOLL_STYLE_OWN_DEPTH | GM_DOLL_STYLE_NO_SLOTS;
constexpr uint32_t kNameFlagsWord = 4;
constexpr uint32_t kNameFlagSpecialModel = 0x8000;
constexpr float kPortrait = 70.0f;
constexpr float kPortraitGap = 4.0f;
constexpr uint32_t kEquipmentWords = 5;

struct CEntry : public CtlInstanceOps {
    float shown = 0;          // seconds since it was shown (the UI steps' time)
    uint32_t speaker = 0;
    float displayTime = 0;    // seconds, 0 until known
    // Copies of the record's texts (the record lives for its broadcast only).
    std::u16string name;
    std::u16string text;

    static void ClassInfo(FrClassInfo* info);
    void OnAttach(const uintptr_t* param);
    void OnDetach();
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
};

// The live entries, for GmAgentDialogueDisplayTime.
std::vector<CEntry*>& Entries()
{
    static std::vector<CEntry*> entries;
    return entries;
}

uint32_t Ask(HFrame frame, uint32_t code)
{
    uint32_t answer = 0;
    FrNotifyParent(frame, code, reinterpret_cast<uintptr_t>(&answer), 0);
    return answer;
}

void MakePortrait(CEntry* e);

void Show(CEntry* e)
{
    MakePortrait(e);
    FrFadeAlpha(e->frame, FR_FADE_FROM_START, 0, 1, kFade);
    const float stay = Ask(e->frame, UI_QUEUED_HAS_NEXT) != 0 && e->displayTime > kCutTo ? kCutTo : e->displayTime + 1;
    e->displayTime = stay;
    FrKillTimer(e->frame, kStayTimer);
    FrSetTimer(e->frame, kStayTimer, stay);
    char16_t sound[FILE_ID_NAME_CHARS];
    FileIdName(kSound, sound);
    UiPlaySound(sound, 0);
    // The line in chat, without a speech bubble of its own.
    const StateMsgChatTagged line{kChannelNpc, reinterpret_cast<const uint16_t*>(e->text.c_str()), e->name.c_str(),
                                  e->speaker, 1};
    FrUiBroadcast<UI_MSG_CHAT_TAGGED>(line);
    e->shown = 0;
    FrRegisterMsg(e->frame, FR_MSG_TIME);
}

// The speaker's portrait (child 2): only when the speaker's avatar gives a
// portrait. A speaker the character client knows a composite for is shown
// as that composite with its equipment pieces, any other one as the
// avatar's portrait composite.
void MakePortrait(CEntry* e)
{
    if (FrGetChildById(e->frame, kPortraitChild) != 0) return;
    // The avatar gives its portrait as a composite and that composite's
    // model: the doll takes the composite (message 68), whose handle type
    // it checks; the model handle is only closed.
    HHandle portrait = nullptr;
    HHandle model = nullptr;
    if (AvGetPortrait(e->speaker, &portrait, &model) == 0) return;
    const uint32_t* const name = CharCliGetAgentNameRecord(e->speaker);
    const bool special = name != nullptr && (name[kNameFlagsWord] & kNameFlagSpecialModel) != 0;
    const HFrame doll = FrCreate(e->frame, special ? kPortraitStyleSpecial : kPortraitStyle, kPortraitChild,
                                 GmDollProc, 0, nullptr);
    if (doll != 0) {
        FrAddProc(doll, UiCtlPanelProc, 1);
        const GmDollFraming framing{0, 0, 14};
        FrSendMsg(doll, GM_DOLL_MSG_FRAMING, reinterpret_cast<uintptr_t>(&framing), nullptr);
        if (const uint32_t composite = CharCliGetAgentValue(e->speaker); composite != 0) {
            FrSendMsg(doll, GM_DOLL_MSG_COMPOSITE, 0, nullptr);
            FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, composite, nullptr);
            for (uint32_t i = 0; i < kEquipmentWords; ++i) {
                const uint32_t d = CharCliGetAgentValueA(e->speaker, i);
                const uint32_t colour = CharCliGetAgentValueB(e->speaker, i);
                if ((d & 0xFFFF) == 0) continue;
                const GmDollItem item{d & 0xFFFF, d >> 16, colour};
                FrSendMsg(doll, GM_DOLL_MSG_ITEM, reinterpret_cast<uintptr_t>(&item), nullptr);
            }
        } else {
            FrSendMsg(doll, GM_DOLL_MSG_COMPOSITE, reinterpret_cast<uintptr_t>(&portrait), nullptr);
        }
        const GmDollView view{3, 1};
        FrSendMsg(doll, GM_DOLL_MSG_VIEW, reinterpret_cast<uintptr_t>(&view), nullptr);
        float alpha = FrGetAlpha(e->frame);
        FrSendMsg(doll, GM_DOLL_MSG_OPACITY, reinterpret_cast<uintptr_t>(&alpha), nullptr);
    }
    HandleCloseSafe(model);
    HandleCloseSafe(portrait);
}

// Fades out; the frame goes when the fade ends.
void Hide(CEntry* e)
{
    FrKillTimer(e->frame, kStayTimer);
    FrFadeAlpha(e->frame, FR_FADE_DESTROY, 1, 0, kFade);
}

void HideAndLeave(CEntry* e)
{
    Hide(e);
    FrNotifyParent(e->frame, UI_QUEUED_RELEASE, 0, 0);
}

// A newer line waits: no line stays longer than 4 s from its start then.
void CutShort(CEntry* e)
{
    if (Ask(e->frame, UI_QUEUED_IS_CURRENT) == 0) return;
    const float elapsed = e->shown;
    if (elapsed >= kCutTo) {
        HideAndLeave(e);
    } else if (e->displayTime > kCutTo) {
        FrKillTimer(e->frame, kStayTimer);
        FrSetTimer(e->frame, kStayTimer, kCutTo - elapsed);
    }
}

// The spoken text is laid out: its display time, then the turn.
void TextLaidOut(CEntry* e)
{
    if (e->displayTime != 0) return;
    const HFrame text = FrGetChildById(e->frame, kTextChild);
    if (text == 0) return;
    TArray<char16_t> display;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_DISPLAY, 0, &display);
    display.Add(0);
    e->displayTime = GmTextDisplayTime(display.Data());
    if (Ask(e->frame, UI_QUEUED_IS_CURRENT) != 0) Show(e);
}

HFrame MakeText(HFrame frame, int32_t id, const char16_t* text, uint32_t font)
{
    const HFrame child = FrCreate(frame, kTextStyle, id, CtlTextMlProc, 0, nullptr);
    if (child == 0 || FrIsValid(child) == 0) return 0;
    FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
    FrSetFont(child, font);
    if (text != nullptr) CtlTextMlSetText(child, reinterpret_cast<const uint16_t*>(text));
    return child;
}

void Create(CEntry* e, const uintptr_t* param)
{
    Entries().push_back(e);
    const auto* r = param != nullptr ? reinterpret_cast<const GmAgentDialogueRecord*>(*param) : nullptr;
    FrSetAlpha(e->frame, 0);
    if (r == nullptr || r->text == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "AgentDialogue: a line without its record or text");
        FrNotifyParent(e->frame, UI_QUEUED_DONE, 0, 0);
        return;
    }
    e->speaker = r->agent;
    e->displayTime = float(r->ms) * 0.001f;
    if (r->name != nullptr) e->name = r->name;
    e->text = r->text;
    MakeText(e->frame, kNameChild, r->name, kNameFont);
    MakeText(e->frame, kTextChild, r->text, kTextFont);
    MakePortrait(e);
}

// The portrait's place: at the right for entries of style 0x400, else at
// the left, with a gap on that side.
void PlacePortrait(const CEntry* e, float* rect, float* total)
{
    const HFrame doll = FrGetChildById(e->frame, kPortraitChild);
    if (doll == 0) return;
    const bool right = FrTestStyle(e->frame, 0x400) != 0;
    const uint32_t side = right ? MARGINS_RIGHT : MARGINS_LEFT;
    MarginsSpec place{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, kPortrait, kPortrait, 0, 0, 0, 0};
    if (total == nullptr) {
        MarginsPlace(doll, MARGINS_TOP | side | MARGINS_TAKE_WIDTH, rect, &place);
        MarginsInset(side, rect, kPortraitGap);
    } else {
        MarginsMeasure(doll, MARGINS_TOP | side | MARGINS_TAKE_WIDTH, rect, total, &place);
        MarginsInsetAndAccumulate(side, rect, kPortraitGap, total);
    }
}

void Arrange(const CEntry* e, float w, float h)
{
    float rect[4] = {0, 0, w, h};
    PlacePortrait(e, rect, nullptr);
    const HFrame name = FrGetChildById(e->frame, kNameChild);
    const HFrame text = FrGetChildById(e->frame, kTextChild);
    if (name != 0) {
        MarginsPlace(name, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
        MarginsInset(MARGINS_TOP, rect, FrGetFontHeight(name));
    }
    if (text != 0) MarginsPlace(text, MARGINS_TOP | MARGINS_FILL_WIDTH, rect, nullptr);
}

void Measure(const CEntry* e, const FrMeasureMsg* m)
{
    if (m == nullptr || m->size == nullptr) return;
    float rect[4] = {0, kUnbounded, m->width, m->height};
    float total[2] = {0, 0};
    PlacePortrait(e, rect, total);
    // The texts beside the portrait: their widths add to its, the taller of
    // the two is the height.
    float texts[2] = {0, 0};
    const HFrame name = FrGetChildById(e->frame, kNameChild);
    const HFrame text = FrGetChildById(e->frame, kTextChild);
    if (name != 0) {
        MarginsMeasure(name, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, rect, texts, nullptr);
        MarginsInsetAndAccumulate(MARGINS_TOP, rect, FrGetFontHeight(name), texts);
    }
    if (text != 0) MarginsMeasure(text, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, rect, texts, nullptr);
    m->size[0] = total[0] + texts[0];
    m->size[1] = std::max(total[1], texts[1]);
}

// The tooltip look, with its close box.
void CEntry::ClassInfo(FrClassInfo* info)
{
    CtlClassInfo(reinterpret_cast<uintptr_t>(info), UiCtlTipProc, UI_CTL_PANEL_CLOSE_BOX);
}

void CEntry::OnAttach(const uintptr_t* param) { Create(this, param); }

void CEntry::OnDetach() { std::erase(Entries(), this); }

bool CEntry::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    CEntry* const e = this;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            n != nullptr && n->childId == kTextChild && n->code == kTextLaidOut)
            TextLaidOut(e);
        return true;
    case FR_MSG_MOUSE_DOWN:
        if (const auto* press = reinterpret_cast<const FrMouseRecord*>(arg);
            press != nullptr && press->button == 0 && (press->doubleClick & 1) != 0 && press->over != 0) {
            FrDestroy(frame);
            return true;
        }
        return false;
    case FR_MSG_CLIENT_SIZE:
        if (const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg); size != nullptr) {
            Arrange(e, size->width, size->height);
            return true;
        }
        return false;
    case FR_MSG_MEASURE:
        FrCallBaseProc(record, arg, out);
        Measure(e, reinterpret_cast<const FrMeasureMsg*>(arg));
        return true;
    case FR_MSG_TIMER:
        if (const auto* timer = reinterpret_cast<const FrTimerMsg*>(arg); timer != nullptr && timer->id == kStayTimer)
            HideAndLeave(e);
        return true;
    case FR_MSG_TIME:
        // {smoothed, raw} seconds of the step; the portrait fades with the entry.
        if (arg != 0) shown += reinterpret_cast<const float*>(arg)[1];
        if (const HFrame doll = FrGetChildById(frame, kPortraitChild); doll != 0) {
            float alpha = FrGetAlpha(frame);
            FrSendMsg(doll, GM_DOLL_MSG_OPACITY, reinterpret_cast<uintptr_t>(&alpha), nullptr);
        }
        return true;
    case UI_QUEUED_SHOWN:
        if (displayTime != 0) Show(e);
        return true;
    case UI_QUEUED_HIDE_QUERY:
        if (out != nullptr) *static_cast<uint32_t*>(out) = 0;
        Hide(e);
        return true;
    case UI_QUEUED_NEWER_WAITING:
        CutShort(e);
        return true;
    default:
        return false;
    }
}

} // namespace dialogue_impl
} // namespace

uint32_t AgentDialogueEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<dialogue_impl::CEntry>::Proc(record, arg, out);
}

float GmAgentDialogueDisplayTime(HFrame frame)
{
    for (const dialogue_impl::CEntry* e : dialogue_impl::Entries())
        if (e->frame == frame) return e->displayTime;
    return 0;
}
