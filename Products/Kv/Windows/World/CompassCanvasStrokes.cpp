// The stroke half of the compass canvas: strokes drawn on the disc with the
// left button, sent to the party a quarter second at a time, received
// strokes replayed at the pace they were drawn, a path shown for another
// window, all fading point by point and drawn as Catmull-Rom ribbons.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/Windows/World/CompassCanvas.h"

namespace {

constexpr uint32_t kStrokeFormat = 265;
constexpr uint32_t kStrokeTextureFlags = 16, kStrokeOp = 4, kStrokeLayerFlags = 482, kStrokeSort = 4;
constexpr uint32_t kMaterialFlags = 992;
constexpr uint32_t kRenderLayer = 6;
constexpr uint32_t kStrokeContent = 4;
// Upper corner of the box given with the vertices at the end of each tick; an empty ribbon gets a
// box of zero size instead.
constexpr float kBounds = 256.0f;
// A replayed point still ahead of the clock fades in over 25 ms.
constexpr float kAheadFade = 0.04f;
// The curve's inner points of each segment.
constexpr float kCurveSteps[3] = {0.25f, 0.5f, 0.75f};
// 16-bit indices address at most this many vertices.
constexpr size_t kMaxVertices = 65536;

// Sending, sampling, replay and ageing take their time from this one clock, so replacing it moves
// them together.
uint32_t (*g_clock)() = TimeGetMs;

// Milliseconds in 32 bits that wrap round: compare two readings by their unsigned difference,
// never by which is larger.
uint32_t Now() { return g_clock(); }

std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// The owner takes the low half and the id the high half. Going through uint32_t first keeps a
// negative owner from spreading its sign bits over the id: owner -1 with id 2 gives
// 0x00000002FFFFFFFF.
uint64_t Key(int32_t owner, uint32_t id) { return uint64_t(uint32_t(owner)) | (uint64_t(id) << 32); }

// A world point's frame place on the disc (without the disc's y0), kept
// within the strokes' reach of the middle.
Vec2 FramePoint(const Vec2& world, const Vec2& c, const Vec2& d, const CompassRect& disc)
{
    const float a = (world.x - c.x) * COMPASS_SCALE, b = (world.y - c.y) * COMPASS_SCALE;
    // Turns the offset so that the view direction points along +y: an offset equal to a unit d
    // gives (0, 1).
    Vec2 o = {a * d.y - b * d.x, a * d.x + b * d.y};
    const float len = std::sqrt(o.x * o.x + o.y * o.y);
    // Scaling both parts by the same factor pulls a far point back to the edge while keeping its
    // bearing from the middle.
    if (len > COMPASS_STROKE_REACH) o = {o.x * COMPASS_STROKE_REACH / len, o.y * COMPASS_STROKE_REACH / len};
    // Offsets are fractions of the disc about its middle, hence the 0.5. The missing y0 is added
    // by the model transform at the end of the tick, so adding it here would shift the strokes
    // twice.
    return {disc.x0 + (o.x + 0.5f) * (disc.x1 - disc.x0), (o.y + 0.5f) * (disc.y1 - disc.y0)};
}

// A unit tangent along t, turned to agree with the previous one; a zero
// tangent keeps the previous direction.
Vec2 Tangent(const Vec2& t, Vec2* previous, bool* first)
{
    const float len = std::sqrt(t.x * t.x + t.y * t.y);
    Vec2 u = len > 0 && std::isfinite(len) ? Vec2{t.x / len, t.y / len} : *previous;
    // The ribbon's sides are taken from the tangent's perpendicular, so a tangent that reverses
    // would swap them and twist the quad. With previous (1, 0), a new (-2, 0) becomes (-1, 0),
    // whose dot product is -1, and is turned back to (1, 0).
    if (!*first && u.x * previous->x + u.y * previous->y < 0) u = {-u.x, -u.y};
    *first = false;
    *previous = u;
    return u;
}

} // namespace

// A null clock restores the system one, so Now() has a function to call whatever is passed.
void CompassCanvasSetClock(uint32_t (*clock)()) { g_clock = clock != nullptr ? clock : TimeGetMs; }

