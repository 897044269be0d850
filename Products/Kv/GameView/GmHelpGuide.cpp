// GmHelpGuide: the help guide window, its group panel and link groups, and
// the recent lists (see the header).
#include "Products/Kv/GameView/GmHelpGuide.h"

#include <algorithm>
#include <memory>

#include "Base/platform/OsUrl.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiCtlWebLink.h"

namespace {

// Keeps the recently noted missions and skills and shows them, with quests, guilds, professions
// and fixed links, as groups of web links in a searchable window. A note goes through NoteFront,
// whose broadcast reaches the group frames; Answer picks the kinds concerned and Fill rebuilds
// their links. Each group counts its visible links and tells its parent when the count leaves or
// reaches zero, and the panel shows or hides the group accordingly. GmHelpCreateLists has to run
// before notes are kept; without the lists, valid notes are dropped and reads give empty lists.
struct Lists {
    std::vector<GmHelpMission> missions;
    std::vector<uint32_t> skills;
};
// Null before GmHelpCreateLists and after GmHelpDestroyLists, so each access tests it first.
std::unique_ptr<Lists> g_lists;
// The open-groups set: bit k = kind k open; lives while group frames may.
uint32_t g_open = 0x3F;
bool g_openMade = false;

// Caption texts indexed by group kind. The last one equals kFixedHeading, which the panel shows
// itself because it makes the fixed group without a header.
constexpr uint32_t kHeaders[GM_HELP_KINDS] = {69095, 70159, 70160, 70161, 70162, 69096};
constexpr uint32_t kEntryStyle = 1024;
constexpr uint32_t kSearchText = 70138;
constexpr uint32_t kFixedHeading = 69096;
constexpr uint32_t kGroupsHeading = 70163;
constexpr uint32_t kEnd = 0xFFFFFFFFu;   // the character client's end of a walk

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Moves or inserts the entry at the front, so the list runs from newest to oldest without
// duplicates. With limit 3, noting B in A, B, C gives B, A, C, and then noting D gives D, B, A.
// The entry must not refer to an element of the list, because erasing would change it before the
// insert.
template <uint32_t Message, typename T>
void NoteFront(std::vector<T>& list, const T& entry, uint32_t limit)
{
    // Noting the newest entry again changes nothing, so no broadcast is sent and no group is
    // refilled.
    if (!list.empty() && list.front() == entry) return;
    auto it = std::find(list.begin(), list.end(), entry);
    if (it != list.end()) {
        list.erase(it);
    } else if (list.size() >= limit) {
        list.pop_back();
    }
    list.insert(list.begin(), entry);
    FrUiBroadcast<Message>();
}

// The group kinds in panel order: list 0 holds kind 5, list 1 kinds 0, 4, 3, 2, 1.
constexpr uint32_t kCollapsibleOrder[5] = {0, 4, 3, 2, 1};

// Refresh triggers.
struct Trigger {
    uint32_t message;
    uint32_t kinds;   // bit k: refill kind k
    bool player;      // only when the first word is the own character
};
// A message appears in one row at most, so one broadcast refills a group no more than once. A
// skill bar change concerns kind 4, which lists the bar, and also kind 3, which leaves out the
// skills on it. Kind 5 has no row because its links are constant.
constexpr Trigger kTriggers[] = {
    {UI_MSG_PROFESSION, 1u << 4, true},
    {UI_MSG_SKILL_BAR, (1u << 3) | (1u << 4), true},
    {UI_MSG_GUILD_ALLIANCE_ADDED, 1u << 1, false},
    {UI_MSG_GUILD_ALLIANCE_REMOVED, 1u << 1, false},
    {UI_MSG_GUILD_ALLIANCE_CLEARED, 1u << 1, false},
    {UI_MSG_GUILD_JOINED, 1u << 1, false},
    {UI_MSG_GUILD_LEFT, 1u << 1, false},
    {UI_MSG_GUILD_AUTH_LINK, 1u << 1, false},
    {UI_MSG_GUILD_INVITATION_ADDED, 1u << 1, false},
    {UI_MSG_GUILD_INVITATION_REMOVED, 1u << 1, false},
    {UI_MSG_QUEST_SET, 1u << 0, false},
    {UI_MSG_QUEST_REMOVED, 1u << 0, false},
    {UI_MSG_OBJECTIVE_LOG_ADDED, 1u << 0, false},
    {GM_HELP_MSG_MISSIONS, 1u << 2, false},
    {GM_HELP_MSG_SKILLS, 1u << 3, false},
};

// The agent a player trigger names (0 for any other message or no record).
uint32_t TriggerAgent(uint32_t message, uintptr_t arg)
{
    if (const auto* p = FrUiArgOf<UI_MSG_PROFESSION>(message, arg); p != nullptr) return p->agent;
    if (const auto* a = FrUiArgOf<UI_MSG_SKILL_BAR>(message, arg); a != nullptr) return a->agent;
    return 0;
}

// Answers 1 when a belongs after b, and 0 for equal captions. The comparison goes by character
// code, so "Zebra" comes before "apple". A caption without data counts as empty and sorts first;
// building a string from a null pointer would be undefined.
uint32_t CompareCaptions(HFrame a, HFrame b)
{
    TArray<char16_t> ta, tb;
    FrSendMsg(a, UI_WEBLINK_GET_CAPTION, 0, &ta);
    FrSendMsg(b, UI_WEBLINK_GET_CAPTION, 0, &tb);
    const std::u16string sa(ta.Data() != nullptr ? ta.Data() : u""), sb(tb.Data() != nullptr ? tb.Data() : u"");
    return sa > sb ? 1 : 0;
}

} // namespace

