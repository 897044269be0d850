// GmSkDialogs: the skill tome, placement and capture windows (see the header).
//
// Each window answers the server at most once and then destroys itself. The
// skill list, skill image and skill card controls belong to the character
// windows, which link after the game view; where they are not linked (the
// game view's own tests link recording fakes) the children are plain frames.
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/GameView/GmSkDialogs.h"

#include <cstdio>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/GameView/GmRecordWindow.h"
#include "Products/Kv/GameView/GmTipSkill.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTip.h"

namespace {

// UI messages.

constexpr uint32_t kButtonStyle = 0x8100;
constexpr uint32_t kCancelText = 24;
constexpr uint32_t kFont8 = 8;
// The skill card's skill message (its agent message is the icon's, 64).
constexpr uint32_t kCardMsgSkill = 66;
// Given as the offered height when a button row is measured, so that the width is the limit and
// the button reports the height it wants.
constexpr float kUnbounded = 0.0f;

// Frame messages carry one integer argument, so records travel as addresses. Callers pass the
// addresses of locals through it, which means a receiver has to be done with the data when
// FrSendMsg returns.
uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }


// Callers keep the profession within 0 to 10: the tome refuses a higher one when it is made, and
// the capture title replaces a higher one by 0.
EncodedText ProfessionName(uint32_t profession) { return TextEncodeId(ConstGetProfessionValueA(profession)); }

// The text goes in as the creation argument, unlike MakeMarkup, which creates its control empty
// and sends the text afterwards.
HFrame MakeText(HFrame parent, uint32_t style, int32_t id, EncodedText text, const char16_t* name = nullptr)
{
    return FrCreate(parent, style, id, CtlTextProc, Ptr(text), name);
}

HFrame MakeMarkup(HFrame parent, uint32_t style, int32_t id, EncodedText text)
{
    const HFrame frame = FrCreate(parent, style, id, CtlTextMlProc, 0, nullptr);
    FrSendMsg(frame, CTL_TEXTML_MSG_SET_TEXT, Ptr(text), nullptr);
    return frame;
}

// The list's selected entry {skill, flags}; skill 0 = none.
void Selected(HFrame list, uint32_t* entry)
{
    // Cleared first, so a missing list, or one that writes nothing back, reads as no selection.
    entry[0] = entry[1] = 0;
    if (list != 0) FrSendMsg(list, GM_SKLIST_MSG_SELECTED, 0, entry);
}

void AddEntry(HFrame list, uint32_t skill, uint32_t flags)
{
    const uint32_t entry[2] = {skill, flags};
    FrSendMsg(list, GM_SKLIST_MSG_ADD, Ptr(entry), nullptr);
}

// The button row of a dialog at the bottom: each button at least minWidth
// wide, the row as high as the taller button; returns the row's height.
float PlaceButtonRow(HFrame left, HFrame right, float minWidth, float* rect)
{
    float row = 0;
    float a[2] = {0, 0}, b[2] = {0, 0};
    // Both buttons are measured against the full width of the area, not against half of it.
    const float offered[2] = {rect[2] - rect[0], kUnbounded};
    if (left != 0) FrMeasure(left, offered, a);
    if (right != 0) FrMeasure(right, offered, b);
    // A missing button keeps its zero size from above, so the other one sets the row height; with
    // neither, the row is 0 and rect stays as it is.
    row = a[1] > b[1] ? a[1] : b[1];
    MarginsSpec place{MARGINS_SPEC_WIDTH_AT_LEAST | MARGINS_SPEC_HEIGHT, minWidth, row, 0, 0, 0, 0};
    // Rectangles run left, lower, right, upper, so the row sits on rect[1]. With rect {0, 0, 300,
    // 200} and a taller button of 24, the line is {0, 0, 300, 24} and rect leaves here as {0, 24,
    // 300, 200}.
    float line[4] = {rect[0], rect[1], rect[2], rect[1] + row};
    // The right button goes first: it takes its width off the right end of the line, and the left
    // button then lands against what remains. Placing them the other way round would swap them on
    // screen.
    if (right != 0) MarginsPlace(right, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, line, &place);
    if (left != 0) MarginsPlace(left, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_TAKE_WIDTH, line, &place);
    // Cuts the row off the caller's rectangle, so whatever the caller places next stays above the
    // buttons.
    MarginsInset(MARGINS_BOTTOM, rect, row);
    return row;
}

// ---------------------------------------------------------------------------------------------
// Skill tome

// The tome window, made only for a tome item of a profession up to 10.
struct CTome : GmRecordWindow<CTome> {
    bool Make(uintptr_t param);
    void Notify(const FrNotifyRecord* n);
    void Arrange(float w, float h);
    bool Answer(const FrMsgRecord* record, uintptr_t arg, void* out);
    // The tome's item, sent with the learn request and compared when an item leaves its slot, so
    // the window closes with its tome.
    uint32_t item = 0;
    uint32_t profession = 0;
    // Any nonzero value offers elite skills alone; zero offers the non-elite ones alone.
    uint32_t elite = 0;
};