// Rounds a world point to whole cells for sending; ReceiveStroke multiplies by the same cell size,
// so a point comes back at the nearest cell and not exactly where it was.
void CompassStrokeWire(const Vec2& world, int16_t out[2])
{
    const float cells[2] = {world.x / COMPASS_STROKE_CELL, world.y / COMPASS_STROKE_CELL};
    for (int i = 0; i < 2; ++i) {
        // Beyond 16 signed bits (or not a number) the point is kept at the edge.
        const float c = std::isfinite(cells[i]) ? std::clamp(cells[i], -32768.0f, 32767.0f) : 0.0f;
        // Clamping comes before the rounding so that the result fits in 16 bits; a cell that is
        // infinite or not a number is sent as 0.
        out[i] = int16_t(MathRoundToInt(c));
    }
}

// Turns each stroke of n points into 4n - 3 vertex pairs: one at every point and three inside each
// of the n - 1 segments. That is 8n - 6 vertices and 24(n - 1) indices, so two points give 10 and
// 24. The tick counts with the same formula to stay within 16-bit indices, so a change to the
// steps must be made there too.
void CompassStrokeRibbon(const CompassStrokeScratch& s, const CompassRect& disc,
                         std::vector<CompassStrokeVertex>* vertices, std::vector<uint16_t>* indices)
{
    vertices->clear();
    indices->clear();
    const float w = disc.x1 - disc.x0, h = disc.y1 - disc.y0;
    // The positions come from FramePoint without y0, so the middle leaves it out as well.
    const Vec2 middle = {disc.x0 + w / 2, h / 2};
    const float reach = COMPASS_STROKE_REACH * w;
    // A pair of vertices across the curve at p; all but a stroke's first
    // join the pair before by a quad.
    auto addPair = [&](const Vec2& p, const Vec2& t, uint32_t colour, float v, bool start) {
        // The tangent turned by a right angle and scaled to half the ribbon's width; the two
        // vertices lie at p minus and plus this.
        const Vec2 o = {-t.y * COMPASS_STROKE_HALF_WIDTH, t.x * COMPASS_STROKE_HALF_WIDTH};
        const bool joined = !start;
        // Index of the previous pair, read before the new one is added. With two vertices present
        // it is 0, and the quad becomes triangles 0 2 1 and 1 2 3. On an empty list the
        // subtraction wraps, which does no harm because a starting pair does not use it.
        const uint16_t b = uint16_t(vertices->size() - 2);
        vertices->push_back({p.x - o.x, p.y - o.y, 0, colour, 0.0f, v});
        vertices->push_back({p.x + o.x, p.y + o.y, 0, colour, 0.5f, v});
        if (joined)
            for (uint16_t k : {0, 2, 1, 1, 2, 3}) indices->push_back(uint16_t(b + k));
    };
    size_t at = 0;
    for (size_t stroke = 0; stroke < s.counts.size(); ++stroke) {
        const size_t n = s.counts[stroke];
        ED_ASSERT_MSG(n >= 2, "CompassCanvas");
        const Vec2* const pts = &s.positions[at];
        const float* const alphas = &s.alphas[at];
        // Direction used if the stroke opens with a zero tangent, as when its points coincide. It
        // is reset for each stroke so that none inherits the direction of the one before.
        Vec2 previous = {1, 0};
        bool first = true;
        for (size_t i = 0; i < n; ++i) {
            // The curve needs a neighbour on both sides of a segment; at the ends the nearest
            // point is used again, so no index leaves the stroke.
            const Vec2 p0 = pts[i == 0 ? 0 : i - 1], p1 = pts[i];
            const Vec2 p2 = pts[i + 1 < n ? i + 1 : i], p3 = i + 2 < n ? pts[i + 2] : p2;
            // S, U and V are the cubic, square and linear coefficients of p1 + Vt + Ut² + St³. At
            // t = 0 this gives p1 and at t = 1 the terms cancel to p2, so the curve passes through
            // the drawn points.
            const Vec2 S = {0.5f * (-p0.x + 3 * p1.x - 3 * p2.x + p3.x), 0.5f * (-p0.y + 3 * p1.y - 3 * p2.y + p3.y)};
            const Vec2 U = {p0.x - 2.5f * p1.x + 2 * p2.x - 0.5f * p3.x, p0.y - 2.5f * p1.y + 2 * p2.y - 0.5f * p3.y};
            const Vec2 V = {0.5f * (p2.x - p0.x), 0.5f * (p2.y - p0.y)};
            const float alpha = std::clamp(alphas[i], 0.0f, 1.0f);
            // The stroke's colour keeps its low 24 bits and the point's alpha fills the top byte:
            // 0.5 gives 127. The three inner pairs reuse this colour, so the change to the next
            // point's alpha falls within the segment's last quad.
            const uint32_t colour = (s.colours[stroke] & 0x00FFFFFFu) | (uint32_t(std::floor(alpha * 255)) << 24);
            // The first quad runs from 0 to 0.25 and the last from 0.25 to 0.5, while the quads
            // between hold 0.25; the texture's ends are thus not stretched along the whole stroke.
            const float v = i == 0 ? 0.0f : (i + 1 == n ? 0.5f : 0.25f);
            addPair(p1, Tangent(V, &previous, &first), colour, v, i == 0);
            // The last point has a pair of its own but starts no segment.
            if (i + 1 == n) break;
            for (float t : kCurveSteps) {
                Vec2 p = {p1.x + V.x * t + U.x * t * t + S.x * t * t * t, p1.y + V.y * t + U.y * t * t + S.y * t * t * t};
                const float dx = p.x - middle.x, dy = p.y - middle.y, len = std::sqrt(dx * dx + dy * dy);
                // A curve can swing outside the points it joins, so points already held within the
                // reach do not keep it there; each inner point is pulled back again.
                if (len > reach) p = {middle.x + dx * reach / len, middle.y + dy * reach / len};
                // The derivative of the cubic at t, which gives the ribbon's direction there.
                const Vec2 tangent = {V.x + 2 * U.x * t + 3 * S.x * t * t, V.y + 2 * U.y * t + 3 * S.y * t * t};
                addPair(p, Tangent(tangent, &previous, &first), colour, 0.25f, false);
            }
        }
        at += n;
    }
}