void GmHelpCreateLists() { g_lists = std::make_unique<Lists>(); }
void GmHelpDestroyLists() { g_lists.reset(); }
// Empties the lists but keeps them in place, so later notes still work. No broadcast is sent: open
// groups keep their links until their next refill.
void GmHelpClearLists()
{
    if (g_lists != nullptr) *g_lists = Lists{};
}

void GmHelpNoteMission(uint32_t mission, uint32_t variant)
{
    // The range test comes here so that readers of the list, such as CreateEntryForWikiMission,
    // meet valid ids. It precedes the null test, so bad ids are logged even without lists.
    if (mission >= CONST_MISSION_COUNT || variant > 1) {
        LogMsg(LOG_LEVEL_ERROR, "GmHelpNoteMission: mission %u variant %u is outside the tables; not noted", mission, variant);
        return;
    }
    if (g_lists == nullptr) return;
    NoteFront<GM_HELP_MSG_MISSIONS>(g_lists->missions, GmHelpMission{mission, variant}, GM_HELP_MISSIONS_MAX);
}

void GmHelpNoteSkill(uint32_t skill)
{
    if (skill >= CONST_SKILL_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "GmHelpNoteSkill: skill %u is outside the skill table; not noted", skill);
        return;
    }
    if (g_lists == nullptr) return;
    NoteFront<GM_HELP_MSG_SKILLS>(g_lists->skills, skill, GM_HELP_SKILLS_MAX);
}

void GmHelpGuideNoteSkill(uint32_t skill) { GmHelpNoteSkill(skill); }

// Returns a copy, so a loop over it is not disturbed when a note changes the stored list.
std::vector<GmHelpMission> GmHelpRecentMissions() { return g_lists != nullptr ? g_lists->missions : std::vector<GmHelpMission>{}; }
std::vector<uint32_t> GmHelpRecentSkills() { return g_lists != nullptr ? g_lists->skills : std::vector<uint32_t>{}; }

