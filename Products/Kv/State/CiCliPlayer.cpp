// CiCliPlayer: the timelines of a loaded cut-scene. Playing a scene queues
// its commands on four timelines in seconds of the player's own clock: the
// camera position (distance, yaw and pitch around the look-at point), the
// field of view, the look-at point and the events. Each camera query
// advances the clock, interpolates the three camera timelines between their
// keyframes and runs the events that became due: screen fades, sound levels
// and sounds, captions and titles, the characters' cut-scene animations and
// layers, post-processing and the environment.
#include "Products/Kv/State/CiCli.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/State/CiCliInt.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/TextApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Queues a scene's commands on four time-ordered lists and plays them back against player->clock.
// CiCliPlayerPlayScene converts commands to keyframes and events at clock plus command time;
// CiCliPlayerAdvance moves the clock, steps each keyframe timeline so that item 0 is the one in
// force and item 1 the next, writes the blended camera, field of view and look-at into the player,
// then runs the due events, which send interface messages or call the sound, avatar, map and
// post-processing layers. Keyframes that need a token or start value are resolved when first used,
// not when queued.
constexpr float kCiPi = std::numbers::pi_v<float>;
constexpr float kCiTwoPi = 2.0f * kCiPi;
// The field of view a keyframe timeline may give (wider or narrower shows
// the start one).
constexpr float kCiFovLineMin = 0.5235988f;
constexpr float kCiFovLineMax = 3.1415927f;
// The string of a spoken line: parameter 10 the speaker, 11 the line.
constexpr uint32_t kCiSpokenLineString = 754;
// The string that shows its literal parameter 7 as it stands.
constexpr uint32_t kCiPlainTextString = 8;
constexpr uint32_t kCiSpokenLineMs = 10000;
// The sound flag words of the script's sounds.
constexpr uint32_t kCiSoundFlagsA = 0x2001;
constexpr uint32_t kCiSoundFlagsB = 0x2003;
constexpr uint32_t kCiSoundFlagsC = 0x2004;
constexpr uint32_t kCiSoundAtPositionToken = 0x10000;

// The screen colours of commands 11, 12 and 86: colour bytes as stored
// (red, green, blue, alpha), then the overlay's texture operation.
struct CiColourRow {
    uint8_t bytes[4];
    uint32_t mode;
};
// Callers check the index against ten: command 12 falls back to row 0, opaque black, and command
// 86 to colour 0.
constexpr CiColourRow kCiColourTable[10] = {
    {{0x00, 0x00, 0x00, 0xff}, 7}, {{0x00, 0x18, 0x03, 0x8c}, 7}, {{0x00, 0x00, 0x00, 0x55}, 7},
    {{0x28, 0x8c, 0xff, 0x23}, 4}, {{0x00, 0x05, 0x1e, 0x46}, 7}, {{0xff, 0x55, 0x00, 0x14}, 4},
    {{0xf0, 0x00, 0x50, 0x5a}, 4}, {{0x5e, 0x26, 0x12, 0xff}, 7}, {{0xff, 0xff, 0xff, 0xf0}, 4},
    {{0xff, 0xff, 0xff, 0xff}, 4},
};

