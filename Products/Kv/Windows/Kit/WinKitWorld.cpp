// WinKit: the world, party and competition windows' neighbours (see the
// header): scripted answers of the game state, the map, the avatars and the
// game view, recording stand-ins of the game view's shared panels, the
// game-view stand-in, and the engine doubles the world map needs beyond the
// graphics fake (the pass-form material, the device's material check, image
// decoding).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvFlag.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapWalk.h"
#include "Products/Kv/GameView/GmAgentNameLabel.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstTables.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/Windows/Kit/WinKit.h"

// Cases script the state behind WinKitWorld(), and the code under test reads it through the usual
// getters. Requests, panel creations and view notifications are appended to lists in that same
// state, while graphics calls go to WinKit().grCalls. Avatars and the selected agent also live in
// WinKit(), so a clean start takes both resets; the default archive and the game context outlast
// either. For pictures, WinKitPicture makes the bytes, WinKitStoreFile puts them in the archive
// and GrImageLoad decodes them.
WinKitWorldState& WinKitWorld()
{
    static WinKitWorldState state;
    return state;
}

// Pointers handed out from the old state, such as the words of CharCliGetMapMask or an agent's
// name, must not be used after this.
void WinKitWorldReset() { WinKitWorld() = WinKitWorldState(); }

void WinKitSetExplored(const std::vector<std::string>& rows)
{
    WinKitWorldState& w = WinKitWorld();
    size_t longest = 0;
    for (const std::string& row : rows) longest = std::max(longest, row.size());
    // Rounded up to a multiple of 32 so that each row starts on a word boundary: a longest row of
    // 33 gives a width of 64, two words per row.
    w.exploredWidth = uint32_t((longest + 31) / 32 * 32);
    w.exploredHeight = uint32_t(rows.size());
    w.explored.assign(size_t(w.exploredWidth) * w.exploredHeight / 32, 0);
    for (uint32_t y = 0; y < rows.size(); ++y)
        for (uint32_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') {
                // At width 64, x 3 and y 1 give bit 67, which is bit 3 of word 2. Rows shorter
                // than the longest leave their remaining cells unexplored.
                const size_t bit = size_t(y) * w.exploredWidth + x;
                w.explored[bit / 32] |= 1u << (bit % 32);
            }
}

// The game state ---------------------------------------------------------------------------

uint32_t MsCliGetMapWord1() { return WinKitWorld().worldIndex; }
uint32_t MsCliGetChapterAccess() { return WinKitWorld().chapterAccess; }
uint32_t CharCliIsOwnPlayerFlag11() { return WinKitWorld().ownFlag11; }
const std::vector<uint32_t>* CharCliGetOpenMapBits() { return &WinKitWorld().openMaps; }
uint32_t CharCliGetActiveHeroCount() { return WinKitWorld().activeHeroes; }
bool PyCliIsFlag7() { return WinKitWorld().leader; }
// Only party 0 has members here; any other number reads as empty.
uint32_t PyCliGetPartyMemberCount(uint32_t party) { return party == 0 ? WinKitWorld().partyMembers : 0; }
uint32_t GuCliGetBalanceValue() { return WinKitWorld().balance; }

bool PyCliIsFlag4() { return WinKitWorld().flag4; }
const std::vector<uint32_t>* CharCliGetMapTagBits() { return &WinKitWorld().tagSets[0]; }
// The suffixes do not follow the set indices: this one reads set 1, while 2, 3 and 5 read sets 2,
// 3 and 4.
const std::vector<uint32_t>* CharCliGetMapTagBits4() { return &WinKitWorld().tagSets[1]; }
const std::vector<uint32_t>* CharCliGetMapTagBits2() { return &WinKitWorld().tagSets[2]; }
const std::vector<uint32_t>* CharCliGetMapTagBits3() { return &WinKitWorld().tagSets[3]; }
const std::vector<uint32_t>* CharCliGetMapTagBits5() { return &WinKitWorld().tagSets[4]; }
const std::vector<uint32_t>* CharCliGetCompletedQuests() { return &WinKitWorld().completedQuests; }