constexpr uint32_t kTomeLearnText = 58763;
constexpr uint32_t kTomeText = 58764;
constexpr uint32_t kTomeEliteTitle = 58898;
constexpr uint32_t kTomeTitle = 58899;

// This table drives both the registration in TomeCreate and the dispatch in Answer. A message
// added here is registered and, without a case of its own in TomeUiMsg, refills the list.
const uint32_t kTomeMessages[] = {UI_MSG_PROFESSION, UI_MSG_SKILL_COPY_ADDED, UI_MSG_SKILL_COPY_REMOVED, UI_MSG_KNOWN_SKILLS,
                                  UI_MSG_ACCT_SKILL, UI_MSG_ACCT_SKILLS, UI_MSG_ITEM_LEFT_SLOT};

// Learn is enabled for a selected entry whose flag value 2 is clear. Notify repeats the same test
// before it sends the request, so the two must change together.
void TomeEvaluate(const CTome* t)
{
    uint32_t entry[2];
    Selected(FrGetChildById(t->frame, GM_TOME_CHILD_LIST), entry);
    if (const HFrame learn = FrGetChildById(t->frame, GM_TOME_CHILD_LEARN); learn != 0)
        FrEnable(learn, entry[0] != 0 && (entry[1] & 2) == 0 ? 1 : 0);
}

// Rebuilds the whole list from the account's skill bits while keeping the selection. It runs once
// at creation and again on each registered message that does not concern the profession or the
// item.
void TomeFill(const CTome* t)
{
    const HFrame list = FrGetChildById(t->frame, GM_TOME_CHILD_LIST);
    if (list == 0) return;
    // The selection has to be read before the clear, which empties the list it is read from.
    uint32_t remembered[2];
    Selected(list, remembered);
    FrSendMsg(list, GM_SKLIST_MSG_CLEAR, 0, nullptr);
    uint32_t words = 0;
    const uint32_t* bits = AcctCliGetSkillBits(&words);
    const uint32_t access = MsCliGetChapterAccess();
    for (uint32_t w = 0; bits != nullptr && w < words; ++w) {
        for (uint32_t b = 0; b < 32; ++b) {
            // Each word holds 32 skills, lowest bit first: word 3, bit 5 is skill 3 * 32 + 5 =
            // 101.
            const uint32_t skill = w * 32 + b;
            // The last word can have bits past the end of the skill table, so the id is checked as
            // well as the bit.
            if ((bits[w] >> b & 1) == 0 || skill >= CONST_SKILL_COUNT) continue;
            if (!GmSkTomeOffers(skill, t->profession, t->elite, access)) continue;
            // Skills the character already knows stay in the list, marked by the flag instead of
            // being left out.
            AddEntry(list, skill, CharCliIsSkillKnown(skill) != 0 ? GM_SKLIST_KNOWN : 0);
        }
    }
    if (remembered[0] != 0) FrSendMsg(list, GM_SKLIST_MSG_SELECT, remembered[0], nullptr);
    // Evaluated here as well, so the Learn button is right after a refill whether or not the list
    // reports a selection change.
    TomeEvaluate(t);
}

// Make must have stored the profession and the elite switch before this runs, since the title and
// the list contents are built from them.
void TomeCreate(CTome* t)
{
    const HFrame f = t->frame;
    UiCtlBtnCreate(f, kButtonStyle, GM_TOME_CHILD_LEARN, kTomeLearnText);
    UiCtlBtnCreate(f, kButtonStyle, GM_TOME_CHILD_CANCEL, kCancelText);
    const HFrame list = FrCreate(f, 0, GM_TOME_CHILD_LIST, GmSkListProc(), 0, nullptr);
    FrSendMsg(list, GM_SKLIST_MSG_MODE_A, uintptr_t(-3), nullptr);
    FrSendMsg(list, GM_SKLIST_MSG_MODE_B, 2, nullptr);
    FrSendMsg(list, GM_SKLIST_MSG_AGENT, CharCliGetPlayerAgentId(), nullptr);
    const TextParam name = TextParam::Text(10, ProfessionName(t->profession));
    FrSendMsg(list, GM_SKLIST_MSG_TITLE, Ptr(TextEncodeIdPairs(t->elite != 0 ? kTomeEliteTitle : kTomeTitle, &name, 1)),
              nullptr);
    MakeMarkup(f, 256, GM_TOME_CHILD_TEXT, TextEncodeId(kTomeText));
    for (const uint32_t m : kTomeMessages) FrRegisterMsg(f, m);
    // Filled last: the fill ends in TomeEvaluate, which looks the Learn button up by id and needs
    // it to exist to set its state.
    TomeFill(t);
}

void CTome::Notify(const FrNotifyRecord* n)
{
    CTome* const t = this;
    if (n->childId == GM_TOME_CHILD_LIST && n->code == GM_SKLIST_SELECTION_CHANGED) {
        TomeEvaluate(t);
    } else if (n->childId == GM_TOME_CHILD_LEARN && n->code == CTL_BTN_CLICKED) {
        uint32_t entry[2];
        Selected(FrGetChildById(t->frame, GM_TOME_CHILD_LIST), entry);
        // The button is disabled without a learnable selection.
        ED_ASSERT_MSG(entry[0] != 0, "SkillTome: learn without a selected skill");
        // Stands behind the assertion: should execution go on past it, no request leaves with
        // skill 0, and an entry with flag value 2 is turned away too.
        if (entry[0] == 0 || (entry[1] & 2) != 0) return;
        // The item id comes from the window's own instance, so the request goes out before the
        // window is destroyed, and nothing reads t after that.
        ItCliSendRequest102(t->item, entry[0]);
        FrDestroy(t->frame);
    } else if (n->childId == GM_TOME_CHILD_CANCEL && n->code == CTL_BTN_CLICKED) {
        FrDestroy(t->frame);
    }
}