float CiFloat(uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// An angle taken modulo 2 pi and wrapped into [-pi, pi].
float CiWrap(float a)
{
    // fmod of an infinity or a NaN gives a NaN, which would spread into the blended yaw.
    if (!std::isfinite(a))
        return 0;
    a = std::fmod(a, kCiTwoPi);
    if (a > kCiPi)
        a -= kCiTwoPi;
    else if (a < -kCiPi)
        a += kCiTwoPi;
    return a;
}

// The mode of a camera-position keyframe from its flags parameter.
uint32_t CiCameraMode(uint32_t a)
{
    // Parameter 0 is a cut: without the interpolate bit CiFollowing holds the key before it until
    // this one is due.
    if (a == 0)
        return 0;
    uint32_t mode = CICLI_MODE_INTERPOLATE;
    // Bits 1 and 2 choose the turn: 1 positive, 2 or 3 negative, 0 left for CiAdvanceCamera to
    // decide. Bits 3 and 4 choose the easing. For example 0x0a gives INTERPOLATE, YAW_POSITIVE and
    // EASE_IN, together 0x23.
    if ((a & 0x6) != 0)
        mode |= ((a >> 1) & 3) == 1 ? CICLI_MODE_YAW_POSITIVE : CICLI_MODE_YAW_NEGATIVE;
    const uint32_t ease = a & 0x18;
    if (ease == 0x8)
        mode |= CICLI_MODE_EASE_IN;
    else if (ease != 0)
        mode |= CICLI_MODE_EASE_OUT;
    return mode;
}

// The mode of a field-of-view or look-at keyframe from its parameter.
uint32_t CiKeyMode(uint32_t b)
{
    if (b == 0)
        return 0;
    // Same easing bits as for the camera, with no turn to choose: 0x8 eases in, 0x10 or 0x18 eases
    // out, and a nonzero value without them, such as 1, is linear.
    const uint32_t ease = b & 0x18;
    uint32_t mode = CICLI_MODE_INTERPOLATE;
    if (ease == 0x8)
        mode |= CICLI_MODE_EASE_IN;
    else if (ease != 0)
        mode |= CICLI_MODE_EASE_OUT;
    return mode;
}

// Inserts item after the items of its time or earlier; the current item
// stays the same.
template <typename Key>
void CiQueue(CiCliTimeline<Key>* line, const Key& item)
{
    const auto at = std::upper_bound(line->items.begin(), line->items.end(), item.time,
                                     [](float t, const Key& k) { return t < k.time; });
    const auto index = int32_t(at - line->items.begin());
    line->items.insert(at, item);
    // An item put at or before the current index pushes the current one up: with current 0 at 5 s,
    // an item for 3 s goes to index 0 and current becomes 1.
    if (line->current >= 0 && index <= line->current)
        ++line->current;
}

void CiQueueEvent(CiCliPlayer* player, const CiCliEvent& event)
{
    auto& events = player->events;
    const auto at = std::upper_bound(events.begin(), events.end(), event.time,
                                     [](float t, const CiCliEvent& e) { return t < e.time; });
    events.insert(at, event);
}

template <typename Key>
void CiStart(CiCliTimeline<Key>* line)
{
    // Leaves a running timeline alone, so a scene played during another does not rewind it.
    if (line->current < 0 && !line->items.empty())
        line->current = 0;
}

// Moves the timeline's current item to the last item due by clock, freeing
// the items before it. False when the current item is none or not due.
template <typename Key>
bool CiStep(CiCliTimeline<Key>* line, float clock)
{
    if (line->current < 0 || size_t(line->current) >= line->items.size())
        return false;
    size_t c = size_t(line->current);
    if (line->items[c].time > clock)
        return false;
    // Of items with equal times the one queued last wins. Times 0, 0, 2, 5 at clock 2.5 step to
    // index 2; the two before it go and 2, 5 remain.
    while (c + 1 < line->items.size() && line->items[c + 1].time <= clock)
        ++c;
    // From here items[0] is current and items[1] next; CiFollowing and the advance functions rely
    // on it.
    line->items.erase(line->items.begin(), line->items.begin() + ptrdiff_t(c));
    line->current = 0;
    return true;
}

// The interpolation weight between the current item (t0) and the following
// one, eased by the following one's mode.
float CiWeight(float clock, float t0, float t1, uint32_t mode)
{
    // After CiStep the clock lies from t0 up to but not at t1, so u is in [0, 1); the test keeps
    // equal times from dividing by zero. With t0 2, t1 6 and clock 3, u is 0.25, eased in about
    // 0.016, eased out about 0.63.
    float u = t1 == t0 ? 1.0f : (clock - t0) / (t1 - t0);
    if ((mode & CICLI_MODE_EASE_IN) != 0)
        u = u * u * u;
    else if ((mode & CICLI_MODE_EASE_OUT) != 0)
        u = std::pow(u, 0.333f);
    return u;
}

// The following item of a stepped timeline when it interpolates to it.
template <typename Key>
Key* CiFollowing(CiCliTimeline<Key>* line)
{
    // Null makes the caller hold the current item, so a key without the bit takes over abruptly at
    // its time.
    if (line->items.size() < 2 || (line->items[1].mode & CICLI_MODE_INTERPOLATE) == 0)
        return nullptr;
    return &line->items[1];
}

const CiCliCharacter* CiCharacter(const CiCliPlayer* player, uint32_t token)
{
    const auto it = player->characters.find(token);
    return it == player->characters.end() ? nullptr : &it->second;
}

// ---- The camera timelines ------------------------------------------------

void CiAdvanceCamera(CiCliPlayer* player)
{
    auto* line = &player->cameraLine;
    if (!CiStep(line, player->clock))
        return;
    CiCliCameraKey& a = line->items[0];
    if ((a.mode & CICLI_MODE_RESOLVED) == 0) {
        // Kind 24 takes distance, yaw and pitch from the start camera as it stands now, but keeps
        // its own flags. Becoming kind 23 makes it an ordinary key.
        if (a.kind == 24) {
            const uint32_t flags = a.camera.flags;
            a.camera = player->startCamera;
            a.camera.flags = flags;
            a.kind = 23;
        }
        a.mode |= CICLI_MODE_RESOLVED;
    }
    CiCliCameraKey* b = CiFollowing(line);
    if (b == nullptr) {
        player->camera = a.camera;
        return;
    }
    if ((b->mode & CICLI_MODE_RESOLVED) == 0) {
        if (b->kind == 24) {
            const uint32_t flags = b->camera.flags;
            b->camera = player->startCamera;
            b->camera.flags = flags;
            b->kind = 23;
        }
        b->mode |= CICLI_MODE_RESOLVED;
    }
    // With both yaws in [-pi, pi] they differ by at most one turn, so adding or taking off 2 pi
    // once below is enough.
    a.camera.yaw = CiWrap(a.camera.yaw);
    b->camera.yaw = CiWrap(b->camera.yaw);
    const float ya = a.camera.yaw;
    float yb = b->camera.yaw;
    if ((b->mode & (CICLI_MODE_YAW_POSITIVE | CICLI_MODE_YAW_NEGATIVE)) == 0) {
        // The shorter way, kept for the rest of the keyframe.
        const bool positive = (yb > ya && yb - ya <= kCiPi) || (yb < ya && ya - yb > kCiPi);
        // From 170 to -170 degrees the gap is 340, more than half a turn, so positive is chosen,
        // and the step below makes the target 190: a turn of 20 degrees.
        b->mode |= positive ? CICLI_MODE_YAW_POSITIVE : CICLI_MODE_YAW_NEGATIVE;
    }
    if ((b->mode & CICLI_MODE_YAW_POSITIVE) != 0) {
        if (yb < ya)
            yb += kCiTwoPi;
    } else if (yb > ya) {
        yb -= kCiTwoPi;
    }
    const float u = CiWeight(player->clock, a.time, b->time, b->mode);
    player->camera.distance = a.camera.distance + (b->camera.distance - a.camera.distance) * u;
    player->camera.yaw = ya + (yb - ya) * u;
    player->camera.pitch = a.camera.pitch + (b->camera.pitch - a.camera.pitch) * u;
    // Flags are not blended: the target's apply from the start of the move.
    player->camera.flags = b->camera.flags;
}

void CiAdvanceFov(CiCliPlayer* player)
{
    auto* line = &player->fovLine;
    if (!CiStep(line, player->clock))
        return;
    auto resolve = [player](CiCliFovKey* k) {
        if ((k->mode & CICLI_MODE_RESOLVED) != 0)
            return;
        if (k->kind == 26) {
            k->value = player->startFov;
            k->kind = 25;
        }
        k->mode |= CICLI_MODE_RESOLVED;
    };
    CiCliFovKey& a = line->items[0];
    resolve(&a);
    float value = a.value;
    if (CiCliFovKey* b = CiFollowing(line)) {
        resolve(b);
        value = a.value + (b->value - a.value) * CiWeight(player->clock, a.time, b->time, b->mode);
    }
    // The fallback is the fixed 75 degrees, not player->startFov. A scripted 20 degrees (0.349)
    // lies under the minimum and gives 1.309; a NaN fails the comparisons and does too.
    player->fov = (value >= kCiFovLineMin && value <= kCiFovLineMax) ? value : CICLI_START_FOV;
}

// Fills a look-at keyframe's point from its tokens; a token that cannot be
// resolved is logged and leaves the point as it was.
void CiResolveLookAt(CiCliPlayer* player, CiCliLookAtKey* k)
{
    // Set even when the token turns out to be missing, so a key without refresh is tried, and
    // logs, just once.
    k->mode |= CICLI_MODE_RESOLVED;
    // The fallback for a missing token, a missing agent or an unknown kind: the view stays where
    // it looks now.
    k->point = player->lookAt;
    switch (k->kind) {
    case 29:
    case 33: {
        const CiCliCharacter* c = CiCharacter(player, k->token[0]);
        if (c == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "Character token %d unavailable for resolution", int(k->token[0]));
        } else if (AvExists(c->agent)) {
            AvGetPosition(c->agent, &k->point);
            // z decreases upwards, so subtracting raises the point: a height of 80 puts it 60
            // above the agent's position.
            k->point.z -= 0.75f * AvGetHeight(c->agent);
        }
        break;
    }
    case 30:
    case 31: {
        const auto it = player->script.tokens.find(k->token[0]);
        if (it == player->script.tokens.end()) {
            LogMsg(LOG_LEVEL_ERROR, "Position token %d unavailable for resolution", int(k->token[0]));
            break;
        }
        k->point = Vec3{it->second.x, it->second.y, it->second.z};
        // Kind 31 aims above the position token by the character's full height; without that
        // character the token's own point is kept.
        if (k->kind == 31) {
            // The third token word names the character whose height lifts
            // the point (the second is the keyframe's mode parameter).
            const CiCliCharacter* c = CiCharacter(player, k->token[2]);
            if (c == nullptr)
                LogMsg(LOG_LEVEL_ERROR, "Relative token %d unavailable for resolution", int(k->token[2]));
            else if (AvExists(c->agent))
                k->point.z -= AvGetHeight(c->agent);
        }
        break;
    }
    case 32:
        k->point = player->startLookAt;
        break;
    default:
        break;
    }
}

