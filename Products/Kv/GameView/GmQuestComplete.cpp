// GmQuestComplete: see the header.
#include "Products/Kv/GameView/GmQuestComplete.h"

#include <cmath>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelSequence.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/GameView/GmCinematicEffects.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"

namespace {

// Turns a reward broadcast into a model, a text and a list of rewards on one scene frame, with
// chat lines beside them. The functions up to the scene frame are pure choices: they map broadcast
// values to a model or to encoded text and refuse what the tables lack. CQuestComplete receives
// the broadcasts and ShowReward uses those choices to replace whatever the scene still shows. From
// there timers carry it on: one closes the model, two fade out the texts, and a repeating check
// destroys the frame once all three are gone.
constexpr uint32_t kRewardKindNames[3] = {33633, 33635, 33634};
constexpr uint32_t kListHeading = 33631;
constexpr uint32_t kListLine = 33630;
constexpr uint32_t kNewLine = 2;
constexpr uint32_t kChatLine = 33632;
constexpr uint32_t kKindSpecial = 4;

// Indexed by the party flag, then by grade - 1. Only grade 1 differs between the two rows.
constexpr uint32_t kMissionSequences[2][3] = {
    {0x31E4DA33, 0x36375250, 0x3000A470},   // party flag 4 clear
    {0xEED59343, 0x36375250, 0x3000A470},   // party flag 4 set
};

// The grade is checked first because it indexes the sequence table. World 4 with the flag clear
// and grade 2 gives file 229493 with sequence 0x36375250; with the flag set, worlds 2, 4 and 5
// share one file.
bool MissionModel(bool partyFlag4, uint32_t world, uint32_t grade, GmRewardModel* out)
{
    if (grade < 1 || grade > 3) return false;
    uint32_t file = 0;
    if (world == 2)
        file = partyFlag4 ? 293044 : 175190;
    else if (world == 4 || world == 5)
        file = partyFlag4 ? 293044 : 229493;
    else
        return false;
    *out = {file, kMissionSequences[partyFlag4 ? 1 : 0][grade - 1]};
    return true;
}

// With the party flag set, the two words are merged and it does not matter which one holds a bit.
// With it clear, b decides and a only picks the variant: a = 2, b = 1 gives 0xCB8A2E7F, while a =
// 1, b = 0 is refused.
bool FlaggedModel(bool partyFlag4, uint32_t a, uint32_t b, GmRewardModel* out)
{
    if (partyFlag4) {
        const uint32_t w = a | b;
        if ((w & 1) != 0)
            *out = {293044, (w & 2) != 0 ? 0x36375250u : 0xEED59343u};
        else if ((w & 2) != 0)
            *out = {293044, 0xEFFC3528u};
        else
            return false;
        return true;
    }
    if ((b & 1) != 0)
        *out = {9179, (a & 2) != 0 ? 0xCB8A2E7Fu : 0xEED59343u};
    else if ((b & 2) != 0)
        *out = {9179, (a & 1) != 0 ? 0xB23844D1u : 0xEFFC3528u};
    else
        return false;
    return true;
}

// The string depends on which amounts are non-zero, and a first amount of 0 overrides the others.
// A lone third amount moves into slot 2: amounts 5, 0, 2 give string 64899 with 1 = 5 and 2 = 2.
EncodedText SpecialText(const GmRewardEntry& e)
{
    const uint32_t a = e.amount[0], b = e.amount[1], c = e.amount[2];
    if (a == 0) return TextEncodeId(3);
    if (b != 0 && c != 0) {
        const TextParam p[3] = {TextParam::Number(1, a), TextParam::Number(2, b), TextParam::Number(3, c)};
        return TextEncodeIdPairs(61803, p, 3);
    }
    if (b != 0) {
        const TextParam p[2] = {TextParam::Number(1, a), TextParam::Number(2, b)};
        return TextEncodeIdPairs(61802, p, 2);
    }
    if (c != 0) {
        const TextParam p[2] = {TextParam::Number(1, a), TextParam::Number(2, c)};
        return TextEncodeIdPairs(64899, p, 2);
    }
    const TextParam p = TextParam::Number(1, a);
    return TextEncodeIdPairs(1237, &p, 1);
}

} // namespace