void CompassCanvasStrokesInit(CompassCanvas* k)
{
    // Fills the pool of ids for own strokes. StrokeBegin takes from it and DeleteStroke gives
    // back; nextId serves only when the pool is empty.
    for (uint32_t id = 0; id < COMPASS_STROKE_FIRST_IDS; ++id) FifoPush(&k->freeIds, id);
    HashInit(&k->strokes, int32_t(offsetof(CompassStrokeNode, entry)), 8);
    // Without this the first tick would measure its length from whatever the field held before.
    k->lastStrokeTickMs = Now();
    k->strokeSet = GrDynasetCreate(GrFvf(kStrokeFormat), 0);
    HGrTexture texture = GrTextureLoad(IdName(COMPASS_STROKE_FILE).c_str(), kStrokeTextureFlags);
    uint32_t op = kStrokeOp, layerFlags = kStrokeLayerFlags;
    HGrMaterial material =
        texture != nullptr ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, kStrokeSort)
                           : nullptr;
    HandleCloseSafe(texture);
    HGrGeoset geoset = reinterpret_cast<HGrGeoset>(k->strokeSet);
    // If either part is missing no model is made, and the build and the tick skip drawing; strokes
    // are still sent, received and aged.
    if (k->strokeSet != nullptr && material != nullptr)
        k->strokeModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleCloseSafe(material);
    if (k->strokeModel != nullptr) GrModelSetLayer(k->strokeModel, kRenderLayer);
}

void CompassCanvasStrokesFree(CompassCanvas* k)
{
    for (void* e = HashFirst(&k->strokes); e != nullptr;) {
        // The next entry is fetched first because the node holds its own hash entry and is gone
        // after the delete.
        void* const next = HashNext(&k->strokes, e);
        auto* const node = static_cast<CompassStrokeNode*>(e);
        HashRemove(&k->strokes, node);
        delete node;
        e = next;
    }
    HashDestroy(&k->strokes);
    FifoDestroy(&k->freeIds);
    HandleCloseSafe(k->strokeModel);
    HandleCloseSafe(k->strokeSet);
}

void CompassCanvasStrokesBuild(CompassCanvas* k, HFrame f)
{
    if (k->strokeModel != nullptr) FrAddModels(f, 1, &k->strokeModel, kStrokeContent);
}

CompassStrokeNode* CompassCanvas::FindStroke(int32_t owner, uint32_t id) const
{
    return static_cast<CompassStrokeNode*>(HashFind64(&strokes, Key(owner, id)));
}

namespace {

// Does not look for a node with the same key; callers find and remove or reuse an existing one
// first.
CompassStrokeNode* NewStroke(CompassCanvas* k, int32_t owner, uint32_t id, uint32_t colour)
{
    auto* const node = new CompassStrokeNode{owner, id, {}, colour, TArray<CompassStrokePoint>(16)};
    HashEntryInit(&k->strokes, node);
    HashAdd(&k->strokes, node, HashKey64(Key(owner, id)));
    return node;
}

} // namespace