uint32_t CharCliGetMapTagState(uint32_t bit)
{
    const auto it = WinKitWorld().tagLevels.find(bit);
    return it != WinKitWorld().tagLevels.end() ? it->second : 0;
}

uint32_t CharCliGetMapTagState2(uint32_t bit)
{
    // Kept apart from tagLevels, so one bit can have a different value in each.
    const auto it = WinKitWorld().tagLevels2.find(bit);
    return it != WinKitWorld().tagLevels2.end() ? it->second : 0;
}

bool GuCliFindLocationOwner(uint32_t location, GuCliLocationOwner* out)
{
    // Only owners decides whether a location is held; an ownerDetails entry without one has no
    // effect.
    const auto it = WinKitWorld().owners.find(location);
    if (it == WinKitWorld().owners.end()) return false;
    *out = GuCliLocationOwner{};
    // The record was cleared first, so a location without details keeps the default name, tag,
    // count and cape.
    out->side = it->second.first;
    out->emblem = it->second.second;
    const auto details = WinKitWorld().ownerDetails.find(location);
    if (details != WinKitWorld().ownerDetails.end()) {
        // The strings and the cape are borrowed from the state and last only while its entry is
        // unchanged.
        out->name = details->second.name.c_str();
        out->tag = details->second.tag.c_str();
        out->count = details->second.count;
        out->cape = details->second.cape.empty() ? nullptr : details->second.cape.data();
    }
    return true;
}

// The activated heroes: the full records a case gives (heroes), else
// records holding only the agents (heroAgents).
const ChCliActiveHero* CharCliNextActiveHero(uint32_t* cursor)
{
    const auto& heroes = WinKitWorld().heroes;
    // The cursor is an index that the caller starts at 0; it moves on only when a hero is
    // returned. Any full record makes heroAgents ignored.
    if (!heroes.empty()) return *cursor < heroes.size() ? &heroes[(*cursor)++] : nullptr;
    // One record serves each call on this path, so a caller must finish with a hero before asking
    // for the next.
    static ChCliActiveHero hero;
    if (*cursor >= WinKitWorld().heroAgents.size()) return nullptr;
    hero = ChCliActiveHero{};
    hero.agent = WinKitWorld().heroAgents[(*cursor)++];
    return &hero;
}

uint32_t PyCliGetPartyHeroCount(uint32_t party) { return party == 0 ? WinKitWorld().partyHeroes : 0; }

void WinKitSetBit(std::vector<uint32_t>* set, uint32_t n)
{
    // Grows just far enough and keeps the bits already set: n = 40 needs two words and sets bit 8
    // of word 1.
    if (set->size() <= n / 32) set->resize(n / 32 + 1, 0);
    (*set)[n / 32] |= 1u << (n % 32);
}

uint32_t CharCliGetActiveQuest(uint32_t* quest, ChCliPlace* marker, uint32_t* map)
{
    const WinKitWorldState& w = WinKitWorld();
    // Quest 0 stands for no active quest: the marker is then cleared and the map is
    // CONST_MISSION_NONE, whatever the case left in questMarker and questMap. Each output pointer
    // may be null.
    const bool active = w.quest != 0;
    if (quest != nullptr) *quest = w.quest;
    if (marker != nullptr) *marker = active ? ChCliPlace{w.questMarker.x, w.questMarker.y, 0, 0} : ChCliPlace{};
    if (map != nullptr) *map = active ? w.questMap : CONST_MISSION_NONE;
    return active ? 1 : 0;
}