bool GmQuestCompleteChooseModel(uint32_t broadcast, bool partyFlag4, uint32_t world, uint32_t grade,
                                uint32_t flagsA, uint32_t flagsB, GmRewardModel* out)
{
    switch (broadcast) {
    case GMQUEST_MSG_QUEST:
        *out = {301094, 0x35E6AE29};
        return true;
    case GMQUEST_MSG_QUEST_ECHO:
        *out = {301107, 0x35E6AE29};
        return true;
    case GMQUEST_MSG_MISSION:
        return MissionModel(partyFlag4, world, grade, out);
    case GMQUEST_MSG_FLAGGED:
        return FlaggedModel(partyFlag4, flagsA, flagsB, out);
    case GMQUEST_MSG_TAG:
        *out = {293044, 0xD08981E2};
        return true;
    default:
        return false;
    }
}

// The lower bound also keeps kind 0 from wrapping to a huge index. The table is not in ascending
// order: kind 2 gives 33635 and kind 3 gives 33634.
uint32_t ConstGetRewardKindText(uint32_t kind) { return kind >= 1 && kind <= 3 ? kRewardKindNames[kind - 1] : 0; }

EncodedText GmQuestCompleteListText(const GmRewardEntry* entries, uint32_t count)
{
    if (entries == nullptr || count == 0) return nullptr;
    // Kind 4 has no name string, so it is valid only alone. Found later in a list, it fails the
    // name lookup below.
    if (entries[0].kind == kKindSpecial) return count == 1 ? SpecialText(entries[0]) : nullptr;
    EncodedText text = TextEncodeId(kListHeading);
    for (uint32_t i = 0; i < count; ++i) {
        const GmRewardEntry& e = entries[i];
        const uint32_t name = ConstGetRewardKindText(e.kind);
        // One bad entry drops the whole list, so a shortened list is never shown as if it were
        // complete.
        if (name == 0) return nullptr;
        const TextParam p[4] = {TextParam::Number(1, e.amount[0]), TextParam::Number(2, e.amount[1]),
                                TextParam::Number(3, e.amount[2]), TextParam::Text(10, TextEncodeId(name))};
        text = TextAppendId(text, kNewLine);
        text = TextAppendIdPairs(text, kListLine, p, 4);
    }
    return text;
}

// Gives null for kind 4 or a missing map name, which Echo then skips.
EncodedText GmQuestCompleteChatLine(const GmRewardEntry& entry, EncodedText mapName)
{
    const uint32_t name = ConstGetRewardKindText(entry.kind);
    if (name == 0 || mapName == nullptr) return nullptr;
    const TextParam p[5] = {TextParam::Number(1, entry.amount[0]), TextParam::Number(2, entry.amount[1]),
                            TextParam::Number(3, entry.amount[2]), TextParam::Text(10, TextEncodeId(name)),
                            TextParam::Text(11, mapName)};
    return TextEncodeIdPairs(kChatLine, p, 5);
}

// The scene frame ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kModelFlags = 18;
constexpr uint32_t kSequenceFlags = 4;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// 75 degrees in radians.
constexpr float kFieldOfView = 1.3089969f;
constexpr float kDistance = 1000.0f;
constexpr uint32_t kClearDepth = 2;
constexpr uint32_t kChatChannel = 10;
constexpr float kFadeSeconds = 1.0f;
// Counted from the creation of the text, so it includes the fade-in: the text is fully opaque for
// about 6 s, and is gone about 8 s after it appeared.
constexpr float kShowSeconds = 7.0f;
constexpr float kCheckSeconds = 1.0f;
constexpr float kTextGap = 70.0f;
constexpr float kListGap = 60.0f;
constexpr uint32_t kRewardTextStyle = 0x20100;
constexpr uint32_t kRewardListStyle = 0x100;
enum : int32_t { kTimerModel = 0, kTimerText = 1, kTimerList = 2, kTimerCheck = 3 };

// The state behind one scene frame. It owns the model and light handles; models is scratch storage
// that Draw fills anew, kept here so its memory is reused.
struct CQuestScene : public CtlInstanceOps {
    HModel model = nullptr;
    HGrLight light = nullptr;
    Array models{};
};

// Clearing the handles makes a second call harmless. That matters because a new reward, the model
// timer and detaching all end up here.
void CloseModel(CQuestScene* s)
{
    if (s->model != nullptr) HandleClose(s->model);
    if (s->light != nullptr) HandleClose(s->light);
    s->model = nullptr;
    s->light = nullptr;
}

