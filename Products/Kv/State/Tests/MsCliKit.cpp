/*
 * Stands in for the functions the map and mission client calls in other modules, so its tests run
 * without sessions, senders or a map environment. Fakes that act append a text to g_msKit.calls,
 * which keeps one order across all the modules; fakes that answer return fields the test set in
 * g_msKit beforehand. In the other direction, CMsCliRecorder observes the client's messages and
 * copies each record's content into its own list. A static registrar also ties the mission
 * context's creation and destruction to its slot.
 */
#include "Products/Kv/State/Tests/MsCliKit.h"
#include "Products/Kv/State/Tests/StateKitMsgs.h"

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgMusic.h"
#include "Engine/Map/MapEnv.h"
#include "Products/Kv/Game/MsMsg.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/TextApi.h"

#include <cstring>
#include <initializer_list>

// Shared by all tests in the program, so calls and answers carry over from one test to the next
// unless Reset runs.
MsCliKit g_msKit;

namespace {

// Arguments are 64-bit signed so that both kinds of 32-bit value keep their meaning: a territory
// of -2 prints as "-2" and an unsigned 0xFFFFFFFF as "4294967295". No arguments give "Name()".
void Rec(const char* name, std::initializer_list<int64_t> args = {})
{
    std::string text = std::string(name) + "(";
    bool first = true;
    for (int64_t a : args) {
        text += (first ? "" : ",") + std::to_string(a);
        first = false;
    }
    g_msKit.calls.push_back(text + ")");
}

// Writes each 16-bit unit as its number and a dot, so u"Ab" becomes "65.98." and unprintable units
// stay visible in a failed comparison. Null and empty text both give an empty string.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text; ++text)
        out += std::to_string(unsigned(*text)) + ".";
    return out;
}

// The map and mission context's slot, registered as the game library does.
struct CMsSlotRegistrar {
    CMsSlotRegistrar()
    {
        PropRegisterCtor(CLI_SLOT_MISSION, [] { return MsCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_MISSION, [](void* c) { MsCliContextDestroy(c); });
    }
};
// Its constructor runs during static initialisation, so the slot's functions are registered before
// any test body runs.
const CMsSlotRegistrar kMsRegistrar;

// Null gives an empty vector, just as an empty text does; a caller that must tell the two apart
// has to record that separately.
std::vector<uint16_t> Copy(const uint16_t* text)
{
    std::vector<uint16_t> out;
    if (text != nullptr)
        out.assign(text, text + TextLength(text));
    return out;
}

} // namespace

// Both ends of the id range are observed. The recorder sees only messages sent during its
// lifetime, so a test creates it before the step it checks.
CMsCliRecorder::CMsCliRecorder() { StateMsgAddObserver(0x10000029, 0x10000110, this); }
// Without this the message system would keep a pointer to a destroyed recorder.
CMsCliRecorder::~CMsCliRecorder() { StateMsgRemoveObserver(this); }

