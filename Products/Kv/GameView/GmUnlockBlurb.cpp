// GmUnlockBlurb: see the header.
//
// Children: 4 title (font 9), 5 name (font 8, warm colour, user value =
// the kind), 6 description (font 0), and the picture of the kind: 2 the
// skill icon (64 x 64). The hero's doll, the item's texture and the
// mission's picture come from areas not built here; their notices show the
// texts without a picture. Timer 0 ends the stay.
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/GameView/GmUnlockBlurb.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"


namespace {
namespace unlock_impl {

// Builds the panel for one unlock, then holds it invisible until two things are settled: how long
// it must stay and whether the parent queue gives it the turn. Create fills the children from the
// record and, when there is no description, settles the time itself; otherwise OnMessage does so
// once the description child reports back. Either way AskTurn asks the parent, and Show runs at
// once or later on UI_QUEUED_SHOWN. The stay timer then leads to Hide, which fades the frame out.
// The shared state is showTime, where zero means the time is not known yet.
constexpr int32_t kStayTimer = 0;
constexpr float kFade = 1.0f;
// Also keeps showTime above zero once it is set, which the tests for zero in OnMessage depend on.
constexpr float kLeast = 6.0f;
constexpr uint32_t kTitleStyle = 0x20300;
constexpr uint32_t kDescriptionStyle = 0x300;
constexpr uint32_t kTitleFont = 9;
constexpr uint32_t kNameFont = 8;
constexpr uint32_t kDescriptionFont = 0;
constexpr uint32_t kDescriptionCode = 9;
constexpr float kPictureSize = 64;
constexpr float kItemWidth = 52;
constexpr float kPictureGap = 8;
constexpr float kNameGap = 4;
constexpr float kTitleGap = 2;
constexpr float kLeastDescriptionWidth = 200;
constexpr uint32_t kChatNotices = 10;
// Indexed by the record's kind, as is kChatLines; Create refuses kinds above 3 and Show tests for
// kind < 4, so a new kind needs an entry in both tables and a change to both tests.
constexpr uint32_t kTitles[4] = {55785, 1154, 1155, 1156};
constexpr uint32_t kChatLines[4] = {55786, 1157, 1158, 1159};

struct CUnlock : public CtlInstanceOps {
    float showTime = 0;