// Overwrites both handles, so CloseModel must have run before. If the model cannot be created, no
// light is made and no timer is started.
void StartModel(CQuestScene* s, const GmRewardModel& m)
{
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdName(m.fileId, name);
    const float origin[3] = {0, 0, 0};
    s->model = ModelCreate(name, origin, kModelFlags, nullptr);
    if (s->model == nullptr) return;
    ModelSetSequenceById(s->model, m.sequence, kSequenceFlags);
    s->light = GrLightCreate(0, kWhite, 1.0f);
    if (s->light != nullptr) {
        GrLightSetDirection(s->light, Vec3{1.0f, -1.0f, 1.0f}, 0);
        GrLightSetColor(s->light, kWhite, 0.5f);
        // The light stays off between frames, and Draw switches it on just for its own rendering,
        // so it does not light the rest of the game.
        GrLightDisable(s->light);
    }
    uint32_t first = 0;
    uint32_t count = 0;
    ModelGetSequenceInfo(s->model, m.sequence, &first, &count);
    float seconds = 0.0f;
    if (count == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmQuestComplete: model %u has no sequence 0x%08X; it closes at once", m.fileId, m.sequence);
    } else {
        ModelSequenceState state{};
        ModelGetSequenceState(s->model, first, &state);
        // A length that is not finite or not positive becomes 0, as does a missing sequence, so
        // the timer always gets a usable time and the model is closed in the end.
        seconds = std::isfinite(state.length) && state.length > 0.0f ? state.length : 0.0f;
    }
    FrSetTimer(s->frame, kTimerModel, seconds);
}

// Replaces the child with this id. The old timer is killed first, or it would fade out the new
// text too early. A null text still removes the old child, so a reward without a list does not
// keep the previous one. The result is 0 if nothing is shown, which the caller uses to decide
// about chat.
HFrame ShowText(HFrame scene, int32_t id, uint32_t style, int32_t timer, EncodedText text)
{
    FrKillTimer(scene, timer);
    if (const HFrame old = FrGetChildById(scene, id); old != 0) FrDestroy(old);
    if (text == nullptr) return 0;
    const HFrame child = FrCreate(scene, style, id, CtlTextMlProc, reinterpret_cast<uintptr_t>(text), nullptr);
    if (child == 0) return 0;
    FrAddProc(child, UiCtlTipProc, 0);
    FrSetMouseFlags(child, 0, 0xFFFFFFFFu);
    FrFadeAlpha(child, FR_FADE_FROM_START, 0.0f, 1.0f, kFadeSeconds);
    FrSetTimer(scene, timer, kShowSeconds);
    return child;
}

void Echo(EncodedText text)
{
    if (text != nullptr) CommCliShowText(kChatChannel, text);
}

void ShowReward(CQuestScene* s, uint32_t id, const StateMsgQuestList* r)
{
    if (r == nullptr) return;
    const uint32_t map = MsCliGetMapId();
    // On a map outside the table mission stays null; the world then becomes 0xFFFFFFFF, which no
    // table holds, and the map's name string id 0.
    const ConstMissionRecord* mission = map < CONST_MISSION_COUNT ? ConstGetMission(map) : nullptr;
    // 1. The model.
    FrKillTimer(s->frame, kTimerModel);
    // The model timer was stopped just before, since a timer left from the old model would close
    // the new one early.
    CloseModel(s);
    GmRewardModel choice{};
    // World and grade matter only to a mission reward, which OnMessage stops before it gets here,
    // so grade is a plain 0. The order of the flag words counts: flags goes in as B, the word that
    // decides when the party flag is clear.
    if (GmQuestCompleteChooseModel(id, PyCliIsFlag4(), mission != nullptr ? mission->value1 : 0xFFFFFFFFu, 0,
                                   r->flags2, r->flags, &choice))
        StartModel(s, choice);
    else
        LogMsg(LOG_LEVEL_ERROR, "GmQuestComplete: reward 0x%08X with flag words %u, %u on map %u is outside the model table", id,
               r->flags2, r->flags, map);
    // 2. The reward text, echoed to chat.
    const EncodedText text = r->text;
    if (ShowText(s->frame, GMQUEST_CHILD_TEXT, kRewardTextStyle, kTimerText, text) != 0) Echo(text);
    // These lines do not depend on the reward text: flags of 3 send both, even when no text was
    // shown.
    if (id == GMQUEST_MSG_FLAGGED) {
        if ((r->flags & 1) != 0) Echo(TextEncodeId(1235));
        if ((r->flags & 2) != 0) Echo(TextEncodeId(1236));
    }
    // 3. The list.
    std::vector<GmRewardEntry> entries;
    if (r->count != 0 && r->items == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmQuestComplete: reward 0x%08X counts %u entries without entries", id, r->count);
    } else {
        for (uint32_t i = 0; i < r->count; ++i)
            entries.push_back({r->items[i].four, {r->items[i].first, r->items[i].second, r->items[i].third}});
    }
    const EncodedText list = GmQuestCompleteListText(entries.data(), uint32_t(entries.size()));
    // An empty list also gives null but is a normal reward, so only a list that had entries is
    // reported.
    if (list == nullptr && !entries.empty())
        LogMsg(LOG_LEVEL_ERROR, "GmQuestComplete: reward 0x%08X has a list outside the rules; no list shown", id);
    // A shown list proves there is at least one entry, which makes entries[0] below valid. A
    // GMQUEST_MSG_QUEST reward shows its list without repeating it in chat.
    if (ShowText(s->frame, GMQUEST_CHILD_LIST, kRewardListStyle, kTimerList, list) == 0 || id == GMQUEST_MSG_QUEST) return;
    // GmQuestCompleteChatLine refuses kind 4, so the list text itself serves as the chat line.
    if (entries[0].kind == 4) {
        Echo(list);
        return;
    }
    const EncodedText mapName = TextEncodeId(mission != nullptr ? mission->name : 0);
    for (const GmRewardEntry& e : entries) Echo(GmQuestCompleteChatLine(e, mapName));
}

