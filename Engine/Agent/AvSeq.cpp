// AvSeq: the sequence alias table and the small shared avatar services.
#include "Engine/Agent/AvSeq.h"

#include <cmath>
#include <cstdarg>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Engine/Model/ModelSequence.h"
#include "Products/Kv/Text/TextApi.h"

namespace {
// Resolves model sequence ids to fallbacks and playable indices, and gives the avatar code shared
// ray, camera, angle and logging helpers. One constant table feeds two consumers: a probing hash
// that answers fallback lookups, and a list of per-letter alias pairs handed to the model code
// once at startup. A picked variant index goes on to the duration and event queries, which accept
// the -1 of a missing sequence. The camera helpers share one static record, so they report what
// the last set call left there.
constexpr uint32_t N = AV_SEQ_NONE;
constexpr uint32_t V = 0x9F04883Fu;
} // namespace

// Fallbacks can point back at each other, as 0x3712868A and 0x33E46F23 do, so code that follows
// them repeatedly needs its own stop.
const AvSeqRow kAvSeqRows[AV_SEQ_ROWS] = {
    {0x337C96C1, 0x3712868A, N, V},          {0x34D2901F, 0x337C96C1, 0x3712868A, V},
    {0x30213BC4, 0x3001EFF5, N, V},          {0x3001DCFE, 0x337C96C1, 0x3712868A, V},
    {0x33E47BF0, N, N, N},                   {0x3001EFF5, 0x338019B5, N, V},
    {0x37128598, 0x3712868A, 0x33E46F23, N}, {0x33E46E31, 0x33E46F23, N, N},
    {0x370D234D, 0x33E48D3C, N, N},          {0x372F7BDC, 0x33E48DF5, N, N},
    {0x30022D0D, 0x3001CE8E, N, N},          {0x3001CE8E, 0x3001EFF5, N, V},
    {0x3011E7B1, 0x337C96C1, N, V},          {0x35B1C59C, 0x33E46F23, N, N},
    {0x365BD0E4, 0x365BEA51, 0x365BE353, V}, {0x37136D6F, 0x371386DC, 0x365BEA51, V},
    {0x372D0C35, 0x372D25A2, 0x365BEA51, V}, {0x35A3BF31, 0x365BE353, 0x365BEA51, V},
    {0x365BEA51, 0x37316AC3, 0x365BE353, V}, {0x371386DC, 0x365BEA51, 0x365BE353, V},
    {0x372D25A2, 0x365BEA51, 0x365BE353, V}, {0x304ED229, 0x365BEA51, 0x365BE353, V},
    {0x304FEF53, 0x365BEA51, 0x365BE353, V}, {0x37316AC3, 0x365BEA51, 0x365BE353, V},
    {0x300025FB, 0x33E46F23, N, N},          {0x33E48D3C, 0x33E46F23, N, N},
    {0x305EA15B, 0x30321B82, 0x3158BD67, V}, {0x34249693, 0x35731EB7, 0x305009BE, V},
    {0x30398267, 0x305009BE, 0x337C96C1, V}, {0x3160244C, 0x30398267, 0x305009BE, V},
    {0x305009BE, 0x3176ABA3, 0x337C96C1, V}, {0x3176ABA3, 0x305009BE, 0x337C96C1, V},
    {0x3869A0D8, 0x3712868A, N, N},          {0x37306E37, 0x305009BE, 0x337C96C1, V},
    {0x30500FF1, 0x37306E37, 0x337C96C1, V}, {0x35621277, 0x35731EB7, 0x305009BE, V},
    {0x30321B82, 0x3158BD67, 0x3712868A, V}, {0x3158BD67, 0x30321B82, 0x3712868A, V},
    {0x36557AF2, 0x30321B82, 0x3158BD67, V}, {0x3719E6E0, 0x30321B82, 0x33E46F23, V},
    {0x300F0B66, 0x3712868A, N, N},          {0x3712868A, 0x33E46F23, N, N},
    {0x33D7112B, 0x300F0B66, 0x3712868A, N}, {0x33E46F23, 0x3712868A, N, N},
    {0x370D243F, 0x33D7112B, N, N},          {0x372F7CCE, 0x370D243F, N, N},
    {0x338019B5, N, N, N},                   {0x36FF1A97, 0x304FEF10, 0x33E46F23, V},
    {0x304FEF10, 0x36FF1A97, 0x33E46F23, V}, {0x33E48DF5, 0x33E48D3C, 0x33E46F23, N},
    {0x36738A6D, 0x338019B5, N, N},          {0x31B7057B, 0x300025FB, 0x33E46F23, N},
    {0x33BBD495, 0x300F0B66, 0x305009BE, V}, {0x337428C9, 0x365BE353, N, V},
    {0x3712C1C2, 0x365BE353, N, V},          {0x372C6088, 0x365BE353, N, V},
    {0x365BE353, 0x365BEA51, 0x337428C9, V},
};