    static void ClassInfo(FrClassInfo* info);
    void OnAttach(const uintptr_t* param);
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
};

// Returns 0 when the child could not be made, so callers must test before using it. A null text
// still makes the child, only without text, and Measure and Layout go on counting it.
HFrame Text(HFrame parent, uint32_t style, int32_t id, uint32_t font, EncodedText text)
{
    const HFrame child = FrCreate(parent, style, id, CtlTextMlProc, 0, nullptr);
    if (child == 0 || FrIsValid(child) == 0) return 0;
    FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
    FrSetFont(child, font);
    if (text != nullptr) CtlTextMlSetText(child, text);
    return child;
}

void Show(CUnlock* u)
{
    const HFrame frame = u->frame;
    FrKillTimer(frame, kStayTimer);
    FrFadeAlpha(frame, 0, 0, 1, kFade);
    // The added second covers the fade in: with showTime 6 the timer is set to 7, of which the
    // first second is spent fading.
    FrSetTimer(frame, kStayTimer, u->showTime + 1);
    if (const HFrame name = FrGetChildById(frame, GMUNLOCK_CHILD_NAME); name != 0) {
        // The creation record is not kept, so the kind comes back from the name child, where
        // Create stored it, and the name from the child's own text.
        const uint32_t kind = FrGetUserValue(name);
        TArray<char16_t> words;
        FrSendMsg(name, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
        // A record whose id matched no table entry has no name, and then no chat line is written.
        if (kind < 4 && words.Count() > 0 && words[0] != 0) {
            // TextParam::Text gets a bare pointer without a length, so the words must end in a
            // zero.
            if (words[words.Count() - 1] != 0) words.Add(0);
            const TextParam param = TextParam::Text(10, reinterpret_cast<EncodedText>(words.Data()));
            CommCliShowText(kChatNotices, TextEncodeIdPairs(kChatLines[kind], &param, 1));
        }
    }
    if (FrIsValid(frame) != 0) FrActivate(frame);
}

// The timer passes notify = true to tell the parent that the stay is over; a hide asked for by
// UI_QUEUED_HIDE_QUERY passes false. Killing the timer first keeps it from firing during the fade
// and starting a second one.
void Hide(CUnlock* u, bool notify)
{
    FrKillTimer(u->frame, kStayTimer);
    FrFadeAlpha(u->frame, FR_FADE_DESTROY, 1, 0, kFade);
    if (notify) FrNotifyParent(u->frame, UI_QUEUED_RELEASE, 0, 0);
}

// The answer starts at 1, so a parent that leaves it untouched counts as a yes. On 0 nothing
// happens here, and UI_QUEUED_SHOWN brings the notice up later.
void AskTurn(CUnlock* u)
{
    uint32_t turn = 1;
    FrNotifyParent(u->frame, UI_QUEUED_IS_CURRENT, reinterpret_cast<uintptr_t>(&turn), 0);
    if (turn != 0) Show(u);
}

void Create(CUnlock* u, const uintptr_t* param)
{
    FrSetAlpha(u->frame, 0);
    const auto* const r = param != nullptr ? reinterpret_cast<const GmUnlockRecord*>(*param) : nullptr;
    // Kind 1 is the one case that reads through item, so only there is a null item refused. A
    // refused record leaves the frame without children and showTime at zero, so a later
    // UI_QUEUED_SHOWN does nothing.
    if (r == nullptr || r->kind > 3 || (r->kind == 1 && r->item == nullptr)) {
        LogMsg(LOG_LEVEL_ERROR, "GmUnlockBlurb: an unlock notice without a record of a known kind");
        FrNotifyParent(u->frame, UI_QUEUED_DONE, 0, 0);
        return;
    }
    EncodedText name = nullptr;
    EncodedText description = nullptr;
    switch (r->kind) {
    case 0:
        // The id is checked against the table's count before the lookup. An id out of range leaves
        // both texts null, and the notice still appears with its title for the least time.
        if (const ConstHeroRecord* hero = r->id < CONST_HERO_COUNT ? ConstGetHero(r->id) : nullptr) {
            name = TextEncodeId(hero->text[0]);
            description = TextEncodeId(hero->text[1]);
        }
        break;
    case 1: {
        name = r->item->name;
        description = r->item->description;
        break;
    }
    case 2:
        if (const ConstMissionRecord* m = r->id < CONST_MISSION_COUNT ? ConstGetMission(r->id) : nullptr) {
            name = TextEncodeId(m->name);
            description = TextEncodeId(m->desc);
        }
        break;
    case 3:
        if (const ConstSkillRecord* s = r->id < CONST_SKILL_COUNT ? ConstGetSkill(r->id) : nullptr) {
            name = TextEncodeId(s->name);
            description = GmSkDescribe(r->id);
            const HFrame icon = FrCreate(u->frame, 0, GMUNLOCK_CHILD_SKILL,
                                         GmSkImageProc(), 0, nullptr);
            if (icon != 0 && FrIsValid(icon) != 0) FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, r->id, nullptr);
        }
        break;
    default:
        break;
    }
    Text(u->frame, kTitleStyle, GMUNLOCK_CHILD_TITLE, kTitleFont, TextEncodeId(kTitles[r->kind]));
    if (const HFrame n = Text(u->frame, kTitleStyle, GMUNLOCK_CHILD_NAME, kNameFont, name); n != 0) {
        const uint32_t colour = GMUNLOCK_NAME_COLOUR;
        FrSendMsg(n, CTL_TEXTML_MSG_TEXT_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        FrSetUserValue(n, r->kind);
    }
    // A null description and one that starts with zero are treated alike: the turn is asked for
    // here instead of on the child's notification.
    const bool none = description == nullptr || description[0] == 0;
    Text(u->frame, kDescriptionStyle, GMUNLOCK_CHILD_DESCRIPTION, kDescriptionFont, none ? nullptr : description);
    if (none) {
        // No text to wait for.
        u->showTime = kLeast;
        AskTurn(u);
    }
}

// Gives the first picture child found and its size, 52 x 64 for the item image and 64 x 64 for the
// others. Without one, size is left untouched, so callers set it to zero first.
HFrame Picture(HFrame frame, float* size)
{
    for (const int32_t id : {GMUNLOCK_CHILD_IMAGE, GMUNLOCK_CHILD_DOLL, GMUNLOCK_CHILD_SKILL, GMUNLOCK_CHILD_MISSION})
        if (const HFrame p = FrGetChildById(frame, id); p != 0) {
            size[0] = id == GMUNLOCK_CHILD_IMAGE ? kItemWidth : kPictureSize;
            size[1] = kPictureSize;
            return p;
        }
    return 0;
}

// Texts stack in one column with the picture beside them. Title 120 x 20, name 150 x 16,
// description 190 x 40 and font height 14 give 190 wide and 20 + 16 + 4 + 14 + 40 = 94 high; a 64
// x 64 picture makes it 262 x 94.
void Measure(HFrame frame, const FrMeasureMsg* m)
{
    const float w = m->width;
    float size[2] = {0, 0};
    const float wide[2] = {w, 0};
    if (const HFrame title = FrGetChildById(frame, GMUNLOCK_CHILD_TITLE); title != 0) FrMeasure(title, wide, size);
    if (const HFrame name = FrGetChildById(frame, GMUNLOCK_CHILD_NAME); name != 0) {
        float s[2] = {0, 0};
        FrMeasure(name, wide, s);
        size[0] = std::max(size[0], s[0]);
        size[1] += s[1] + kNameGap;
    }
    if (const HFrame d = FrGetChildById(frame, GMUNLOCK_CHILD_DESCRIPTION); d != 0) {
        // The description wraps at the width of the wider heading, but not below 200, so a short
        // name does not squeeze it into a narrow column.
        const float at[2] = {std::max(size[0], kLeastDescriptionWidth), 0};
        float s[2] = {0, 0};
        FrMeasure(d, at, s);
        size[0] = std::max(size[0], s[0]);
        size[1] += FrGetFontHeight(frame) + s[1];
    }
    float picture[2] = {0, 0};
    if (Picture(frame, picture) != 0) {
        size[0] += picture[0] + kPictureGap;
        size[1] = std::max(size[1], picture[1]);
    }
    m->size[0] = size[0];
    m->size[1] = size[1];
}

// rect is the space still free, and each placement or inset takes its part from it, so the order
// of calls fixes the positions. The picture goes first: at 64 wide plus the gap of 8, the texts
// start at x = 72.
void Layout(HFrame frame, const FrClientSizeMsg* c)
{
    float rect[4] = {0, 0, c->width, c->height};
    float picture[2] = {0, 0};
    if (const HFrame p = Picture(frame, picture); p != 0) {
        MarginsSpec sizing{MARGINS_SPEC_WIDTH | MARGINS_SPEC_HEIGHT, picture[0], picture[1], 0, 0, 0, 0};
        MarginsPlace(p, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, rect, &sizing);
        MarginsInset(MARGINS_LEFT, rect, kPictureGap);
    }
    constexpr uint32_t kLine = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;   // 0x130
    if (const HFrame title = FrGetChildById(frame, GMUNLOCK_CHILD_TITLE); title != 0) MarginsPlace(title, kLine, rect, nullptr);
    MarginsInset(MARGINS_TOP, rect, kTitleGap);
    if (const HFrame name = FrGetChildById(frame, GMUNLOCK_CHILD_NAME); name != 0) MarginsPlace(name, kLine, rect, nullptr);
    MarginsInset(MARGINS_TOP, rect, FrGetFontHeight(frame));
    // Comes last because it fills whatever height the lines above have left.
    if (const HFrame d = FrGetChildById(frame, GMUNLOCK_CHILD_DESCRIPTION); d != 0)
        MarginsPlace(d, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rect, nullptr);
}

// The tooltip look, with its close box.
void CUnlock::ClassInfo(FrClassInfo* info)
{
    CtlClassInfo(reinterpret_cast<uintptr_t>(info), UiCtlTipProc, UI_CTL_PANEL_CLOSE_BOX, FR_STYLE_TOP_LEVEL);
}

void CUnlock::OnAttach(const uintptr_t* param) { Create(this, param); }

bool CUnlock::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Only the first such notification counts; once showTime is set, later ones neither change
        // the time nor ask for the turn again.
        if (n != nullptr && n->childId == GMUNLOCK_CHILD_DESCRIPTION && n->code == kDescriptionCode && showTime == 0) {
            TArray<char16_t> display;
            FrSendMsg(n->frame, CTL_TEXTML_MSG_GET_DISPLAY, 0, &display);
            // The empty case is tested first, since Count() - 1 would not be a valid index there.
            if (display.Count() == 0 || display[display.Count() - 1] != 0) display.Add(0);
            showTime = std::max(GmTextDisplayTime(display.Data()), kLeast);
            AskTurn(this);
        }
        return false;
    }
    case FR_MSG_MOUSE_DOWN: {
        const auto* const press = reinterpret_cast<const FrMouseRecord*>(arg);
        if (press == nullptr || press->button != 0 || (press->doubleClick & 1) == 0 || press->over == 0) return false;
        // Goes without Hide, so there is neither a fade nor a UI_QUEUED_RELEASE to the parent.
        FrDestroy(frame);
        return true;
    }
    case FR_MSG_MEASURE: {
        // The base procedure has to run first: Measure then overwrites whatever size it left.
        FrCallBaseProc(record, arg, out);
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m != nullptr && m->size != nullptr) Measure(frame, m);
        return true;
    }
    case FR_MSG_CLIENT_SIZE:
        FrCallBaseProc(record, arg, out);
        if (const auto* const c = reinterpret_cast<const FrClientSizeMsg*>(arg); c != nullptr) Layout(frame, c);
        return true;
    case FR_MSG_TIMER: {
        const auto* const timer = reinterpret_cast<const FrTimerMsg*>(arg);
        if (timer != nullptr && timer->id == kStayTimer) Hide(this, true);
        return true;
    }
    case UI_QUEUED_SHOWN:
        // The turn can come before the description is ready. It is then passed over here, and the
        // notification that sets showTime asks for the turn again.
        if (showTime != 0) Show(this);
        return true;
    case UI_QUEUED_HIDE_QUERY:
        if (out != nullptr) *static_cast<uint32_t*>(out) = 0;
        Hide(this, false);
        return true;
    default:
        return false;
    }
}

} // namespace unlock_impl
} // namespace

uint32_t GmUnlockBlurbProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<unlock_impl::CUnlock>::Proc(record, arg, out);
}