// The first output counts 32-bit words, not cells: 64 by 3 cells make 6 words. All three pointers
// are required.
void CharCliGetMapMaskInfo(uint32_t* words, uint32_t* width, uint32_t* height)
{
    *words = uint32_t(WinKitWorld().explored.size());
    *width = WinKitWorld().exploredWidth;
    *height = WinKitWorld().exploredHeight;
}

const uint32_t* CharCliGetMapMask() { return WinKitWorld().explored.data(); }

bool MsCliIsMapFlag2() { return WinKitWorld().mapFlag2; }
bool MsCliIsMapFlag3() { return WinKitWorld().mapFlag3; }
uint32_t GuCliGetGuildHallMap() { return WinKitWorld().guildHall; }
// Null stands for no alliance, so an empty vector is not passed on as a data pointer.
const uint8_t* GuCliGetAlliance() { return WinKitWorld().alliance.empty() ? nullptr : WinKitWorld().alliance.data(); }

uint32_t PrefGetFlag(uint32_t index)
{
    const auto it = WinKitWorld().prefFlags.find(index);
    return it != WinKitWorld().prefFlags.end() ? it->second : 0;
}

// PrefGetFlag reads the same map, so a value set here comes back, and a flag never set reads 0.
void PrefSetFlag(uint32_t index, uint32_t value) { WinKitWorld().prefFlags[index] = value; }

void UiGetDistrictDefaults(uint32_t mission, int32_t* region, uint32_t* language)
{
    // Each question is recorded, but the answer is the same for every mission.
    WinKitWorld().districtAsked.push_back(mission);
    *region = WinKitWorld().districtRegion;
    *language = WinKitWorld().districtLanguage;
}

uint32_t CharCliNextMarker(uint32_t* cursor, ChCliMarker* out)
{
    const auto& markers = WinKitWorld().markers;
    // The cursor holds the lowest number still to visit. With markers 2 and 5, cursor 0 yields 2
    // and becomes 3, then yields 5 and becomes 6, then the walk ends with 0.
    const auto it = markers.lower_bound(*cursor);
    if (it == markers.end()) return 0;
    *out = it->second;
    out->number = it->first;
    *cursor = it->first + 1;
    return 1;
}

uint32_t CharCliGetMarkerEntry(uint32_t n, ChCliMarker* out)
{
    const auto it = WinKitWorld().markers.find(n);
    // Number 0 is refused even if scripted, although CharCliNextMarker would return it.
    if (n == 0 || it == WinKitWorld().markers.end()) return 0;
    *out = it->second;
    out->number = n;
    return 1;
}

void CharCliGetMarkedPosition(ChCliPlace* out)
{
    *out = ChCliPlace{WinKitWorld().partyFlag.x, WinKitWorld().partyFlag.y, 0, 0};
}

CharCliName CharCliGetAgentName(uint32_t agent)
{
    const auto it = WinKitWorld().names.find(agent);
    return it != WinKitWorld().names.end() ? CharCliName{it->second.c_str(), nullptr} : CharCliName{};
}

// The plane is stored as a float so that one walk fits in a single row of floats.
void CharCliSendMoveToPoint(float x, float y, uint32_t plane) { WinKitWorld().walks.push_back({x, y, float(plane)}); }
void CharCliSendRequest60(uint32_t value) { WinKitWorld().markerViews.push_back(value); }
void CharCliSendCompassPing(uint32_t agent, float x, float y, uint32_t plane)
{
    WinKitWorld().compassFlags.push_back({float(agent), x, y, float(plane)});
}
// Shares the list with CharCliSendCompassPing and puts 0 in the agent's place, so entries of both
// kinds have four values.
void CharCliSendCompassPing2(float x, float y, uint32_t plane) { WinKitWorld().compassFlags.push_back({0, x, y, float(plane)}); }
void CharCliSendCompassDrawing(uint32_t value, uint32_t count, const int16_t (*points)[2])
{
    ED_ASSERT(count <= 16);
    // The value comes first, then x and y for each point, so a drawing of two points is recorded
    // as five numbers.
    std::vector<int32_t> message = {int32_t(value)};
    for (uint32_t i = 0; i < count; ++i) message.insert(message.end(), {points[i][0], points[i][1]});
    WinKitWorld().compassDrawings.push_back(message);
}