uint32_t GmHelpMissionTypeText(uint32_t kind, uint32_t variant, uint32_t mission)
{
    // {variant 1, variant 0} per kind; 0 = none.
    static constexpr uint32_t kTexts[21][2] = {
        {70143, 70144}, {70150, 70151}, {70145, 0}, {70146, 0}, {0, 70147}, {70148, 70149}, {70148, 70149},
        {70148, 70149}, {70148, 70149}, {70148, 70149}, {0, 70152}, {70153, 70154}, {70150, 70151}, {0, 70155},
        {0, 0}, {0, 70142}, {70140, 70141}, {0, 0}, {71286, 0}, {0, 77604}, {3, 0},
    };
    // The columns run opposite to the variant: kind 0 with variant 1 reads column 0 and gives
    // 70143, with variant 0 it gives 70144. A zero cell, such as kind 2 with variant 0, or a kind
    // above 20 is logged and gives text 3.
    const uint32_t id = kind < 21 && variant <= 1 ? kTexts[kind][variant != 0 ? 0 : 1] : 0;
    if (id != 0) return id;
    LogMsg(LOG_LEVEL_ERROR, "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for missionId %u and missionMap (%u)",
           mission, variant);
    return 3;
}

// The bar is null or points to 8 skill ids. Skills on it are passed over without using up a place,
// so older ones move up: recent 10, 20, 30 with 20 on the bar gives 10, 30. The order of the
// recent list is kept.
std::vector<uint32_t> GmHelpSkillsShown(const std::vector<uint32_t>& recent, const uint32_t* bar)
{
    std::vector<uint32_t> shown;
    for (const uint32_t skill : recent) {
        if (shown.size() >= GM_HELP_SKILLS_SHOWN) break;
        if (bar != nullptr && std::find(bar, bar + 8, skill) != bar + 8) continue;
        shown.push_back(skill);
    }
    return shown;
}

