// GmDeck: the deck builder window and its panels (see the header).
//
// The attribute list, the template menu, the skill list and the skill image
// belong to the character windows, which link after the game view; they are
// referenced weakly and are plain frames where they are not linked.
#include "Products/Kv/GameView/GmDeck.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmPosseRoster.h"
#include "Products/Kv/GameView/GmSkBar.h"
#include "Products/Kv/GameView/GmWinControls.h"
#include "Products/Kv/GameView/GmSkDialogs.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"

// Builds the deck window from a roster, a profession list, an attribute panel, a template menu and
// a skill panel, and keeps them on one agent. GmDeckSetAgent stores the agent and sends it to the
// panels; the skill panel hands it on to its summary, bar and list. State messages then refill the
// parts that show the agent concerned. Functions that take a window handle reach the instance
// behind it through a private message. The list-view preference decides which of the skill panel's
// two layouts shows, and both the toggle and the summary write it.
uint32_t AttribListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TemplatesStorageMenuProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A weak function that is not linked has a null address instead of failing the link, so AttribProc
// and TemplatesProc test the address before they hand it out.
extern decltype(AttribListProc) AttribListProc __attribute__((weak));
extern decltype(TemplatesStorageMenuProc) TemplatesStorageMenuProc __attribute__((weak));

namespace {

// The window's and the skill panel's own messages: the instance answered
// into the out word (1 when answered), and the summary's refill.
constexpr uint32_t kMsgDeckSelf = 0x7FFFF189;
// The private numbers lie above 0x7FFF0000 on purpose: CSkills::OnMessage sends what is below that
// bound to SkillsUi, where this message would go unanswered.
constexpr uint32_t kMsgSkillsSelf = 0x7FFFF18A;
constexpr uint32_t kMsgSummaryFill = 0x7FFFF18B;

// The preference flag whose change makes the summary write its descriptions again.
constexpr uint32_t kPrefConcise = 50;
// Cleared by DeckCreate once the attribute panel is really on show.
constexpr uint32_t kPrefAttribSeen = 49;
// The value of a skill record's linked field that means there is no other skill to list in its
// place.
constexpr uint32_t kNoLinked = 3405;
// A record with this flag is listed under its own id even where the map substitutes linked skills;
// see GmDeckListedSkillOf.
constexpr uint32_t kUseLinked = 0x400000;
// A hero's list takes only skills whose title field holds this value.
constexpr uint32_t kNoTitle = 48;
// Skills with this flag are left out of a hero's list.
constexpr uint32_t kLimited = 0x80000;
// The largest deck for which show-all still switches the profession filter off.
constexpr uint32_t kSealedDeckLimit = 1000;
// The view toggle's image list: four 64 x 16 cells.
constexpr uint32_t kToggleCellWidth = 64;
constexpr uint32_t kToggleCellHeight = 16;
// One list shared by the toggles: made in CToggle::ClassStartup, closed in ClassShutdown. While it
// is 0 the toggle draws nothing.
HFrameImageList g_toggleImages = 0;

// The skill list in its compact form (no skill card), re-measuring this panel.
constexpr uint32_t kListStyle = 1024 | FR_STYLE_MEASURE_PARENT;
constexpr uint32_t kChatSealed = 10;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
FrProc Weak(FrProc p) { return p; }
// Gives null when the list is not linked, so the child frame is still created under its id and the
// messages sent to it need no special case.
FrProc AttribProc() { return &AttribListProc != nullptr ? Weak(AttribListProc) : nullptr; }
FrProc TemplatesProc() { return &TemplatesStorageMenuProc != nullptr ? Weak(TemplatesStorageMenuProc) : nullptr; }

// Agent 0 means none and is ruled out first, so it can't match a player id that is itself 0.
bool IsPlayer(uint32_t agent) { return agent != 0 && agent == CharCliGetPlayerAgentId(); }
bool IsHero(uint32_t agent) { return agent != 0 && CharCliFindHero(agent) != nullptr; }

// The agent's slot among the remembered selections: 0 the own character,
// 1-7 the first seven activated heroes in hero order, -1 none.
int32_t SelectionSlot(uint32_t agent)
{
    if (agent == 0) return -1;
    if (IsPlayer(agent)) return 0;
    uint32_t cursor = 0;
    int32_t n = 1;
    while (const ChCliActiveHero* hero = CharCliNextActiveHero(&cursor)) {
        // Stops before an eighth hero could get a number: the result indexes deckSelections, and
        // heroes past the seventh get -1 and have no remembered selection. The third hero the
        // iteration yields gets 3.
        if (n > 7) break;
        if (hero->agent == agent) return n;
        ++n;
    }
    return -1;
}

EncodedText ProfessionName(uint32_t profession)
{
    // Numbers 1 to 10 have a name of their own; 0 and anything above 10 fall back to text 3, so a
    // bad number never reaches the lookup.
    return TextEncodeId(profession != 0 && profession <= 10 ? ConstGetProfessionValueA(profession) : 3);
}

// Accepts a null frame and answers 0, so lookups can be chained without a test between them.
HFrame Child(HFrame frame, int32_t id) { return frame != 0 ? FrGetChildById(frame, id) : 0; }

// ---------------------------------------------------------------------------------------------
// Window

struct CDeck : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    // Returns true when the message was dealt with here; result is written in both cases.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // The agent the whole window shows, 0 for none. GmDeckSetAgent compares against it to skip
    // repeated calls, so change it through that function and not directly.
    uint32_t agent = 0;
};

CDeck* DeckOf(HFrame window)
{
    CDeck* found = nullptr;
    // The window answers by writing its instance into found. A frame of another class leaves found
    // null, and the validity test keeps the message from going to a handle whose frame is gone.
    // Callers must therefore expect null.
    if (window != 0 && FrIsValid(window) != 0) FrSendMsg(window, kMsgDeckSelf, 0, &found);
    return found;
}

void SetTitle(const CDeck* d)
{
    EncodedText title = TextEncodeId(MsCliIsMapClass5() ? 78942 : 35886);
    const HFrame roster = Child(d->frame, GM_DECK_CHILD_ROSTER);
    // Declared outside the branch because the title built in it must still exist when FrSetTitle
    // reads it.
    TArray<uint16_t> buffer;
    // The agent's name joins the title only while the roster is on show. On class 5 maps
    // DeckCreate hides the roster, so the plain title stays.
    if (d->agent != 0 && roster != 0 && FrIsShown(roster) != 0) {
        const CharCliName name = CharCliGetAgentName(d->agent);
        // The encoded name is preferred, then the plain one, then an empty string, so parameter 11
        // is filled whatever the lookup returned.
        const TextParam params[2] = {TextParam::Text(10, title),
                                     name.encoded != nullptr ? TextParam::Text(11, name.encoded)
                                                             : TextParam::String(11, name.plain != nullptr ? name.plain : u"")};
        title = TextBufferEncodeIdPairs(&buffer, 51772, params, 2);
    }
    FrSetTitle(d->frame, title);
}

// ---------------------------------------------------------------------------------------------
// Skill panel

struct CSkills : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t agent = 0;
    // Nonzero makes FillList build the own character's list from a sealed deck instead of the
    // known skills.
    uint32_t seed = 0;
    // The deck size asked of ConstSealedDeckBuild; it has no effect while seed is 0.
    uint32_t count = 0;
    uint32_t switches[5] = {};
    // Passed to GmDeckSealedKeeps. Only the eight-word sealed message sets it; the seed-only
    // message leaves the last value standing.
    uint32_t showAll = 0;
};

CSkills* SkillsOf(HFrame panel)
{
    // Works as in DeckOf: null when the panel is missing, gone or of another class.
    CSkills* found = nullptr;
    if (panel != 0 && FrIsValid(panel) != 0) FrSendMsg(panel, kMsgSkillsSelf, 0, &found);
    return found;
}