void CiAdvanceLookAt(CiCliPlayer* player)
{
    auto* line = &player->lookAtLine;
    if (!CiStep(line, player->clock))
        return;
    CiCliLookAtKey& a = line->items[0];
    constexpr uint32_t kCiFollows = CICLI_MODE_FOLLOW | CICLI_MODE_REFRESH;
    // Only kind 33 carries both bits, so it tracks its character while current. An interpolated
    // kind 29 key is refreshed as the target below, then keeps its last point once it becomes
    // current.
    if ((a.mode & CICLI_MODE_RESOLVED) == 0 || (a.mode & kCiFollows) == kCiFollows)
        CiResolveLookAt(player, &a);
    CiCliLookAtKey* b = CiFollowing(line);
    if (b == nullptr) {
        player->lookAt = a.point;
        player->flags &= ~CICLI_F_LOOKAT_MOVING;
        return;
    }
    // A moving character is chased: the target is looked up again each time, and the blend heads
    // for its present position.
    if ((b->mode & CICLI_MODE_RESOLVED) == 0 || (b->mode & CICLI_MODE_REFRESH) != 0)
        CiResolveLookAt(player, b);
    const float u = CiWeight(player->clock, a.time, b->time, b->mode);
    player->lookAt = Vec3{a.point.x + (b->point.x - a.point.x) * u, a.point.y + (b->point.y - a.point.y) * u,
                          a.point.z + (b->point.z - a.point.z) * u};
    player->flags |= CICLI_F_LOOKAT_MOVING;
}