// Renders the model over the picture already there. The transforms, the fog and the light are
// shared with other drawing, so each is pushed or enabled here and put back before returning; an
// early return may only stand before the first push.
void Draw(CQuestScene* s, const FrViewportRecord* v)
{
    if (s->model == nullptr || s->light == nullptr) return;
    const HGrDevice device = FrGetDevice();
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_VIEW);
    FrSetPerspective(s->frame, kFieldOfView, kDistance);
    GrTransIdentity(GR_STACK_VIEW);
    // The up vector is -z, so the camera sits 250 units from the origin along y and 35 units above
    // it.
    GrTransLookAt(GR_STACK_VIEW, Vec3{0.0f, 250.0f, -35.0f}, Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, -1.0f});
    const uint32_t black = 0;
    // Clears just the depth: what is already drawn stays visible but cannot hide parts of the
    // model.
    GrDeviceClear(device, kClearDepth, &black);
    GrLightEnable(s->light);
    ModelPushView();
    Vec3 point{};
    Vec3 ray{};
    // Point and ray are derived from the projection and view set above, so those must be in place
    // before ModelSetView.
    GrTransUnproject(&point, 0, 0.0f, 0.0f);
    GrTransScreenRay(&ray, 0.0f, 0.0f);
    ModelSetView(point, ray);
    s->models.count = 0;
    // Advances the animation and collects the models to render in s->models, whose count was reset
    // so that none remain from the last frame. Without a viewport record the animation stands
    // still.
    ModelUpdateAnimation(s->model, &s->models, v != nullptr ? v->elapsed : 0.0f, 0);
    ModelPopView();
    auto* const list = static_cast<HGrModel*>(s->models.data);
    GrModelsAttachView(s->models.count, list);
    GrDevicePushFog(device);
    GrDeviceSetFog(device, &black, 0.0f, 0.0f);
    GrDeviceSetFadeRange(device, 0.0f, 0.0f);
    GrDeviceRender(nullptr, s->models.count, list, 0);
    GrDevicePopFog(device);
    s->models.count = 0;
    GrLightDisable(s->light);
    GrTransPop(GR_STACK_VIEW, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

// Centres the child at its measured size, with heights counted from the bottom. For a 200 by 40
// child in an 800 by 600 scene with insets of 50, x is 300; the upper child starts at 600 - 50 -
// 70 - 40 = 440 and the lower one at 50 + 60 = 110.
void PlaceReward(HFrame child, float w, bool upper, float height, float e)
{
    if (child == 0) return;
    const float offer[2] = {0, 0};
    float size[2] = {0, 0};
    FrMeasure(child, offer, size);
    const float pos[2] = {(w - size[0]) / 2, upper ? height - e - kTextGap - size[1] : e + kListGap};
    FrSetPos(child, pos, size);
}

void TimerFired(CQuestScene* s, int32_t id)
{
    switch (id) {
    case kTimerModel:
        CloseModel(s);
        break;
    case kTimerText:
    case kTimerList:
        // The child lives on until its fade ends, so the check timer still counts it and the scene
        // does not vanish during the fade.
        if (const HFrame child = FrGetChildById(s->frame, id == kTimerText ? GMQUEST_CHILD_TEXT : GMQUEST_CHILD_LIST);
            child != 0)
            FrFadeAlpha(child, FR_FADE_FROM_START | FR_FADE_DESTROY, 1.0f, 0.0f, kFadeSeconds);
        break;
    case kTimerCheck:
        // The timer is set again by hand while anything is left. Otherwise the frame is destroyed
        // from within its own timer message, so nothing may use s after that.
        if (s->model != nullptr || FrGetChildById(s->frame, GMQUEST_CHILD_TEXT) != 0 ||
            FrGetChildById(s->frame, GMQUEST_CHILD_LIST) != 0)
            FrSetTimer(s->frame, kTimerCheck, kCheckSeconds);
        else
            FrDestroy(s->frame);
        break;
    default:
        break;
    }
}

} // namespace