// Keeps the first of equal names in their given order and drops empty ones; names that differ in
// case count as different.
std::vector<std::u16string> GmHelpUniqueNames(const std::vector<std::u16string>& names)
{
    std::vector<std::u16string> unique;
    for (const std::u16string& n : names)
        if (!n.empty() && std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(n);
    return unique;
}

// The out buffer must hold OS_URL_SIZE characters. Null or empty text gives the wiki link itself
// instead of a search.
uint32_t GmHelpSearchAddress(const char16_t* text, char* out)
{
    if (text == nullptr || text[0] == 0) return OsUrlBuild(OS_URL_LINK_WIKI, OS_URL_SIZE, out);
    return OsUrlWikiSearch(text, OS_URL_SIZE, out);
}

// The range test comes first because shifting a 32-bit value by 32 or more is undefined.
bool GmHelpKindOpen(uint32_t kind) { return kind < GM_HELP_KINDS && (g_open >> kind & 1) != 0; }

// ---------------------------------------------------------------------------------------------
// Groups

HFrame CHelpEntryGroupFrame::List() const { return FrGetChildById(frame, 1); }

// Counts the visible links and notifies the parent only at the edges: going from 0 to 3 sends one
// notice with 1 at the first link, and going back sends one with 0 at the last. A zero entry
// changes the count without touching the list.
void CHelpEntryGroupFrame::CountChange(HFrame entry, bool nowShown)
{
    const uint32_t before = shown;
    if (nowShown) {
        ++shown;
    } else {
        // The second test still guards the count if the assertion does not stop the program; an
        // unsigned 0 would wrap to 4,294,967,295.
        ED_ASSERT(shown > 0);
        if (shown > 0) --shown;
    }
    if (const HFrame list = List(); list != 0 && entry != 0) CtlFrameListShowFrame(list, FrGetChildId(entry), nowShown ? 1 : 0);
    if (before == 0 && shown == 1) FrNotifyParent(frame, 6, 1, 0);
    else if (before == 1 && shown == 0) FrNotifyParent(frame, 6, 0, 0);
}

// Returns the new link uncounted, or 0 when it can't be made. The caller sets the link's target
// and then calls Settle, which counts it. Ids come from nextId, which Clear does not reset, so
// they go on rising across refills.
HFrame CHelpEntryGroupFrame::AddEntry(const uint16_t* text)
{
    const HFrame list = List();
    if (list == 0) return 0;
    const HFrame entry = CtlFrameListAddFrame(list, kEntryStyle, nextId++, UiCtlWebLinkProc, 0);
    if (entry == 0) return 0;
    // The caption as a decoded text is not ours to build; the link shows the
    // encoded text's words as its caption.
    FrSendMsg(entry, UI_WEBLINK_SET_CAPTION, Ptr(text), nullptr);
    return entry;
}

namespace {

// The entry reports whether it is shown once its target is set.
void Settle(CHelpEntryGroupFrame* g, HFrame entry)
{
    if (entry == 0) return;
    // Starts as 1, so an entry that leaves the word unwritten counts as shown.
    uint32_t isShown = 1;
    FrSendMsg(entry, UI_WEBLINK_GET_SHOWN, 0, &isShown);
    if (isShown != 0) {
        g->CountChange(entry, true);
    } else if (const HFrame list = g->List(); list != 0) {
        // Hidden directly and not through CountChange, because this entry was never counted and
        // must not be subtracted.
        CtlFrameListShowFrame(list, FrGetChildId(entry), 0);
    }
}

HFrame TextEntry(CHelpEntryGroupFrame* g, uint32_t id) { return g->AddEntry(TextEncodeId(id)); }

} // namespace

void CHelpEntryGroupFrame::CreateEntryForWikiMission(uint32_t mission, uint32_t variant)
{
    // Tested before ConstGetMission, since the id is used to look up a record whose fields are
    // read at once.
    if (mission >= CONST_MISSION_COUNT || variant > 1) {
        LogMsg(LOG_LEVEL_ERROR, "CHelpEntryGroupFrame: mission %u variant %u is outside the tables; no entry", mission, variant);
        return;
    }
    const ConstMissionRecord* r = ConstGetMission(mission);
    const TextParam params[2] = {TextParam::Text(10, TextEncodeId(r->name)),
                                 TextParam::Text(11, TextEncodeId(GmHelpMissionTypeText(r->mapType, variant, mission)))};
    const HFrame entry = AddEntry(TextEncodeIdPairs(70139, params, 2));
    if (entry == 0) return;
    const UiWebLinkMap target{mission, variant};
    FrSendMsg(entry, UI_WEBLINK_MAP, Ptr(&target), nullptr);
    Settle(this, entry);
}

void CHelpEntryGroupFrame::Clear()
{
    if (const HFrame list = List(); list != 0) FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
    if (shown > 0) {
        // Setting the count to 1 first makes CountChange take the last step to 0, so the parent
        // gets one notice however many links there were.
        shown = 1;
        CountChange(0, false);
    }
    ED_ASSERT(shown == 0);
}

// Rebuilds the whole group from current state. A group that had links may send its parent 0 and
// then 1 during a refill, even if it ends up the same. An entry that can't be created is skipped
// and the others still follow.
void CHelpEntryGroupFrame::Fill()
{
    Clear();
    const uint32_t player = CharCliGetPlayerAgentId();
    switch (kind) {
    case 0: {
        uint32_t cursor = 0;
        for (uint32_t quest = CharCliNextQuest(&cursor); quest != kEnd; quest = CharCliNextQuest(&cursor)) {
            CharCliQuestInfo info{};
            CharCliGetQuest(quest, &info);
            const HFrame entry = AddEntry(TextEncodeIdArgs(8, 7, info.name != nullptr ? info.name : u"", 0));
            if (entry == 0) continue;
            FrSendMsg(entry, UI_WEBLINK_QUEST, quest, nullptr);
            Settle(this, entry);
        }
        // Only the presence of a first log entry matters: it adds one link for the current map,
        // with variant 1 for a nonzero instance type.
        uint32_t log = 0;
        if (CharCliNextQuestLogEntry(&log) != kEnd) CreateEntryForWikiMission(MsCliGetMapId(), MsCliGetInstanceType() != 0 ? 1 : 0);
        break;
    }
    case 1: {
        std::vector<std::u16string> names;
        if (const char16_t* own = GuCliGetGuildName(GuCliGetOwnGuildId()); own != nullptr) names.emplace_back(own);
        for (const GuCliAllianceGuild* a = GuCliNextAllianceGuild(nullptr); a != nullptr; a = GuCliNextAllianceGuild(a))
            if (const char16_t* name = GuCliGetGuildName(a->id); name != nullptr) names.emplace_back(name);
        // Duplicates are removed so that the own guild is not listed twice if the alliance walk
        // yields it as well. The display order comes from the list's caption sort.
        for (const std::u16string& name : GmHelpUniqueNames(names)) {
            const HFrame entry = AddEntry(TextEncodeIdArgs(8, 7, name.c_str(), 0));
            if (entry == 0) continue;
            FrSendMsg(entry, UI_WEBLINK_GUILD, Ptr(name.c_str()), nullptr);
            Settle(this, entry);
        }
        break;
    }
    case 2:
        for (const GmHelpMission& m : GmHelpRecentMissions()) CreateEntryForWikiMission(m.mission, m.variant);
        break;
    case 3: {
        uint32_t bar[8] = {};
        for (uint32_t slot = 0; player != 0 && slot < 8; ++slot) {
            uint32_t copy = 0;
            CharCliGetSkillBarSlot(player, slot, &bar[slot], &copy);
        }
        // Without a player agent there is no bar to compare with, so null switches the filter off.
        // The ids need no range test here because GmHelpNoteSkill refused those outside the table.
        for (const uint32_t skill : GmHelpSkillsShown(GmHelpRecentSkills(), player != 0 ? bar : nullptr)) {
            const HFrame entry = TextEntry(this, ConstGetSkill(skill)->name);
            if (entry == 0) continue;
            FrSendMsg(entry, UI_WEBLINK_SKILL, skill, nullptr);
            Settle(this, entry);
        }
        break;
    }
    case 4: {
        if (player == 0) break;
        for (const uint32_t p : {CharCliGetPrimaryProfession(player), CharCliGetSecondaryProfession(player)}) {
            // Tested before the profession's name is looked up; a secondary profession of 0
            // therefore adds no link.
            if (p == 0 || p > 10) continue;
            const HFrame entry = AddEntry(TextEncodeIdArgs(70157, 10, TextEncodeId(ConstGetProfessionValueA(p)), 0));
            if (entry == 0) continue;
            FrSendMsg(entry, UI_WEBLINK_PROFESSION, p, nullptr);
            Settle(this, entry);
        }
        for (uint32_t slot = 0; slot < 8; ++slot) {
            uint32_t skill = 0, copy = 0;
            CharCliGetSkillBarSlot(player, slot, &skill, &copy);
            // These ids come from the bar and not from the checked recent list, so empty slots and
            // ids outside the table are passed over here.
            if (skill == 0 || skill >= CONST_SKILL_COUNT) continue;
            const HFrame entry = TextEntry(this, ConstGetSkill(skill)->name);
            if (entry == 0) continue;
            FrSendMsg(entry, UI_WEBLINK_SKILL, skill, nullptr);
            Settle(this, entry);
        }
        break;
    }
    case 5: {
        // Pairs of link number and caption text.
        const uint32_t links[4][2] = {{4, 69093}, {5, 69091}, {19, 70158}, {3, 69090}};
        for (const auto& l : links) {
            const HFrame entry = TextEntry(this, l[1]);
            if (entry == 0) continue;
            FrSendMsg(entry, UI_WEBLINK_LINK, l[0], nullptr);
            Settle(this, entry);
        }
        break;
    }
    default:
        break;
    }
}

void CHelpEntryGroupFrame::ClassStartup()
{
    // One bit for each of the six kinds, all open. The set is shared by the group frames and
    // outlives each of them, so a group made again finds its last open state until the class is
    // shut down.
    g_open = 0x3F;
    g_openMade = true;
}

void CHelpEntryGroupFrame::ClassShutdown()
{
    g_open = 0x3F;
    g_openMade = false;
}

uint32_t CHelpEntryGroupFrame::Proc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CHelpEntryGroupFrame>::Proc(record, arg, out);
}