// ---- The event commands --------------------------------------------------

// Text at offset of the string pool when it is a valid encoded text.
const uint16_t* CiPoolText(const CiCliPlayer* player, uint32_t offset, uint32_t kind)
{
    const std::u16string& pool = player->script.pool;
    if (offset >= pool.size()) {
        LogMsg(LOG_LEVEL_ERROR, "CiCli: command %u names text %u outside the script's texts", kind, offset);
        return nullptr;
    }
    const auto* text = reinterpret_cast<const uint16_t*>(pool.data() + offset);
    if (!TextIsValidEncoded(text)) {
        LogMsg(LOG_LEVEL_ERROR, "CiCli: command %u names text %u, which is not a valid encoded text", kind, offset);
        return nullptr;
    }
    return text;
}


void CiFadeTo(float seconds, const CiColourRow& row)
{
    // The message gets blue, green, red, alpha, so red and blue swap: row 3 (28 8c ff 23) goes out
    // as ff 8c 28 23.
    const CiCliFadeToMsg msg{seconds, {row.bytes[2], row.bytes[1], row.bytes[0], row.bytes[3]}, row.mode};
    StateMsgSend<CICLI_UI_FADE_TO>(msg);
}

// Plays sound file at volume percent (below 100 sets the volume); 3-D at
// position when given. Returns the kept handle, or null.
HSound CiPlaySound(CiCliPlayer* player, uint32_t file, uint32_t percent, uint32_t flags, const Vec3* position)
{
    if (file == 0) {
        LogMsg(LOG_LEVEL_ERROR, "CiCli: sound command without a sound file");
        return nullptr;
    }
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(file, name);
    const HSound sound = position != nullptr ? SndPlay3d(name, flags, position, 0) : SndPlay(name, flags);
    if (sound == nullptr)
        return nullptr;
    // 50 sets 0.5; 100 or more leaves the sound at the volume it started with.
    if (percent < 100)
        SndSetVolume(sound, float(percent) * 0.01f);
    player->sounds.push_back(sound);
    return sound;
}

