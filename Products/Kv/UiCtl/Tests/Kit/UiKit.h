// UiKit: the front end's test kit, shared by the tests of the front-end
// controls, screens and game windows. Test doubles only: the program links
// the real modules.
//
// What it gives (all on the test's thread, which is the main event
// context's):
// - UiKitTest, a GoogleTest fixture: the frame framework running on a new
//   main event context over the graphics engine's recording fake (GrFake,
//   compiled into this kit), a 320 x 240 screen, the Host's manual clock,
//   and Step()/Steps() driving UI steps (tick and frame events as the
//   context dispatches them). Texts decode at once through the kit's
//   decoder double to "T<id>{params}" (params: the words after the id, in
//   hex), so a drawn text names its string id. Each test ends with the
//   framework shut down and its named-texture cache flushed.
// - The frame-tree dump: UiKitSnapshot() reads a frame and its children
//   (child id, name hash, outer rectangle, shown, enabled, opacity, the
//   texts its content draws, the number of key registrations, the broadcast
//   ids it is registered for); UiKitDumpJson() writes it as JSON;
//   UiKitQuery() finds a descendant by a path of child ids.
// - Recording fakes of the sounds, alerts and download manager (below), the
//   Host's shell-open recorder switched on.
// - Recording fakes of the session calls (the Gc* names of
//   Products/Kv/Session/Gc.h that the front end makes): each call is kept as
//   {function, arguments as text}; the character list is what the test sets
//   (UiKitSetCharacters). GcPostNotify and UiKitPostSessionEvent queue a
//   session event; UiKitDeliverSessionEvents() hands the queued events to
//   the framework's own handler of system events, which broadcasts them to
//   the frames registered for message 60 with the record byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/MsCliApi.h"

struct CEvtContext;

// The fixture ------------------------------------------------------------------------

class UiKitTest : public ::testing::Test {
public:
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 240;

protected:
    void SetUp() override;
    void TearDown() override;

    // One UI step of ms milliseconds on the manual clock (tick, then frame):
    // layout, content and drawing as the running client does them.
    void Step(uint32_t ms = 16);
    void Steps(uint32_t n, uint32_t ms = 16);

    CEvtContext* context = nullptr;
    HFrame root = 0;
};

// The frame-tree dump ----------------------------------------------------------------

struct UiKitNode {
    int32_t childId = 0;
    uint32_t nameHash = 0;          // StrHashIW of the name, 0 without one
    float rect[4] = {};             // outer rectangle, root coordinates (left, bottom, right, top)
    bool shown = false;
    bool enabled = false;
    float opacity = 1;
    std::vector<std::u16string> texts;   // drawn texts, layer by layer
    uint32_t keys = 0;              // key registrations
    std::vector<uint32_t> broadcasts;    // registered message ids
    std::vector<UiKitNode> children;     // creation order
};

// The frame and its descendants as they stand (content built first).
UiKitNode UiKitSnapshot(HFrame frame);
// {"id": 1, "name": "0x...", "rect": [l, b, r, t], "shown": true, "enabled": true,
//  "opacity": 1, "texts": ["T102{}"], "keys": 0, "broadcasts": [60], "children": [...]}
std::string UiKitDumpJson(const UiKitNode& node);
// The descendant reached by child ids from node (null when missing).
const UiKitNode* UiKitQuery(const UiKitNode& node, std::initializer_list<int32_t> path);
// The texts a frame's content draws (defined by each kit variant: the
// graphics fake's text models, or the text controls' display texts on the
// real engine).
std::vector<std::u16string> UiKitDrawnTexts(HFrame frame);
// The name hash of a frame name, as the dump shows it.
uint32_t UiKitNameHash(const char16_t* name);

// The session fakes -----------------------------------------------------------------

struct UiKitCall {
    std::string fn;
    std::vector<std::string> args;
    bool operator==(const UiKitCall&) const = default;
};
// Every session call since the last reset, in order.
std::vector<UiKitCall>& UiKitSessionCalls();
// How the fakes write arguments: a text as ASCII ('?' for others, "(null)"),
// bytes as lower-case hex.
std::string UiKitArgText(const char16_t* text);
std::string UiKitArgHex(const void* data, uint32_t size);
// Forgets calls, queued events, characters and account data.
void UiKitSessionReset();
// The character list GcGetCharacter and GcGetCharacterByName answer from.
void UiKitSetCharacters(const std::vector<GcCharSummary>& characters);
// Account data the queries answer.
void UiKitSetAccount(const char16_t* accountName, int32_t territory, uint32_t loggedIn);
// Queues a session event (code, record) as the session posts it.
void UiKitPostSessionEvent(uint32_t code, const void* data, uint32_t size);
// Hands every queued event to the framework (message 60 to registered
// frames); returns how many.
uint32_t UiKitDeliverSessionEvents();