// The parameter is the group kind. It is stored before anything else because Fill and Answer
// depend on it, and Fill comes last because it adds to the list made here.
bool CHelpEntryGroupFrame::Make(uintptr_t param)
{
    CHelpEntryGroupFrame* const g = this;
    const uint32_t kind = uint32_t(param);
    if (kind >= GM_HELP_KINDS) {
        LogMsg(LOG_LEVEL_ERROR, "CHelpEntryGroupFrame: group kind %u is not one of 0-5; the group stays empty", kind);
        return false;
    }
    g->kind = kind;
    // Style 1024 marks a collapsible group. Without it there is no header to open the group, so
    // the list below is shown whatever the open bit says.
    if (FrTestStyle(g->frame, 1024) != 0) {
        const HFrame header = FrCreate(g->frame, 0, 0, UiCtlGroupHeaderProc, 0, nullptr);
        FrSendMsg(header, UI_CTL_GROUP_MSG_SET_CAPTION, Ptr(TextEncodeId(kHeaders[kind])), nullptr);
        FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, GmHelpKindOpen(kind) ? 1 : 0, nullptr);
    }
    const HFrame list = FrCreate(g->frame, 0, 1, CtlFrameListProc, 0, nullptr);
    // Kinds 0 and 1 are sorted by caption; the others keep the order in which Fill adds them,
    // which puts the newest first for the recent lists.
    if (kind <= 1) {
        FrSendMsg(list, CTL_FRAMELIST_MSG_SORT_FN, reinterpret_cast<uintptr_t>(&CompareCaptions), nullptr);
    }
    FrShow(list, FrTestStyle(g->frame, 1024) == 0 || GmHelpKindOpen(kind) ? 1 : 0);
    // Every kind registers for all the messages; Answer filters them by the kinds mask.
    for (const Trigger& t : kTriggers) FrRegisterMsg(g->frame, t.message);
    g->Fill();
    return true;
}