// A UI message; false when the window was destroyed.
void TomeUiMsg(CTome* t, uint32_t message, uintptr_t arg)
{
    switch (message) {
    // The tome stays open while its profession is either of the player's two. For a tome of
    // profession 3, a change to 1 and 5 closes the window, while a change to 1 and 3 leaves it
    // open with its list untouched.
    case UI_MSG_PROFESSION:
        if (const StateMsgProfession* p = FrUiArg<UI_MSG_PROFESSION>(arg);
            p != nullptr && p->agent == CharCliGetPlayerAgentId() && p->primary != t->profession &&
            p->secondary != t->profession)
            FrDestroy(t->frame);
        return;
    case UI_MSG_ITEM_LEFT_SLOT:
        // {key, item, bag, slot}
        if (const auto* left = FrUiArg<UI_MSG_ITEM_LEFT_SLOT>(arg); left != nullptr && left->w[1] == t->item)
            FrDestroy(t->frame);
        return;
    // The other registered messages can change which skills are offered or which are known, so the
    // list is rebuilt as a whole.
    default:
        TomeFill(t);
        return;
    }
}

// The area is used up from both ends: the buttons off the bottom, the text off the top, then half
// a line of space. The list gets the rest, so it has to be placed last.
void CTome::Arrange(float w, float h)
{
    const CTome* const t = this;
    float rect[4] = {0, 0, w, h};
    PlaceButtonRow(FrGetChildById(t->frame, GM_TOME_CHILD_LEARN), FrGetChildById(t->frame, GM_TOME_CHILD_CANCEL), 100.0f,
                   rect);
    if (const HFrame text = FrGetChildById(t->frame, GM_TOME_CHILD_TEXT); text != 0)
        MarginsPlace(text, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
    MarginsInset(MARGINS_TOP, rect, FrGetFontHeight(t->frame) / 2);
    if (const HFrame list = FrGetChildById(t->frame, GM_TOME_CHILD_LIST); list != 0) {
        const float size[2] = {rect[2] - rect[0], rect[3] - rect[1]};
        FrSetPos(list, rect, size);
    }
}

// ---------------------------------------------------------------------------------------------
// Placement

// The placement window, made only for a skill of the skill table; its
// size goes to the base (its form).
struct CPlace : GmRecordWindow<CPlace> {
    bool Make(uintptr_t param);
    void Notify(const FrNotifyRecord* n);
    bool Answer(const FrMsgRecord* record, uintptr_t arg, void* out);
    // The chosen bar slot, 0 to 7, or -1 while none is chosen. Equip sends this number to the
    // server.
    int32_t chosen = -1;
    uint32_t skill = 0;
    // Set before each answer to the server, so that a close query arriving later does not send a
    // second one.
    bool answered = false;
};

// Entry i names the child GM_PLACE_CHILD_SLOT0 + i, so the order here is the order of the bar's
// slots.
const char16_t* const kSlotNames[8] = {u"SkillIcon1", u"SkillIcon2", u"SkillIcon3", u"SkillIcon4",
                                       u"SkillIcon5", u"SkillIcon6", u"SkillIcon7", u"SkillIcon8"};

// Copies the player's bar into the eight icons, at creation and again on each bar broadcast for
// the player. Without a player agent every slot is shown as empty.
void PlaceShowBar(const CPlace* p)
{
    const uint32_t agent = CharCliGetPlayerAgentId();
    for (uint32_t slot = 0; slot < 8; ++slot) {
        uint32_t skill = 0, copy = 0;
        if (agent != 0) CharCliGetSkillBarSlot(agent, slot, &skill, &copy);
        // A skill id beyond the table is shown as an empty slot, so the icon is never sent an id
        // that has no record.
        if (skill >= CONST_SKILL_COUNT) skill = 0;
        if (const HFrame icon = FrGetChildById(p->frame, GM_PLACE_CHILD_SLOT0 + int32_t(slot)); icon != 0)
            FrSendMsg(icon, GM_SKIMAGE_MSG_SKILL, skill, nullptr);
    }
}

// A nonzero learned value picks one set of texts and the GmSkillPlace form; zero picks the other
// set and the NotOwned form, and leaves out the "later" line. Both sets share the child ids, so
// the rest of the window need not know which was used.
void PlaceCreate(CPlace* p, uint32_t learned)
{
    const HFrame f = p->frame;
    FrSetFont(MakeText(f, 0, GM_PLACE_CHILD_TITLE, TextEncodeId(870), u"TxtTitle"), kFont8);
    MakeText(f, 0, GM_PLACE_CHILD_LEARNED, TextEncodeId(learned != 0 ? 871 : 56176), u"TxtLearned");
    const HFrame card = FrCreate(f, 0, GM_PLACE_CHILD_INFO, GmSkCardProc(), 0, u"SkillInfo");
    FrAddProc(card, UiCtlPanelProc, 2);
    FrSendMsg(card, GM_SKIMAGE_MSG_AGENT, CharCliGetPlayerAgentId(), nullptr);
    FrSendMsg(card, kCardMsgSkill, p->skill, nullptr);
    MakeText(f, 0, GM_PLACE_CHILD_NO_ROOM, TextEncodeId(learned != 0 ? 872 : 56177), u"TxtNoRoom");
    if (learned != 0) MakeText(f, 0, GM_PLACE_CHILD_LATER, TextEncodeId(873), u"TxtLater");
    const HFrame equip = UiCtlBtnCreate(f, 0x9000, GM_PLACE_CHILD_EQUIP, learned != 0 ? 874 : 56175, u"BtnEquip");
    // Equip stays disabled until PlaceChoose has a slot, as there is no slot number to send before
    // that.
    FrEnable(equip, 0);
    UiCtlBtnCreate(f, 0x8000, GM_PLACE_CHILD_CANCEL, learned != 0 ? 875 : kCancelText, u"BtnCancel");
    const HFrame border = FrCreate(f, 0, GM_PLACE_CHILD_BORDER, UiCtlPanelProc, 0, u"IconBorder");
    // Makes the decorative border answer hit tests with "no hit", so it does not take the mouse
    // from the slot icons.
    FrAddProc(border, GmNoMouseProc, 0);
    const HFrame marker = FrCreate(f, 0, GM_PLACE_CHILD_MARKER, GmSkImageProc(), 0, nullptr);
    FrSendMsg(marker, GM_SKIMAGE_MSG_SKILL, p->skill, nullptr);
    // The marker shows the skill to be placed. It stays hidden until PlaceChoose has a slot to set
    // it above.
    FrShow(marker, 0);
    for (uint32_t slot = 0; slot < 8; ++slot)
        FrCreate(f, 0, GM_PLACE_CHILD_SLOT0 + int32_t(slot), GmSkSlotIconProc, 0, kSlotNames[slot]);
    // Applied once the children exist, as the form has to find them already made.
    FrApplyForm(f, learned != 0 ? u"GmSkillPlace" : u"GmSkillPlace-NotOwned");
    FrRegisterMsg(f, UI_MSG_SKILL_BAR);
    PlaceShowBar(p);
}

// Moves the selection to another slot. The new icon is marked first and the old one unmarked after
// it, and p->chosen changes last because it still names the old icon until then.
void PlaceChoose(CPlace* p, int32_t slot)
{
    if (slot == p->chosen) return;
    const HFrame icon = FrGetChildById(p->frame, GM_PLACE_CHILD_SLOT0 + slot);
    // With no icon for the slot, the earlier choice and its marks stay as they were.
    if (icon == 0) return;
    FrSendMsg(icon, GM_SKIMAGE_MSG_SELECTED, 1, nullptr);
    float pos[2] = {0, 0}, size[2] = {0, 0};
    FrGetGeometry(icon, pos, size, nullptr, nullptr);
    if (const HFrame marker = FrGetChildById(p->frame, GM_PLACE_CHILD_MARKER); marker != 0) {
        // Positions are lower left corners with y growing upward, so the marker sits 2 units above
        // the icon's upper edge. An icon at {10, 20} of size {40, 40} puts it at {10, 62}.
        const float at[2] = {pos[0], pos[1] + size[1] + 2.0f};
        FrSetPos(marker, at, size);
        FrShow(marker, 1);
    }
    if (p->chosen >= 0)
        if (const HFrame old = FrGetChildById(p->frame, GM_PLACE_CHILD_SLOT0 + p->chosen); old != 0)
            FrSendMsg(old, GM_SKIMAGE_MSG_SELECTED, 0, nullptr);
    if (const HFrame equip = FrGetChildById(p->frame, GM_PLACE_CHILD_EQUIP); equip != 0) FrEnable(equip, 1);
    p->chosen = slot;
}

void CPlace::Notify(const FrNotifyRecord* n)
{
    CPlace* const p = this;
    // The eight slot children have consecutive ids, so subtracting the first gives the slot number
    // 0 to 7. The choice is made on the press, not on a completed click.
    if (n->childId >= GM_PLACE_CHILD_SLOT0 && n->childId < GM_PLACE_CHILD_SLOT0 + 8 && n->code == FR_NOTIFY_MOUSE_DOWN) {
        PlaceChoose(p, n->childId - GM_PLACE_CHILD_SLOT0);
    } else if (n->childId == GM_PLACE_CHILD_EQUIP && n->code == CTL_BTN_CLICKED) {
        if (p->chosen < 0) return;   // the button is disabled until a slot is chosen
        // Marked as answered before the request and the destruction, so no "no slot" answer can
        // follow the real one.
        p->answered = true;
        CharCliSendRequest53(uint32_t(p->chosen));
        FrDestroy(p->frame);
    } else if (n->childId == GM_PLACE_CHILD_CANCEL && n->code == CTL_BTN_CLICKED) {
        // Closed rather than destroyed, so that the close query in Answer runs and tells the
        // server that no slot was chosen.
        FrClose(p->frame);
    }
}

// ---------------------------------------------------------------------------------------------
// Capture

constexpr uint32_t kCaptureTakeText = 863;
constexpr uint32_t kCaptureNoneText = 864;
constexpr uint32_t kCaptureHeading = 861;
constexpr uint32_t kCaptureTitleBoth = 868;
constexpr uint32_t kCaptureTitleOne = 869;
constexpr uint32_t kClosedChapterTip = 71304;

// The capture window, made only for a valid offer.
struct CCapture : GmRecordWindow<CCapture> {
    bool Make(uintptr_t param);
    void Notify(const FrNotifyRecord* n);
    void Arrange(float w, float h);
    bool Answer(const FrMsgRecord* record, uintptr_t arg, void* out);
    // True once the server has its answer or no longer waits for one. The close query sends the
    // "none" answer while this is still false.
    bool answered = false;
};

// Sets the Take button from the selected entry: it needs a skill inside the table, flag value 1
// clear and an open chapter. It runs after creation, on a selection change and after a skill copy
// was added.
void CaptureEvaluate(const CCapture* c)
{
    const HFrame take = FrGetChildById(c->frame, GM_CAPTURE_CHILD_TAKE);
    if (take == 0) return;
    uint32_t entry[2];
    Selected(FrGetChildById(c->frame, GM_CAPTURE_CHILD_LIST), entry);
    bool open = true;
    const ConstSkillRecord* skill = entry[0] != 0 && entry[0] < CONST_SKILL_COUNT ? ConstGetSkill(entry[0]) : nullptr;
    // The access value has one bit per chapter. With access 5 (binary 101), chapters 0 and 2 are
    // open and chapter 1 is closed. A chapter of 32 or more counts as closed, which also keeps the
    // shift within the word.
    if (skill != nullptr) open = skill->chapter < 32 && (MsCliGetChapterAccess() >> skill->chapter & 1) != 0;
    FrEnable(take, skill != nullptr && (entry[1] & 1) == 0 && open ? 1 : 0);
    // The tip explains a closed chapter by its name, so it is set only for a chapter that the name
    // table covers.
    if (skill != nullptr && !open && skill->chapter < CONST_CHAPTER_COUNT) {
        const EncodedText tip = GmSkClosedChapterTip(entry[0]);
        // The tip data is the encoded text with its terminator, counted in bytes: a text of 20
        // units takes (20 + 1) * 2 = 42.
        FrSetTip(take, 0, UiTipProc, tip, uint32_t((TextLength(tip) + 1) * sizeof(uint16_t)));
    } else {
        // Removes a tip left by an earlier selection whose chapter was closed.
        FrClearTip(take);
    }
}

// Expects an offer that GmSkCaptureOfferValid has accepted, because its arrays are read here
// without further checks. Nothing keeps the offer pointer after creation.
void CaptureCreate(CCapture* c, const GmSkCaptureOffer* offer)
{
    const HFrame f = c->frame;
    UiCtlBtnCreate(f, 0x88000, GM_CAPTURE_CHILD_TAKE, kCaptureTakeText);
    UiCtlBtnCreate(f, 0x88000, GM_CAPTURE_CHILD_NONE, kCaptureNoneText);
    const HFrame agents = FrCreate(f, 0, GM_CAPTURE_CHILD_AGENTS, CtlFrameListProc, 0, nullptr);
    for (uint32_t i = 0; i < offer->agentCount; ++i) {
        const CtlFrameListAdd add{0, int32_t(i), CtlTextMlProc, 0};
        // The list writes the new entry's frame here. It stays 0 if none is made, and that agent's
        // name is then skipped.
        HFrame entry = 0;
        FrSendMsg(agents, CTL_FRAMELIST_MSG_ADD, Ptr(&add), &entry);
        if (entry != 0) {
            const CharCliName name = CharCliGetAgentName(offer->agents[i]);
            // An agent without a name gets the general text 3 instead of an empty line.
            const EncodedText text = name.encoded != nullptr ? name.encoded : TextEncodeId(3);
            FrSendMsg(entry, CTL_TEXTML_MSG_SET_TEXT, Ptr(text), nullptr);
        }
    }
    const HFrame list = FrCreate(f, 0, GM_CAPTURE_CHILD_LIST, GmSkListProc(), 0, nullptr);
    FrSendMsg(list, GM_SKLIST_MSG_MODE_A, 0, nullptr);
    FrSendMsg(list, GM_SKLIST_MSG_MODE_B, 0, nullptr);
    const uint32_t player = CharCliGetPlayerAgentId();
    FrSendMsg(list, GM_SKLIST_MSG_AGENT, player, nullptr);
    // Without a player agent both professions count as 0, and the title takes its
    // single-profession form.
    const uint32_t primary = player != 0 ? CharCliGetPrimaryProfession(player) : 0;
    const uint32_t secondary = player != 0 ? CharCliGetSecondaryProfession(player) : 0;
    const TextParam names[2] = {TextParam::Text(10, ProfessionName(primary <= 10 ? primary : 0)),
                                TextParam::Text(11, ProfessionName(secondary <= 10 ? secondary : 0))};
    // The second profession is named only when it is from 1 to 10. Professions 3 and 5 give the
    // title for both; 3 and 0 give the title for one, which is handed just the first parameter.
    const EncodedText title = secondary != 0 && secondary <= 10 ? TextEncodeIdPairs(kCaptureTitleBoth, names, 2)
                                                                : TextEncodeIdPairs(kCaptureTitleOne, names, 1);
    FrSendMsg(list, GM_SKLIST_MSG_TITLE, Ptr(title), nullptr);
    for (uint32_t i = 0; i < offer->skillCount; ++i)
        AddEntry(list, offer->skills[i], CharCliIsSkillKnown(offer->skills[i]) != 0 ? GM_SKLIST_KNOWN : 0);
    FrSetFont(MakeMarkup(f, 0, GM_CAPTURE_CHILD_HEADING, TextEncodeId(kCaptureHeading)), kFont8);
    // Worked out once from the offer; a skill copy added later updates the list and the Take
    // button but not this sentence.
    MakeMarkup(f, 0, GM_CAPTURE_CHILD_RESULT, TextEncodeId(GmSkCaptureResultText(offer->skillCount, offer->skills)));
    FrRegisterMsg(f, UI_MSG_SKILL_COPY_ADDED);
    FrRegisterMsg(f, UI_MSG_NOTICE_201);
    // Run at the end, when both the button and the list exist, so Take starts out matching the
    // list's selection.
    CaptureEvaluate(c);
}

void CCapture::Notify(const FrNotifyRecord* n)
{
    CCapture* const c = this;
    if (n->childId == GM_CAPTURE_CHILD_LIST && n->code == GM_SKLIST_SELECTION_CHANGED) {
        CaptureEvaluate(c);
    } else if (n->childId == GM_CAPTURE_CHILD_TAKE && n->code == CTL_BTN_CLICKED) {
        uint32_t entry[2];
        Selected(FrGetChildById(c->frame, GM_CAPTURE_CHILD_LIST), entry);
        ED_ASSERT_MSG(entry[0] != 0, "DlgSkillCapture: take without a selected skill");
        if (entry[0] == 0) return;
        // Set ahead of the request and the destruction, so a close query cannot follow the chosen
        // skill with a "none" answer.
        c->answered = true;
        CharCliSendRequest83(entry[0]);
        FrDestroy(c->frame);
    } else if (n->childId == GM_CAPTURE_CHILD_NONE && n->code == CTL_BTN_CLICKED) {
        c->answered = true;
        CharCliSendRequest82();
        FrDestroy(c->frame);
    }
}

// Buttons come off the bottom, then the result text, a line of space, the heading and the indented
// agents come off the top in that order. The skill list fills what is left.
void CCapture::Arrange(float w, float h)
{
    const CCapture* const c = this;
    const HFrame f = c->frame;
    const float font = FrGetFontHeight(f);
    float rect[4] = {0, 0, w, h};
    PlaceButtonRow(FrGetChildById(f, GM_CAPTURE_CHILD_TAKE), FrGetChildById(f, GM_CAPTURE_CHILD_NONE), 120.0f, rect);
    constexpr uint32_t kRow = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
    if (const HFrame r = FrGetChildById(f, GM_CAPTURE_CHILD_RESULT); r != 0) MarginsPlace(r, kRow, rect, nullptr);
    MarginsInset(MARGINS_TOP, rect, font);
    if (const HFrame r = FrGetChildById(f, GM_CAPTURE_CHILD_HEADING); r != 0) MarginsPlace(r, kRow, rect, nullptr);
    if (const HFrame r = FrGetChildById(f, GM_CAPTURE_CHILD_AGENTS); r != 0) {
        float indented[4] = {rect[0] + 20.0f, rect[1], rect[2], rect[3]};
        // In a window narrower than the indent, the left edge is pulled back to the right one: a
        // width of 10 gives 10 rather than 20, so the width is zero and not negative.
        if (indented[0] > indented[2]) indented[0] = indented[2];
        MarginsPlace(r, kRow, indented, nullptr);
        // The agents were placed in a copy of the rectangle, so the lowered upper edge is carried
        // back by hand. Without this the skill list would cover the names.
        rect[3] = indented[3];
    }
    if (const HFrame list = FrGetChildById(f, GM_CAPTURE_CHILD_LIST); list != 0) {
        const float size[2] = {rect[2] - rect[0], rect[3] - rect[1]};
        FrSetPos(list, rect, size);
    }
}

} // namespace