// Takes the node out of the table before freeing it, since the table links through the node. Only
// own ids return to the pool; those of other owners were not taken from it. A caller walking the
// table must fetch the next entry beforehand.
void CompassCanvas::DeleteStroke(CompassStrokeNode* node)
{
    HashRemove(&strokes, node);
    if (node->owner == COMPASS_STROKE_OWN) FifoPush(&freeIds, node->id);
    delete node;
}

// The own stroke ---------------------------------------------------------------------------------

void CompassCanvas::StrokeBegin(const Vec2& point)
{
    // SendOutgoing labels all waiting points with the current strokeId, so taking a new id now
    // would send the last stroke's points under it. A press before they have gone out is ignored.
    if (!outgoing.empty()) return;
    strokeId = FifoCount(&freeIds) != 0 ? uint32_t(FifoPop(&freeIds)) : nextId++;
    // A leftover node of the same id (its stroke never ended) is replaced.
    if (CompassStrokeNode* old = FindStroke(COMPASS_STROKE_OWN, strokeId)) {
        // Not DeleteStroke, which would put the id back in the pool while the new stroke is using
        // it.
        HashRemove(&strokes, old);
        delete old;
    }
    CompassStrokeNode* const node = NewStroke(this, COMPASS_STROKE_OWN, strokeId, COMPASS_STROKE_COLOUR);
    const Vec2 at = CompassUnproject(point, centre, direction, disc);
    // Two points from the start: the first stays fixed and the second follows the cursor, which
    // also gives the ribbon the two points it needs.
    node->points.Add({0, 0, at.x, at.y});
    node->points.Add({0, 0, at.x, at.y});
    lastPointMs = Now();
    drawing = true;
}

void CompassCanvas::StrokeAdd(const Vec2& point)
{
    // The node can be gone while the button is still down, because the tick deletes a stroke whose
    // points have all expired; moves then do nothing.
    CompassStrokeNode* const node = drawing ? FindStroke(COMPASS_STROKE_OWN, strokeId) : nullptr;
    if (node == nullptr || node->points.Empty()) return;
    const Vec2 at = CompassUnproject(point, centre, direction, disc);
    const uint32_t now = Now();
    if (now - lastPointMs > COMPASS_STROKE_SAMPLE_MS) {
        lastPointMs = now;
        // The start is queued only together with the first sample. A click therefore reaches
        // StrokeEnd with nothing queued, which is how it is told from a stroke.
        if (outgoing.empty() && node->points.Count() == 2) {
            std::array<int16_t, 2> start;
            CompassStrokeWire(Vec2{node->points[0].x, node->points[0].y}, start.data());
            outgoing.push_back(start);
        }
        node->points.Add({0, 0, at.x, at.y});
        std::array<int16_t, 2> cell;
        CompassStrokeWire(at, cell.data());
        outgoing.push_back(cell);
        return;
    }
    // Between samples the last point just follows the cursor. It keeps its age, and its place is
    // not sent until a sample or the release.
    CompassStrokePoint& last = node->points.Back();
    last.x = at.x;
    last.y = at.y;
}

void CompassCanvas::StrokeEnd(const Vec2& point)
{
    if (!drawing) return;
    drawing = false;
    CompassStrokeNode* const node = FindStroke(COMPASS_STROKE_OWN, strokeId);
    if (node == nullptr || node->points.Empty()) return;
    CompassStrokePoint& last = node->points.Back();
    // A release off the frame ends the stroke where it last was.
    if (std::isfinite(point.x) && std::isfinite(point.y)) {
        const Vec2 at = CompassUnproject(point, centre, direction, disc);
        last.x = at.x;
        last.y = at.y;
    }
    const Vec2 end = {last.x, last.y};
    std::array<int16_t, 2> cell;
    CompassStrokeWire(end, cell.data());
    outgoing.push_back(cell);
    // Two points and a single queued one mean that no sample was taken between press and release.
    if (node->points.Count() <= 2 && outgoing.size() == 1) {
        // A click: a ping where it was; the point still goes out.
        PingPosition(end, COMPASS_PING_COLOUR);
        // The id returns to the pool at once, but strokeId keeps its value for the queued point,
        // and StrokeBegin waits until that has been sent.
        DeleteStroke(node);
    }
}

// Received strokes and shown paths ------------------------------------------------------------------