// Its broadcasts and query end here, without the base.
bool CHelpEntryGroupFrame::Answer(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    CHelpEntryGroupFrame* const g = this;
    // Broadcasts end here whether or not a row matches, so the base never sees them.
    if (record->message >= FR_MSG_UI) {
        for (const Trigger& t : kTriggers) {
            if (t.message != record->message || (t.kinds >> g->kind & 1) == 0) continue;
            if (t.player) {
                const uint32_t agent = TriggerAgent(record->message, arg);
                if (agent == 0 || agent != CharCliGetPlayerAgentId()) continue;
            }
            g->Fill();
        }
        return true;
    }
    if (record->message != GM_HELP_GROUP_MSG_ANY_SHOWN) return false;
    if (out != nullptr) *static_cast<uint32_t*>(out) = g->shown > 0 ? 1 : 0;
    return true;
}

void CHelpEntryGroupFrame::Notify(const FrNotifyRecord* n)
{
    CHelpEntryGroupFrame* const g = this;
    if (n->childId == 0 && n->code == 6) {
        const bool open = n->arg != 0;
        // Closing kind 2 with all open turns 0x3F into 0x3B. Only the list is hidden: the link
        // count stays, so the panel keeps the group with its header, and the layout is renewed
        // because Arrange skips a hidden list.
        if (open) g_open |= 1u << g->kind;
        else g_open &= ~(1u << g->kind);
        if (const HFrame list = g->List(); list != 0) FrShow(list, open ? 1 : 0);
        FrRequestLayout(g->frame);
    } else if (n->childId == 1 && n->code == 6 && n->arg != 0) {
        // The list wraps the notice of its entry. Code 6 reports a link becoming shown or hidden
        // and adjusts the count; code 7 with a zero argument sorts the list again for the two
        // sorted kinds.
        const auto* e = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
        if (e->code == 6) g->CountChange(e->frame, e->arg != 0);
        else if (e->code == 7 && e->arg == 0 && g->kind <= 1) FrSendMsg(n->frame, CTL_FRAMELIST_MSG_SORT, 0, nullptr);
    }
}

