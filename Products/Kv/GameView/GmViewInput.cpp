// GmViewInput: the game view's key actions and its pointer over the world.
//
// Keys: the game view registers the game's global actions (128-261) with
// key flag 4, the walking module's movement actions when not observing, the
// developer keys with flag 41 in a map with the developer flag and the free
// camera's keys while it is on. A key goes, in this order, to the developer
// keys, the free camera, a running cut-scene (swallowed), the start-menu
// gate (swallowed when every entry of its action is unavailable), the world
// map (140), a fully open world map (swallows the rest), walking (consumes
// and closes the NPC windows) and last the action table.
//
// Pointer: right or middle alone starts mouse-look (camera request 4 and the
// pointer locked for that button); left with another button runs forward;
// a left click alone picks an avatar or walks to the ground; the wheel
// zooms. Nothing while the world map is fully open or a cut-scene runs.
//
// Held states (name tags, hold-modifier, look-behind, camera-only, the
// concise toggle) are set on key down and cleared on key up.
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/AvWalk.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapDebug.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelDebugFlag.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/GameView/DlgDev.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmHeroCommander.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/GameView/GmStartMenu.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GmWalk.h"
#include "Products/Kv/GameView/GmWeaponBar.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/Shell/Pref.h"
#include "Engine/Map/MapWalk.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"
#include "Products/Kv/Windows/WinViewMsg.h"

