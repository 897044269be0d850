// CiCliParse: the cut-scene script command table's field lists and the
// script parser (commands, scenes, tokens and texts).
#include "Products/Kv/State/CiCliParse.h"

#include "Base/rtl/Log.h"
#include "Engine/Map/MapSurface.h"
#include "Products/Kv/Text/CiCommand.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

namespace {

// Turns script bytes into the commands, scenes, tokens and texts of a CiCliScript. CiCliParseInit
// lays out one field list per kind in g_lists and registers them; ParseRecord then takes a
// record's first byte as its kind, fetches that list and walks it, with Reader drawing each value
// from the bytes and Store putting it in a Record. A finished Record becomes either an entry in
// tokens or a command added to its scene. The lists must stand before the first record is read, so
// CiCliParse runs the init itself.
constexpr float kPi = std::numbers::pi_v<float>;

enum : uint8_t { kBits8 = 0, kBits16 = 1, kBits32 = 2, kText = 3, kBits32b = 4 };

// The command table receives pointers to these elements, so they need static storage and may not
// move.
CiCommandParamList g_lists[CI_COMMAND_COUNT];
bool g_filled = false;

// A command's list: kind, group, scene, time, then extra.
void Command(std::initializer_list<uint32_t> kinds, std::initializer_list<CiCliField> extra)
{
    for (uint32_t kind : kinds) {
        CiCommandParamList& list = g_lists[kind];
        // Starting from zero lets a kind be laid out twice: CiCliParseInit first gives every kind
        // the common fields, then calls again for those with more.
        list.count = 0;
        for (CiCliField f : {CiCliField{CICLI_FIELD_KIND, kBits8}, CiCliField{CICLI_FIELD_GROUP, kBits8},
                             CiCliField{CICLI_FIELD_SCENE, kBits8}, CiCliField{CICLI_FIELD_TIME, kBits32}})
            list.fields[list.count++] = f;
        for (CiCliField f : extra)
            list.fields[list.count++] = f;
        // The end mark is not counted. Kind 23 is the longest, four common and four extra fields,
        // so its mark lands in fields[8] of ten.
        list.fields[list.count] = {CICLI_FIELD_END, 0};
    }
}

// Tokens carry no group, scene or time, so their list holds the kind and the given fields alone
// and replaces the common one.
void Token(uint32_t kind, std::initializer_list<CiCliField> fields)
{
    CiCommandParamList& list = g_lists[kind];
    list.count = 0;
    list.fields[list.count++] = {CICLI_FIELD_KIND, kBits8};
    for (CiCliField f : fields)
        list.fields[list.count++] = f;
    list.fields[list.count] = {CICLI_FIELD_END, 0};
}

float Float(uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

uint32_t Bits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// A reader of the script's bytes that fails once the data ends.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;

    bool Read(size_t n, uint32_t* v)
    {
        // Holds as long as at does not pass size, which each advance below checks first; otherwise
        // the subtraction would wrap.
        if (size - at < n)
            return false;
        *v = 0;
        // Low byte first, whatever the host's order: e8 03 gives 1000. Nothing is sign-extended
        // here; Store casts the signed fields.
        for (size_t i = 0; i < n; ++i)
            *v |= uint32_t(data[at + i]) << (8 * i);
        at += n;
        return true;
    }
    // A zero-terminated text of 16-bit characters into pool; *v its offset.
    bool Text(std::u16string* pool, uint32_t* v)
    {
        // Finds the terminator before touching the pool, so a text that runs off the data adds
        // nothing. Both bytes of a pair must be zero: 00 01 is the character 0x100 and does not
        // end the text.
        size_t end = at;
        for (;; end += 2) {
            if (size - end < 2)
                return false;
            if (data[end] == 0 && data[end + 1] == 0)
                break;
        }
        *v = uint32_t(pool->size());
        for (size_t i = at; i < end; i += 2)
            pool->push_back(char16_t(data[i] | (data[i + 1] << 8)));
        pool->push_back(0);
        at = end + 2;
        return true;
    }
};

// The record's values as they are read, then stored.
struct Record {
    // Zeroed, so a parameter word or group that the kind's list lacks reads as 0.
    CiCliCommand command{};
    uint32_t tokenId = 0;
    float tokenXyz[3] = {0, 0, 0};
};

// Stores v of field id into r; false for an id outside the table.
bool Store(uint8_t id, uint32_t v, uint32_t kind, Record* r)
{
    CiCliCommand& c = r->command;
    const bool token = kind == CICLI_KIND_RELATIVE_TOKEN || kind == CICLI_KIND_POSITION_TOKEN;
    switch (id) {
    case CICLI_FIELD_KIND: c.kind = v; return true;
    case CICLI_FIELD_SCENE: c.scene = v; return true;
    case CICLI_FIELD_TIME: c.time = float(v) * 0.001f; return true;
    case 7: c.p[0] = Bits(float(v)); return true;
    // The cast restores the sign that Read dropped: 0xffa6 arrives as 65446, becomes -90 degrees
    // and is stored as -1.571 radians.
    case 8: c.p[1] = Bits(CiCliAngle(int16_t(v))); return true;
    case 9: c.p[2] = Bits(CiCliAngle(int8_t(v))); return true;
    case 10: c.p[3] = v; return true;
    case 11: c.p[0] = Bits(CiCliAngle(int8_t(v))); return true;
    case 12: case 13: case 17: c.p[1] = v; return true;
    case 14: case 16: c.p[0] = v; return true;
    case 19:
        if (token)
            r->tokenId = v;
        c.p[0] = v;
        return true;
    case 15: case 18: c.p[2] = v; return true;
    // Token coordinates are stored as float bits.
    case 20: r->tokenXyz[0] = Float(v); c.p[1] = v; return true;
    case 21: r->tokenXyz[1] = Float(v); c.p[2] = v; return true;
    case 22: r->tokenXyz[2] = Float(v); c.p[3] = v; return true;
    case CICLI_FIELD_GROUP: c.group = v; return true;
    default: return false;
    }
}

// Reads one record at the reader's position into script.
bool ParseRecord(Reader* in, bool groups, CiCliScript* script)
{
    // Only peeks, which needs at below size (the loop in CiCliParse sees to it). The kind is the
    // first field of each list, so the loop below reads and consumes it.
    const uint32_t kind = in->data[in->at];
    const CiCommandParamList* list = kind < CI_COMMAND_COUNT ? CiCommandGetParams(kind) : nullptr;
    if (list == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "CiCli: script record of kind %u outside the command table", kind);
        return false;
    }
    Record r;
    for (uint32_t i = 0; i < list->count && list->fields[i].id != CICLI_FIELD_END; ++i) {
        const CiCliField f = list->fields[i];
        // With a zero header byte the records have no group byte at all. A kind 1 record then
        // takes 10 bytes (kind, scene, 4 of time, 4 of parameter) instead of 11, and its group
        // stays 0.
        if (f.id == CICLI_FIELD_GROUP && !groups)
            continue;
        uint32_t v = 0;
        bool ok = false;
        switch (f.encoding) {
        case kBits8: ok = in->Read(1, &v); break;
        case kBits16: ok = in->Read(2, &v); break;
        case kBits32: case kBits32b: ok = in->Read(4, &v); break;
        case kText: ok = in->Text(&script->pool, &v); break;
        default:
            LogMsg(LOG_LEVEL_ERROR, "CiCli: field %u of kind %u has encoding %u outside the table", f.id, kind, f.encoding);
            return false;
        }
        if (!ok)
            return false;
        if (!Store(f.id, v, kind, &r)) {
            LogMsg(LOG_LEVEL_ERROR, "CiCli: field id %u of kind %u outside the table", f.id, kind);
            return false;
        }
    }
    if (kind == CICLI_KIND_RELATIVE_TOKEN || kind == CICLI_KIND_POSITION_TOKEN) {
        CiCliToken t{r.tokenId, r.tokenXyz[0], r.tokenXyz[1], r.tokenXyz[2], kind == CICLI_KIND_RELATIVE_TOKEN};
        // A token's point becomes the camera's and the characters': one
        // that is not a number is left out, as is a position token off the
        // terrain (or read without a loaded map); the commands naming it
        // find no token.
        if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) {
            LogMsg(LOG_LEVEL_ERROR, "CiCli: token %u has a coordinate that is not a number; left out", t.id);
            return true;
        }
        if (!t.relative && !MapFindTerrainAltitude(t.x, t.y, 0.0f, &t.z)) {
            LogMsg(LOG_LEVEL_ERROR, "CiCli: position token %u at (%g, %g) lies off the terrain; left out", t.id, double(t.x),
                   double(t.y));
            return true;
        }
        // Both token kinds share one id space; a later token replaces an earlier one of its id.
        script->tokens[t.id] = t;
        return true;
    }
    const CiCliCommand& c = r.command;
    // A scene restarts its entry unless the previous command was of it.
    const bool continues = !script->commands.empty() && script->commands.back().scene == c.scene;
    if (script->scenes.size() <= c.scene)
        script->scenes.resize(size_t(c.scene) + 1, CiCliScene{0, 0});
    if (continues) {
        ++script->scenes[c.scene].count;
    } else {
        // The command is not pushed yet, so the list's size is its index. Commands of scenes 3, 3,
        // 5 in a row give scene 3 {0, 2} and scene 5 {2, 1}.
        script->scenes[c.scene] = {uint32_t(script->commands.size()), 1};
    }
    script->commands.push_back(c);
    return true;
}

} // namespace