void AddSkill(HFrame list, uint32_t skill)
{
    // The pair lives on the stack and is valid only while the send runs.
    const uint32_t entry[2] = {skill, 0};
    FrSendMsg(list, GM_SKLIST_MSG_ADD, Ptr(entry), nullptr);
}

void ApplyView(CSkills* s);

// The empty notice stands in for the list while it is empty; the view is
// applied again when it comes or goes, so the list shows once it has skills.
void RefreshEmptyNotice(CSkills* s)
{
    const HFrame list = Child(s->frame, GM_DECK_SKILLS_LIST);
    // Starts as empty, so a missing list, or one that gives no answer, also brings up the notice.
    uint32_t empty = 1;
    if (list != 0) FrSendMsg(list, GM_SKLIST_MSG_EMPTY, 0, &empty);
    HFrame notice = Child(s->frame, GM_DECK_SKILLS_EMPTY);
    // The notice's existence is itself the record of the empty state. Only a change creates or
    // destroys it; the two unchanged cases return below, which spares a layout for each further
    // card.
    if (empty != 0 && notice == 0) {
        notice = FrCreate(s->frame, 0, GM_DECK_SKILLS_EMPTY, CtlTextProc, Ptr(TextEncodeId(43670)), nullptr);
        FrAddProc(notice, UiCtlTipProc, 0);
        FrSetOrder(notice, -1);
    } else if (empty == 0 && notice != 0) {
        FrDestroy(notice);
    } else {
        return;
    }
    // Has to come after the create or destroy, because ApplyView looks for the notice to decide
    // whether the list may show.
    ApplyView(s);
    FrRequestLayout(s->frame);
}

// Copies the list's selected skill into the game view's context, where it outlasts this panel and
// is found again by FillList. The slot comes from s->agent, so it must run before the agent is
// changed.
void RememberSelection(const CSkills* s)
{
    const int32_t slot = SelectionSlot(s->agent);
    const HFrame list = Child(s->frame, GM_DECK_SKILLS_LIST);
    GmContext* const context = GmContextPeek();
    // Without a slot, a list or a context nothing is written, and an earlier remembered skill
    // stays as it was.
    if (slot < 0 || list == 0 || context == nullptr) return;
    // Stays 0 when the list reports no selection, and that 0 is then stored as the remembered
    // skill.
    uint32_t entry[2] = {0, 0};
    FrSendMsg(list, GM_SKLIST_MSG_SELECTED, 0, entry);
    context->deckSelections[slot] = entry[0];
}

// Rebuilds the list from nothing. The own character gets the sealed deck if there is a seed,
// otherwise the known skills; a hero gets the account's skills cut down to its professions. Class
// 5 maps put the skill bar's contents in first. The empty notice and the remembered selection are
// brought up to date last, when the cards are in.
void FillList(CSkills* s)
{
    const HFrame list = Child(s->frame, GM_DECK_SKILLS_LIST);
    if (list == 0) return;
    FrSendMsg(list, GM_SKLIST_MSG_CLEAR, 0, nullptr);
    const uint32_t a = s->agent;
    // Asked once, so that one fill uses the same substitution rule throughout.
    const bool sub = GmDeckMapSubstitutes();
    if (a != 0) {
        if (MsCliIsMapClass5()) {
            // Runs from slot 7 down to 0, so slot 0 is added last. These skills go in under their
            // own numbers, without substitution.
            for (int32_t slot = 7; slot >= 0; --slot) {
                uint32_t skill = 0, copy = 0;
                CharCliGetSkillBarSlot(a, uint32_t(slot), &skill, &copy);
                // 0 is an empty slot; a number past the skill table is dropped as well.
                if (skill != 0 && skill < CONST_SKILL_COUNT) AddSkill(list, skill);
            }
        }
        // The seed is tested before the known skills, so a sealed deck replaces them and is not
        // added to them.
        if (IsPlayer(a) && s->seed != 0) {
            TArray<uint32_t> deck;
            ConstSealedDeckBuild(&deck, s->seed, s->count, CONST_SEALED_ALL, false);
            const uint32_t p = CharCliGetPrimaryProfession(a);
            const uint32_t sec = CharCliGetSecondaryProfession(a);
            for (uint32_t i = 0; i < deck.Count(); ++i) {
                const uint32_t skill = deck[i];
                if (skill == 0 || skill >= CONST_SKILL_COUNT) continue;
                // The size passed is that of the whole deck, not of the cards kept so far, so the
                // show-all limit gives the same answer for every card of one fill.
                if (!GmDeckSealedKeeps(skill, p, sec, s->showAll, deck.Count())) continue;
                AddSkill(list, GmDeckListedSkill(skill, sub));
            }
        } else if (IsPlayer(a)) {
            uint32_t cursor = 0, skill = 0, count = 0;
            while (CharCliNextKnownSkill(&cursor, &skill, &count) != 0) {
                if (skill >= CONST_SKILL_COUNT) continue;
                // One card per copy: a skill known three times is added three times, and a count
                // of 0 adds none.
                for (uint32_t n = 0; n < count; ++n) AddSkill(list, GmDeckListedSkill(skill, sub));
            }
        } else if (IsHero(a)) {
            const uint32_t p = CharCliGetPrimaryProfession(a);
            const uint32_t sec = CharCliGetSecondaryProfession(a);
            uint32_t words = 0;
            // A hero is offered what the account has unlocked, not what the own character knows.
            const uint32_t* bits = AcctCliGetSkillBits(&words);
            // Ends at whichever comes first, the skill table or the bit words. A null bit array
            // gives an empty list.
            for (uint32_t skill = 0; bits != nullptr && skill < CONST_SKILL_COUNT && skill / 32 < words; ++skill) {
                // One bit per skill, 32 to a word: skill 70 is bit 6 of word 2.
                if ((bits[skill / 32] >> (skill % 32) & 1) == 0) continue;
                const ConstSkillRecord* r = ConstGetSkill(skill);
                // Profession 0 belongs to no profession and passes for every hero; other skills
                // must match the primary or the secondary.
                if (r->profession != 0 && r->profession != p && r->profession != sec) continue;
                if (r->title != kNoTitle || (r->flags & kLimited) != 0) continue;
                AddSkill(list, GmDeckListedSkill(skill, sub));
            }
        } else {
            LogMsg(LOG_LEVEL_ERROR, "DeckBuilder: agent %u is neither the own character nor an activated hero; the list stays empty", a);
        }
    }
    RefreshEmptyNotice(s);
    // The selection can be restored only now: the list was cleared above, and the card to select
    // has just been added again. SelectionSlot gives -1 for agents without a remembered selection,
    // and then nothing is selected here.
    const int32_t slot = SelectionSlot(a);
    if (const GmContext* context = GmContextPeek(); slot >= 0 && context != nullptr)
        FrSendMsg(list, GM_SKLIST_MSG_SELECT, context->deckSelections[slot], nullptr);
}