// Typed session events: the record of a notification as the session posts
// it (the record types of Gc.h; a u32 for 10, 15, 17, 21, 23, 191, 205; no
// record for 51). A record whose size is not the code's fails the test.
uint32_t UiKitSessionRecordSize(uint32_t code);   // 0xFFFFFFFF: a code the kit does not know
template <typename R>
void UiKitPost(uint32_t code, const R& record)
{
    static_assert(std::is_trivially_copyable_v<R>);
    EXPECT_EQ(UiKitSessionRecordSize(code), uint32_t(sizeof record)) << "record size of session event " << code;
    UiKitPostSessionEvent(code, &record, uint32_t(sizeof record));
}
// An event without a record (51) or of a bare u32 (10, 15, 17, ...).
void UiKitPost(uint32_t code);
void UiKitPostValue(uint32_t code, uint32_t value);

// The remaining session state the queries answer: the friends list
// (GcGetFriend, GcGetFriendCount), the stored preference record and its
// state (GcGetStoredPreferences*), and the authentication library binding
// (GcPortalLoad answers portalAvailable; GcPortalRegisterNotify keeps the
// callback, which UiKitPortalNotify calls as the library would; GcGetGameAccountList
// and GcPortalGetGameAccountList answer gameAccounts).
struct UiKitSessionData {
    std::vector<GcFriendRecord> friends;
    std::vector<uint8_t> preferences;
    int32_t preferencesState = -1;
    uint32_t portalAvailable = 0;
    std::vector<std::u16string> gameAccounts;
    int32_t currentTerritory = -3;   // GcGetTerritory's answer; -3: the account territory
};
UiKitSessionData& UiKitSession();
void UiKitPortalNotify(int code, int size, const void* data);

// The map and mission client's fakes ------------------------------------------------
//
// The queries the front end makes (MsCliApi.h: map ids, district, instance
// type, in game, travel type and pending travel, reconnect) answer the
// scripted state below; the requests (travel, play, redirect, repeat, leave,
// reconnect, language, character name and record) are recorded with their
// arguments among UiKitSessionCalls (byte keys as hex); MsCliGetTravelType
// is recorded too, as its answer depends on its arguments.
struct UiKitMapState {
    uint32_t mapId = MSCLI_NO_MAP;
    uint32_t prevMapId = MSCLI_NO_MAP;
    int32_t districtRegion = 0;
    uint32_t districtLanguage = 0;
    uint32_t instanceType = 0;
    uint32_t mapKind = 0;
    uint32_t mapFlags = 0;
    bool inGame = false;
    bool observing = false;
    bool travelPending = false;
    uint32_t travelType = 17;     // MsCliGetTravelType's answer
    uint32_t reconnect = 0;       // MsCliReconnect's answer
    std::vector<uint8_t> reconnectKey;   // MsCliIsReconnectFor is true for this key
    std::u16string charName;
};
UiKitMapState& UiKitMap();

// The other neighbours' fakes (their calls join UiKitSessionCalls) --------------------
//
// SndPlay records {name, flags}; AlertShow and AlertAsk record their texts
// and AlertAsk answers from the script (0 when it ran out); DnRequestFiles
// and DnRequest keep the BaseIds pending until UiKitCompleteDownloads, which
// runs the DnAddCallback callbacks (DnIsBusy and DnGetProgress report the
// pending count). The Host's shell opens are recorded (HostShellRecord).
void UiKitNeighboursReset();
void UiKitScriptAlertAnswers(const std::vector<uint32_t>& answers);
std::vector<uint32_t> UiKitPendingDownloads();
void UiKitCompleteDownloads();

// The sound module's options, the guild's cape, the composite dye and the
// remaining session and map queries -------------------------------------------------
//
// The sound option calls (levels, output setting, 3-D sound, effects, play
// in background, device abilities, defaults, music plug-in state) read and
// write UiKitSound(); SndResetOptions sets 3-D and effects off, background
// play off, output 2 and every level 0.7. The setters are recorded among
// UiKitSessionCalls. GuCliGetGuildCape answers UiKitGuild() (none below
// status 20); CompositeDyeTexture answers a new texture of the graphics
// engine (GrTextureCreate of size x size) when UiKitGuild().dye is set, else
// null, and records its arguments. GcGetMotdGroup answers the session
// territory (-1: the session is not up); MsCliGetGameServerAddress the bytes
// of UiKitMapState's server address; GcCancelRequestType, GcLogout and
// MsCliResetChapters are recorded.
struct UiKitSoundState {
    float levels[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    int32_t quality = 1;
    bool hardware3d = false;
    bool eax = false;
    bool background = false;
    bool manyVoices = true;
    bool hasEax = true;
    uint32_t plugin = 0;
};
UiKitSoundState& UiKitSound();
struct UiKitGuildState {
    uint32_t status = 0;
    uint32_t cape[7] = {};
    bool dye = false;
    uint32_t dyeCalls = 0;
};
UiKitGuildState& UiKitGuild();
void UiKitSetSessionTerritory(int32_t territory);
void UiKitSetGameServerAddress(const uint8_t address[24]);
// Back to the states above (the fixture's tear-down).
void UiKitExtrasReset();