void CHelpEntryGroupFrame::Arrange(float width, float height)
{
    float rect[4] = {0, 0, width, height};
    if (const HFrame header = FrGetChildById(frame, 0); header != 0) {
        MarginsPlace(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
        MarginsInset(MARGINS_TOP, rect, 18.0f);
    }
    // A hidden list is not placed, which leaves a closed group with its header alone.
    if (const HFrame list = List(); list != 0 && FrIsShown(list) != 0)
        MarginsPlace(list, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Panel and window

namespace {

// The help panel: the fixed group and the collapsible groups under their
// headings; a group shows or hides its entry frame as it asks.
class CHelpPanel : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t*)
    {
        const HFrame f = frame;
        const HFrame fixed = FrCreate(f, 0, 0, CtlFrameListProc, 0, nullptr);
        const HFrame groups = FrCreate(f, 1024, 1, CtlFrameListProc, 0, nullptr);
        FrSetFont(FrCreate(f, 0x20300, 2, CtlTextProc, Ptr(TextEncodeId(kFixedHeading)), nullptr), 8);
        FrSetFont(FrCreate(f, 0x20300, 3, CtlTextProc, Ptr(TextEncodeId(kGroupsHeading)), nullptr), 8);
        CtlFrameListAddFrame(fixed, 0, 5, CHelpEntryGroupFrame::Proc, 5);
        for (const uint32_t kind : kCollapsibleOrder) {
            // The kind also serves as the entry's id in the list, so the group can be shown or
            // hidden by its kind.
            const HFrame g = CtlFrameListAddFrame(groups, 1024, int32_t(kind), CHelpEntryGroupFrame::Proc, kind);
            // Starts as 0, so a group that could not be made or does not answer stays hidden. The
            // state is asked for once here; later changes arrive as notices.
            uint32_t any = 0;
            if (g != 0) FrSendMsg(g, GM_HELP_GROUP_MSG_ANY_SHOWN, 0, &any);
            CtlFrameListShowFrame(groups, int32_t(kind), any);
        }
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
                n != nullptr && n->code == 6 && n->arg != 0) {
                // A group's notice arrives wrapped by the frame list that holds it, so n->frame is
                // that list and e->childId the group. Both lists are served by the same code.
                const auto* e = reinterpret_cast<const CtlFrameListEntryNotify*>(n->arg);
                if (e->code == 6) CtlFrameListShowFrame(n->frame, e->childId, e->arg != 0 ? 1 : 0);
            }
            return true;
        case FR_MSG_CLIENT_SIZE:
            if (const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg); size != nullptr) {
                float rect[4] = {0, 0, size->width, size->height};
                constexpr uint32_t kRow = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT;
                // Each heading is placed before its list, first for the fixed group and then for
                // the collapsible ones.
                for (const int32_t id : {2, 0}) {
                    if (const HFrame c = FrGetChildById(frame, id); c != 0) MarginsPlace(c, kRow, rect, nullptr);
                }
                MarginsInset(MARGINS_TOP, rect, 12.0f);
                for (const int32_t id : {3, 1}) {
                    if (const HFrame c = FrGetChildById(frame, id); c != 0) MarginsPlace(c, kRow, rect, nullptr);
                }
            }
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t GmHelpPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CHelpPanel>::Proc(record, arg, out);
}

namespace {

// The zeroed buffer leaves an empty text if the edit field is missing, and an empty search opens
// the wiki link itself.
void Search(HFrame window)
{
    const HFrame edit = FrGetChildById(window, GM_HELP_CHILD_EDIT);
    char16_t text[256] = {};
    if (edit != 0) FrSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, 256, text);
    char address[OS_URL_SIZE] = {};
    GmHelpSearchAddress(text, address);
    UiOpenUrlText(address);
}

} // namespace