// Added on top of a frame's other procedure to keep it out of mouse handling. Both hit tests are
// answered with code 0 and do not go on to the base, which could otherwise claim the hit; other
// messages pass through.
uint32_t GmNoMouseProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_HIT_CLIENT || record->message == FR_MSG_HIT_OUTER) {
        if (const auto* m = reinterpret_cast<const FrHitTestMsg*>(arg); m != nullptr && m->code != nullptr) *m->code = 0;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// A skill is offered when its profession matches, its elite flag agrees with the switch and its
// chapter is open. With profession 3, elite 1 and access 1, an elite skill of profession 3 passes
// from chapter 0 but not from chapter 1.
bool GmSkTomeOffers(uint32_t skill, uint32_t profession, uint32_t elite, uint32_t chapterAccess)
{
    if (skill >= CONST_SKILL_COUNT) return false;
    const ConstSkillRecord* r = ConstGetSkill(skill);
    const bool isElite = (r->flags & CONST_SKILL_FLAG_ELITE) != 0;
    return r->profession == profession && isElite == (elite != 0) && r->chapter < 32 &&
           (chapterAccess >> r->chapter & 1) != 0;
}

// Does no range checks of its own: the caller must pass a skill inside the table whose chapter is
// below CONST_CHAPTER_COUNT, as CaptureEvaluate does.
EncodedText GmSkClosedChapterTip(uint32_t skill)
{
    const ConstSkillRecord* r = ConstGetSkill(skill);
    const TextParam params[2] = {TextParam::Text(10, TextEncodeId(r->name)),
                                 TextParam::Text(11, TextEncodeId(ConstGetChapterName(r->chapter)))};
    return TextEncodeIdPairs(kClosedChapterTip, params, 2);
}

// Picks one of three sentences: 867 for an offer without skills, 865 as soon as one offered skill
// is not known, 866 when all of them are known.
uint32_t GmSkCaptureResultText(uint32_t skillCount, const uint32_t* skills)
{
    if (skillCount == 0) return 867;
    for (uint32_t i = 0; i < skillCount; ++i)
        if (CharCliIsSkillKnown(skills[i]) == 0) return 865;
    return 866;
}

// An offer needs at least one agent but may have no skills, and its skill pointer may then be
// null. One skill of 0 or beyond the table refuses the whole offer.
bool GmSkCaptureOfferValid(const GmSkCaptureOffer* offer)
{
    if (offer == nullptr || offer->agentCount == 0 || offer->agents == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "DlgSkillCapture: a capture offer without agents; no dialog opens");
        return false;
    }
    if (offer->skillCount != 0 && offer->skills == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "DlgSkillCapture: a capture offer without its skill list; no dialog opens");
        return false;
    }
    for (uint32_t i = 0; i < offer->skillCount; ++i) {
        if (offer->skills[i] == 0 || offer->skills[i] >= CONST_SKILL_COUNT) {
            LogMsg(LOG_LEVEL_ERROR, "DlgSkillCapture: a capture offer with skill %u outside the skill table; no dialog opens",
                   offer->skills[i]);
            return false;
        }
    }
    return true;
}