const ConstMissionRecord* ConstGetMission(uint32_t mission)
{
    // Checked before the lookup, so even a scripted mission needs a number inside the table. A
    // scripted record replaces the table's own.
    ED_ASSERT(mission < CONST_MISSION_COUNT);
    const auto it = WinKitWorld().missions.find(mission);
    return it != WinKitWorld().missions.end() ? &it->second : &kConstMissions[mission];
}

// The map ------------------------------------------------------------------------------------

bool MapGetRect(float* out)
{
    const WinKitWorldState& w = WinKitWorld();
    // Without a loaded map the rectangle is still written, as zeros, along with the false answer.
    for (int i = 0; i < 4; ++i) out[i] = w.mapLoaded ? w.mapRect[i] : 0.0f;
    return w.mapLoaded;
}

bool MapIntersectSegment(const Vec3* start, const Vec3* segment, Vec3* hit, uint32_t* plane)
{
    // The segment is recorded in full, but the test below looks only at the start's x and y.
    WinKitWorld().segments.push_back({start->x, start->y, start->z, segment->x, segment->y, segment->z});
    for (const WinKitHit& h : WinKitWorld().hits) {
        // Box edges count as inside and the first match wins, so where boxes overlap the order of
        // hits decides. With no match, *hit and *plane stay untouched.
        if (start->x >= h.box[0] && start->y >= h.box[1] && start->x <= h.box[2] && start->y <= h.box[3]) {
            *hit = Vec3{start->x, start->y, h.z};
            if (plane != nullptr) *plane = h.plane;
            return true;
        }
    }
    return false;
}

// The avatars ---------------------------------------------------------------------------------

namespace {

// An agent's avatar; an agent without one reads as a default avatar.
const WinKitAvatar& Avatar(uint32_t agent)
{
    const auto it = WinKit().avatars.find(agent);
    // Static because a reference to it is returned. Getters built on this accept an unknown agent,
    // unlike AvGetCharAllegiance and its neighbours, which throw.
    static const WinKitAvatar none;
    return it != WinKit().avatars.end() ? it->second : none;
}

} // namespace

void AvGetPosition(uint32_t agent, Vec3* out) { *out = Avatar(agent).position; }
float AvGetHeight(uint32_t agent) { return Avatar(agent).height; }
void AvGetCharColor(uint32_t* colour, uint32_t agent, uint32_t) { *colour = Avatar(agent).colour; }
uint32_t AvGetType(uint32_t agent)
{
    // Looks the agent up itself instead of using Avatar(), so an unknown agent has type 0 whatever
    // a default avatar's type is.
    const auto it = WinKit().avatars.find(agent);
    return it != WinKit().avatars.end() ? it->second.type : 0;
}
uint32_t AvGetControlledAgent() { return WinKitWorld().controlledAgent; }
uint32_t AvGetMarker() { return WinKitWorld().viewMarker; }

void AvCollect(uint32_t mask, TArray<uint32_t>* out)
{
    for (const auto& [agent, avatar] : WinKit().avatars)
        if ((avatar.collect & mask) != 0) out->Add(agent);
}

uint32_t AvSelectSet(uint32_t first, uint32_t second)
{
    WinKitWorld().selections.emplace_back(first, second);
    // The first agent is preferred and the second is used when it is 0; two zeros clear the
    // selection. AvSelectGetCurrent then reports the result.
    WinKit().selectedAgent = first != 0 ? first : second;
    return 0;
}

const uint16_t* AvGetTrailGrid(uint32_t* width, uint32_t* height)
{
    const WinKitWorldState& w = WinKitWorld();
    *width = w.trailWidth;
    *height = w.trailHeight;
    // An empty trail gives null, though the scripted width and height have been written, so
    // callers must test the pointer.
    return w.trail.empty() ? nullptr : w.trail.data();
}