namespace {

// Children the keys reach.
constexpr int32_t kChatChild = 12;
constexpr int32_t kCompassChild = 13;
constexpr int32_t kWeaponBarChild = 112;
constexpr int32_t kDevSoundChild = 15;
constexpr int32_t kDevTextChild = 16;

// Registry indexes of the windows the action table toggles.
enum : uint32_t {
    // These are indexes, not child ids. A window's child id is GMVIEW_WINDOW_FIRST_CHILD plus its
    // index, which is how Toggle and CloseAllWindows find it.
    kWinAttributes = 8,
    kWinDeckBuilder = 10,
    kWinFriends = 13,
    kWinGuild = 14,
    kWinHelpGuide = 16,
    kWinInventory = 17,
    kWinInvAggregate = 19,
    kWinMapWindow = 23,
    kWinObserveSelect = 26,
    kWinPartyMinions = 28,
    kWinPartySearch = 29,
    kWinPvpItemCreate = 38,
    kWinQuest = 39,
    kWinScoreChart = 41,
    kWinTemplateBase = 46,
    kWinTrade = 53,
};

// Camera request slots.
constexpr uint32_t kCamFree = 2;
constexpr uint32_t kCamMouseLook = 4;

// Modifier bits of key and mouse records.
constexpr uint32_t kModCtrl = 0x2;
constexpr uint32_t kModShift = 0x4;
// The sum of the Ctrl bit 2 and the Shift bit 4. DeveloperKey compares the whole modifier word
// with it, so one more modifier held down makes the test fail.
constexpr uint32_t kDeveloperModifiers = 6;

// Key flags of the registrations.
constexpr uint32_t kKeyFlags = 4;
constexpr uint32_t kDevKeyFlags = 41;
// The flags that key 68 carries while the concise toggle is engaged; at other times it carries
// kDevKeyFlags. ConciseToggle swaps the two.
constexpr uint32_t kQuickToggleFlags = 5;
constexpr uint32_t kConciseKey = 68;
constexpr uint32_t kConcisePref = 50;

// Category masks of the left click.
constexpr uint32_t kPickMask = 0x60026DB;
// The normal pick mask without bit 0x2000000.
constexpr uint32_t kPickMaskObserving = 0x40026DB;
constexpr uint32_t kPickMaskFollow = 0xDB;
// On this map a left click on the ground gives no move order; picking an agent still works.
constexpr uint32_t kNoWalkMap = 467;

// Actions registered only for a player who is not observing. An action that must also work for an
// observer belongs in kAlwaysKeys instead.
const uint32_t kNotObservingKeys[] = {175, 204, 129, 130, 131, 132, 178, 179, 180, 181, 205, 134, 143, 138, 139, 253,
                                      142, 202, 203, 184, 164, 165, 166, 167, 168, 169, 170, 171, 229, 230, 231, 232,
                                      233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248,
                                      249, 250, 251, 252};
const uint32_t kAlwaysKeys[] = {128, 176, 206, 207, 133, 140, 185, 186, 228, 194, 191, 189, 182, 209, 210, 211, 212,
                                213, 144, 208, 218, 136, 190, 161, 137, 148, 150, 151, 152, 153, 154, 155, 156, 157,
                                198, 199, 200, 201, 147, 188, 195, 149, 227, 158, 196, 197, 159, 160, 214, 215, 216,
                                217, 219, 220, 221, 222, 258, 259, 260, 261, 223, 224, 225, 226, 254, 255, 256, 257};
// Each code here has a case in DeveloperKey, and each case there has its code here. A new
// developer key needs both, or it is either never registered or falls through to the ordinary
// actions.
const uint32_t kDeveloperKeys[] = {65, 68, 69, 70, 75, 76, 79, 80, 82, 83, 84, 86, 90,
                                   33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 26, 27};

// Program-run state of the developer keys: the post-processing preset
// cursor (-1 off) and the mission point of keys 26 and 27.
int32_t g_preset = -1;
uint32_t g_missionPoint = 0;
// Key 34's full-detail state (starts off) and key 40's cloth switch (starts on).
bool g_fullDetail = false;
bool g_cloth = true;

// The path mesh's colour bytes (red, green, blue, alpha) for key 80.
constexpr uint8_t kPathMeshColour[4] = {0, 0, 255, 96};
// The prop pick's ray is at most this long.
constexpr float kPropPickReach = 25000.0f;

bool Observing() { return MsCliIsObserving(); }
bool Combat() { return MsCliGetInstanceType() == 1; }

// A window counts as open when its child frame exists. The request passed on is 1 to open when
// there is no such frame and 0 when there is one.
void Toggle(HFrame view, uint32_t index)
{
    const int32_t child = GMVIEW_WINDOW_FIRST_CHILD + static_cast<int32_t>(index);
    GmViewOpenWindow(view, index, FrGetChildById(view, child) == 0 ? 1 : 0, 0);
}

// A message to a child that does not exist is dropped silently, so callers need not check which
// panels the current mode has.
void SendChild(HFrame view, int32_t child, uint32_t message, uintptr_t arg)
{
    if (const HFrame frame = FrGetChildById(view, child); frame != 0)
        FrSendMsg(frame, message, arg, nullptr);
}

// Template window requests for the own character: the whole request record,
// as the storage menu sends it (the window that opens takes it as is).
void LoadTemplate(uint32_t kind, uint32_t agent) { FrUiBroadcast<TEMPLATES_MSG_LOAD>(TemplatesLoadRequest{kind, agent}); }
void SaveTemplate(uint32_t kind, uint32_t agent)
{
    // Zeroed first, so any field of the record other than the two set below is sent as zero.
    TemplatesSaveRequest request{};
    request.kind = kind;
    request.agent = agent;
    FrUiBroadcast<TEMPLATES_MSG_SAVE>(request);
}

// Builds the category mask through GmViewNameTagMask, so the target keys and the name tags share
// one definition of the groups. A nonzero third argument steps backward.
void Select(uint32_t which, uint32_t narrow, uint32_t previous)
{
    const uint32_t mask = GmViewNameTagMask(which, narrow);
    if (previous != 0)
        AvSelectPrevious(mask);
    else
        AvSelectNext(mask);
}

// Party member n of the own party: a player or an agent entry.
void SelectPartyMember(uint32_t n)
{
    // There is no entry when n lies past the end of the party, and the key then does nothing.
    const PyCliOrderEntry* entry = PyCliGetOrderEntry(0, n);
    if (entry == nullptr)
        return;
    // The kind decides what the id means: a player number for kind 0, an agent id for kind 1.
    // Other kinds are ignored here, while CyclePartyTarget treats them as agents.
    if (entry->kind == 0)
        FrUiBroadcast<UI_MSG_SELECT_PLAYER>({4, entry->id});
    else if (entry->kind == 1)
        FrUiBroadcast<UI_MSG_SELECT_AGENT>({4, entry->id});
}

// The party target cycle over the own party's players, members, heroes and
// minions. The party may change between the count and the walk (it comes
// from the server): a missing entry ends the cycle with a log line.
void CyclePartyTarget(bool forward)
{
    const uint32_t count = PyCliGetPartyPlayerCount(0) + PyCliGetPartyMemberCount(0) + PyCliGetPartyHeroCount(0) +
                           PyCliGetPartyMinionCount(0);
    if (count == 0)
        return;
    const uint32_t own = CharCliGetPlayerAgentId();
    // True when the player has no agent, when that agent does not exist, or when its character
    // flag 0x10 is set. The cycle then starts from the controlled agent instead of the current
    // selection, and it accepts entries whose agent is not present.
    const bool free = own == 0 || !AvExists(own) || (AvGetCharFlags(own) & 0x10) != 0;
    const uint32_t reference = free ? AvGetControlledAgent() : AvSelectGetFirst();
    // The value count stands for no starting position. With four entries, a forward step from 4
    // gives 0 and a backward step gives 3, so a cycle without a reference begins at the first or
    // the last member.
    uint32_t e = count;
    if (reference != 0) {
        // A nonzero result is the player number behind the agent, and party entries of players are
        // found by that number. Other members are looked up by agent id.
        const uint32_t player = AvHasExtra(reference);
        const PyCliOrderEntry* found =
            player != 0 ? PyCliFindOrderByPlayer(0, player) : PyCliFindOrderByAgent(0, reference);
        if (found != nullptr)
            e = found->position;
    }
    // Wraps at both ends: with four entries, forward from 3 gives 0 and backward from 0 gives 3.
    const auto step = [&](uint32_t i) { return forward ? (i + 1 >= count ? 0 : i + 1) : (i == 0 ? count - 1 : i - 1); };
    e = step(e);
    // Remembers where the walk began, so each position is tried at most once. Since the walk
    // starts one step past the reference, the reference itself comes last and is chosen again if
    // no other member qualifies.
    const uint32_t first = e;
    for (;;) {
        const PyCliOrderEntry* entry = PyCliGetOrderEntry(0, e);
        if (entry == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: party entry %u of %u is missing; the target cycle ends", e, count);
            return;
        }
        // A player entry holds a player number that must be turned into an agent first; the other
        // kinds already hold the agent id.
        const uint32_t agent = entry->kind == 0 ? CharCliGetPlayerAgent(entry->id) : entry->id;
        // Unless the free case applies, members without an existing agent are skipped and the walk
        // goes on to the next one.
        if (free || (agent != 0 && AvExists(agent))) {
            if (entry->kind == 0)
                FrUiBroadcast<UI_MSG_SELECT_PLAYER>({4, entry->id});
            else if (agent != 0)
                FrUiBroadcast<UI_MSG_SELECT_AGENT>({4, agent});
            return;
        }
        e = step(e);
        // A full circle without a usable member leaves the selection as it was.
        if (e == first)
            return;
    }
}

// Template window n (2-6, registry index 46 + n): closes an open one, else
// asks its handler to open it.
void TemplateKey(uint32_t n)
{
    // Starts at 0, so the window counts as closed when no handler writes an answer.
    uint32_t open = 0;
    FrUiBroadcast<TEMPLATES_MSG_IS_OPEN>(n, &open);
    if (open != 0) {
        FrUiBroadcast<TEMPLATES_MSG_CLOSE>(n);
        return;
    }
    const uint32_t own = CharCliGetPlayerAgentId();
    // Windows 2 and 3 load and windows 5 and 6 save. In both pairs the first uses kind 1 and the
    // second kind 0. Window 4 is the manager and takes no agent.
    switch (n) {
    case 2:
        LoadTemplate(1, own);
        break;
    case 3:
        LoadTemplate(0, own);
        break;
    case 4: {
        FrUiBroadcast<TEMPLATES_MSG_MANAGE>({2});
        break;
    }
    case 5:
        SaveTemplate(1, own);
        break;
    case 6:
        SaveTemplate(0, own);
        break;
    default:
        break;
    }
}

// The active hero in commander slot h, or null.
const ChCliActiveHero* HeroInSlot(uint32_t h)
{
    // The commander slot gives a hero id, and the active hero with the same id gives the agent. A
    // hero listed in the commander but not active ends in null, so callers must check the result.
    const GmHeroEntry* entry = GmHeroCommanderBySlot(h);
    if (entry == nullptr)
        return nullptr;
    uint32_t cursor = 0;
    while (const ChCliActiveHero* hero = CharCliNextActiveHero(&cursor))
        if (hero->hero == entry->hero)
            return hero;
    return nullptr;
}

void HeroWindowKey(uint32_t h)
{
    if (const ChCliActiveHero* hero = HeroInSlot(h); hero != nullptr) {
        const uint32_t agent = hero->agent;
        FrUiBroadcast<UI_MSG_HERO_WINDOW_TOGGLE>({agent});
    }
}

// The pet window of an owner: broadcast 0x100001ad with the pet the owner
// has (its handler toggles the pet's commander window).
void PetWindowKey(uint32_t owner)
{
    // An owner of 0 comes from a player without an agent or from an empty hero slot, and there is
    // no pet to look for.
    if (owner == 0)
        return;
    uint32_t cursor = 0;
    // The iteration ends at pet 0. The first pet whose owner matches is used, and the search stops
    // there.
    for (uint32_t pet = CharCliNextPet(&cursor); pet != 0; pet = CharCliNextPet(&cursor)) {
        ChCliPetEntry entry{};
        if (CharCliGetPet(pet, &entry) != 0 && entry.owner == owner) {
            FrUiBroadcast<UI_MSG_PET_WINDOW_TOGGLE>({pet});
            return;
        }
    }
}

void HeroSkillKey(uint32_t h, uint32_t slot)
{
    const GmHeroEntry* entry = GmHeroCommanderBySlot(h);
    if (entry == nullptr || entry->ordinal == 38)
        return;
    const ChCliActiveHero* hero = HeroInSlot(h);
    if (hero == nullptr)
        return;
    // Stays 0 when the slot holds no skill, which the test below turns into no action.
    uint32_t skill = 0;
    uint32_t copy = 0;
    CharCliGetSkillBarSlot(hero->agent, slot, &skill, &copy);
    if (skill == 0)
        return;
    // Tested before the combat check, so with the hold-modifier down the key sends its ally-skill
    // message in any instance type. Without it the key works only in instance type 1.
    if ((GmViewGetState().flags & GMVIEW_F_HOLD_MODIFIER) != 0) {
        CharCliSendAllySkill(hero->agent, slot);
        return;
    }
    if (!Combat())
        return;
    // The slot in use is cancelled; otherwise it is used on the selection
    // (the skill bar's requests of the skill store).
    if (CharCliIsSkillActive(hero->agent, slot) != 0)
        CharCliCancelSkillSlot(hero->agent, slot);
    else
        CharCliUseSkillSlot(hero->agent, slot, AvSelectGetFirst());
}

// Runs once with true when key 68 goes down and once with false when it comes up. Each run flips
// the preference, so a setting of 1 becomes 0 while the key is held and returns to 1 afterwards.
void ConciseToggle(HFrame view, bool engage)
{
    GmViewState& s = GmViewGetState();
    LogMsg(LOG_LEVEL_INFO, engage ? "Engaging quick-toggle of concise skill descriptions."
                     : "Disengaging quick-toggle of concise skill descriptions.");
    PrefSetFlag(kConcisePref, PrefGetFlag(kConcisePref) != 0 ? 0 : 1);
    if (engage)
        s.flags |= GMVIEW_F_CONCISE_TOGGLE;
    else
        s.flags &= ~GMVIEW_F_CONCISE_TOGGLE;
    // The key is taken off with the flags it holds now and put back with the other set. Both lines
    // depend on engage in opposite ways and must stay paired.
    FrUnregisterKey(view, kConciseKey, engage ? kDevKeyFlags : kQuickToggleFlags);
    FrRegisterKey(view, kConciseKey, engage ? kQuickToggleFlags : kDevKeyFlags);
}

// Key 42: the prop under the stored pointer, logged by its file.
void PropPick()
{
    const GmViewState& s = GmViewGetState();
    // The pointer holds this sentinel until a position is stored, and without a position there is
    // no ray to test.
    if (s.pointer[0] >= kPointerUnset) {
        LogMsg(LOG_LEVEL_INFO, "No prop intersection found");
        return;
    }
    Vec3 from{};
    Vec3 farPoint{};
    const bool ray = GmViewPointerRay(s.pointer[0], s.pointer[1], &from, &farPoint);
    Vec3 d{farPoint.x - from.x, farPoint.y - from.y, farPoint.z - from.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    uint32_t index = 0;
    bool hit = false;
    // A failed ray leaves both points at zero and so a length of zero. This test keeps the
    // normalisation below from dividing by zero or spreading a non-finite value.
    if (ray && length > 0 && std::isfinite(length)) {
        d = Vec3{d.x / length, d.y / length, d.z / length};
        float reach = length < kPropPickReach ? length : kPropPickReach;
        // The reach goes in by address, and the prop ray then ends at whatever is left in it.
        // Terrain nearer than the limit can thus cut the ray short, so that a prop behind a hill
        // is not reported.
        MapIntersectTerrain(from, d, &reach);
        const Vec3 to{from.x + d.x * reach, from.y + d.y * reach, from.z + d.z * reach};
        float distance = reach;
        hit = MapIntersectProps(&from, &to, &distance, &index);
    }
    const char16_t* name = hit ? MapGetPropLabel(index) : nullptr;
    if (name == nullptr) {
        LogMsg(LOG_LEVEL_INFO, "No prop intersection found");
        return;
    }
    // A name that converts to a nonzero file id is logged as that number; any other name is logged
    // as text, converted to UTF-8.
    if (const uint32_t id = FileNameToId(name); id != 0) {
        LogMsg(LOG_LEVEL_INFO, "Intersection with prop file 0x%x found", id);
        return;
    }
    char narrow[256];
    StrToUtf8(narrow, name, sizeof narrow);
    LogMsg(LOG_LEVEL_INFO, "Intersection with prop file \"%s\" found", narrow);
}

// Keys 36 and 37: a developer dialog opens, or closes when it is open.
void ToggleDevDialog(HFrame view, int32_t child)
{
    // The frame's existence is the dialog's only open state, so a second press destroys it.
    if (const HFrame open = FrGetChildById(view, child); open != 0) {
        FrDestroy(open);
        return;
    }
    if (child == kDevSoundChild) {
        const HFrame dialog = FrCreate(view, 0x20, kDevSoundChild, DlgDevSoundProc, 0, nullptr);
        // The dialog procedure is added only to a frame that still exists after its creation.
        if (dialog != 0 && FrIsValid(dialog) != 0)
            FrAddProc(dialog, UiCtlDlgProc, 0x41);
        return;
    }
    FrCreate(view, 0, kDevTextChild, DlgDevTextProc, 0, u"DevText");
    FrApplyForm(view, u"GmView-Dialog");
}

// The developer keys (modifier word exactly 6): true when the key was one.
bool DeveloperKey(HFrame view, uint32_t key, uint32_t modifiers)
{
    // Returning false lets the key go on to the camera, walking and the action table, so the same
    // code can have an ordinary meaning without these modifiers.
    if (modifiers != kDeveloperModifiers)
        return false;
    GmViewState& s = GmViewGetState();
    switch (key) {
    case 26:
    case 27: {
        const uint32_t count = MapMissionGetCount(GM_WALK_MISSION_KIND);
        // Without mission points the key is still consumed. Leaving here also keeps the remainder
        // below from dividing by zero.
        if (count == 0)
            return true;
        // Adding count - 1 steps back without the unsigned index going below zero. With five
        // points, key 26 moves from 0 to 4 and key 27 from 4 to 0.
        g_missionPoint = key == 26 ? (g_missionPoint + count - 1) % count : (g_missionPoint + 1) % count;
        GmWalkToMissionPoint(g_missionPoint);
        return true;
    }
    case 33:
        MapToggleDebugFlag();
        return true;
    case 34:
        g_fullDetail = !g_fullDetail;
        ModelForceFullDetail(g_fullDetail ? 1 : 0);
        ModelDeferUpdates(g_fullDetail ? 1 : 0);
        return true;
    case 35:
        ModelToggleDebugFlag();
        return true;
    case 36:
        ToggleDevDialog(view, kDevSoundChild);
        return true;
    case 37:
        ToggleDevDialog(view, kDevTextChild);
        return true;
    case 39:
        MapPropCycleDisplayMode();
        return true;
    case 40:
        g_cloth = !g_cloth;
        GrClothEnable(g_cloth ? 1 : 0);
        return true;
    case 42:
        PropPick();
        return true;
    case 75:
        MapToggleTerrainDebug();
        return true;
    case 79:
        MapPathToggleDebugTexture();
        return true;
    case 80:
        MapPathToggleDebugModel(kPathMeshColour);
        return true;
    case 86:
        // Switches between 0 and 1; any value other than 1 becomes 1.
        MapSetDetailSetting(0, MapGetDetailSetting(0) == 1 ? 0 : 1);
        MapShowOcclusionPlanes();
        return true;
    case 38: {
        // Presets 0-8 at full strength, then off.
        g_preset = g_preset >= 8 ? -1 : g_preset + 1;
        // Off is sent as preset 0 at strength 0, because the record's unsigned field cannot carry
        // -1. Nine presses go through presets 0 to 8, and the tenth switches the effect off.
        const StateMsgPostPreset record{g_preset < 0 ? 0u : static_cast<uint32_t>(g_preset), g_preset < 0 ? 0.0f : 1.0f};
        FrUiBroadcast<UI_MSG_POST_PRESET>(record);
        return true;
    }
    case 41:
        CommCliSendText(u"/.write", 0);
        return true;
    case 65:
        AvSaveLog(u"AvError.log");
        return true;
    case 68:
        // A repeated key-down while the toggle is engaged must not flip the preference a second
        // time.
        if ((s.flags & GMVIEW_F_CONCISE_TOGGLE) == 0)
            ConciseToggle(view, true);
        return true;
    // Keys 69 and 82 do nothing but still count as handled, so they do not reach the ordinary
    // actions.
    case 69:
    case 82:
        return true;
    case 70:
        GmCamSetRequest(kCamFree, GmCamGetRequest(kCamFree) != 0 ? 0 : 1);
        // The free camera's keys are registered only while its request is on. The whole set is
        // therefore dropped and built again after the request changes.
        FrUnregisterAllKeys(view);
        GmViewRegisterKeys(view);
        return true;
    case 76:
        // The developer skill-use chat lines: their broadcasts on or off.
        s.flags ^= GMVIEW_F_SKILL_TEXTS;
        // The flag has just been flipped, so the loop registers or unregisters all five messages
        // according to the new state.
        for (const uint32_t id : {UI_MSG_SKILL_CANCELED, AV_MSG_SKILL_RELEASED, UI_MSG_AGENT_VALUE_48,
                                  AV_MSG_SKILL_INTERRUPTED, AV_MSG_SKILL_ACTIVATION}) {
            if ((s.flags & GMVIEW_F_SKILL_TEXTS) != 0)
                FrRegisterMsg(view, id);
            else
                FrUnregisterMsg(view, id);
        }
        return true;
    case 83:
        AgTrackReleaseAll();
        return true;
    case 84:
        // Without a stored pointer position the key is consumed and nothing moves.
        if (s.pointer[0] < kPointerUnset)
            GmWalkScreenPointDirect(s.pointer[0], s.pointer[1]);
        return true;
    case 90:
        CommCliSendText(u"/.hotkey 1 4", 0);
        return true;
    default:
        return false;
    }
}

// The start-menu gate: an action bound to entries goes on only when one of
// them is available.
bool GateAllows(uint32_t action)
{
    // The lookup takes count by address and carries its place in the list there between calls, so
    // it must start at 0 and be passed on unchanged. A result of GM_START_MENU_ENTRIES or more
    // ends the search.
    uint32_t count = 0;
    bool bound = false;
    for (uint32_t entry = GmStartMenuFindEntry(action, &count); entry < GM_START_MENU_ENTRIES;
         entry = GmStartMenuFindEntry(action, &count)) {
        bound = true;
        if (GmStartMenuEntryAvailable(entry) != 0)
            return true;
    }
    // Reached when no entry was available. An action bound to no entry passes; one whose entries
    // are all unavailable is stopped.
    return !bound;
}

void CloseAllWindows(HFrame view)
{
    for (uint32_t index = 0; index < GMVIEW_WINDOW_COUNT; ++index) {
        // The trade window is left open by the close-all key.
        if (index == kWinTrade)
            continue;
        if (const HFrame window = FrGetChildById(view, GMVIEW_WINDOW_FIRST_CHILD + static_cast<int32_t>(index));
            window != 0)
            FrClose(window);
    }
    SendChild(view, kChatChild, GMCHAT_MSG_CLOSE, 0);
}

// Handles numbered ranges first, turning the action into an index, and then single actions in the
// switch. No action appears in both parts, and a new one must not either, or it would run twice.
void ActionTable(HFrame view, uint32_t action, uint32_t modifiers)
{
    GmViewState& s = GmViewGetState();
    const bool shift = (modifiers & kModShift) != 0;
    const uint32_t own = CharCliGetPlayerAgentId();
    if (action >= 129 && action <= 132) {
        SendChild(view, kWeaponBarChild, GMWEAPON_MSG_SELECT, action - 129);
    } else if (action >= 150 && action <= 157) {
        SelectPartyMember(action - 150);
    } else if (action >= 198 && action <= 201) {
        // Continues the range above: 150 to 157 select members 0 to 7, and 198 to 201 select
        // members 8 to 11.
        SelectPartyMember(action - 198 + 8);
    } else if (action >= 164 && action <= 171) {
        GmSkUseBarSlot(own, action - 164);
    } else if (action >= 178 && action <= 181) {
        // These keys only open the inventory, passing it an index from 0 to 3. They do nothing
        // when it is already open or on a class 5 map.
        if (FrGetChildById(view, GMVIEW_WINDOW_FIRST_CHILD + kWinInventory) == 0 && !MsCliIsMapClass5()) {
            if (const HFrame inventory = GmViewOpenWindow(view, kWinInventory, 1, 0); inventory != 0)
                FrSendMsg(inventory, INV_WINDOW_MSG_OPEN, action - 178, nullptr);
        }
    } else if (action >= 214 && action <= 217) {
        SendChild(view, kCompassChild, COMPASS_MSG_KEY, action - 214);
    } else if ((action >= 220 && action <= 222) || (action >= 258 && action <= 261)) {
        // The hero slots are split over two ranges: 220 to 222 are slots 0 to 2, and 258 to 261
        // are slots 3 to 6.
        HeroWindowKey(action <= 222 ? action - 220 : action - 258 + 3);
    } else if ((action >= 224 && action <= 226) || (action >= 254 && action <= 257)) {
        // The same split as for the hero windows, with 224 to 226 and 254 to 257. An empty slot
        // passes owner 0, which PetWindowKey ignores.
        const ChCliActiveHero* hero = HeroInSlot(action <= 226 ? action - 224 : action - 254 + 3);
        PetWindowKey(hero != nullptr ? hero->agent : 0);
    } else if (action >= 229 && action <= 252) {
        // Twenty-four actions cover three heroes with eight slots each. Action 238 has offset 9,
        // which is hero slot 1 and skill slot 1.
        HeroSkillKey((action - 229) / 8, (action - 229) % 8);
    }
    switch (action) {
    case 128:
        GmViewActOnAgent(AvSelectGetFirst(), 0, 0);
        break;
    case 133:
        CloseAllWindows(view);
        break;
    case 134:
        SendChild(view, kWeaponBarChild, GMWEAPON_MSG_CYCLE, shift ? 0 : 1);
        break;
    case 136:
        if ((modifiers & kModCtrl) != 0) {
            const uint32_t agent = AvSelectGetFirst();
            // Only an agent of type 219 is asked for a player number. With anything else selected,
            // Ctrl with this key does nothing.
            const uint32_t player = agent != 0 && AvGetType(agent) == 219 ? AvHasExtra(agent) : 0;
            if (player != 0 && AvExists(agent)) {
                const EncodedText name = CharCliGetPlayerName(player);
                if (name != nullptr)
                    SendChild(view, kChatChild, GMCHAT_MSG_WHISPER, reinterpret_cast<uintptr_t>(name));
            }
        } else {
            // The chat is opened for typing before it is given the focus.
            SendChild(view, kChatChild, GMCHAT_MSG_OPEN_TYPING, 2);
            SendChild(view, kChatChild, GMCHAT_MSG_FOCUS, 0);
        }
        break;
    case 137:
        // The bit stays set until GmViewOnKeyRelease clears it. The name tags must be computed
        // again after each change, because nothing here reads the flag on its own.
        s.flags |= GMVIEW_F_NAME_TAGS_A;
        GmViewUpdateNameTags();
        break;
    case 138:
        Toggle(view, kWinAttributes);
        break;
    case 139:
        Toggle(view, kWinInventory);
        break;
    case 142:
        Toggle(view, kWinQuest);
        break;
    case 143:
        Toggle(view, kWinDeckBuilder);
        break;
    case 144:
        GmCamSetLookBehind(1);
        break;
    case 147:
        AvSelectNearest(GmViewNameTagMask(0x8000, 1));
        break;
    case 148:
        s.flags |= GMVIEW_F_NAME_TAGS_B;
        GmViewUpdateNameTags();
        break;
    case 149:
        // Actions 149 and 158 run through the same group in opposite directions, and Shift
        // reverses each of them. Actions 196 and 197 do the same for another group.
        Select(0x8000, 1, shift ? 1 : 0);
        break;
    case 158:
        Select(0x8000, 1, shift ? 0 : 1);
        break;
    case 159: {
        // The first party entry is selected by agent here even when it is a player, unlike in
        // SelectPartyMember, which sends the player number.
        const PyCliOrderEntry* entry = PyCliGetOrderEntry(0, 0);
        if (entry != nullptr && entry->kind == 1)
            FrUiBroadcast<UI_MSG_SELECT_AGENT>({4, entry->id});
        else if (entry != nullptr && entry->kind == 0)
            FrUiBroadcast<UI_MSG_SELECT_AGENT>({4, CharCliGetPlayerAgent(entry->id)});
        break;
    }
    case 160:
        if (own != 0 && AvExists(own))
            AvSelectSetFirst(own);
        break;
    case 161:
        if (const HFrame chat = FrGetChildById(view, kChatChild); chat != 0) {
            // Stays 0 if the chat does not answer, and the chat is then told to close.
            uint32_t closed = 0;
            FrSendMsg(chat, GMCHAT_MSG_IS_CLOSED, 0, &closed);
            FrSendMsg(chat, closed != 0 ? GMCHAT_MSG_OPEN : GMCHAT_MSG_CLOSE, 0, nullptr);
        }
        break;
    case 175:
        CharCliSendRequest33();
        CharCliSyncActionPosition();
        GmWalkCancelKeys();
        // Sends key 4 to the compass; actions 214 to 217 send it 0 to 3.
        SendChild(view, kCompassChild, COMPASS_MSG_KEY, 4);
        break;
    case 176:
        GmCamSetCameraOnly(1);
        break;
    case 182:
        Toggle(view, kWinMapWindow);
        break;
    case 184:
        Toggle(view, kWinInvAggregate);
        break;
    case 185:
        Toggle(view, kWinFriends);
        break;
    case 186:
        Toggle(view, kWinGuild);
        break;
    case 188:
        AvSelectNearest(GmViewNameTagMask(0x4000, 1));
        break;
    case 189:
        Toggle(view, kWinScoreChart);
        break;
    case 190:
        SendChild(view, kChatChild, GMCHAT_MSG_OPEN_TYPING, 0);
        SendChild(view, kChatChild, GMCHAT_MSG_WHISPER, reinterpret_cast<uintptr_t>(CtChatEditGetReplyName()));
        break;
    case 191:
        // In instance type 0 the key toggles the party search window; in the other types it
        // toggles the party display.
        if (MsCliGetInstanceType() == 0)
            Toggle(view, kWinPartySearch);
        else
            GmViewToggleParty(view);
        break;
    case 194:
        if (Observing())
            GmViewAskLeaveObserver(view);
        else
            Toggle(view, kWinObserveSelect);
        break;
    case 195:
        AvSelectNearest(GmViewNameTagMask(0x2000, 1));
        break;
    case 196:
        Select(0x2000, 1, shift ? 1 : 0);
        break;
    case 197:
        Select(0x2000, 1, shift ? 0 : 1);
        break;
    case 202:
        // Actions 202 and 203 cycle in opposite directions, and Shift reverses both.
        CyclePartyTarget(!shift);
        break;
    case 203:
        CyclePartyTarget(shift);
        break;
    case 204:
        GmViewActOnAgent(AvSelectGetFirst(), 1, 0);
        break;
    case 205:
        CharCliSendDropBundle();
        break;
    case 206:
        GmCamZoom(1);
        break;
    case 207:
        GmCamZoom(-1);
        break;
    case 208:
        s.flags |= GMVIEW_F_HOLD_MODIFIER;
        break;
    case 209:
        // Templates of kind 1, loaded by 209 and saved by 212, need this player flag. Those of
        // kind 0, on 210 and 213, do not.
        if (CharCliIsOwnPlayerFlag11() != 0)
            TemplateKey(2);
        break;
    case 210:
        TemplateKey(3);
        break;
    case 211:
        TemplateKey(4);
        break;
    case 212:
        if (CharCliIsOwnPlayerFlag11() != 0)
            TemplateKey(5);
        break;
    case 213:
        TemplateKey(6);
        break;
    case 218:
        if (MsCliGetInstanceType() == 0 && CharCliIsOwnPlayerFlag11() != 0)
            Toggle(view, kWinPvpItemCreate);
        break;
    case 219:
        SendChild(view, kCompassChild, COMPASS_MSG_CANCEL, 0);
        break;
    case 223:
        PetWindowKey(own);
        break;
    case 227:
        AvSelectSetFirst(0);
        break;
    case 228:
        Toggle(view, kWinHelpGuide);
        break;
    case 253:
        Toggle(view, kWinPartyMinions);
        break;
    default:
        break;
    }
}

} // namespace

// Turns up to three group bits into one agent category mask by joining the parts of each group.
// With 0x8000 and 0x4000 set and instance type 0, the result is 0x2000001 joined with 0x6A0, which
// is 0x20006A1. No group bits give 0.
uint32_t GmViewNameTagMask(uint32_t bits, uint32_t narrow)
{
    const bool combat = Combat();
    uint32_t mask = 0;
    if ((bits & 0x8000) != 0)
        mask |= combat ? 0x2008u : 0x2000001u;
    if ((bits & 0x4000) != 0) {
        uint32_t part = combat ? (Observing() ? 0x8000693u : 0xA000693u) : 0x6A0u;
        // The narrow form, used by the target keys, drops categories 0x600. Outside instance type
        // 1 it turns 0x6A0 into 0xA0. The name tags pass 0 and keep them.
        if (narrow != 0)
            part &= ~0x600u;
        mask |= part;
    }
    if ((bits & 0x2000) != 0)
        mask |= 0x1000600u;
    return mask;
}

// Builds the mask from both held flags every time, so releasing one name tag key leaves the other
// key's tags on.
void GmViewUpdateNameTags()
{
    const uint32_t flags = GmViewGetState().flags;
    const uint32_t bits = ((flags & GMVIEW_F_NAME_TAGS_A) != 0 ? 0x8000u : 0u) |
                          ((flags & GMVIEW_F_NAME_TAGS_B) != 0 ? 0x4000u : 0u);
    AvSetNameTagMask(GmViewNameTagMask(bits, 0));
}

// Chooses the set from the current mode, map flag and camera request but removes nothing. When one
// of these changes, the old keys have to be unregistered before this runs again, as key 70 does.
void GmViewRegisterKeys(HFrame view)
{
    if (!Observing()) {
        for (uint32_t key : kNotObservingKeys)
            FrRegisterKey(view, key, kKeyFlags);
        GmWalkRegisterKeys(view);
    }
    for (uint32_t key : kAlwaysKeys)
        FrRegisterKey(view, key, kKeyFlags);
    if (MsCliIsMapFlag3()) {
        for (uint32_t key : kDeveloperKeys)
            FrRegisterKey(view, key, kDevKeyFlags);
    }
    if (GmCamGetRequest(kCamFree) != 0)
        GmCamRegisterKeys(view);
}

void GmViewOnKeyAction(HFrame view, const FrKeyRecord* key)
{
    const uint32_t action = key->code;
    // Tested first, so the developer keys work during a cut-scene and under a fully open world
    // map.
    if (MsCliIsMapFlag3() && DeveloperKey(view, action, key->modifiers))
        return;
    if (GmCamGetRequest(kCamFree) != 0) {
        uint32_t handled = 0;
        GmCamOnKeyDown(action, &handled);
        if (handled != 0)
            return;
    }
    if (CiCliIsRunning() != 0)
        return;
    if (!GateAllows(action))
        return;
    // Handled before the world map test below, so that the key that opened the map can also close
    // it.
    if (action == 140) {
        GmViewToggleWorldMap(view);
        return;
    }
    if ((GmViewGetState().flags & GMVIEW_F_WORLD_MAP_FULL) != 0)
        return;
    // Walking is left out while the free camera is on. A key that the camera did not take then
    // goes straight to the action table.
    if (!Observing() && GmCamGetRequest(kCamFree) == 0) {
        uint32_t handled = 0;
        GmWalkOnKeyDown(action, &handled);
        if (handled != 0) {
            GmViewCloseNpcWindows(view);
            return;
        }
    }
    ActionTable(view, action, key->modifiers);
}

// Unlike key-down, a release is not stopped by a cut-scene, the start-menu gate or the world map.
// A state set before one of these began is therefore still cleared when the key comes up.
void GmViewOnKeyRelease(HFrame view, const FrKeyRecord* key)
{
    GmViewState& s = GmViewGetState();
    const uint32_t action = key->code;
    // The modifiers are not tested, so the toggle ends even when Ctrl or Shift was let go before
    // the key.
    if (MsCliIsMapFlag3() && action == kConciseKey && (s.flags & GMVIEW_F_CONCISE_TOGGLE) != 0) {
        ConciseToggle(view, false);
        return;
    }
    switch (action) {
    case 137:
        s.flags &= ~GMVIEW_F_NAME_TAGS_A;
        GmViewUpdateNameTags();
        break;
    case 144:
        GmCamSetLookBehind(0);
        break;
    case 148:
        s.flags &= ~GMVIEW_F_NAME_TAGS_B;
        GmViewUpdateNameTags();
        break;
    case 176:
        GmCamSetCameraOnly(0);
        break;
    case 208:
        s.flags &= ~GMVIEW_F_HOLD_MODIFIER;
        break;
    default:
        break;
    }
    // Camera and walking both get the release, whatever the switch did with it. The handled value
    // is not used afterwards.
    uint32_t handled = 0;
    GmCamOnKeyUp(action, &handled);
    if (!Observing())
        GmWalkOnKeyUp(action, &handled);
}

// Pointer ------------------------------------------------------------------------------

namespace {

bool PointerBlocked()
{
    return (GmViewGetState().flags & GMVIEW_F_WORLD_MAP_FULL) != 0 || CiCliIsRunning() != 0;
}

void LeftClick(HFrame view, const FrMouseRecord* mouse)
{
    GmViewState& s = GmViewGetState();
    if (s.pointer[0] >= kPointerUnset)
        return;
    GmViewCloseNpcWindows(view);
    // Takes the keyboard focus away from whatever control held it.
    FrSetFocus(0);
    // All three modifier bits together, on a map with flag 2, make the camera follow the picked
    // agent. The click ends here even when nothing was hit, so it neither selects nor walks.
    if ((mouse->modifiers & 7) == 7 && MsCliIsMapFlag2()) {
        const uint32_t agent = GmViewPickAgent(kPickMaskFollow, s.pointer[0], s.pointer[1]);
        if (agent != 0 && AvExists(agent))
            GmCamFollowAgent(agent);
        return;
    }
    const uint32_t agent = GmViewPickAgent(Observing() ? kPickMaskObserving : kPickMask, s.pointer[0], s.pointer[1]);
    if (agent != 0 && AvExists(agent)) {
        // The first value tells the receiver the kind of click: 3 for a double click, 2 for a
        // single one.
        FrUiBroadcast<UI_MSG_SELECT_AGENT>({mouse->doubleClick != 0 ? 3u : 2u, agent});
        return;
    }
    // Reached only when no agent was hit. The held modifier, the flag for preference 23 and the
    // one excluded map each prevent a move order, while picking works regardless.
    if (!Observing() && (s.flags & (GMVIEW_F_HOLD_MODIFIER | GMVIEW_F_PREF23_OFF)) == 0 &&
        MsCliGetMapId() != kNoWalkMap) {
        GmCamMarkMoveOrder();
        GmWalkClick(s.pointer[0], s.pointer[1]);
    }
}

} // namespace

void GmViewOnHover(HFrame, const FrMouseRecord* mouse)
{
    GmViewState& s = GmViewGetState();
    // Only a changed position counts as movement; a repeated hover at the same point does not set
    // the moved flag.
    if (mouse->x != s.pointer[0] || mouse->y != s.pointer[1]) {
        s.pointer[0] = mouse->x;
        s.pointer[1] = mouse->y;
        s.flags |= GMVIEW_F_MOUSE_MOVED;
    }
    if (mouse->over != 0)
        s.flags |= GMVIEW_F_OVER_VIEW;
    else
        s.flags &= ~GMVIEW_F_OVER_VIEW;
    s.flags &= ~GMVIEW_F_PICK_OTHER;
    if (!Observing())
        GmWalkMouseMoved(mouse->x, mouse->y);
}

void GmViewOnMouseDown(HFrame view, const FrMouseRecord* mouse)
{
    if (PointerBlocked())
        return;
    // The mask includes the button just pressed: 1 for button 0, 2 for button 1 and 4 for button
    // 2. A plain left press therefore gives exactly 1, and left pressed while button 1 is down
    // gives 3.
    const uint32_t held = mouse->captured;
    // Mouse-look is not started again when the other look button is already down.
    if (mouse->button == 1 && (held & 4) == 0) {
        GmCamSetRequest(kCamMouseLook, 1);
        FrLockPointer(1);
    } else if (mouse->button == 2 && (held & 2) == 0) {
        GmCamSetRequest(kCamMouseLook, 1);
        FrLockPointer(2);
    } else if (mouse->button == 0 && held == 1) {
        LeftClick(view, mouse);
    } else if (mouse->button == 0 && !Observing()) {
        GmViewCloseNpcWindows(view);
        GmWalkBothButtons();
    }
    if (!Observing())
        GmWalkSetButtons(held, 1);
}

// Not stopped by PointerBlocked, so mouse-look and walking also end when a cut-scene or the world
// map began while the button was down.
void GmViewOnMouseUp(HFrame, const FrMouseRecord* mouse)
{
    if (mouse->button == 0) {
        if (!Observing())
            GmWalkRelease();
    } else if (mouse->button == 1 || mouse->button == 2) {
        GmCamSetRequest(kCamMouseLook, 0);
    }
    if (!Observing())
        GmWalkSetButtons(mouse->captured, 0);
}

void GmViewOnWheel(HFrame, const FrMouseRecord* mouse)
{
    if (PointerBlocked())
        return;
    // For the wheel the button field holds the signed turn, and 120 is one notch. The cast has to
    // come before the division so that a turn of -240 gives -2. A turn of less than 120 gives 0.
    GmCamZoom(static_cast<int32_t>(mouse->button) / 120);
}

// The world's view ray under a projected point of the game view: from the
// camera's current view, the one the world is drawn with (input and the
// cursor update run while the transform stacks hold the interface's
// projection, so unprojecting with them gives a ray that misses the world).
bool GmViewPointerRay(float x, float y, Vec3* origin, Vec3* farPoint)
{
    Vec3 eye{};
    // An offset from the eye, not a point, so the far point below is the sum of the two. When no
    // ray can be made, the caller's outputs are left untouched.
    Vec3 segment{};
    if (!GmWalkCameraRay(x, y, &eye, &segment))
        return false;
    *origin = eye;
    *farPoint = Vec3{eye.x + segment.x, eye.y + segment.y, eye.z + segment.z};
    return true;
}

// Returns 0 when the point gives no ray. Callers treat 0 as no agent, so they need no separate
// check for that failure.
uint32_t GmViewPickAgent(uint32_t mask, float x, float y)
{
    Vec3 origin{};
    Vec3 farPoint{};
    if (!GmViewPointerRay(x, y, &origin, &farPoint))
        return 0;
    return AvPickRay(mask, origin, farPoint);
}