// A spoken line: string 754 with the speaker and the line. Null when the
// line's text is not usable.
EncodedText CiSpokenLine(const CiCliPlayer* player, const CiCliCharacter& c, uint32_t line, uint32_t kind)
{
    const uint16_t* text = CiPoolText(player, line, kind);
    if (text == nullptr)
        return nullptr;
    const char16_t* name = player->script.pool.c_str() + c.name;
    // The name is wrapped as a literal first, so it can be nested as an argument of the line's
    // string. Each argument list ends with 0.
    const EncodedText speaker = TextEncodeIdArgs(kCiPlainTextString, 7, name, 0);
    return TextEncodeIdArgs(kCiSpokenLineString, 10, speaker, 11, text, 0);
}

// Kind 90: the group's repeatable commands queued again after this one.
void CiRepeat(CiCliPlayer* player, const CiCliEvent& e)
{
    // p[0] counts the rounds left. A count of 3 queues round two with 2, then 1, then 0, which
    // stops: three rounds beyond the first.
    if (e.p[0] == 0)
        return;
    // Kinds missing here, such as the sounds 14 to 19 and the post-processing fades 82 and 85, are
    // not repeated with their group.
    static constexpr uint32_t kCiRepeated[] = {1, 10, 11, 12, 34, 40, 41, 50, 51, 54, 55, 56, 57, 58, 76, 89, 90};
    const std::vector<CiCliCommand>& commands = player->script.commands;
    // Searches the whole script, so commands of the group count whatever their scene.
    for (const CiCliCommand& c : commands) {
        if (c.group != e.group || std::find(std::begin(kCiRepeated), std::end(kCiRepeated), c.kind) == std::end(kCiRepeated))
            continue;
        // Based on the event's due time, not the clock, so late frames add no drift. A repeat due
        // at 14 s whose own command time is 4 s queues a command of time 1 for 15 s and itself for
        // 18 s.
        CiCliEvent again{e.time + c.time, c.kind, c.group, {c.p[0], c.p[1], c.p[2]}};
        if (c.kind == 90)
            again.p[0] = e.p[0] - 1;
        CiQueueEvent(player, again);
    }
}