void* AvFlagPlace(uint32_t n, const AgPoint& point)
{
    // Flag numbers run from 0 to 3. A larger one fails the test but is still stored, and placing a
    // flag again moves it.
    EXPECT_LE(n, 3u);
    WinKitWorld().flags[n] = Vec2{point.x, point.y};
    return nullptr;
}

void AvFlagRemove(uint32_t n) { WinKitWorld().flags.erase(n); }

// The game view --------------------------------------------------------------------------------

void GmViewGetSize(float* out)
{
    out[0] = WinKitWorld().viewSize[0];
    out[1] = WinKitWorld().viewSize[1];
}

void GmCamGetView(Vec3* eye, Vec3* target, float* fieldOfView)
{
    *eye = WinKitWorld().eye;
    *target = WinKitWorld().target;
    *fieldOfView = WinKitWorld().fieldOfView;
}

Vec3* GmCamGetViewDirection(Vec3* out, uint32_t)
{
    *out = WinKitWorld().viewDirection;
    return out;
}

namespace {

GmContext& KitContext()
{
    // Shared by GmContextGet and GmContextPeek and left alone by the resets, so a case that
    // changes it has to restore it.
    static GmContext context;
    return context;
}

// A stand-in panel: an empty frame that records its creation parameter's
// first words (the parameter is a pointer to a record of words, or a value).
uint32_t RecordPanel(const char* name, uint32_t words, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && arg != 0) {
        // On attach, arg points at a pointer-sized slot holding the creation parameter, which is
        // why it is read through once before use.
        const uintptr_t parameter = *reinterpret_cast<const uintptr_t*>(arg);
        std::vector<uint32_t> values;
        // A count of 0 means the parameter is itself the value, cut to 32 bits. Otherwise the
        // record's words are copied, since the creator's record may be gone when the case looks. A
        // null record still adds an entry, with no values.
        if (words == 0)
            values.push_back(uint32_t(parameter));
        else if (parameter != 0)
            values.assign(reinterpret_cast<const uint32_t*>(parameter),
                          reinterpret_cast<const uint32_t*>(parameter) + words);
        WinKitWorld().made.emplace_back(name, values);
    }
    // Each message, attach included, goes on to the base procedure, so the panel behaves as an
    // ordinary empty frame.
    return FrCallBaseProc(record, arg, out);
}

} // namespace

GmContext* GmContextGet() { return &KitContext(); }
GmContext* GmContextPeek() { return &KitContext(); }

uint32_t GmAgentStatusProc(const FrMsgRecord* r, uintptr_t a, void* o) { return RecordPanel("GmAgentStatusProc", 0, r, a, o); }
uint32_t GmAgentNameLabelProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    return RecordPanel("GmAgentNameLabelProc", 0, r, a, o);
}
uint32_t GmPosseRosterProc(const FrMsgRecord* r, uintptr_t a, void* o) { return RecordPanel("GmPosseRosterProc", 0, r, a, o); }

HFrame GmViewGet() { return WinKitWorld().gameView; }

uint32_t WinKitGameViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: WinKitWorld().gameView = record->frame; break;
    case FR_MSG_DETACH:
        // Only the frame currently registered clears the handle, so when a new view attaches
        // before the old one detaches, the new one stays registered.
        if (WinKitWorld().gameView == record->frame) WinKitWorld().gameView = 0;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Kept as child id, code and argument, the id and argument cut to 32 bits; a pointer
        // argument could not be recovered from this.
        WinKitWorld().notifications.push_back({uint32_t(n->childId), n->code, uint32_t(n->arg)});
        break;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// The world windows' test files --------------------------------------------------------------