// Sets what shows from the preference and the empty notice alone, and keeps no state of its own,
// so it can be repeated freely. It doesn't move anything: callers that change the view ask for a
// layout afterwards.
void ApplyView(CSkills* s)
{
    const bool listView = PrefGetFlag(GM_DECK_PREF_LIST_VIEW) != 0;
    const bool empty = Child(s->frame, GM_DECK_SKILLS_EMPTY) != 0;
    // These three belong to the list view. Those that don't exist at the moment are passed over.
    for (const int32_t id : {GM_DECK_SKILLS_BAR, GM_DECK_SKILLS_EMPTY, GM_DECK_SKILLS_INSTANCE})
        if (const HFrame f = Child(s->frame, id); f != 0) FrShow(f, listView ? 1 : 0);
    // The list gives way to the empty notice, so it needs both the list view and at least one
    // card.
    if (const HFrame list = Child(s->frame, GM_DECK_SKILLS_LIST); list != 0) FrShow(list, listView && !empty ? 1 : 0);
    if (const HFrame view = Child(s->frame, GM_DECK_SKILLS_VIEW); view != 0) FrShow(view, listView ? 0 : 1);
    // The toggle is checked for the summary and unchecked for the list, the reverse of the
    // preference.
    if (const HFrame toggle = Child(s->frame, GM_DECK_SKILLS_TOGGLE); toggle != 0)
        FrSendMsg(toggle, CTL_BTN_MSG_SET_CHECK, listView ? 0 : 1, nullptr);
}

// The summary is not a direct child of the panel but the content of its scrolling view, so the
// view has to be asked for it. Gives 0 when there is no view or it reports no content.
HFrame SummaryOf(const CSkills* s)
{
    const HFrame view = Child(s->frame, GM_DECK_SKILLS_VIEW);
    HFrame content = 0;
    if (view != 0) FrSendMsg(view, CTL_VIEW_MSG_GET_CONTENT, 0, &content);
    return content;
}

// Message 211's seed: a sealed deck of 20 with every switch on.
void SetSealed(CSkills* s, const FrUiWords<1>& seed)
{
    // A seed of 0 turns the sealed deck off again, since FillList then uses the known skills.
    // showAll is not part of this message and keeps its value.
    s->seed = seed.w[0];
    s->count = 20;
    for (uint32_t& w : s->switches) w = 1;
    FillList(s);
}

// The whole sealed deck: {seed, count, five switches, show-all}.
void SetSealed(CSkills* s, const FrUiWords<8>& all)
{
    s->seed = all.w[0];
    s->count = all.w[1];
    for (int i = 0; i < 5; ++i) s->switches[i] = all.w[2 + i];
    s->showAll = all.w[7];
    FillList(s);
}

// Creates the children and registers for messages while the agent is still 0. The list is not
// filled here; the cards arrive with the first GM_DECK_MSG_AGENT.
void SkillsCreate(CSkills* s)
{
    const HFrame f = s->frame;
    // On other maps the stored seed is not read; seed stays 0 and the known skills are listed.
    if (ConstIsSealedDeckMap(MsCliGetMapId())) {
        s->seed = PrefGetValue(GM_DECK_PREF_SEALED_SEED);
        s->count = PrefGetValue(GM_DECK_PREF_SEALED_COUNT);
        // The five switches are consecutive preference numbers, starting at
        // GM_DECK_PREF_SEALED_C0.
        for (uint32_t i = 0; i < 5; ++i) s->switches[i] = PrefGetFlag(GM_DECK_PREF_SEALED_C0 + i);
        if (s->seed != 0) CommCliShowText(kChatSealed, TextEncodeId(82871));
    }
    FrCreate(f, 0, GM_DECK_SKILLS_TOGGLE, GmDeckToggleProc, 0, nullptr);
    const HFrame view = FrCreate(f, 0, GM_DECK_SKILLS_VIEW, UiCtlViewProc, 0, nullptr);
    const CtlViewFrameDesc content{0, GmDeckSummaryProc, 0};
    // The view is given the summary's procedure and makes the frame itself; SummaryOf fetches it
    // back when it is needed.
    FrSendMsg(view, CTL_VIEW_MSG_SET_CONTENT, Ptr(&content), nullptr);
    FrCreate(f, 0, GM_DECK_SKILLS_BAR, GmSkBarProc, 0, nullptr);
    const HFrame list = FrCreate(f, kListStyle, GM_DECK_SKILLS_LIST, GmSkListProc(), 0, nullptr);
    FrSendMsg(list, GM_SKLIST_MSG_MODE_B, 1, nullptr);
    // The notice exists only when the instance type is not 0, which is why the other functions
    // look it up each time and allow for its absence.
    if (MsCliGetInstanceType() != 0) {
        const HFrame notice = FrCreate(f, 0, GM_DECK_SKILLS_INSTANCE, UiCtlShyTextProc,
                                       Ptr(TextEncodeId(MsCliIsMapClass5() ? 78941 : 43669)), nullptr);
        FrAddProc(notice, UiCtlTipProc, 0);
        FrSetOrder(notice, -1);
        FrSendMsg(notice, UI_CTL_SHY_MSG_WATCH, 2, nullptr);
    }
    // What is registered here arrives in CSkills::OnMessage and is passed to SkillsUi. A message
    // added to this list needs a case there, or it is swallowed without effect.
    for (const uint32_t m : {UI_MSG_SKILL_COPY_ADDED, UI_MSG_ACCT_SKILL, UI_MSG_SKILL_COPY_REMOVED, UI_MSG_SKILL_BAR, UI_MSG_KNOWN_SKILLS,
                             UI_MSG_ACCT_SKILLS, UI_MSG_PROFESSION, uint32_t(GM_DECK_MSG_SEALED_SEED),
                             uint32_t(GM_DECK_MSG_SEALED_ALL), PREF_MSG_FLAG})
        FrRegisterMsg(f, m);
    RefreshEmptyNotice(s);
    // RefreshEmptyNotice applies the view only if the notice changed, so the first state of the
    // children is set here in any case.
    ApplyView(s);
}

void SkillsSetAgent(CSkills* s, uint32_t agent)
{
    // Must come before the new agent is stored, or the old agent's selection would be saved in the
    // new agent's slot.
    RememberSelection(s);
    s->agent = agent;
    if (const HFrame summary = SummaryOf(s); summary != 0) FrSendMsg(summary, GM_DECK_MSG_AGENT, agent, nullptr);
    if (const HFrame bar = Child(s->frame, GM_DECK_SKILLS_BAR); bar != 0) FrSendMsg(bar, GMSKBAR_MSG_AGENT, agent, nullptr);
    // The children learn the agent before FillList adds cards, so the list already knows whose
    // skills it is given.
    if (const HFrame list = Child(s->frame, GM_DECK_SKILLS_LIST); list != 0) FrSendMsg(list, GM_SKLIST_MSG_AGENT, agent, nullptr);
    FillList(s);
}