void CompassCanvas::ReceiveStroke(int32_t owner, uint32_t id, uint32_t count, const uint32_t* cells)
{
    if (count == 0 || cells == nullptr) return;
    // Each coordinate is the low 16 bits of its word read as signed, so 0xFFFF is cell -1 and not
    // 65535.
    auto world = [cells](uint32_t i) {
        return Vec2{float(int16_t(uint16_t(cells[2 * i]))) * COMPASS_STROKE_CELL,
                    float(int16_t(uint16_t(cells[2 * i + 1]))) * COMPASS_STROKE_CELL};
    };
    CompassStrokeNode* node = FindStroke(owner, id);
    if (node == nullptr) {
        // A lone point for an unknown stroke is the sender's click and becomes a ping; for a known
        // stroke it is one more point.
        if (count == 1) {
            PingPosition(world(0), COMPASS_PING_COLOUR);
            return;
        }
        node = NewStroke(this, owner, id, COMPASS_STROKE_COLOUR);
    }
    const uint32_t now = Now();
    for (uint32_t i = 0; i < count; ++i) {
        const Vec2 at = world(i);
        // Points fall due one sample time apart, the first of them one sample after arrival, so a
        // batch unrolls instead of appearing at once. Their age still counts from arrival.
        node->points.Add({now + (i + 1) * COMPASS_STROKE_SAMPLE_MS, 0, at.x, at.y});
    }
}

// The argument is the address of a CompassPath. It is needed only during the call, as ShowPath
// copies the coordinates. A null address leaves the shown path alone, whereas a path of no points
// clears it.
void CompassCanvas::ShowStroke(uintptr_t arg)
{
    const auto* const path = reinterpret_cast<const CompassPath*>(arg);
    if (path != nullptr) ShowPath(path->count, path->points);
}

void CompassCanvas::ShowPath(uint32_t count, const Vec2* points)
{
    // Owner and id are fixed, so one path is shown at a time. The old one goes before the check
    // for an empty path, which makes an empty path the way to clear it.
    if (CompassStrokeNode* old = FindStroke(COMPASS_STROKE_PATH, uint32_t(COMPASS_STROKE_PATH))) DeleteStroke(old);
    if (count == 0 || points == nullptr) return;
    CompassStrokeNode* const node =
        NewStroke(this, COMPASS_STROKE_PATH, uint32_t(COMPASS_STROKE_PATH), COMPASS_PATH_COLOUR);
    const uint32_t now = Now();
    // All points are due now and share one age, so the path appears whole and fades as a whole.
    for (uint32_t i = 0; i < count; ++i) node->points.Add({now, 0, points[i].x, points[i].y});
}

// The tick ---------------------------------------------------------------------------------------

namespace {

// The points waiting to be sent go out in messages of at most 16 points.
void SendOutgoing(CompassCanvas* k)
{
    // With batches of 16, 40 waiting points go out as 16, 16 and 8, in the order drawn and under
    // the same stroke id.
    for (size_t at = 0; at < k->outgoing.size(); at += COMPASS_STROKE_BATCH) {
        const uint32_t n = uint32_t(std::min<size_t>(COMPASS_STROKE_BATCH, k->outgoing.size() - at));
        int16_t points[COMPASS_STROKE_BATCH][2];
        for (uint32_t i = 0; i < n; ++i) {
            points[i][0] = k->outgoing[at + i][0];
            points[i][1] = k->outgoing[at + i][1];
        }
        CharCliSendCompassDrawing(k->strokeId, n, points);
    }
    k->outgoing.clear();
}

} // namespace