// Negative insets enlarge the icon by a tenth of its size on each side. A hovered icon of 40 x 50
// gets {-4, -5, -4, -5} and so is drawn 48 x 60.
void GmSkSlotIconInsets(const float* size, bool hovered, float* out)
{
    const float dx = hovered ? -0.1f * size[0] : 0.0f;
    const float dy = hovered ? -0.1f * size[1] : 0.0f;
    out[0] = dx;
    out[1] = dy;
    out[2] = dx;
    out[3] = dy;
}

namespace {

bool CTome::Make(uintptr_t param)
{
    const auto* words = reinterpret_cast<const uint32_t*>(param);
    // The record is {item, profession, elite}. It is checked before any child is made, so a
    // refused one leaves no half-built window.
    if (words == nullptr || words[0] == 0 || words[1] > 10) {
        LogMsg(LOG_LEVEL_ERROR, "SkillTome: opened without a tome item or with a profession above 10; the window stays empty");
        return false;
    }
    item = words[0];
    profession = words[1];
    elite = words[2];
    TomeCreate(this);
    return true;
}

// Its broadcasts end here, without the base.
bool CTome::Answer(const FrMsgRecord* record, uintptr_t arg, void*)
{
    for (const uint32_t m : kTomeMessages)
        if (m == record->message) {
            TomeUiMsg(this, m, arg);
            return true;
        }
    return false;
}

bool CPlace::Make(uintptr_t param)
{
    // The first word is the skill to place and the third chooses between the learned and the
    // not-owned wording.
    const auto* words = reinterpret_cast<const uint32_t*>(param);
    if (words == nullptr || words[0] == 0 || words[0] >= CONST_SKILL_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "DlgSkillPlace: opened without a skill of the skill table; the window stays empty");
        return false;
    }
    // Stored before the children are made, because the card and the marker read it from the
    // instance.
    skill = words[0];
    PlaceCreate(this, words[2]);
    return true;
}