// Keeps the list in step with the game state. Changes to a single skill add or remove one card,
// which leaves the rest of the list alone; wider changes go through FillList. Messages about the
// own character are ignored while a hero is shown, and the account's skill messages while no hero
// is.
void SkillsUi(CSkills* s, uint32_t message, uintptr_t arg)
{
    const HFrame list = Child(s->frame, GM_DECK_SKILLS_LIST);
    switch (message) {
    case UI_MSG_SKILL_COPY_ADDED:
        if (const StateMsgSkillCopy* copy = FrUiArg<UI_MSG_SKILL_COPY_ADDED>(arg);
            copy != nullptr && IsPlayer(s->agent) && list != 0 && copy->skill < CONST_SKILL_COUNT) {
            // The card goes in under the number FillList would use, so that an added card looks
            // the same as a refilled one.
            AddSkill(list, GmDeckListedSkill(copy->skill, GmDeckMapSubstitutes()));
            RefreshEmptyNotice(s);
        }
        break;
    case UI_MSG_ACCT_SKILL:
        if (const auto* skill = FrUiArg<UI_MSG_ACCT_SKILL>(arg);
            skill != nullptr && IsHero(s->agent) && list != 0 && skill->w[0] < CONST_SKILL_COUNT) {
            AddSkill(list, GmDeckListedSkill(skill->w[0], GmDeckMapSubstitutes()));
            RefreshEmptyNotice(s);
        }
        break;
    case UI_MSG_SKILL_COPY_REMOVED:
        if (const StateMsgSkillCopy* copy = FrUiArg<UI_MSG_SKILL_COPY_REMOVED>(arg);
            copy != nullptr && IsPlayer(s->agent) && list != 0) {
            FrSendMsg(list, GM_SKLIST_MSG_REMOVE, copy->skill, nullptr);
            RefreshEmptyNotice(s);
        }
        break;
    // Only class 5 maps list the bar's skills, so elsewhere a changed bar leaves the list as it
    // is.
    case UI_MSG_SKILL_BAR:
        if (const StateMsgAgent* bar = FrUiArg<UI_MSG_SKILL_BAR>(arg);
            bar != nullptr && MsCliIsMapClass5() && bar->agent == s->agent)
            FillList(s);
        break;
    case UI_MSG_KNOWN_SKILLS:
        if (IsPlayer(s->agent)) FillList(s);
        break;
    case UI_MSG_ACCT_SKILLS:
        if (IsHero(s->agent)) FillList(s);
        break;
    // FillList filters a hero's skills by both professions, so a change of either calls for a new
    // fill.
    case UI_MSG_PROFESSION:
        if (const StateMsgProfession* p = FrUiArg<UI_MSG_PROFESSION>(arg);
            p != nullptr && IsHero(s->agent) && p->agent == s->agent)
            FillList(s);
        break;
    case GM_DECK_MSG_SEALED_SEED:
        if (const auto* seed = FrUiArg<GM_DECK_MSG_SEALED_SEED>(arg); seed != nullptr) SetSealed(s, *seed);
        break;
    case GM_DECK_MSG_SEALED_ALL:
        if (const auto* all = FrUiArg<GM_DECK_MSG_SEALED_ALL>(arg); all != nullptr) SetSealed(s, *all);
        break;
    case PREF_MSG_FLAG:
        if (const PrefMsgValue* pref = FrUiArg<PREF_MSG_FLAG>(arg); pref != nullptr && pref->index == GM_DECK_PREF_LIST_VIEW) {
            // The flag can also be changed outside this panel, for instance by CSummary, so the
            // view follows the message and not just the toggle's click.
            ApplyView(s);
            FrRequestLayout(s->frame);
        }
        break;
    default:
        break;
    }
}

// Takes the notifications of the toggle and the list. With list codes 6 and 7, data holds the
// address of a place for the answer: the slot size for 6, and the word 1 for 7, given only where
// the instance type is 0.
void SkillsNotify(CSkills* s, const FrNotifyRecord* n)
{
    if (n->childId == GM_DECK_SKILLS_TOGGLE && n->code == CTL_BTN_CLICKED) {
        // Flips the stored flag first, because ApplyView and SkillsArrange read the preference and
        // are told nothing directly.
        PrefSetFlag(GM_DECK_PREF_LIST_VIEW, PrefGetFlag(GM_DECK_PREF_LIST_VIEW) != 0 ? 0 : 1);
        ApplyView(s);
        FrRequestLayout(s->frame);
    } else if (n->childId == GM_DECK_SKILLS_LIST) {
        if (n->code == 3 || n->code == GM_SKLIST_SELECTION_CHANGED) {
            RememberSelection(s);
        } else if (n->code == 6) {
            // The drag image takes the size of the bar's slots.
            if (const HFrame bar = Child(s->frame, GM_DECK_SKILLS_BAR); bar != 0 && n->data != 0)
                FrSendMsg(bar, GMSKBAR_MSG_SLOT_SIZE, 0, reinterpret_cast<float*>(n->data));
        } else if (n->code == 7 && n->data != 0 && MsCliGetInstanceType() == 0) {
            *reinterpret_cast<uint32_t*>(n->data) = 1;
        }
    }
}

// Lays out one of the two views, with y counted upward from the bottom. The summary view has the
// toggle on top and the scrolling view beneath it; the list view has the bar on top, then the
// toggle, then the list.
void SkillsArrange(const CSkills* s, float w, float h)
{
    const HFrame f = s->frame;
    const bool listView = PrefGetFlag(GM_DECK_PREF_LIST_VIEW) != 0;
    float rect[4] = {0, 0, w, h};
    const HFrame toggle = Child(f, GM_DECK_SKILLS_TOGGLE);
    if (!listView) {
        if (toggle != 0) MarginsPlace(toggle, MARGINS_TOP | MARGINS_CENTRE | MARGINS_TAKE_HEIGHT, rect, nullptr);
        MarginsInset(MARGINS_TOP, rect, 4.0f);
        if (const HFrame view = Child(f, GM_DECK_SKILLS_VIEW); view != 0) {
            // The view gets what the toggle and the gap of 4 have left of rect.
            const float size[2] = {rect[2] - rect[0], rect[3] - rect[1]};
            FrSetPos(view, rect, size);
        }
        return;
    }
    // Placing with MARGINS_TAKE_HEIGHT lowers upper[3] by the child's height. With h 400, a bar 60
    // high and the toggle's 12, upper[3] goes from 400 to 340 to 328, and the list runs from 0 to
    // 326.
    float upper[4] = {0, h / 2, w, h};
    if (const HFrame bar = Child(f, GM_DECK_SKILLS_BAR); bar != 0) MarginsPlace(bar, MARGINS_TOP | MARGINS_CENTRE | MARGINS_TAKE_HEIGHT, upper, nullptr);
    if (const HFrame notice = Child(f, GM_DECK_SKILLS_INSTANCE); notice != 0) {
        // This is the strip the bar has just taken, so the notice lies centred over the bar. It
        // has to be worked out before the toggle lowers upper[3] further.
        float over[4] = {0, upper[3], w, h};
        MarginsPlace(notice, MARGINS_CENTRE, over, nullptr);
    }
    if (toggle != 0) MarginsPlace(toggle, MARGINS_TOP | MARGINS_CENTRE | MARGINS_TAKE_HEIGHT, upper, nullptr);
    float lower[4] = {0, 0, w, upper[3] - 2.0f};
    // In a very low panel the bar and toggle can use up the height; the list then gets height 0
    // and not a negative one.
    if (lower[3] < 0) lower[3] = 0;
    const float size[2] = {lower[2] - lower[0], lower[3] - lower[1]};
    if (const HFrame list = Child(f, GM_DECK_SKILLS_LIST); list != 0) FrSetPos(list, lower, size);
    // The notice is centred in the list's own area, as the two are never shown together.
    if (const HFrame notice = Child(f, GM_DECK_SKILLS_EMPTY); notice != 0) MarginsPlace(notice, MARGINS_CENTRE, lower, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Summary

struct CSummary : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    // The agent whose bar is described; 0 shows eight empty slots.
    uint32_t agent = 0;
};

// Writes the eight slots' images and texts from the agent's skill bar. It always does all of them,
// so callers need not know which slot changed, and a missing child is skipped.
void SummaryFill(const CSummary* s)
{
    const bool class5 = MsCliIsMapClass5();
    for (int32_t slot = 7; slot >= 0; --slot) {
        uint32_t skill = 0, copy = 0;
        // Without an agent the bar is not asked and skill stays 0, which gives the empty-slot
        // text.
        if (s->agent != 0) CharCliGetSkillBarSlot(s->agent, uint32_t(slot), &skill, &copy);
        // A number past the skill table is treated as an empty slot, which keeps ConstGetSkill
        // below within its range.
        if (skill >= CONST_SKILL_COUNT) skill = 0;
        if (const HFrame image = Child(s->frame, slot); image != 0) {
            FrSendMsg(image, GMCTL_SK_MSG_SET_OWNER, s->agent, nullptr);
            FrSendMsg(image, GM_SKIMAGE_MSG_SKILL, skill, nullptr);
        }
        const HFrame text = Child(s->frame, GM_DECK_SUMMARY_TEXT0 + slot);
        if (text == 0) continue;
        // Declared outside the branches because body is built in line and is still read when out
        // is put together.
        TArray<uint16_t> name, line, out;
        EncodedText body;
        if (skill != 0) {
            // The name is put together as coded text: an opening colour tag, the name's id, a
            // closing tag. The tags go in as literal strings through text 8.
            TextBufferEncodeIdArgs(&name, 8, 7, u"<c=@Label>", 0);
            TextBufferAppendId(&name, ConstGetSkill(skill)->name);
            TextBufferAppendIdArgs(&name, 8, 7, u"</c>", 0);
            // With an agent the description carries the numbers for that agent's rank in the
            // skill; without one there is no rank, and the general description is used.
            const EncodedText description =
                s->agent != 0 ? GmSkDescribeAtRank(skill, GmSkGetSkillRank(skill, s->agent)) : GmSkDescribe(skill);
            TArray<uint16_t> described;
            TextBufferConcat(&described, description);
            const TextParam params[2] = {TextParam::Text(10, name.Data()), TextParam::Text(11, described.Data())};
            body = TextBufferEncodeIdPairs(&line, 58889, params, 2);
        } else {
            body = TextBufferEncodeId(&line, class5 ? 78940 : 58888);
        }
        // Grey encloses the whole line, while the name inside it carries its own label colour.
        TextBufferEncodeIdArgs(&out, 8, 7, u"<c=#B0B0B0>", 0);
        TextBufferConcat(&out, body);
        TextBufferAppendIdArgs(&out, 8, 7, u"</c>", 0);
        FrSendMsg(text, CTL_TEXTML_MSG_SET_TEXT, Ptr(out.Data()), nullptr);
    }
}

// Puts slot 0 at the top and goes downward, with y counted from the bottom. With a font height of
// 10 a side is 34 and a step 44, so in a height of 342 slot 0 sits at 308 and slot 7 at 0. That
// height is what FR_MSG_MEASURE reports, so change the two together.
void SummaryArrange(const CSummary* s, float w, float h)
{
    const float font = FrGetFontHeight(s->frame);
    const float side = 3 * font + 4;
    float y = h;
    for (int32_t slot = 0; slot < 8; ++slot) {
        const float at[2] = {0, y - side};
        const float size[2] = {side, side};
        if (const HFrame image = Child(s->frame, slot); image != 0) FrSetPos(image, at, size);
        const float textAt[2] = {side + font / 4, y - side};
        // In a narrow frame the text keeps a width of at least 1 instead of going negative.
        const float textSize[2] = {std::max(w - textAt[0], 1.0f), side};
        if (const HFrame text = Child(s->frame, GM_DECK_SUMMARY_TEXT0 + slot); text != 0) FrSetPos(text, textAt, textSize);
        y -= side + font;
    }
}

// ---------------------------------------------------------------------------------------------
// Attribute panel

struct CAttrib : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlPanelProc; }
    void OnAttach(const uintptr_t* param) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);
    uint32_t agent = 0;
};

