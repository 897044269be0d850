// The skill windows' recording fakes (see SkillFakes.h).
#include "Products/Kv/GameView/Tests/Skill/SkillFakes.h"

#include "Engine/Controls/CtlDef.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"

namespace {

// The control procedures and request functions below write to these globals, and the tests read
// them through the accessors. Both maps are keyed by frame, so several controls of one window keep
// separate records.
std::map<HFrame, SkillListState> g_lists;
std::map<HFrame, std::vector<std::pair<uint32_t, uintptr_t>>> g_images;
std::vector<std::vector<uint32_t>> g_requests;
std::set<uint32_t> g_known;
std::set<uint32_t> g_unlocked;
// Backing storage for the pointer that AcctCliGetSkillBits hands out, which is why it is not a
// local there.
std::vector<uint32_t> g_bits;
uint32_t g_professions = 0;

} // namespace

// Asking for an unknown frame creates an empty state and does not fail. The reference holds until
// that list is detached or the fakes are reset.
SkillListState& SkillList(HFrame list) { return g_lists[list]; }

void SkillListPick(HFrame list, uint32_t skill)
{
    // The selection is stored before the parent is notified, because a parent that asks with
    // message 68 during the notification has to see the new skill. A skill without an entry is
    // accepted too, but 68 then answers 0.
    g_lists[list].selected = skill;
    FrNotifyParent(list, 8, skill, 0);
}

std::vector<std::pair<uint32_t, uintptr_t>>& SkillImageMessages(HFrame frame) { return g_images[frame]; }
std::vector<std::vector<uint32_t>>& SkillRequests() { return g_requests; }
std::set<uint32_t>& SkillKnown() { return g_known; }
std::set<uint32_t>& SkillUnlocked() { return g_unlocked; }

// References obtained from SkillList or SkillImageMessages are dead after this call. g_bits needs
// no clearing, since it is rebuilt on each request.
void SkillFakesReset()
{
    g_lists.clear();
    g_images.clear();
    g_requests.clear();
    g_known.clear();
    g_unlocked.clear();
    g_professions = 0;
}

uint32_t& SkillUnlockedProfessions() { return g_professions; }

// Plays the skill list: it names CtlDefProc as its base class, records and handles messages 64 to
// 74 itself, and passes everything else to the base.
uint32_t GmCtlSkListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    }
    if (record->message == FR_MSG_DETACH) {
        // The state goes with the frame, so a test has to read the entries while the window is
        // still open.
        g_lists.erase(record->frame);
        return FrCallBaseProc(record, arg, out);
    }
    if (record->message < 64 || record->message > 74) return FrCallBaseProc(record, arg, out);
    SkillListState& s = g_lists[record->frame];
    s.messages.push_back(record->message);
    switch (record->message) {
    case 64:
        // Only the entries go; `selected` stays. Until the same skill is added again, message 68
        // answers 0 for it.
        s.entries.clear();
        break;
    case 65: {
        const auto* e = reinterpret_cast<const uint32_t*>(arg);
        s.entries.emplace_back(e[0], e[1]);
        break;
    }
    case 66:
        for (auto it = s.entries.begin(); it != s.entries.end(); ++it)
            if (it->first == uint32_t(arg)) {
                // Erasing invalidates the iterator, so the loop has to stop here; only the first
                // matching entry is removed.
                s.entries.erase(it);
                break;
            }
        if (s.selected == uint32_t(arg)) s.selected = 0;
        break;
    case 67:
        *static_cast<uint32_t*>(out) = s.entries.empty() ? 1 : 0;
        break;
    case 68: {
        auto* o = static_cast<uint32_t*>(out);
        o[0] = o[1] = 0;
        for (const auto& e : s.entries)
            if (e.first == s.selected) {
                o[0] = e.first;
                o[1] = e.second;
                break;
            }
        break;
    }
    case 69: {
        uint32_t has = 0;
        for (const auto& e : s.entries) has |= e.first == uint32_t(arg) ? 1 : 0;
        *static_cast<uint32_t*>(out) = has;
        break;
    }
    case 70:
        // A skill that is not in the list leaves nothing selected. Unlike SkillListPick, this does
        // not notify the parent.
        s.selected = 0;
        for (const auto& e : s.entries)
            if (e.first == uint32_t(arg)) s.selected = e.first;
        break;
    case 71:
        s.agent = uint32_t(arg);
        break;
    case 72:
        s.modeA = int32_t(arg);
        break;
    case 73:
        s.modeB = int32_t(arg);
        break;
    case 74: {
        s.title.clear();
        // Copies the text up to its zero unit, so the caller's buffer may go afterwards. A null
        // argument leaves just the terminator added below.
        for (const auto* w = reinterpret_cast<const uint16_t*>(arg); w != nullptr && *w != 0; ++w) s.title.push_back(*w);
        s.title.push_back(0);
        break;
    }
    default:
        break;
    }
    return 0;
}