// Names each broadcast, while OnAttach registers the ids as a range; a new reward broadcast has to
// be added here and lie within that range.
bool GmQuestCompleteIsReward(uint32_t id)
{
    return id == GMQUEST_MSG_QUEST || id == GMQUEST_MSG_QUEST_ECHO || id == GMQUEST_MSG_MISSION || id == GMQUEST_MSG_FLAGGED ||
           id == GMQUEST_MSG_TAG;
}

namespace {

// The reward scene: clipped, taking no mouse input, registered for the
// reward broadcasts; it draws its model, places the reward text and list
// within the letterbox and runs its timers.
class CQuestComplete : public CQuestScene {
public:
    static void ClassInfo(FrClassInfo* info)
    {
        if (info->style != nullptr) *info->style |= FR_STYLE_CLIP;
    }
    void OnAttach(const uintptr_t*)
    {
        ArrayInitHint(&models, 64);
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        for (uint32_t id = GMQUEST_MSG_QUEST; id <= GMQUEST_MSG_TAG; ++id) FrRegisterMsg(frame, id);
        // The first check comes a second after attaching, which leaves time for the first reward
        // to arrive before an empty scene is destroyed.
        FrSetTimer(frame, kTimerCheck, kCheckSeconds);
    }
    // Frees what the scene still holds if it is closed early, while a model is playing.
    void OnDetach()
    {
        FrKillTimer(frame, kTimerModel);
        CloseModel(this);
        ArrayFree(&models);
    }
    // Returns true, with a result of 0, for the messages handled here and false for the rest.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_CUSTOM_DRAW:
            Draw(this, reinterpret_cast<const FrViewportRecord*>(arg));
            return true;
        case FR_MSG_CLIENT_SIZE:
            if (const auto* const m = reinterpret_cast<const FrClientSizeMsg*>(arg); m != nullptr) {
                float insets[4] = {};
                GmCinematicLetterbox(insets);
                // insets[3] is the height of the upper bar and insets[1] that of the lower one.
                PlaceReward(FrGetChildById(frame, GMQUEST_CHILD_TEXT), m->width, true, m->height, insets[3]);
                PlaceReward(FrGetChildById(frame, GMQUEST_CHILD_LIST), m->width, false, m->height, insets[1]);
            }
            return true;
        case FR_MSG_TIMER:
            if (const auto* const t = reinterpret_cast<const FrTimerMsg*>(arg); t != nullptr) TimerFired(this, t->id);
            return true;
        case GMQUEST_MSG_MISSION:
            // The game-state client's record of this broadcast has another form
            // (no grade word): nothing is read from it.
            LogMsg(LOG_LEVEL_ERROR, "GmQuestComplete: a mission reward's record carries no grade; it shows nothing");
            return true;
        default:
            if (!GmQuestCompleteIsReward(record->message)) return false;
            // The argument is turned into a record according to the broadcast's id; ShowReward
            // ignores a null one.
            ShowReward(this, record->message,
                       FrUiArgOf<GMQUEST_MSG_QUEST, GMQUEST_MSG_QUEST_ECHO, GMQUEST_MSG_FLAGGED, GMQUEST_MSG_TAG>(
                           record->message, arg));
            return true;
        }
    }
};

} // namespace

uint32_t GmQuestCompleteProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CQuestComplete>::Proc(record, arg, out);
}