namespace {

// The alias hash: 2 x P slots, P the smallest power of two of at least
// rows + 1; empty slots hold id AV_SEQ_NONE.
constexpr uint32_t kSlots = 128;
// Wrapping a probe with this mask works because kSlots is a power of two.
constexpr uint32_t kMask = kSlots - 1;

struct AliasHash {
    AvSeqRow slots[kSlots];
    bool built = false;
};

AliasHash& Aliases()
{
    static AliasHash hash;
    return hash;
}

void BuildHash()
{
    AliasHash& h = Aliases();
    // The slots' static storage starts as zero, not N, so each must be marked empty before the
    // insertion probes look for N.
    for (AvSeqRow& s : h.slots) s = AvSeqRow{N, N, N, N};
    for (const AvSeqRow& row : kAvSeqRows) {
        uint32_t i = HashKey32(row.id) & kMask;
        while (h.slots[i].id != N) i = (i + 1) & kMask;
        h.slots[i] = row;
    }
    h.built = true;
}

struct Camera {
    Vec3 eye{0, 0, 0};
    Vec3 lookAt{0, 0, 0};
    Vec3 direction{0, 0, 0};
    Vec2 direction2d{0, 0};
};

Camera& Cam()
{
    static Camera camera;
    return camera;
}

} // namespace

// Letters do not map one to one: 'j' and 'k' both give 9, 'q' and 'v' both 15, 'x' and 'z' both
// 21. A zero character gives -97.
int32_t AvSeqLetterCode(uint32_t c)
{
    const int32_t v = c == 'v' ? 1 : 0;
    const int32_t ge_z = c >= 'z' ? 1 : 0;
    const int32_t z = c == 'z' ? 1 : 0;
    const int32_t ge_v = c >= 'v' ? 1 : 0;
    const int32_t ge_k = c >= 'k' ? 1 : 0;
    return static_cast<int32_t>(c) - 97 - 4 * v - ge_z - z - ge_v - ge_k;
}

void AvSeqStartup()
{
    static bool done = false;
    if (done) return;
    done = true;
    BuildHash();
    static const char kLetters[] = "bhwsutpd";  // and its terminating 0
    TArray<ModelSequenceAlias> pairs(64);
    for (const AvSeqRow& row : kAvSeqRows) {
        // Such a row registers no alias but still answers fallback lookups through the hash.
        if (row.value == N) continue;
        // sizeof counts the terminating 0, so each remaining row yields nine pairs.
        for (uint32_t i = 0; i < sizeof(kLetters); ++i) {
            const uint32_t code = static_cast<uint32_t>(AvSeqLetterCode(static_cast<uint8_t>(kLetters[i])));
            // The arithmetic wraps modulo 2^32, which also absorbs the terminator's negative code.
            // Id 0x337C96C1 with 'b' (code 1) gives key 0x80318B58.
            pairs.Add(ModelSequenceAlias{row.id * 23u + code - 0x20000000u, row.value});
        }
    }
    ModelInitSequenceAliases(pairs.Count(), pairs.Data());
}

// Takes a single fallback step: column 0 returns the id unchecked, 1 and 2 its alternatives. An
// unknown id and an absent alternative both give N.
uint32_t AvSeqLookup(uint32_t id, uint32_t column)
{
    ED_ASSERT(column <= 2);
    if (column == 0) return id;
    AliasHash& h = Aliases();
    // A lookup may come before AvSeqStartup, so the hash is built on demand.
    if (!h.built) BuildHash();
    // The search ends at the first empty slot; 57 rows in 128 slots ensure there is one.
    for (uint32_t i = HashKey32(id) & kMask;; i = (i + 1) & kMask) {
        const AvSeqRow& s = h.slots[i];
        if (s.id == N) return N;
        if (s.id == id) return column == 1 ? s.alt1 : s.alt2;
    }
}

// Variant 0 picks at random; others count from 1 and wrap, so with three sequences variant 4 gives
// the first again.
int32_t AvSeqPickVariant(HModel model, uint32_t id, uint32_t variant)
{
    uint32_t first = 0, count = 0;
    ModelGetSequenceInfo(model, id, &first, &count);
    if (count == 0) return -1;
    if (count == 1) return static_cast<int32_t>(first);
    if (variant >= 1) return static_cast<int32_t>(first + (variant - 1) % count);
    return static_cast<int32_t>(first + RandomGet() % count);
}

float AvSeqGetDuration(HModel model, int32_t index)
{
    if (index < 0) return 1.0f;
    ModelSequenceState state{};
    ModelGetSequenceState(model, static_cast<uint32_t>(index), &state);
    return state.length;
}