// The bar broadcast ends here, without the base; a close goes on to the
// base.
bool CPlace::Answer(const FrMsgRecord* record, uintptr_t arg, void*)
{
    CPlace* const p = this;
    switch (record->message) {
    case FR_MSG_CLOSE_QUERY:
        // Every close other than equipping answers "no slot".
        if (!p->answered) {
            // Marked first, so a repeated close query finds the answer already given.
            p->answered = true;
            // Sent as 0xFFFFFFFF, which cannot be mistaken for a slot number from 0 to 7.
            CharCliSendRequest53(uint32_t(-1));
        }
        return false;
    case UI_MSG_SKILL_BAR:
        // Bar broadcasts name an agent, and those for any agent but the player leave the icons
        // alone.
        if (const StateMsgAgent* bar = FrUiArg<UI_MSG_SKILL_BAR>(arg); bar != nullptr && bar->agent == CharCliGetPlayerAgentId())
            PlaceShowBar(p);
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t SkillTomeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CTome>::Proc(record, arg, out);
}

uint32_t DlgSkillPlaceWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CPlace>::Proc(record, arg, out);
}

namespace {

// A slot of the placement dialog: the skill image, grown and raised while
// the pointer is over it, with the skill's tip. Every message goes on to
// the image; the insets are grown after it.
class CSlotIcon : public CtlInstanceOps {
public:
    // The icon class needs a base for the messages it passes on, so the default control stands in
    // where the skill image is not linked.
    static void ClassInfo(FrClassInfo* info) { info->base = GmSkImageProc() != nullptr ? GmSkImageProc() : CtlDefProc; }
    void OnAttach(const uintptr_t*) override
    {
        const float offset[2] = {-4.0f, -4.0f};
        FrSetTipParams(frame, 12, 3, offset);
    }
    // Returning false lets the message go on to the base; returning true ends it here with the
    // value in result.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_MOUSE_OVER:
            hovered = arg != 0;
            // Raised above its neighbours while hovered, since the grown icon reaches past its own
            // frame and they could cover it.
            FrSetOrder(frame, hovered ? 1 : 0);
            // The insets depend on the hover state, so the size must be worked out again and not
            // just the picture redrawn.
            FrInvalidateSize(frame);
            FrInvalidate(frame);
            return false;
        // The base fills in its insets first and the growth is added to them; in the other order
        // the base could overwrite it.
        case FR_MSG_INSETS:
            *result = FrCallBaseProc(record, arg, out);
            if (out != nullptr && hovered) {
                float size[2] = {0, 0};
                FrGetGeometry(frame, nullptr, size, nullptr, nullptr);
                float grow[4];
                GmSkSlotIconInsets(size, true, grow);
                auto* insets = static_cast<float*>(out);
                for (int i = 0; i < 4; ++i) insets[i] += grow[i];
            }
            return true;
        // Keeps the tip in step with the shown skill and then returns false, so the image still
        // receives the skill. An empty slot or an id outside the table loses its tip.
        case GM_SKIMAGE_MSG_SKILL: {
            const uint32_t skill = uint32_t(arg);
            if (skill == 0 || skill >= CONST_SKILL_COUNT) {
                FrClearTip(frame);
            } else {
                const GmTipSkillParam tip{skill, 0, GMTIP_SKILL_AGENT_RANK, CharCliGetPlayerAgentId(), 0};
                FrSetTip(frame, 0, GmTipSkillProc, &tip, sizeof tip);
            }
            return false;
        }
        default:
            return false;
        }
    }