// Writes the agent's two attribute numbers into the caption of the header, child 1. It returns
// quietly if the header isn't there yet.
void AttribRefresh(const CAttrib* a)
{
    const HFrame header = Child(a->frame, 1);
    if (header == 0) return;
    EncodedText text;
    // Holds the encoded caption, so it must last until the header has been sent the text.
    TArray<uint16_t> buffer;
    if (a->agent != 0) {
        const TextParam params[2] = {TextParam::Number(1, uint32_t(CharCliGetAttributePoints(a->agent))),
                                     TextParam::Number(2, CharCliGetAttributeValue2(a->agent))};
        text = TextBufferEncodeIdPairs(&buffer, 57737, params, 2);
    } else {
        text = TextBufferEncodeId(&buffer, 3);
    }
    FrSendMsg(header, UI_CTL_GROUP_MSG_SET_CAPTION, Ptr(text), nullptr);
}

void DeckCreate(CDeck* d, uint32_t initial)
{
    const HFrame f = d->frame;
    const bool class5 = MsCliIsMapClass5();
    // On class 5 maps only the skill panel shows. The other children are created all the same,
    // hidden, so lookups by id still find them, and DeckArrange leaves their space out.
    const uint32_t hidden = class5 ? uint32_t(FR_STYLE_HIDDEN) : 0u;
    FrCreate(f, hidden, GM_DECK_CHILD_ATTRIB, GmDeckAttribPanelProc, 0, nullptr);
    FrCreate(f, hidden, GM_DECK_CHILD_PROFESSIONS, UiCtlDropListProc, 0, nullptr);
    FrCreate(f, hidden, GM_DECK_CHILD_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
    const HFrame label = FrCreate(f, hidden, GM_DECK_CHILD_LABEL, CtlTextProc, Ptr(TextEncodeId(44161)), nullptr);
    const uint32_t colour = 0xFFFFEAB8u;
    FrSendMsg(label, CTL_TEXT_MSG_COLOUR, Ptr(&colour), nullptr);
    FrSetFont(label, 8);
    const HFrame roster = FrCreate(f, hidden, GM_DECK_CHILD_ROSTER, GmPosseRosterProc, 0, nullptr);
    FrCreate(f, 0, GM_DECK_CHILD_SKILLS, GmDeckSkillPanelProc, 0, nullptr);
    // The template menu of skill templates (kind 0).
    const HFrame templates = FrCreate(f, hidden, GM_DECK_CHILD_TEMPLATES, TemplatesProc(), 0, nullptr);
    FrSendMsg(templates, TEMPLATES_MENU_MSG_KIND, 0, nullptr);
    // The roster is asked to select the agent and is then asked which one it has, since it may
    // settle on another. If it doesn't answer, agent keeps the initial value.
    FrSendMsg(roster, GM_POSSE_MSG_SELECT, initial, nullptr);
    uint32_t agent = initial;
    FrSendMsg(roster, GM_POSSE_MSG_AGENT, 0, &agent);
    // Comes after the children are created, because GmDeckSetAgent sends the agent to them.
    GmDeckSetAgent(f, agent);
    if (FrIsShown(Child(f, GM_DECK_CHILD_ATTRIB)) != 0) PrefSetFlag(kPrefAttribSeen, 0);
    for (const uint32_t m : {UI_MSG_PROFESSION_BITS, UI_MSG_PROFESSION, uint32_t(GM_DECK_MSG_QUERY_AGENT)}) FrRegisterMsg(f, m);
}

// Acts on notification code 6 from the profession list and the roster and ignores everything else.
void DeckNotify(CDeck* d, const FrNotifyRecord* n)
{
    if (n->code != 6) return;
    if (n->childId == GM_DECK_CHILD_PROFESSIONS) {
        // n->arg is the position in the list; the same structure goes in with the position and
        // comes back with the item's value, the profession number GmDeckFillProfessions stored
        // there.
        CtlDropListValue value{int32_t(n->arg), 0};
        FrSendMsg(n->frame, CTL_DROP_LIST_MSG_GET_VALUE, Ptr(&value), &value);
        // Only a request. The window's own lists are refreshed when UI_MSG_PROFESSION reports the
        // change.
        if (d->agent != 0) CharCliSendRequest58(d->agent, value.value);
    } else if (n->childId == GM_DECK_CHILD_ROSTER) {
        GmDeckSetAgent(d->frame, uint32_t(n->arg));
    }
}

// Stacks the parts from the top down. rect is the space still free: each shown part cuts its
// height and a gap off the top, and the skill panel gets what remains.
void DeckArrange(const CDeck* d, float w, float h)
{
    const HFrame f = d->frame;
    float rect[4] = {0, 0, w, h};
    for (const int32_t id : {GM_DECK_CHILD_ROSTER, GM_DECK_CHILD_HEADER}) {
        const HFrame c = Child(f, id);
        if (c == 0 || FrIsShown(c) == 0) continue;
        MarginsPlace(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
        MarginsInset(MARGINS_TOP, rect, 3.0f);
    }
    // Height of the row with templates, label and professions: that of the tallest shown one. It
    // stays 0 when none of them shows, and the row is then left out.
    float row = 0;
    float sizes[3][2] = {};
    const int32_t ids[3] = {GM_DECK_CHILD_TEMPLATES, GM_DECK_CHILD_LABEL, GM_DECK_CHILD_PROFESSIONS};
    const float offered[2] = {w, 0};
    for (int i = 0; i < 3; ++i)
        if (const HFrame c = Child(f, ids[i]); c != 0 && FrIsShown(c) != 0) {
            FrMeasure(c, offered, sizes[i]);
            row = std::max(row, sizes[i][1]);
        }
    if (row > 0) {
        float x = 1.0f;
        const float top = rect[3];
        for (int i = 0; i < 3; ++i) {
            const HFrame c = Child(f, ids[i]);
            if (c == 0 || FrIsShown(c) == 0) continue;
            // Gaps within the row: 10 before the label and 5 before the profession list. A hidden
            // child adds neither gap nor width.
            if (i == 1) x += 10.0f;
            if (i == 2) x += 5.0f;
            // The profession list takes the rest of the width, kept just above 0 when nothing is
            // left; the other two keep their measured width.
            const float width = i == 2 ? std::max(w - x, 0.000001f) : sizes[i][0];
            // Centres each child in the row: with top 300, row 20 and a child 12 high, y is 300 -
            // 20 + 4 = 284.
            const float at[2] = {x, top - row + (row - sizes[i][1]) / 2};
            const float size[2] = {width, sizes[i][1]};
            FrSetPos(c, at, size);
            x += width;
        }
        MarginsInset(MARGINS_TOP, rect, row);
    }
    if (const HFrame attrib = Child(f, GM_DECK_CHILD_ATTRIB); attrib != 0 && FrIsShown(attrib) != 0) {
        // A closed or opened attribute list changes this panel's height, and the skill panel below
        // gives or takes the difference.
        MarginsPlace(attrib, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
        MarginsInset(MARGINS_TOP, rect, 6.0f);
    }
    if (const HFrame skills = Child(f, GM_DECK_CHILD_SKILLS); skills != 0) {
        const float size[2] = {rect[2] - rect[0], rect[3] - rect[1]};
        FrSetPos(skills, rect, size);
    }
}

} // namespace

// Gives the secondary professions to offer, in rising order. The current one is included even if
// its bit is not set, and the primary is left out. With primary 1, secondary 3 and bits 2 and 5
// set the result is 2, 3, 5; 0 appears only when there is no secondary, giving 0, 2, 5.
std::vector<uint32_t> GmDeckProfessionValues(uint32_t primary, uint32_t secondary, uint32_t unlocked, bool hero)
{
    if (secondary != 0 && secondary == primary) {
        LogMsg(LOG_LEVEL_ERROR, "DeckBuilder: primary and secondary profession are both %u; the secondary is left out", primary);
        secondary = 0;
    }
    // 2047 has bits 0 to 10 set, so for a hero every profession but the primary is offered and
    // unlocked is ignored.
    const uint32_t u = hero ? 2047u : unlocked;
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i <= 10; ++i)
        if (i == secondary || (i != 0 && i != primary && (u >> i & 1) != 0)) values.push_back(i);
    return values;
}

bool GmDeckSealedKeeps(uint32_t skill, uint32_t primary, uint32_t secondary, uint32_t showAll, uint32_t deckSize)
{
    if (skill >= CONST_SKILL_COUNT) return false;
    // A deck of exactly 1000 cards can still be shown whole; from 1001 on the profession filter
    // applies in spite of showAll.
    if (showAll != 0 && deckSize <= kSealedDeckLimit) return true;
    const ConstSkillRecord* r = ConstGetSkill(skill);
    if (r->profession == 0 || r->profession == primary) return true;
    // Skills of the secondary profession are kept unless they are elite; those of the primary, or
    // of none, have already passed.
    return r->profession == secondary && (r->flags & CONST_SKILL_FLAG_ELITE) == 0;
}

uint32_t GmDeckListedSkill(uint32_t skill, bool substitute)
{
    // A number past the table is handed back unchanged and never used for the lookup.
    if (skill >= CONST_SKILL_COUNT) return skill;
    return GmDeckListedSkillOf(ConstGetSkill(skill), substitute);
}

uint32_t GmDeckListedSkillOf(const ConstSkillRecord* r, bool substitute)
{
    // The linked skill is given only if substitution is on, the link is set and within the table,
    // and the record lacks the flag. In every other case the record's own id is listed.
    if (substitute && r->linked != kNoLinked && r->linked < CONST_SKILL_COUNT && (r->flags & kUseLinked) == 0)
        return r->linked;
    return r->id;
}

bool GmDeckMapSubstitutes() { return (MsCliGetMapFlags() & 0x40000) != 0 || MsCliGetMapKind() == 4; }

void GmDeckSetAgent(HFrame window, uint32_t agent)
{
    CDeck* d = DeckOf(window);
    // A repeated agent ends here, without refill or broadcast. As a new window starts with agent
    // 0, a call with 0 also does nothing then.
    if (d == nullptr || d->agent == agent) return;
    // Stored before the calls below, since GmDeckFillProfessions and SetTitle read the agent from
    // the instance.
    d->agent = agent;
    for (const int32_t id : {GM_DECK_CHILD_ATTRIB, GM_DECK_CHILD_SKILLS})
        if (const HFrame c = Child(window, id); c != 0) FrSendMsg(c, GM_DECK_MSG_AGENT, agent, nullptr);
    if (const HFrame c = Child(window, GM_DECK_CHILD_TEMPLATES); c != 0)
        FrSendMsg(c, TEMPLATES_MENU_MSG_AGENT, agent, nullptr);
    GmDeckFillProfessions(window);
    SetTitle(d);
    const uint32_t word = agent;
    // Announces the agent to other frames once the window itself is up to date; CDeck::OnDetach
    // sends 0 in the same way.
    FrUiBroadcast<GM_DECK_MSG_AGENT_SHOWN>({word});
}

// Empties and refills the profession list for the shown agent, selects the current secondary and
// sets whether the list can be used. Runs on a change of agent and whenever professions or
// profession bits of that agent change.
void GmDeckFillProfessions(HFrame window)
{
    const CDeck* d = DeckOf(window);
    const HFrame list = Child(window, GM_DECK_CHILD_PROFESSIONS);
    if (d == nullptr || list == 0) return;
    FrSendMsg(list, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
    uint32_t count = 0;
    if (d->agent != 0) {
        const uint32_t a = d->agent;
        const uint32_t p = CharCliGetPrimaryProfession(a);
        const uint32_t s = CharCliGetSecondaryProfession(a);
        // Anyone but the own character is treated as a hero here, so all professions are offered
        // and the profession bits are not asked for.
        const bool hero = !IsPlayer(a);
        const std::vector<uint32_t> values =
            GmDeckProfessionValues(p, s, hero ? 0 : CharCliGetProfessionBits(a), hero);
        const ChCliActiveHero* active = hero ? CharCliFindHero(a) : nullptr;
        const ChCliHeroPoolEntry* entry = active != nullptr ? CharCliFindHeroData(active->hero) : nullptr;
        for (const uint32_t i : values) {
            TArray<uint16_t> text;
            // Entry 0 stands for no secondary and shows the primary's name alone; the others show
            // both names.
            if (i == 0) {
                TextBufferConcat(&text, ProfessionName(p));
            } else {
                const TextParam params[2] = {TextParam::Text(10, ProfessionName(p)), TextParam::Text(11, ProfessionName(i))};
                TextBufferEncodeIdPairs(&text, 44162, params, 2);
            }
            // Heroes get an extra text, 10 or 11, depending on the flags of their entry. A hero
            // without an entry gets 11.
            if (hero) TextBufferAppendId(&text, entry != nullptr && entry->flags != 0 ? 10 : 11);
            // The item points into text, which ends with this pass of the loop. The value i is
            // what DeckNotify reads back when the item is chosen.
            const CtlDropListItem item{reinterpret_cast<const char16_t*>(text.Data()), i};
            FrSendMsg(list, CTL_DROP_LIST_MSG_ADD, Ptr(&item), nullptr);
        }
        count = uint32_t(values.size());
        // A secondary equal to the primary counts as none, the same rule by which
        // GmDeckProfessionValues puts 0 in the list.
        const uint32_t shown = s != p ? s : 0;
        for (int32_t k = int32_t(values.size()) - 1; k >= 0; --k)
            if (values[size_t(k)] == shown) {
                // The list chooses by position, not by profession number: with values 0, 2, 5 and
                // secondary 5 it is sent 2.
                FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, uintptr_t(k), nullptr);
                break;
            }
    }
    // Needs instance type 0 and a real choice. Without an agent count is 0, so the list is
    // disabled too.
    FrEnable(list, MsCliGetInstanceType() == 0 && count > 1 ? 1 : 0);
}

void GmDeckFillSkillList(HFrame window)
{
    // Does nothing when the window or its skill panel can't be found.
    if (CSkills* s = SkillsOf(Child(window, GM_DECK_CHILD_SKILLS)); s != nullptr) FillList(s);
}

void GmDeckFillSummary(HFrame window)
{
    const CSkills* s = SkillsOf(Child(window, GM_DECK_CHILD_SKILLS));
    if (s == nullptr) return;
    // Sent as a message because the summary's instance is known only to its own frame.
    if (const HFrame summary = SummaryOf(s); summary != 0) FrSendMsg(summary, kMsgSummaryFill, 0, nullptr);
}

void CDeck::OnAttach(const uintptr_t* param)
{
    // The first parameter word is the address of the agent number, not the number itself. Without
    // it the window opens with agent 0.
    const auto* initial = param != nullptr ? reinterpret_cast<const uint32_t*>(param[0]) : nullptr;
    DeckCreate(this, initial != nullptr ? *initial : 0);
}

void CDeck::OnDetach()
{
    // Cleared first, so a GM_DECK_MSG_QUERY_AGENT that comes during the broadcast is already
    // answered with 0.
    agent = 0;
    const uint32_t none = 0;
    FrUiBroadcast<GM_DECK_MSG_AGENT_SHOWN>({none});
}

bool CDeck::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CDeck* const d = this;
    *result = 0;
    switch (record->message) {
    case kMsgDeckSelf:
        if (out != nullptr) *static_cast<CDeck**>(out) = d;
        *result = 1;
        return true;
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0) DeckNotify(d, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [d](float w, float h) { DeckArrange(d, w, h); });
        return true;
    // Profession bits are broadcast for any agent; only those of the shown one matter to the list.
    case UI_MSG_PROFESSION_BITS:
        if (const StateMsgAgentValue* bits = FrUiArg<UI_MSG_PROFESSION_BITS>(arg); bits != nullptr && bits->agent == d->agent)
            GmDeckFillProfessions(d->frame);
        return true;
    case UI_MSG_PROFESSION:
        if (const StateMsgProfession* p = FrUiArg<UI_MSG_PROFESSION>(arg); p != nullptr && p->agent == d->agent)
            GmDeckFillProfessions(d->frame);
        return true;
    case GM_DECK_MSG_QUERY_AGENT:
        // Whoever asks passes the place for the answer in out.
        if (out != nullptr) *FrUiOut<GM_DECK_MSG_QUERY_AGENT>(out) = d->agent;
        return true;
    case FR_MSG_DRAG_OVER:
        // A skill dragged from a bar (drag kind 8) whose own record is of
        // another kind may be dropped here outside combat instances.
        if (const auto* drag = reinterpret_cast<const FrDragRecord*>(arg);
            drag != nullptr && drag->value == 8 && drag->data != nullptr &&
            *static_cast<const uint32_t*>(drag->data) != 8 && MsCliGetInstanceType() == 0 && drag->acceptance != 0)
            *reinterpret_cast<uint32_t*>(drag->acceptance) = 5;
        return true;
    default:
        return false;
    }
}