void WinKitEnsureArchive()
{
    // The archive is made once and then shared by later cases; a default that is already set is
    // used as it is.
    if (ArchiveGetDefaultNative() != nullptr) return;
    const std::filesystem::path p = std::filesystem::path(::testing::TempDir()) / "win-kit-world.dat";
    // Removes the file of an earlier run, so that its contents cannot show up in this one.
    std::filesystem::remove(p);
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(p.u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    // A failed assertion returns from this function only, before the default is set; the caller
    // carries on.
    ASSERT_NE(archive, nullptr) << "archive error " << error;
    ArchiveSetDefault(archive);
}

void WinKitStoreFile(uint32_t id, const std::vector<uint8_t>& bytes)
{
    WinKitEnsureArchive();
    // Stored under stream 0, the one stream ArchiveStreamExists admits. The file stays in the
    // archive for later cases, so ids should not clash between them.
    HFile file = FileOpenInArchive(nullptr, id, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
}

std::vector<uint8_t> WinKitPicture(uint32_t width, uint32_t height, uint32_t seed, std::vector<uint8_t>* blocks)
{
    // DXT1 takes half a byte per pixel, so 8 by 8 needs 32 bytes. The caller keeps these blocks to
    // compare with what was decoded or uploaded.
    blocks->resize(size_t(width) * height / 2);
    for (uint8_t& b : *blocks) {
        // A linear congruential step, so the same seed gives the same picture in each run. The
        // byte is taken from bits 16 to 23 because the low bits of such a generator repeat
        // quickly.
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    std::vector<uint8_t> bytes(12);
    // In little-endian order the first word is stored as the bytes "KTIL", the mark GrImageLoad
    // looks for. An 8 by 8 picture comes to 12 + 32 = 44 bytes.
    const uint32_t header[3] = {0x4C49544Bu, width, height};
    std::memcpy(bytes.data(), header, sizeof header);
    bytes.insert(bytes.end(), blocks->begin(), blocks->end());
    return bytes;
}

// Engine doubles of the world map ---------------------------------------------------------------

// A kit picture: "KTIL", width, height, then the level's bytes (DXT1); any
// other bytes do not decode.
uint32_t GrImageLoad(uint32_t bytes, const uint8_t* data, uint8_t*** outImage, uint32_t** outPalette,
                     ImgFormat* outFormat, ImgSize* outSize, uint32_t* outLevelCount)
{
    WinKit().grCalls.push_back({"GrImageLoad", {bytes}, {}});
    EXPECT_EQ(outPalette, nullptr);
    uint32_t header[3] = {};
    if (bytes >= sizeof header) std::memcpy(header, data, sizeof header);
    const ImgSize size = {header[1], header[2]};
    // The length test must come first: it keeps the comparison inside the data and the subtraction
    // from wrapping. For 44 bytes at 8 by 8, 44 - 12 equals 64 / 2 and the picture is accepted.
    if (bytes < sizeof header || std::memcmp(data, "KTIL", 4) != 0 || size.width == 0 || size.height == 0 ||
        bytes - sizeof header != size.width * size.height / 2) {
        // On failure only the format is written; the image, size and level count keep the caller's
        // values.
        if (outFormat != nullptr) *outFormat = IMG_FORMAT_NONE;
        return 0;
    }
    uint8_t** const image = GrImageAlloc(IMG_FORMAT_DXT1, &size, 1, nullptr);
    // For sides that are multiples of four, the checked length is exactly the size of one DXT1
    // level.
    std::memcpy(image[0], data + sizeof header, bytes - sizeof header);
    *outImage = image;
    *outFormat = IMG_FORMAT_DXT1;
    *outSize = size;
    *outLevelCount = 1;
    return 1;
}

HGrMaterial GrMaterialCreateEx(uint32_t passCount, const uint32_t* passBlendModes, const uint32_t* passLayerCounts,
                               uint32_t layerCount, const uint32_t* argFlags, const HGrTexture* textures,
                               const uint32_t* colourModes, const uint32_t* alphaModes, const uint32_t* layerFlags,
                               const int32_t* coordSources, const int32_t* transformIndices, uint32_t flags,
                               uint32_t sortOrder)
{
    // The words run: pass count, blend mode and layer count per pass, six arrays of layerCount
    // words, flags, sort order, then texture ids. One pass with two layers makes 19 words, with
    // flags at 15 and the textures from 17.
    WinKitGrCall call{"GrMaterialCreateEx", {passCount}, {}};
    for (uint32_t p = 0; p < passCount; ++p) {
        call.words.push_back(passBlendModes[p]);
        call.words.push_back(passLayerCounts[p]);
    }
    const auto add = [&call, layerCount](const auto* values) {
        // A null array is recorded as zeros so that later words keep their positions. Signed
        // values are stored by their bits, -1 as 0xFFFFFFFF.
        for (uint32_t i = 0; i < layerCount; ++i) call.words.push_back(values != nullptr ? uint32_t(values[i]) : 0u);
    };
    add(argFlags);
    add(colourModes);
    add(alphaModes);
    add(layerFlags);
    add(coordSources);
    add(transformIndices);
    call.words.push_back(flags);
    call.words.push_back(sortOrder);
    // The graphics fake's material on the textures given (the layers' texture ids).
    std::vector<HGrTexture> given;
    for (uint32_t i = 0; i < layerCount; ++i) {
        // An empty layer is recorded as id 0 to hold its place, but is left out of the textures
        // given to the fake.
        call.words.push_back(textures[i] != nullptr ? GrFakeIdOf(textures[i]) : 0u);
        if (textures[i] != nullptr) given.push_back(textures[i]);
    }
    // Recorded before the early return, so a material without textures leaves its entry even
    // though the caller gets null.
    WinKit().grCalls.push_back(call);
    if (given.empty()) return nullptr;
    // Every texture takes the first pass's blend mode; the modes of further passes are found only
    // in the record.
    std::vector<uint32_t> ops(given.size(), passBlendModes[0]);
    return GrMaterialCreate(uint32_t(given.size()), given.data(), ops.data(), nullptr, nullptr, nullptr, flags, 0);
}

// The orthographic projection on the graphics fake's stacks (the engine's
// own would compose on its real stacks, which the fake's pushes and pops
// never reach): the rectangle onto -1..1, depth z onto 1.
void GrTransOrtho(uint32_t s, const GrRectF* rect, float z)
{
    // For x from 0 to 800 the scale is 2 / 800 = 0.0025 and the offset -1, so 0 lands on -1, 400
    // on 0 and 800 on 1. Width, height and z must not be 0, as each is a divisor.
    const float w = rect->x1 - rect->x0, h = rect->y1 - rect->y0;
    WinKit().grCalls.push_back({"GrTransOrtho", {s}, {rect->x0, rect->y0, rect->x1, rect->y1, z}});
    GrTransScaleTranslate(s, Vec3{2.0f / w, 2.0f / h, 1.0f / z}, Vec3{-(rect->x0 + rect->x1) / w, -(rect->y0 + rect->y1) / h, 0});
}

uint32_t GrDevicePrepareMaterial(HGrDevice, HGrMaterial material)
{
    WinKit().grCalls.push_back({"GrDevicePrepareMaterial", {material != nullptr ? GrFakeIdOf(material) : 0u}, {}});
    // The scripted answer holds for every material, null included, which is recorded as id 0.
    return WinKitWorld().prepareAnswer;
}

// The emblem textures of the world map's location tags drop their first level.
void GrTextureRemoveLevel(HGrTexture texture, uint32_t markChanged)
{
    // Only the call is noted, in the graphics fake's record; no level of the texture is touched
    // here.
    GrFakeRecord("GrTextureRemoveLevel", {GrFakeIdOf(texture), markChanged}, {});
}