namespace {

// The guide's window: the search row, the header and the entries' view.
// Its notices and size end here, without the base.
class CHelpWindow : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t*) override
    {
        const HFrame f = frame;
        UiCtlBtnCreate(f, 0x8100, GM_HELP_CHILD_SEARCH, kSearchText);
        FrCreate(f, 0, GM_HELP_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
        FrCreate(f, 2304, GM_HELP_CHILD_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
        const HFrame view = FrCreate(f, 0x8100, GM_HELP_CHILD_VIEW, UiCtlViewProc, 0, nullptr);
        const CtlViewFrameDesc content{0, GmHelpPanelProc, 0};
        FrSendMsg(view, CTL_VIEW_MSG_SET_CONTENT, Ptr(&content), nullptr);
    }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CHILD_NOTIFY:
            if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr) {
                // Enter in the edit field is passed on as a click on the button, so both ways of
                // searching run through the same branch.
                if (n->childId == GM_HELP_CHILD_SEARCH && n->code == CTL_BTN_CLICKED)
                    Search(frame);
                else if (n->childId == GM_HELP_CHILD_EDIT && n->code == CTL_EDIT_ENTER)
                    if (const HFrame search = FrGetChildById(frame, GM_HELP_CHILD_SEARCH); search != 0)
                        FrSendMsg(search, CTL_BTN_MSG_CLICK, 0, nullptr);
            }
            return true;
        case FR_MSG_CLIENT_SIZE:
            if (const auto* size = reinterpret_cast<const FrClientSizeMsg*>(arg); size != nullptr) {
                const HFrame f = frame;
                float rect[4] = {0, 0, size->width, size->height};
                const HFrame search = FrGetChildById(f, GM_HELP_CHILD_SEARCH);
                const HFrame edit = FrGetChildById(f, GM_HELP_CHILD_EDIT);
                float b[2] = {0, 0}, e[2] = {0, 0};
                const float offered[2] = {size->width, 0};
                if (search != 0) FrMeasure(search, offered, b);
                if (edit != 0) FrMeasure(edit, offered, e);
                // The taller control sets the row's height, and the other is centred in it. A
                // missing control measures as 0 and takes no part.
                const float row = std::max(b[1], e[1]);
                const float bw = std::max(b[0], 100.0f);
                if (search != 0) {
                    // The row takes the top of the window, with its lower edge at height - row.
                    // For height 500, row 24 and a button 20 high, the button is placed at 500 -
                    // 24 + 2 = 478.
                    const float at[2] = {size->width - bw, size->height - row + (row - b[1]) / 2}, s[2] = {bw, b[1]};
                    FrSetPos(search, at, s);
                }
                if (edit != 0) {
                    const float at[2] = {0, size->height - row + (row - e[1]) / 2};
                    // Leaves a gap of 3 beside the button: width 400 with a button of 100 gives
                    // 297. In a window narrower than the button the result would be negative, so
                    // it is held at 1.
                    const float s[2] = {std::max(size->width - bw - 3.0f, 1.0f), e[1]};
                    FrSetPos(edit, at, s);
                }
                MarginsInset(MARGINS_TOP, rect, row);
                if (const HFrame header = FrGetChildById(f, GM_HELP_CHILD_HEADER); header != 0)
                    MarginsPlace(header, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, rect, nullptr);
                if (const HFrame view = FrGetChildById(f, GM_HELP_CHILD_VIEW); view != 0) {
                    // The view gets the rectangle left after the row and the header, so it has to
                    // be placed last.
                    const float s[2] = {rect[2] - rect[0], rect[3] - rect[1]};
                    FrSetPos(view, rect, s);
                }
            }
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t HelpGuideWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CHelpWindow>::Proc(record, arg, out);
}