uint32_t DeckBuilderWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CDeck>::Proc(record, arg, out);
}

void CAttrib::OnAttach(const uintptr_t*)
{
    const HFrame list = FrCreate(frame, 0, 0, AttribProc(), 0, nullptr);
    // List and header both start from the same preference, so the header's open mark agrees with
    // what is shown beneath it.
    FrShow(list, PrefGetFlag(GM_DECK_PREF_ATTRIBUTES) != 0 ? 1 : 0);
    const HFrame header = FrCreate(frame, 0, 1, UiCtlGroupHeaderProc, 0, nullptr);
    FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, PrefGetFlag(GM_DECK_PREF_ATTRIBUTES) != 0 ? 1 : 0, nullptr);
    // The agent is still 0 at this point, so the caption starts with the no-agent text until
    // GM_DECK_MSG_AGENT comes.
    AttribRefresh(this);
    FrRegisterMsg(frame, UI_MSG_ATTRIB_POINTS);
    FrRegisterMsg(frame, UI_MSG_ATTRIB_VALUE2);
    FrRegisterMsg(frame, PREF_MSG_FLAG);
}

bool CAttrib::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CAttrib* const a = this;
    *result = 0;
    switch (record->message) {
    case GM_DECK_MSG_AGENT:
        a->agent = uint32_t(arg);
        // The list gets the same message; the caption is refreshed from this panel's own copy of
        // the agent.
        if (const HFrame list = Child(a->frame, 0); list != 0) FrSendMsg(list, GM_DECK_MSG_AGENT, arg, nullptr);
        AttribRefresh(a);
        return true;
    case UI_MSG_ATTRIB_POINTS:
    case UI_MSG_ATTRIB_VALUE2:
        if (const StateMsgAgentValue* v = FrUiArgOf<UI_MSG_ATTRIB_POINTS, UI_MSG_ATTRIB_VALUE2>(record->message, arg);
            v != nullptr && v->agent == a->agent)
            AttribRefresh(a);
        return true;
    case PREF_MSG_FLAG:
        if (const PrefMsgValue* pref = FrUiArg<PREF_MSG_FLAG>(arg); pref != nullptr && pref->index == GM_DECK_PREF_ATTRIBUTES) {
            // Covers a change of the flag made elsewhere; the header's own click is dealt with
            // under FR_MSG_CHILD_NOTIFY.
            if (const HFrame list = Child(a->frame, 0); list != 0)
                FrShow(list, pref->value != 0 ? 1 : 0);
            FrRequestLayout(a->frame);
        }
        return true;
    case FR_MSG_CHILD_NOTIFY:
        // Child 1 is the header, and with code 6 its arg is the new open state. It is stored as
        // the preference, so it holds for the next window as well.
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr && n->childId == 1 && n->code == 6) {
            PrefSetFlag(GM_DECK_PREF_ATTRIBUTES, n->arg != 0 ? 1 : 0);
            if (const HFrame list = Child(a->frame, 0); list != 0) FrShow(list, n->arg != 0 ? 1 : 0);
            FrRequestLayout(a->frame);
        }
        return true;
    case FR_MSG_CLIENT_SIZE:
        if (const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg); size != nullptr) {
            float rect[4] = {0, 0, size->width, size->height};
            if (const HFrame header = Child(a->frame, 1); header != 0)
                MarginsPlace(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
            // The header has taken its height off the top of rect; the list fills the rest, and
            // only while it is open.
            if (const HFrame list = Child(a->frame, 0); list != 0 && FrIsShown(list) != 0) {
                const float s[2] = {rect[2] - rect[0], rect[3] - rect[1]};
                FrSetPos(list, rect, s);
            }
        }
        return true;
    default:
        return false;
    }
}