// What arg points at depends on the id, so each case reads it as its own record type. Texts and
// words are copied, not referenced, so a test can inspect them after the sender's record is gone.
void CMsCliRecorder::OnStateMsg(uint32_t id, const void* arg)
{
    Msg msg {id, {}, {}, {}, {}};
    // Copies the first n words of the record; n must not exceed the record's real size, as nothing
    // here can check it.
    auto words = [&](uint32_t n) {
        const auto* w = static_cast<const uint32_t*>(arg);
        msg.words.assign(w, w + n);
    };
    switch (id) {
    case UI_MSG_CENTRE_TEXT: {
        const auto* r = static_cast<const StateMsgCentreText*>(arg);
        msg.encoded = Copy(r->text);
        msg.encoded2 = Copy(r->text2);
        // The first word tells a missing second text (0) from an empty one (1), which encoded2
        // alone can't show.
        msg.words = {r->text2 != nullptr ? 1u : 0u, r->zero, r->colour};
        break;
    }
    case UI_MSG_CLOCK: {
        const auto* r = static_cast<const StateMsgClock*>(arg);
        msg.words = {r->flag0, r->flag1};
        msg.text = r->text;
        break;
    }
    // arg points at a pointer to the text, not at the text itself, hence the extra dereference.
    case UI_MSG_ASSEMBLED_TEXT: msg.text = *static_cast<const char16_t* const*>(arg); break;
    case UI_MSG_GAME_CONNECTING: words(3); break;
    case UI_MSG_TRAVEL_RESULT: {
        const auto* r = static_cast<const StateMsgTravelResult*>(arg);
        msg.words = {r->result, r->value, r->block[0]};
        break;
    }
    case UI_MSG_MAP_POSITION: {
        const auto* r = static_cast<const StateMsgMapPosition*>(arg);
        uint32_t heading;
        // Keeps the heading's four raw bytes instead of converting the value, so no fraction is
        // lost; a float 1.0 would show as 0x3F800000.
        std::memcpy(&heading, &r->heading, 4);
        msg.words = {r->mapId, r->instanceType, r->spawn, r->record->flag, heading};
        msg.text = r->fileName;
        break;
    }
    case UI_MSG_GAME_CLOSED:
    case UI_MSG_OBJECTIVE_ADDED:
    case UI_MSG_OBJECTIVE_REMOVING:
    case UI_MSG_OBJECTIVE_CHANGED:
    case UI_MSG_SCORE_REMOVED:
    case UI_MSG_MISSION_381:
    case UI_MSG_MISSION_382: words(1); break;
    case UI_MSG_MISSION_390: words(2); break;
    case UI_MSG_MISSION_418: words(3); break;
    // This message carries its value in the pointer itself, so arg is converted and must not be
    // dereferenced.
    case UI_MSG_DISTRICT_REGION: msg.words = {uint32_t(reinterpret_cast<uintptr_t>(arg))}; break;
    default: break;
    }
    // Ids without a case above are stored too, with the id alone, so Ids() shows the full order of
    // observed messages.
    messages.push_back(std::move(msg));
}

std::vector<uint32_t> CMsCliRecorder::Ids() const { return StateKitIds(messages); }

// The sessions -------------------------------------------------------------------------

void GcTravelHome() { Rec("GcTravelHome"); }

// Only the first byte of the character id and of the block is recorded, so tests must make them
// differ there. value3 is recorded as signed: 0xFFFFFFFF shows as -1, while the same number in
// value1 shows as 4294967295.
void GcTravel(uint32_t kind, uint32_t value1, uint32_t value2, int32_t territory, const char16_t* name,
              const uint8_t characterId[16], const uint8_t block[16], uint32_t value3)
{
    Rec("GcTravel", {kind, value1, value2, territory, characterId[0], block[0], int32_t(value3)});
    (void)name;
}

void GcEnterGame(uint32_t value1, uint32_t value2, const NetAddr* address, uint32_t value3, uint32_t value4,
                 uint32_t value5)
{
    Rec("GcEnterGame", {value1, value2, address->port, value3, value4, value5});
}

void GcGameLeave() { Rec("GcGameLeave"); }
void GcCancelRequestType(uint32_t number) { Rec("GcCancelRequestType", {number}); }
void GcSetTerritory(int32_t value) { Rec("GcSetTerritory", {value}); }
// The getters leave no entry in calls, so a test comparing the whole list isn't affected by how
// often the client asks.
int32_t GcGetTerritory() { return g_msKit.territory; }
int32_t GcGetAccountTerritory() { return g_msKit.accountTerritory; }
// Any nonzero adjusted selects entry 1, and zero selects entry 0, so a test can give the two
// copies different masks and see which one was read.
uint64_t GcGetAccountAccess(uint32_t adjusted) { return g_msKit.access[adjusted != 0 ? 1 : 0]; }
uint64_t GcGetAccountFeatures(uint32_t adjusted) { return g_msKit.features[adjusted != 0 ? 1 : 0]; }

// The mission group's senders -------------------------------------------------------------