void CiRunEvent(CiCliPlayer* player, const CiCliEvent& e)
{
    const uint32_t p1 = e.p[0], p2 = e.p[1], p3 = e.p[2];
    // The character of token p1 (commands that need one do nothing without).
    const CiCliCharacter* ch = CiCharacter(player, p1);
    switch (e.kind) {
    // Has no effect when it runs, but while queued it keeps CiCliPlayerEventsPending true until
    // its time.
    case 1:
        break;
    case 10: {
        const CiCliFadeOutMsg msg{float(p1) * 0.001f};
        StateMsgSend<CICLI_UI_FADE_OUT>(msg);
        break;
    }
    case 11:
        CiFadeTo(float(p1) * 0.001f, kCiColourTable[0]);
        break;
    case 12:
        CiFadeTo(float(p1) * 0.001f, kCiColourTable[p2 < 10 ? p2 : 0]);
        break;
    case 13:
        if (p1 > 3 || p2 > 100) {
            LogMsg(LOG_LEVEL_ERROR, "CiCli: sound level command for channel %u at %u percent; ignored", p1, p2);
            break;
        }
        SndFadeLevel(p1, p3, float(p2) * 0.01f);
        player->flags |= CICLI_F_LEVELS_CHANGED;
        break;
    case 14:
        CiPlaySound(player, p1, p2, kCiSoundFlagsA, nullptr);
        break;
    case 16:
        CiPlaySound(player, p1, p2, kCiSoundFlagsB, nullptr);
        break;
    case 18:
        CiPlaySound(player, p1, p2, kCiSoundFlagsC, nullptr);
        break;
    case 15:
    case 19: {
        if (ch == nullptr)
            break;
        Vec3 at;
        // With the agent gone the sound still plays, only without a position.
        const bool placed = AvExists(ch->agent);
        if (placed)
            AvGetPosition(ch->agent, &at);
        const HSound sound =
            CiPlaySound(player, p2, p3, e.kind == 15 ? kCiSoundFlagsA : kCiSoundFlagsC, placed ? &at : nullptr);
        if (e.kind == 19 && sound != nullptr) {
            AvAttachCharVoice(ch->agent, sound);
            if (std::find(player->voiceAgents.begin(), player->voiceAgents.end(), ch->agent) == player->voiceAgents.end())
                player->voiceAgents.push_back(ch->agent);
        }
        break;
    }
    case 17: {
        const auto it = player->script.tokens.find(p1);
        if (it == player->script.tokens.end()) {
            LogMsg(LOG_LEVEL_ERROR, "Position token %d unavailable for resolution", int(p1));
            // A missing token costs the position, not the sound.
            CiPlaySound(player, p2, p3, kCiSoundFlagsA, nullptr);
            break;
        }
        const Vec3 at{it->second.x, it->second.y, it->second.z};
        uint32_t flags = kCiSoundFlagsA;
        if ((flags & 0x3) == 0)
            flags |= kCiSoundAtPositionToken;
        CiPlaySound(player, p2, p3, flags, &at);
        break;
    }
    case 20:
        MapEnvFade(p1, p2, float(p3) * 0.001f);
        break;
    case 21: {
        const CiCliShakeMsg msg{float(p1) * 0.32f, float(p2) * 0.001f};
        StateMsgSend<CICLI_UI_SHAKE>(msg);
        break;
    }
    case 22: {
        const CiCliShakeNoiseMsg msg{float(p1), float(p2) * 0.01f, float(p3) * 0.001f};
        StateMsgSend<CICLI_UI_SHAKE_NOISE>(msg);
        break;
    }
    case 27:
        if (ch == nullptr)
            break;
        // The offset is taken off the eye's z, and z falls upwards: a height of 100 gives 20 and
        // raises the eye by 20, 60 gives -20 and lowers it, 80 changes nothing.
        if (AvExists(ch->agent))
            player->heightOffset = AvGetHeight(ch->agent) - 80.0f;
        else
            LogMsg(LOG_LEVEL_ERROR, "Character token %d invalid agent", int(p1));
        break;
    case 28:
        player->heightOffset = 0;
        break;
    case 34:
        if (const uint16_t* text = CiPoolText(player, p1, e.kind)) {
            // The duration comes in steps of 200 ms: 25 is 5 seconds.
            const CiCliCaptionMsg msg{text, p2 * 200};
            StateMsgSend<CICLI_UI_CAPTION>(msg);
        }
        break;
    case 37:
        if (ch != nullptr)
            AvSetCharFade(ch->agent, p3, float(p2) * 0.01f);
        break;
    case 40:
    case 41: {
        if (ch == nullptr)
            break;
        const EncodedText line = CiSpokenLine(player, *ch, p2, e.kind);
        if (line == nullptr)
            break;
        // Copied with its terminator, hence the + 1. Only kind 41 replaces the kept caption; kind
        // 40 shows its line and leaves it.
        if (e.kind == 41)
            player->caption.assign(line, line + TextLength(line) + 1);
        const CiCliCaptionMsg msg{line, kCiSpokenLineMs};
        StateMsgSend<CICLI_UI_CAPTION>(msg);
        break;
    }
    case 44:
        if (ch != nullptr)
            AvRefreshCharHeld(ch->agent, p2);
        break;
    case 50:
    case 51:
        if (ch != nullptr)
            AvPlayCharCineAnim(ch->agent, p2, e.kind == 51 ? 1 : 0, 0);
        break;
    case 52:
    case 53:
        if (ch == nullptr)
            break;
        // Logged only; the animation is still started with offset 0.
        if (p3 == 0)
            LogMsg(LOG_LEVEL_ERROR, e.kind == 52 ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                                   : "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
        AvPlayCharCineAnim(ch->agent, p2, e.kind == 53 ? 1 : 0, p3);
        break;
    case 54:
        if (ch != nullptr)
            AvEndCharCineAnim(ch->agent);
        break;
    case 55:
    case 58:
        if (ch != nullptr)
            AvPlayCharLayer(ch->agent, p2, e.kind == 58 ? 1 : 0);
        break;
    case 56:
        if (ch != nullptr)
            AvStopCharLayer(ch->agent, p2);
        break;
    case 57:
        if (ch != nullptr)
            AvSetCharLayerWeight(ch->agent, p2, float(p3) * 0.01f);
        break;
    case 76: {
        const uint16_t* title = CiPoolText(player, p1, e.kind);
        const uint16_t* subtitle = CiPoolText(player, p2, e.kind);
        // Both texts have to be usable; one alone shows nothing.
        if (title != nullptr && subtitle != nullptr) {
            const CiCliTitleMsg msg{title, subtitle, p3};
            StateMsgSend<CICLI_UI_TITLE>(msg);
        }
        break;
    }
    case 82:
        PostProcFadeIn(float(p1) * 0.001f);
        break;
    case 83:
        PostProcSetBloom(float(p1) * 0.01f);
        break;
    case 84:
        PostProcSetMotionBlur(float(p1) * 0.01f, float(p2) * 0.01f);
        break;
    case 85:
        PostProcFadeOut(float(p1) * 0.001f);
        break;
    case 86: {
        // The row's bytes third, second, first: the red, green, blue of a
        // little-endian word.
        const uint8_t* b = p3 < 10 ? kCiColourTable[p3].bytes : nullptr;
        // Alpha is left out. Row 3 (28 8c ff) gives 0x288cff; a row past the table gives 0.
        const uint32_t colour = b == nullptr ? 0 : uint32_t(b[2]) | uint32_t(b[1]) << 8 | uint32_t(b[0]) << 16;
        PostProcSetTint(colour, float(p1) * 0.01f, float(p2) * 0.01f);
        break;
    }
    case 89:
        MapSetTerrainUpdateSwitch(p1);
        break;
    case 90:
        CiRepeat(player, e);
        break;
    default:
        break;
    }
}

void CiRunEvents(CiCliPlayer* player)
{
    // Reads the front anew each time, because a repeat command can queue events that are already
    // due; they run in the same call.
    while (!player->events.empty() && player->events.front().time <= player->clock) {
        // Copied and removed before it runs: CiRepeat inserts into the same list, which would
        // leave a reference to the event dangling.
        const CiCliEvent e = player->events.front();
        player->events.erase(player->events.begin());
        CiRunEvent(player, e);
    }
}

bool CiIsEventKind(uint32_t kind)
{
    // Decides which commands are queued as events: a kind that is neither here nor a keyframe is
    // dropped without a log line, so a new case in CiRunEvent needs its kind here too.
    return kind == 1 || (kind >= 10 && kind <= 22) || kind == 27 || kind == 28 || kind == 34 || kind == 37 ||
           kind == 40 || kind == 41 || kind == 44 || (kind >= 50 && kind <= 58) || kind == 76 ||
           (kind >= 82 && kind <= 86) || kind == 89 || kind == 90;
}

} // namespace