uint32_t GmDeckAttribPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CAttrib>::Proc(record, arg, out);
}

void CSkills::OnAttach(const uintptr_t*)
{
    SkillsCreate(this);
}

void CSkills::OnDetach()
{
    // Saves the selection before the panel goes, which works only as long as the list child can
    // still be found.
    RememberSelection(this);
}

bool CSkills::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    CSkills* const s = this;
    *result = 0;
    // Takes the whole range of state messages and reports them handled, even those SkillsUi has no
    // case for. A message with a case in the switch below must lie outside this range, or it is
    // never reached.
    if (record->message >= FR_MSG_UI && record->message < 0x7FFF0000u) {
        SkillsUi(s, record->message, arg);
        return true;
    }
    switch (record->message) {
    case kMsgSkillsSelf:
        if (out != nullptr) *static_cast<CSkills**>(out) = s;
        *result = 1;
        return true;
    case GM_DECK_MSG_AGENT:
        SkillsSetAgent(s, uint32_t(arg));
        return true;
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0) SkillsNotify(s, reinterpret_cast<const FrNotifyRecord*>(arg));
        return true;
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [s](float w, float h) { SkillsArrange(s, w, h); });
        return true;
    default:
        return false;
    }
}

uint32_t GmDeckSkillPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSkills>::Proc(record, arg, out);
}