// Returns the first match in marker order. Infinity means no such event, so a comparison with any
// finite time treats it as still ahead.
float AvSeqFindEventTime(HModel model, int32_t index, uint32_t key)
{
    const float none = std::numeric_limits<float>::infinity();
    if (index < 0) return none;
    uint32_t count = 0;
    const ModelSequenceMarker* markers = ModelGetSequenceMarkers(model, static_cast<uint32_t>(index), &count);
    for (uint32_t i = 0; markers && i < count; ++i)
        if (markers[i].key == key) return markers[i].time;
    return none;
}

// The caller must set *best beforehand: it is the farthest accepted distance, in multiples of d,
// and a hit replaces it with the nearer crossing.
uint32_t AvRayHitsCylinder(float cx, float cy, const Vec3& o, float radius, float zLow, float zHigh, const Vec3& d,
                           float* best)
{
    const float A = d.x * d.x + d.y * d.y;
    // A vertical ray has no crossings with the circle, and A is a divisor below.
    if (A == 0) return 0;
    const float ex = o.x - cx, ey = o.y - cy;
    // The line's crossings with the circle solve A t^2 + 2 (d . e) t + |e|^2 - r^2 = 0.
    const float B = -2.0f * (d.x * ex + d.y * ey);
    // Origin (0,0), d (1,0), centre (5,0) and radius 1 give B = 10 and D = 4, hence crossings at 4
    // and 6.
    const float D = B * B - 4.0f * A * (ex * ex + ey * ey - radius * radius);
    if (D < 0) return 0;
    const float root = std::sqrt(D);
    const float t1 = (B - root) / (2.0f * A);
    const float t2 = (B + root) / (2.0f * A);
    if (t1 > *best && t2 > *best) return 0;
    // A cylinder wholly behind the ray's origin is not hit.
    if (t1 < 0 && t2 < 0) return 0;
    const float z1 = o.z + t1 * d.z, z2 = o.z + t2 * d.z;
    // Only rays with both crossings on the same outer side are dropped; one passing from above
    // zHigh to below zLow still counts.
    if (z1 <= zLow && z2 <= zLow) return 0;
    if (z1 >= zHigh && z2 >= zHigh) return 0;
    *best = std::fmin(t1, t2);
    return 1;
}

// ---- camera ----

void AvSetCamera(const Vec3& eye, const Vec3& lookAt)
{
    Camera& c = Cam();
    c.eye = eye;
    c.lookAt = lookAt;
    Vec3NormalizeTo(&c.direction, Vec3Sub(lookAt, eye));
    // Uses the direction just normalized, so it must follow that call.
    Vec2NormalizeFast(&c.direction2d, Vec2{c.direction.x, c.direction.y});
}

const Vec3& AvCameraGetEye()
{
    return Cam().eye;
}

const Vec3& AvCameraGetLookAt()
{
    return Cam().lookAt;
}

const Vec3& AvCameraGetDirection()
{
    return Cam().direction;
}

const Vec2& AvCameraGetDirection2D()
{
    return Cam().direction2d;
}

float AvCameraDistance(const Vec3& point)
{
    return MathFastSqrt(Vec3LengthSq(Vec3Sub(point, Cam().eye)));
}

// Corrects by one turn at most: 4.0 becomes about -2.283, but 10.0 only drops to about 3.717,
// still out of range.
void AvAngleWrap(float* angle)
{
    if (*angle > 3.1415927f)
        *angle -= 6.2831855f;
    else if (*angle < -3.1415927f)
        *angle += 6.2831855f;
}

// ---- logging ----

void AvLogW(int32_t level, const char16_t* format, ...)
{
    char16_t line[256];
    va_list args;
    va_start(args, format);
    StrPrintfVW(line, 256, format, args);
    va_end(args);
    // Passing the finished line as an argument keeps any percent signs in it from being read as a
    // format.
    LogMsgW(level, u"%s", line);
}

namespace {

void LogDecoded(uintptr_t level, const char16_t* text)
{
    LogMsgW(static_cast<int32_t>(level), u"%s", text);
}

} // namespace

void AvLogAgent(int32_t level, const uint16_t* agentName, const char16_t* format, ...)
{
    char16_t line[256];
    va_list args;
    va_start(args, format);
    StrPrintfVW(line, 256, format, args);
    va_end(args);
    const EncodedText text = TextEncodeIdArgs(1864, 10, agentName, 8, static_cast<const char16_t*>(line), 0);
    // The level travels as the callback's parameter, and LogDecoded casts it back.
    TextDecodeRequest(text, LogDecoded, static_cast<uintptr_t>(level));
}