void CiCliPlayerPlayScene(CiCliPlayer* player, uint32_t scene)
{
    const CiCliScript& script = player->script;
    if (scene >= script.scenes.size())
        return;
    if (scene == 1) {
        // Reset before now is read below, so scene 1 is timed from 0 and its opening keys carry
        // the camera just taken.
        player->clock = 0;
        CiCliTakeStartCamera(player);
        player->flags |= CICLI_F_SCENE_ONE;
    }
    const float now = player->clock;
    if (scene != 0) {
        // Freezes the present state as the key a scene's first move starts from. It is queued
        // first, so a scene key at time 0 lands behind it and wins in CiStep. Scene 0 adds no such
        // key and joins what is running.
        CiQueue(&player->cameraLine, CiCliCameraKey{now, 23, 0, player->camera});
        CiQueue(&player->fovLine, CiCliFovKey{now, 25, 0, player->fov});
        // Marked resolved so the given point stands; the token 0 is not looked up.
        CiQueue(&player->lookAtLine, CiCliLookAtKey{now, 30, CICLI_MODE_RESOLVED, {0, 0, 0}, player->lookAt});
    }
    const CiCliScene& s = script.scenes[scene];
    for (uint32_t i = s.first; i < s.first + s.count && i < script.commands.size(); ++i) {
        const CiCliCommand& c = script.commands[i];
        // Command times count from the scene's start: 1.5 in a scene played at clock 10 is due at
        // 11.5.
        const float t = now + c.time;
        switch (c.kind) {
        case 23:
            CiQueue(&player->cameraLine,
                  CiCliCameraKey{t, 23, CiCameraMode(c.p[3]), {CiFloat(c.p[0]), CiFloat(c.p[1]), CiFloat(c.p[2]), c.p[3]}});
            break;
        case 24:
            CiQueue(&player->cameraLine, CiCliCameraKey{t, 24, CiCameraMode(c.p[3]), {0, 0, 0, c.p[3]}});
            break;
        case 25:
            CiQueue(&player->fovLine, CiCliFovKey{t, 25, CiKeyMode(c.p[1]), CiFloat(c.p[0])});
            break;
        case 26:
            CiQueue(&player->fovLine, CiCliFovKey{t, 26, CiKeyMode(c.p[1]), 0});
            break;
        case 29:
        case 30:
        case 31:
        case 32:
        case 33: {
            uint32_t mode = CiKeyMode(c.p[1]);
            // Kind 33 replaces the mode, dropping the interpolate bit: the view jumps to the
            // character and then follows it. Kind 29 adds refresh and keeps its easing.
            if (c.kind == 29)
                mode |= CICLI_MODE_REFRESH;
            else if (c.kind == 33)
                mode = CICLI_MODE_REFRESH | CICLI_MODE_FOLLOW;
            CiQueue(&player->lookAtLine, CiCliLookAtKey{t, c.kind, mode, {c.p[0], c.p[1], c.p[2]}, Vec3{0, 0, 0}});
            break;
        }
        default:
            if (CiIsEventKind(c.kind))
                CiQueueEvent(player, CiCliEvent{t, c.kind, c.group, {c.p[0], c.p[1], c.p[2]}});
            break;
        }
    }
    CiStart(&player->cameraLine);
    CiStart(&player->fovLine);
    CiStart(&player->lookAtLine);
}

void CiCliPlayerAdvance(CiCliPlayer* player, float seconds)
{
    // The clock moves first so that all four lists see one time. Events run last, so what they
    // change, such as the height offset, leaves this step's keyframes untouched.
    player->clock += seconds;
    CiAdvanceCamera(player);
    CiAdvanceFov(player);
    CiAdvanceLookAt(player);
    CiRunEvents(player);
}

void CiCliPlayerDropPending(CiCliPlayer* player)
{
    // Also sets current back to -1, so the next scene starts the timeline afresh. The camera,
    // field of view and look-at reached so far stay in the player.
    player->cameraLine = {};
    player->fovLine = {};
    player->lookAtLine = {};
    player->events.clear();
}

// Keyframes still ahead do not count.
bool CiCliPlayerEventsPending(const CiCliPlayer* player) { return !player->events.empty(); }