void CSummary::OnAttach(const uintptr_t*)
{
    // The images use the slot numbers 0 to 7 as child ids and the texts follow from
    // GM_DECK_SUMMARY_TEXT0, so SummaryFill and SummaryArrange can find both by slot.
    for (int32_t slot = 0; slot < 8; ++slot) FrCreate(frame, 0, slot, GmSkImageProc(), 0, nullptr);
    for (int32_t slot = 0; slot < 8; ++slot)
        FrCreate(frame, 0, GM_DECK_SUMMARY_TEXT0 + slot, CtlTextMlProc, 0, nullptr);
    for (const uint32_t m : {UI_MSG_ATTRIB_RECORD, UI_MSG_SKILL_BAR, UI_MSG_TITLE, PREF_MSG_FLAG}) FrRegisterMsg(frame, m);
    SummaryFill(this);
}

bool CSummary::OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    CSummary* const s = this;
    *result = 0;
    switch (record->message) {
    case GM_DECK_MSG_AGENT:
        s->agent = uint32_t(arg);
        SummaryFill(s);
        return true;
    case kMsgSummaryFill:
        SummaryFill(s);
        return true;
    // Descriptions are written for the agent's rank, so changed attributes change their numbers.
    case UI_MSG_ATTRIB_RECORD:
        if (const StateMsgAttribRecord* a = FrUiArg<UI_MSG_ATTRIB_RECORD>(arg); a != nullptr && a->agent == s->agent)
            SummaryFill(s);
        return true;
    case UI_MSG_SKILL_BAR:
        if (const StateMsgAgent* bar = FrUiArg<UI_MSG_SKILL_BAR>(arg); bar != nullptr && bar->agent == s->agent)
            SummaryFill(s);
        return true;
    case UI_MSG_TITLE:
        // The title number itself is the argument: nothing to read.
        SummaryFill(s);
        return true;
    case PREF_MSG_FLAG:
        if (const PrefMsgValue* pref = FrUiArg<PREF_MSG_FLAG>(arg); pref != nullptr && pref->index == kPrefConcise)
            SummaryFill(s);
        return true;
    // A text that reports code 7 with arg 1 switches to the list view. Only the preference is set
    // here; the skill panel changes the view when PREF_MSG_FLAG reaches it.
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            n != nullptr && n->childId >= GM_DECK_SUMMARY_TEXT0 && n->code == 7 && n->arg == 1)
            PrefSetFlag(GM_DECK_PREF_LIST_VIEW, 1);
        return true;
    case FR_MSG_CLIENT_SIZE:
        CtlOnClientSize(arg, [s](float w, float h) { SummaryArrange(s, w, h); });
        return true;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            const float font = FrGetFontHeight(s->frame);
            // A width of 0 or less means none was offered, and 300 is used instead.
            m->size[0] = m->width > 0 ? m->width : 300.0f;
            // Eight rows of three lines plus 4, with seven gaps of one line: a font height of 10
            // gives 8 * 34 + 70 = 342. SummaryArrange counts on the same sum.
            m->size[1] = 8 * (3 * font + 4) + 7 * font;
        }
        return true;
    default:
        return false;
    }
}

uint32_t GmDeckSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSummary>::Proc(record, arg, out);
}

namespace {

// The list-view toggle: a check button drawn as a cell of the shared image
// list, redrawn as the pointer and the check change.
class CToggle : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = UiCtlBtnProc; }
    static void ClassStartup()
    {
        const uint32_t cell[2] = {kToggleCellWidth, kToggleCellHeight};
        // Four cells of 64 x 16 stacked fill the 64 x 64 sheet, one for each value of
        // GmDeckToggleCell.
        const uint32_t sheet[2] = {64, 64};
        g_toggleImages = FrImageListCreate(IMG_FORMAT_DXT5, 7, 18, cell, sheet, UiCtlArtName(GM_DECK_TOGGLE_ART).text, 4);
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_toggleImages); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_MEASURE:
            CtlOnMeasure(arg, [](const FrMeasureMsg* m) {
                // The button measures 12 high although its cell is 16 high; Build lets the image
                // stand out above the top.
                m->size[0] = 64.0f;
                m->size[1] = 12.0f;
            });
            return true;
        case FR_MSG_BUILD:
            Build();
            return true;
        case FR_MSG_MOUSE_OVER:
        case CTL_BTN_MSG_SET_CHECK:
            *result = FrCallBaseProc(record, arg, out);
            FrInvalidate(record->frame);
            return true;
        default:
            return false;
        }
    }

private:
    // The face is the image list's cell: 0 normal, 1 hovered, 2 pressed, 3
    // pressed and hovered; the image reaches 5 units above the top.
    void Build() const
    {
        // Without the image list there is nothing to draw, and the button still works.
        if (g_toggleImages == 0) return;
        uint32_t pressed = 0;
        FrSendMsg(frame, CTL_BTN_MSG_GET_CHECK, 0, &pressed);
        const uint32_t cell = GmDeckToggleCell(pressed != 0, FrIsMouseOver(frame) != 0);
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(frame, pos, size, nullptr, nullptr);
        // For the measured height of 12 the image runs from 12 + 5 - 16 = 1 up to 17, its full 16
        // units.
        const float rect[4] = {0, size[1] + 5.0f - float(kToggleCellHeight), float(kToggleCellWidth), size[1] + 5.0f};
        FrAddImageListItem(frame, rect, g_toggleImages, cell, GM_DECK_TOGGLE_LAYER, nullptr);
    }
};

} // namespace

uint32_t GmDeckToggleProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CToggle>::Proc(record, arg, out);
}

// The sums must follow the order of the cells in the image: pressed adds 2 and hovered adds 1, so
// both together give 3.
uint32_t GmDeckToggleCell(bool pressed, bool hovered) { return (pressed ? 2u : 0u) + (hovered ? 1u : 0u); }