private:
    bool hovered = false;
};

} // namespace

uint32_t GmSkSlotIconProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSlotIcon>::Proc(record, arg, out);
}

namespace {

bool CCapture::Make(uintptr_t param)
{
    // The creation record: the skill offer broadcast's record.
    const auto* offer = reinterpret_cast<const GmSkCaptureOffer*>(param);
    // The check comes before any child is created, as CaptureCreate reads the offer's arrays
    // without looking at them again.
    if (!GmSkCaptureOfferValid(offer)) return false;
    CaptureCreate(this, offer);
    return true;
}

// Its broadcasts end here, without the base; a close goes on to the base.
bool CCapture::Answer(const FrMsgRecord* record, uintptr_t arg, void*)
{
    CCapture* const c = this;
    switch (record->message) {
    case FR_MSG_CLOSE_QUERY:
        // Closing the window without a choice counts as taking nothing, so the same request goes
        // out as for the "none" button.
        if (!c->answered) {
            c->answered = true;
            CharCliSendRequest82();
        }
        return false;
    case UI_MSG_SKILL_COPY_ADDED: {
        const HFrame list = FrGetChildById(c->frame, GM_CAPTURE_CHILD_LIST);
        const StateMsgSkillCopy* const copy = FrUiArg<UI_MSG_SKILL_COPY_ADDED>(arg);
        const uint32_t skill = copy != nullptr ? copy->skill : 0;
        uint32_t listed = 0;
        if (list != 0 && skill != 0) FrSendMsg(list, GM_SKLIST_MSG_HAS, skill, &listed);
        // A skill the player has just gained is taken out and added again with the known flag,
        // which replaces its entry instead of listing it twice. Skills outside the list are left
        // alone.
        if (listed != 0) {
            FrSendMsg(list, GM_SKLIST_MSG_REMOVE, skill, nullptr);
            AddEntry(list, skill, GM_SKLIST_KNOWN);
        }
        CaptureEvaluate(c);
        return true;
    }
    case UI_MSG_NOTICE_201:
        // The window goes away on this notice without a request; marking it answered keeps a close
        // query from sending one.
        c->answered = true;
        FrDestroy(c->frame);
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t DlgSkillCaptureWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CCapture>::Proc(record, arg, out);
}