void MsMsgSend129() { Rec("MsMsgSend129"); }
void MsMsgSend130() { Rec("MsMsgSend130"); }
void MsMsgSend131() { Rec("MsMsgSend131"); }
void MsMsgSend133() { Rec("MsMsgSend133"); }
void MsMsgSend134(uint32_t a, uint32_t b) { Rec("MsMsgSend134", {a, b}); }
void MsMsgSend135(uint32_t a) { Rec("MsMsgSend135", {a}); }
void MsMsgSend136() { Rec("MsMsgSend136"); }
void MsMsgSend138(uint32_t a, uint32_t b) { Rec("MsMsgSend138", {a, b}); }
void MsMsgSend140(uint32_t a) { Rec("MsMsgSend140", {a}); }
void MsMsgSend141(uint32_t a) { Rec("MsMsgSend141", {a}); }
void MsMsgSend142(uint32_t a) { Rec("MsMsgSend142", {a}); }
void MsMsgSend143(uint32_t a, uint32_t b, uint32_t c) { Rec("MsMsgSend143", {a, b, c}); }
// The text isn't recorded, and the block only by its first byte.
void MsMsgSend132(const char16_t*, const uint8_t* block) { Rec("MsMsgSend132", {block[0]}); }
void MsMsgSend137(const uint8_t* block)
{
    Rec("MsMsgSend137");
    // The entry in calls has no arguments; the full 16 bytes go here, one element for each send.
    g_msKit.sent137.emplace_back(block, block + 16);
}
void MsMsgSend139(uint32_t count, const uint8_t* bytes)
{
    Rec("MsMsgSend139", {count});
    // Replaces the bytes of the previous send. count is in bytes, so "MsMsgSend139(112)" stands
    // for 112 * 8 = 896 bits.
    g_msKit.sent139.assign(bytes, bytes + count);
}

// The other modules' per-game calls; the character context's reset shows in
// whether its own player is still set when the party and item resets run.

namespace {

// A missing context counts as 0, the same as a cleared player.
int64_t CharacterSet()
{
    const ChCliContext* ch = ChCliGetContext();
    return ch != nullptr && ch->ownPlayer != 0 ? 1 : 0;
}

} // namespace

void AcctCliResetGame() { Rec("AcctCliResetGame"); }
void CiCliStopGame() { Rec("CiCliStopGame"); }
void CommCliResetGame() { Rec("CommCliResetGame"); }
// "PyCliReset(1)" means the own player was still set at this point, "PyCliReset(0)" that it was
// already cleared or there was no context.
void PyCliReset() { Rec("PyCliReset", {CharacterSet()}); }
void ItCliReset() { Rec("ItCliReset", {CharacterSet()}); }
void GuCliResetGame() { Rec("GuCliResetGame"); }
void TrdCliReset() { Rec("TrdCliReset"); }
void GuCliBeginGame() { Rec("GuCliBeginGame"); }
uint32_t GuCliGetHighMark() { return g_msKit.highMark; }
void ItCliEnableFileNotify() { Rec("ItCliEnableFileNotify"); }
uint32_t PyCliGetOwnPartyId() { return g_msKit.ownParty; }

// The map environment and the avatar layer.
void MapEnvFade(uint32_t a, uint32_t b, float seconds) { Rec("MapEnvFade", {a, b, int64_t(seconds * 1000.0f + 0.5f)}); }
void MapEnvFireworksStart(const char16_t* const names[5], const char16_t* sky, uint32_t mode)
{
    Rec("MapEnvFireworksStart", {mode});
    // Cleared first so the list describes only the latest start: always six entries, the five
    // names and then the sky, with an empty string for a null one.
    g_msKit.fireworkNames.clear();
    for (int i = 0; i < 5; ++i)
        g_msKit.fireworkNames.push_back(Narrow(names[i]));
    g_msKit.fireworkNames.push_back(Narrow(sky));
}
void MapEnvFireworksStop() { Rec("MapEnvFireworksStop"); }
bool MapPathingInSync() { return g_msKit.pathingInSync; }
void AvSetMusicState(uint32_t n) { Rec("AvSetMusicState", {n}); }
void AgDisableSyncWarning() { Rec("AgDisableSyncWarning"); }

// The preference store's numeric values.
uint32_t PrefGetValue(uint32_t index) { return index < 36 ? g_msKit.prefs[index] : 0; }