void CompassCanvasStrokes(CompassCanvas* k)
{
    const uint32_t now = Now();
    const uint32_t d = now - k->lastStrokeTickMs;
    k->lastStrokeTickMs = now;
    const float dt = float(d) * 0.001f;

    // Sending: batches keep a 250 ms period, whatever the tick's length.
    if (d < k->countdown) {
        k->countdown -= d;
    } else {
        // The overshoot is taken off the next period: with 30 ms left and a tick of 40 ms the next
        // wait is 240 ms. A tick of 600 ms overshoots by 570, leaves 70 after whole periods and
        // waits 180; the missed periods are not made up, since one send empties the list.
        k->countdown = COMPASS_STROKE_SEND_MS - (d - k->countdown) % COMPASS_STROKE_SEND_MS;
        if (!k->outgoing.empty()) SendOutgoing(k);
    }

    // Ageing and the scratch of kept points.
    CompassStrokeScratch& s = k->scratch;
    s.positions.clear();
    s.alphas.clear();
    s.colours.clear();
    s.counts.clear();
    size_t vertexCount = 0;
    for (void* e = HashFirst(&k->strokes); e != nullptr;) {
        void* const next = HashNext(&k->strokes, e);
        auto* const node = static_cast<CompassStrokeNode*>(e);
        uint32_t expired = 0;
        for (uint32_t i = 0; i < node->points.Count(); ++i) {
            CompassStrokePoint& p = node->points[i];
            p.age += dt;
            if (p.age > COMPASS_STROKE_LIFE) {
                // Points are added at the back with age 0, so the oldest come first and the
                // expired ones form a prefix. The removal below cuts only from the front and
                // relies on this.
                ED_ASSERT_MSG(expired == i, "CompassCanvas");
                ++expired;
            }
        }
        if (expired != 0) {
            node->points.MoveRange(0, expired, node->points.Count() - expired);
            node->points.Shrink(node->points.Count() - expired);
        }
        const uint32_t n = node->points.Count();
        if (n == 0) {
            // An own stroke's id returns to the pool here; next was read before the node is freed.
            k->DeleteStroke(node);
            e = next;
            continue;
        }
        // Room is counted before any vertices are made: 8192 points need 65530 and fit, 8193 need
        // 65538 and do not. A stroke left out goes on ageing and is tried again each tick. A
        // single remaining point draws nothing.
        if (n >= 2 && vertexCount + 8 * size_t(n) - 6 > kMaxVertices) {
            static bool logged = false;
            if (!logged)
                LogMsg(LOG_LEVEL_WARNING, "CompassCanvas: too many stroke points to draw; later strokes wait");
            logged = true;
        } else if (n >= 2) {
            vertexCount += 8 * size_t(n) - 6;
            for (const CompassStrokePoint& p : node->points) {
                s.positions.push_back(FramePoint(Vec2{p.x, p.y}, k->centre, k->direction, k->disc));
                float alpha;
                // The signed difference still works when the clock wraps. Own points carry time 0,
                // which would look ahead of a clock past 2^31 ms, so they are excluded by owner.
                if (node->owner != COMPASS_STROKE_OWN && int32_t(p.time - now) > 0)
                    alpha = 1 - float(p.time - now) * kAheadFade;
                else
                    alpha = 1 - (p.age * 0.2f) * (p.age * 0.2f);
                // Points far ahead come out negative and are held at 0: 10 ms ahead gives 0.6, 60
                // ms gives -1.4 and so 0. By age the fade is slow at first: 0.75 at 2.5 s and 0 at
                // 5 s.
                s.alphas.push_back(std::max(alpha, 0.0f));
            }
            s.colours.push_back(node->colour);
            s.counts.push_back(n);
        }
        e = next;
    }

    // Sending and ageing are done by now, so strokes still expire and free their ids when there is
    // nothing to draw with.
    if (k->strokeSet == nullptr) return;
    std::vector<CompassStrokeVertex> vertices;
    std::vector<uint16_t> indices;
    CompassStrokeRibbon(s, k->disc, &vertices, &indices);
    auto* const locked = static_cast<CompassStrokeVertex*>(GrDynasetLockVertices(k->strokeSet, uint32_t(vertices.size())));
    // A lock of no vertices may give no memory; the lock is closed either way.
    if (locked != nullptr && !vertices.empty()) std::copy(vertices.begin(), vertices.end(), locked);
    const bool any = !vertices.empty();
    const Vec3 low = {0, 0, 0}, high = any ? Vec3{kBounds, kBounds, kBounds} : Vec3{0, 0, 0};
    GrDynasetUnlockVertices(k->strokeSet, &low, &high);
    // Set even when there are none, so that the last stroke's triangles do not stay after it has
    // faded.
    GrDynasetSetIndices(k->strokeSet, uint32_t(indices.size()), indices.data());
    if (k->strokeModel != nullptr) {
        GrTransPush(GR_STACK_MODEL);
        GrTransIdentity(GR_STACK_MODEL);
        // Moves the model down by the disc's y0, which the positions leave out; x0 is already in
        // them.
        GrTransLoadAxes(GR_STACK_MODEL, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, k->disc.y0}, Vec4{0, 0, 1, 0});
        GrModelSetTransform(k->strokeModel, 0);
        GrTransPop(GR_STACK_MODEL, 1);
    }
}