float CiCliAngle(int32_t degrees)
{
    // fmod keeps the sign and leaves less than a full turn, so one correction is enough: 270
    // degrees is 4.712, above pi, and becomes -1.571.
    float a = std::fmod(float(degrees) * (kPi / 180.0f), 2.0f * kPi);
    if (a > kPi)
        a -= 2.0f * kPi;
    else if (a < -kPi)
        a += 2.0f * kPi;
    return a;
}

void CiCliParseInit()
{
    if (g_filled)
        return;
    g_filled = true;
    // Every kind has at least the common fields; the others add theirs.
    for (uint32_t kind = 0; kind < CI_COMMAND_COUNT; ++kind)
        Command({kind}, {});
    // Ids 16, 17 and 18 fill parameter words 0, 1 and 2. The encoding sets how many bytes are
    // consumed, so a wrong one here shifts every field and record after it.
    Command({1, 54, 27}, {{16, kBits32}});
    Command({10, 11}, {{16, kBits16}});
    Command({12}, {{16, kBits16}, {17, kBits8}});
    Command({13}, {{16, kBits8}, {17, kBits8}, {18, kBits16}});
    Command({14, 16, 18}, {{16, kBits32}, {17, kBits8}});
    Command({15, 17, 19}, {{16, kBits32}, {17, kBits32}, {18, kBits8}});
    Command({20}, {{16, kBits16}, {17, kBits16}, {18, kBits16}});
    Command({21}, {{16, kBits8}, {17, kBits32}});
    Command({22}, {{16, kBits8}, {17, kBits8}, {18, kBits32}});
    Command({23}, {{7, kBits16}, {8, kBits16}, {9, kBits8}, {10, kBits8}});
    Command({24}, {{10, kBits8}});
    Command({25}, {{11, kBits8}, {12, kBits8}});
    Command({26}, {{12, kBits8}});
    Command({28}, {});
    Command({29, 30}, {{14, kBits8}, {13, kBits8}});
    Command({31}, {{14, kBits8}, {13, kBits8}, {15, kBits8}});
    Command({32}, {{13, kBits8}});
    Command({33}, {{14, kBits8}});
    Command({34}, {{16, kText}, {17, kBits8}});
    Command({37}, {{16, kBits32}, {17, kBits8}, {18, kBits16}});
    Command({40}, {{16, kBits32}, {17, kText}});
    Command({41}, {{16, kBits32}, {17, kText}, {18, kText}});
    Command({44}, {{16, kBits32}, {17, kBits8}});
    Command({50, 51, 55, 56, 58}, {{16, kBits32}, {17, kBits32}});
    Command({52, 53}, {{16, kBits32}, {17, kBits32}, {18, kBits32}});
    Command({57}, {{16, kBits32}, {17, kBits32}, {18, kBits8}});
    Command({76}, {{16, kText}, {17, kText}, {18, kBits16}});
    Command({82, 85}, {{16, kBits16}});
    Command({83, 89, 90}, {{16, kBits8}});
    Command({84}, {{16, kBits8}, {17, kBits8}});
    Command({86}, {{16, kBits8}, {17, kBits8}, {18, kBits8}});
    // Must come after the loop over every kind, which gave 8 and 9 the common fields. Kind 9 has
    // no field 22: ParseRecord takes its z from the terrain.
    Token(CICLI_KIND_RELATIVE_TOKEN, {{19, kBits8}, {20, kBits32}, {21, kBits32}, {22, kBits32}});
    Token(CICLI_KIND_POSITION_TOKEN, {{19, kBits8}, {20, kBits32}, {21, kBits32}});
    for (uint32_t kind = 0; kind < CI_COMMAND_COUNT; ++kind)
        CiCommandSetParams(kind, &g_lists[kind]);
}

bool CiCliParse(const uint8_t* data, size_t size, CiCliScript* script)
{
    if (size == 0)
        return true;
    CiCliParseInit();
    Reader in{data, size, 1};
    const bool groups = data[0] != 0;
    // Ends because each list opens with the kind byte, so a parsed record moves at forward by at
    // least one.
    while (in.at < size) {
        // A record cut short leaves no text of its own in the pool.
        const size_t pooled = script->pool.size();
        if (!ParseRecord(&in, groups, script)) {
            script->pool.resize(pooled);
            LogMsg(LOG_LEVEL_ERROR, "Invalid cinematic script received");
            return false;
        }
    }
    return true;
}