namespace {

uint32_t ImageLike(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    }
    // Control messages are recorded and end here: the base does not see them and `out` is not
    // written. The argument is kept as a bare number, so anything it points to is not preserved.
    if (record->message >= 64 && record->message < FR_MSG_UI) {
        g_images[record->frame].emplace_back(record->message, arg);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

uint32_t GmCtlSkImageProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return ImageLike(record, arg, out); }
uint32_t GmCtlSkCardProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return ImageLike(record, arg, out); }

// The request functions send nothing. Each appends its number and fields to one shared list, so
// the order across different requests can be checked as well.
void CharCliSendRequest53(uint32_t value) { g_requests.push_back({53, value}); }
void CharCliSendRequest58(uint32_t agent, uint32_t value) { g_requests.push_back({58, agent, value}); }
void CharCliSendRequest82() { g_requests.push_back({82}); }
void CharCliSendRequest83(uint32_t value) { g_requests.push_back({83, value}); }
void ItCliSendRequest102(uint32_t item, uint32_t value) { g_requests.push_back({102, item, value}); }

uint32_t CharCliIsSkillKnown(uint32_t skill) { return g_known.count(skill) != 0 ? 1 : 0; }

const uint32_t* AcctCliGetSkillBits(uint32_t* words)
{
    // One bit per skill id: id 77 sets bit 13 of word 2. The 3405 / 32 + 1 = 107 words cover ids
    // up to 3423, and a larger id in the unlocked set would write past the end.
    g_bits.assign(3405 / 32 + 1, 0);
    for (const uint32_t s : g_unlocked) g_bits[s / 32] |= 1u << (s % 32);
    *words = uint32_t(g_bits.size());
    return g_bits.data();
}

// The argument is ignored: whichever agent is asked about gets the same profession bits.
uint32_t CharCliGetProfessionBits(uint32_t) { return g_professions; }

// The known skills in ascending order, each once.
uint32_t CharCliNextKnownSkill(uint32_t* cursor, uint32_t* skill, uint32_t* count)
{
    // The cursor is the lowest id still to be considered. With 5 and 9 known, a cursor of 0 yields
    // 5 and becomes 6, then yields 9 and becomes 10, and the next call returns 0 without touching
    // the outputs.
    auto it = g_known.lower_bound(*cursor);
    if (it == g_known.end()) return 0;
    *skill = *it;
    *count = 1;
    *cursor = *it + 1;
    return 1;
}

// The hero roster: keeps the chosen agent (the own character when asked to
// choose none), as the roster's figures would.
uint32_t GmPosseRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    }
    if (record->message == 65) {
        // The choice is stored on the frame itself, so SkillFakesReset has nothing to clear for
        // it, and message 64 reads it back from there.
        FrSetUserValue(record->frame, arg != 0 ? uint32_t(arg) : CharCliGetPlayerAgentId());
        return 0;
    }
    if (record->message == 64) {
        if (out != nullptr) *static_cast<uint32_t*>(out) = FrGetUserValue(record->frame);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
