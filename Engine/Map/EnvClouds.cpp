// EnvClouds: the cloud layer (EnvClouds.h). The terrain's heights come from
// the terrain's copy of its height grid; the alpha textures are DXT5 with
// every level built here by 2 x 2 averages of the alpha.
#include "Engine/Map/EnvClouds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Map/EnvGr.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Terrain/TrnMaps.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// Three position floats, a packed colour and two texture coordinates: the 6 floats per vertex that
// EnvCloudsDisc writes.
constexpr GrFvf kFormat = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEX0;
constexpr uint32_t kLayer = 4;
constexpr uint32_t kOpModulate = 13;   // arguments multiplied
constexpr uint32_t kOpBlend = 7;       // over the frame by the source alpha

// Accepts an empty handle and clears the one it closes, so closing twice does nothing.
void Close(HHandle* h)
{
    if (*h)
        HandleClose(*h);
    *h = nullptr;
}

// 0 and 1 give 1, 257 gives 512. v must not exceed 2^31, the largest power of two that p can hold.
uint32_t RoundUpPow2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// The graphics entry points may be unset. If one is missing, no textures or models are built, and
// the layer still keeps its weights and scroll.
bool HasGraphics()
{
    return EnvHasModels() && GrGeosetCreate && GrModelSetTexTransform && GrModelSetTransform && GrModelSetLayer &&
           GrModelSetColor && GrTransIdentity && GrTransTranslate && GrTransScaleTranslate && GrTextureCreateFromImage &&
           GrMaterialCreateEx && GrMaterialIsReady && ImgDxtEncodeBlock;
}

// Index -1 is the default record; an index past the volumes falls back to it as well.
const EnvSettings& RecordSettings(const EnvContext* env, int32_t index)
{
    return index < 0 || uint32_t(index) >= env->volumes.Count() ? env->def.s : env->volumes[uint32_t(index)]->s;
}

// The DXT5 levels of a white image of alphas (w x h, powers of two).
HHandle AlphaTexture(const TArray<uint32_t>& image, uint32_t w, uint32_t h)
{
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint8_t> alpha(size_t(w) * h);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = uint8_t(image[uint32_t(i)] >> 24);
    uint32_t lw = w, lh = h;
    for (;;) {
        // Blocks cover 4 x 4 texels in 16 bytes and are rounded up, so a 2 x 1 level still takes
        // one block.
        const uint32_t bw = std::max(1u, (lw + 3) / 4), bh = std::max(1u, (lh + 3) / 4);
        std::vector<uint8_t> blocks(size_t(bw) * bh * 16);
        for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx) {
                uint32_t pixels[16];
                for (uint32_t k = 0; k < 16; ++k) {
                    // Levels smaller than a block repeat their last column and row to fill it.
                    const uint32_t x = std::min(bx * 4 + k % 4, lw - 1), y = std::min(by * 4 + k / 4, lh - 1);
                    pixels[k] = uint32_t(alpha[size_t(y) * lw + x]) << 24 | 0xFFFFFFu;
                }
                uint32_t out[4];
                uint32_t count = 0;
                ImgDxtEncodeBlock(out, &count, pixels, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_STRAIGHT);
                std::memcpy(&blocks[(size_t(by) * bw + bx) * 16], out, 16);
            }
        levels.push_back(std::move(blocks));
        // The 1 x 1 level is stored before the loop ends: an 8 x 2 image gives 8 x 2, 4 x 1, 2 x 1
        // and 1 x 1.
        if (lw == 1 && lh == 1)
            break;
        const uint32_t nw = std::max(1u, lw / 2), nh = std::max(1u, lh / 2);
        std::vector<uint8_t> next(size_t(nw) * nh);
        for (uint32_t y = 0; y < nh; ++y)
            for (uint32_t x = 0; x < nw; ++x) {
                // A side already at 1 reads the same texel twice. The 2 added below rounds to
                // nearest: 10, 11, 11 and 11 sum to 43, and 45 / 4 gives 11.
                const uint32_t x0 = std::min(2 * x, lw - 1), x1 = std::min(2 * x + 1, lw - 1);
                const uint32_t y0 = std::min(2 * y, lh - 1), y1 = std::min(2 * y + 1, lh - 1);
                next[size_t(y) * nw + x] = uint8_t((alpha[size_t(y0) * lw + x0] + alpha[size_t(y0) * lw + x1] +
                                                    alpha[size_t(y1) * lw + x0] + alpha[size_t(y1) * lw + x1] + 2) /
                                                   4);
            }
        alpha.swap(next);
        lw = nw;
        lh = nh;
    }
    // These point into levels, which has to stay alive until the texture is created.
    std::vector<uint8_t*> pointers;
    for (auto& l : levels)
        pointers.push_back(l.data());
    const ImgSize size = {w, h};
    return GrTextureCreateFromImage(pointers.data(), IMG_FORMAT_DXT5, &size, uint32_t(pointers.size()), 0);
}

// The cloud material: (texture, alpha) when the device prepares it, else
// the texture alone, else none. One pass blended over the frame by its
// alpha: the cloud texture times the disc's vertex colour and rim alpha
// (texture transform 0: scale and drift), the alpha texture's fade
// (texture transform 1: the map rectangle) times that alpha, and last the
// model's colour alpha (the camera fade x opacity x weight the draw loop
// sets) times the result.
HHandle CloudMaterial(HHandle texture, HHandle alpha, bool* alphaFlag)
{
    *alphaFlag = false;
    constexpr uint32_t kOpKeep = GR_BLEND_KEEP;
    constexpr uint32_t kBlend[1] = {kOpBlend};
    constexpr uint32_t kRim = GR_ARG_COLOUR_TEXTURE | GR_ARG2_COLOUR_VERTEX | GR_ARG_ALPHA_TEXTURE | GR_ARG2_ALPHA_VERTEX;
    if (alpha) {
        // The third stage has no texture: it multiplies in the model's constant alpha. The first
        // stage settles the colour and the other two keep it.
        const HHandle textures[3] = {texture, alpha, nullptr};
        constexpr uint32_t kCounts[1] = {3};
        constexpr uint32_t kArgs[3] = {kRim, GR_ARG_ALPHA_TEXTURE, GR_ARG_ALPHA_CONSTANT};
        constexpr uint32_t kColour[3] = {kOpModulate, kOpKeep, kOpKeep};
        constexpr uint32_t kAlpha[3] = {kOpModulate, kOpModulate, kOpModulate};
        constexpr uint32_t kFlags[3] = {GR_LAYER_TRANSFORM, GR_LAYER_TRANSFORM, 0};
        constexpr int32_t kTransforms[3] = {0, 1, 0};
        HHandle m = GrMaterialCreateEx(1, kBlend, kCounts, 3, kArgs, textures, kColour, kAlpha, kFlags, nullptr,
                                       kTransforms, 0, 0);
        if (m && GrMaterialIsReady(m)) {
            *alphaFlag = true;
            return m;
        }
        Close(&m);
    }
    // Without the alpha texture alphaFlag stays false, so the draw loop sets no second texture
    // transform.
    const HHandle textures[2] = {texture, nullptr};
    constexpr uint32_t kCounts[1] = {2};
    constexpr uint32_t kArgs[2] = {kRim, GR_ARG_ALPHA_CONSTANT};
    constexpr uint32_t kColour[2] = {kOpModulate, kOpKeep};
    constexpr uint32_t kAlpha[2] = {kOpModulate, kOpModulate};
    constexpr uint32_t kFlags[2] = {GR_LAYER_TRANSFORM, 0};
    constexpr int32_t kTransforms[2] = {0, 0};
    HHandle m =
        GrMaterialCreateEx(1, kBlend, kCounts, 2, kArgs, textures, kColour, kAlpha, kFlags, nullptr, kTransforms, 0, 0);
    if (m && GrMaterialIsReady(m))
        return m;
    Close(&m);
    return nullptr;
}

// models[i] belongs to weights[i], a pairing that EnvCloudsAddDrawModels relies on. A layer whose
// texture, material or model cannot be made ends up null and is not drawn.
void RebuildModels(EnvCloudState* st, EnvCloudLayer* clouds, const EnvContext* env)
{
    ++st->rebuilds;
    HHandle models[2] = {};
    bool flags[2] = {};
    if (HasGraphics()) {
        // The disc is built once and shared by both models; it stays until EnvCloudsDestroy.
        if (!st->disc) {
            static float vertices[ENV_CLOUD_DISC_VERTICES * 6];
            static uint16_t indices[ENV_CLOUD_DISC_INDICES];
            EnvCloudsDisc(vertices, indices);
            st->disc = GrGeosetCreate(ENV_CLOUD_DISC_VERTICES, kFormat, vertices, ENV_CLOUD_DISC_INDICES, indices, 0);
        }
        for (uint32_t i = 0; i < clouds->weights.Count() && i < 2 && st->disc; ++i) {
            const EnvClouds& c = RecordSettings(env, clouds->weights[i].index).clouds;
            if (!c.texture)
                continue;
            HHandle texture = GrTextureLoad(c.texture, 0);
            HHandle alpha = nullptr;
            // Slots are matched by exact altitude, the key under which EnvCloudsBuildAlphaFrom
            // filled them. No match, or a slot without a texture, leaves alpha null.
            for (uint32_t s = 0; s < ENV_CLOUD_SLOTS; ++s)
                if (st->used[s] && st->altitudes[s] == c.altitude)
                    alpha = st->alpha[s];
            HHandle material = texture ? CloudMaterial(texture, alpha, &flags[i]) : nullptr;
            if (material) {
                models[i] = GrModelCreate(1, &st->disc, &material, nullptr, nullptr);
                if (models[i])
                    GrModelSetLayer(models[i], kLayer);
            }
            // The material and texture opened for this layer are closed on success and failure
            // alike; alpha belongs to its slot and stays open.
            Close(&material);
            Close(&texture);
        }
    }
    // Both places are replaced, so a model of the former weights does not remain when fewer layers
    // are left.
    for (uint32_t i = 0; i < 2; ++i) {
        Close(&st->models[i]);
        st->models[i] = models[i];
        st->alphaFlag[i] = models[i] && flags[i];
    }
}

} // namespace

// Creates the state on first use; EnvCloudsDestroy deletes it.
EnvCloudState* EnvCloudStateOf(EnvCloudLayer* clouds)
{
    if (!clouds->impl)
        clouds->impl = new EnvCloudState;
    return static_cast<EnvCloudState*>(clouds->impl);
}

// Vertex 0 is the centre, followed by 7 rings of 24 vertices, 169 in all. The centre fan takes 72
// indices and the 6 bands of 23 quads take 828, together 900; the array constants have to cover
// these counts.
void EnvCloudsDisc(float vertices[ENV_CLOUD_DISC_VERTICES * 6], uint16_t indices[ENV_CLOUD_DISC_INDICES])
{
    auto put = [&](uint32_t n, float x, float y, uint32_t alpha, float u, float v) {
        float* const o = vertices + 6 * n;
        o[0] = x;
        o[1] = y;
        o[2] = 0.0f;
        const uint32_t colour = alpha << 24 | 0xFFFFFFu;
        // Copied as bits, since the slot is a float but holds a packed colour.
        std::memcpy(&o[3], &colour, 4);
        o[4] = u;
        o[5] = v;
    };
    put(0, 0.0f, 0.0f, 255, 0.0f, 0.0f);
    for (uint32_t k = 0; k < 7; ++k) {
        const float t = float(k) / 6.0f;
        const float radius = ENV_CLOUD_DISC_RADIUS * t;
        // Falls with the square of the distance: ring 3 has t = 0.5 and 0.75 * 255 = 191, ring 6
        // has 0, so the disc shows no hard rim.
        const uint32_t alpha = uint32_t((1.0f - t * t) * 255.0f);
        for (uint32_t i = 0; i < 24; ++i) {
            // Dividing by 23 puts vertex 23 of a ring back on vertex 0, so 23 steps close the
            // circle.
            const float a = kTwoPi * float(i) / 23.0f;
            put(1 + 24 * k + i, radius * std::cos(a), radius * std::sin(a), alpha, 0.5f * t * std::cos(a),
                0.5f * t * std::sin(a));
        }
    }
    uint32_t o = 0;
    for (uint32_t i = 0; i < 23; ++i) {
        indices[o++] = 0;
        indices[o++] = uint16_t(i + 1);
        indices[o++] = uint16_t(i + 2);
    }
    indices[o++] = 0;
    indices[o++] = 24;
    indices[o++] = 1;
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t i = 0; i < 23; ++i) {
            // v and w are neighbours on ring f, and adding 24 moves one ring outward. For f = 0
            // and i = 0 the triangles are 1, 26, 2 and 1, 25, 26.
            const uint16_t v = uint16_t(24 * f + i + 1), w = uint16_t(24 * f + (i + 1) % 24 + 1);
            const uint16_t tri[6] = {v, uint16_t(w + 24), w, v, uint16_t(v + 24), uint16_t(w + 24)};
            for (uint16_t x : tri)
                indices[o++] = x;
        }
}

// Takes a terrain height, the layer's altitude and its fade band. Alpha is full up to a - 2ab and
// falls linearly to 0 at the altitude itself, where the terrain reaches the layer. With a = 1600
// and b = 0.25 the fade starts at 800, and h = 1200 gives 0.5, stored as 127. a * b is expected to
// be above 0.
uint8_t EnvCloudAlpha(float h, float a, float b)
{
    const float f = a - 2.0f * a * b, g2 = 2.0f * a * b;
    const float alpha = h > f ? 1.0f - std::min(1.0f, (h - f) / g2) : 1.0f;
    return uint8_t(alpha * 255.0f);
}

void EnvCloudAlphaImage(const float* heights, uint32_t w, uint32_t h, float a, float b, TArray<uint32_t>* out,
                        uint32_t* outW, uint32_t* outH)
{
    // Half the next power of two, but at least 1: 100 samples give 64 texels, and texel 63 reads
    // sample 63 * 100 / 64 = 98. w and h must not be 0.
    const uint32_t iw = std::max(1u, RoundUpPow2(w) / 2), ih = std::max(1u, RoundUpPow2(h) / 2);
    out->Shrink(0);
    for (uint32_t row = 0; row < ih; ++row)
        for (uint32_t col = 0; col < iw; ++col) {
            // Samples past the grid take its last row or column.
            const uint32_t x = std::min(col * w / iw, w - 1), y = std::min(row * h / ih, h - 1);
            // The grid's heights have the opposite sign to cloud altitudes.
            const float height = -heights[size_t(y) * w + x];
            out->Add(uint32_t(EnvCloudAlpha(height, a, b)) << 24 | 0xFFFFFFu);
        }
    *outW = iw;
    *outH = ih;
}

// Grows with the square of the vertical distance between camera and layer and is full from 500
// units on, so a layer fades out as the camera passes through it. At 250 units, opacity 0.5 and
// weight 1 it is 0.25 * 0.5 * 255 = 31. Opacity times weight must not exceed 1, since the draw
// loop shifts the result into the top byte.
uint32_t EnvCloudLayerAlpha(float cameraZ, const EnvClouds& c, float weight)
{
    const float near = std::min(1.0f, std::fabs(-cameraZ - c.altitude) * 0.002f);
    return uint32_t(near * near * c.opacity * weight * 255.0f);
}

void EnvCloudsBuildAlpha(EnvCloudLayer* clouds, ITerrain* terrain)
{
    uint32_t w = 0, h = 0;
    TArray<float> heights(1024);
    if (terrain)
        TrnCopyHeights(terrain, &w, &h, &heights);
    // Without a terrain w and h are 0: slots are still assigned, but no textures are built.
    EnvCloudsBuildAlphaFrom(clouds, heights.Data(), w, h);
}

void EnvCloudsBuildAlphaFrom(EnvCloudLayer* clouds, const float* heights, uint32_t w, uint32_t h)
{
    EnvCloudState* const st = EnvCloudStateOf(clouds);
    // Releases the textures of an earlier call, so the layer can be built again.
    for (uint32_t s = 0; s < ENV_CLOUD_SLOTS; ++s) {
        Close(&st->alpha[s]);
        st->used[s] = false;
        st->altitudes[s] = 0.0f;
    }
    const EnvContext* const env = clouds->env;
    if (!env)
        return;
    auto consider = [&](const EnvRecord* r) {
        const EnvClouds& c = r->s.clouds;
        // A fade band of 0 means that the layer does not fade against the terrain and needs no
        // slot.
        if (!(r->mask & ENV_GROUP_CLOUDS) || !c.texture || c.fadeBand == 0.0f)
            return;
        for (uint32_t s = 0; s < ENV_CLOUD_SLOTS; ++s) {
            // One slot serves each altitude: a later record of equal altitude shares the texture
            // made with the first one's fade band.
            if (st->used[s] && st->altitudes[s] == c.altitude)
                return;
            // Slots fill from the front, so reaching a free one shows that no slot has this
            // altitude yet.
            if (!st->used[s]) {
                st->used[s] = true;
                st->altitudes[s] = c.altitude;
                if (heights && w && h && HasGraphics()) {
                    TArray<uint32_t> image(1024);
                    uint32_t iw = 0, ih = 0;
                    EnvCloudAlphaImage(heights, w, h, c.altitude, c.fadeBand, &image, &iw, &ih);
                    st->alpha[s] = AlphaTexture(image, iw, ih);
                }
                return;
            }
        }
        LogMsg(LOG_LEVEL_WARNING, "Maps can have a maximum of %d cloud alpha textures.", int(ENV_CLOUD_SLOTS));
    };
    // The default record goes first, before the volumes can use up the slots.
    consider(&env->def);
    for (const EnvRecord* v : env->volumes)
        consider(v);
    // Existing models were built with the former alpha textures; the stale key has the next update
    // rebuild them.
    clouds->key = -2;
}

void EnvCloudsUpdate(EnvCloudLayer* clouds, float elapsed, const Vec3& wind)
{
    EnvCloudState* const st = EnvCloudStateOf(clouds);
    // Two is the number of models the state holds.
    EnvWeightListKeepHeaviest(&clouds->weights, 2);
    const int32_t key = EnvWeightListKey(&clouds->weights);
    if (key != clouds->key && clouds->env) {
        clouds->key = key;
        RebuildModels(st, clouds, clouds->env);
    }
    // Both layers share one scroll, moved by the weighted sum of their drifts. A drift of 4,
    // wind.x of 1 and elapsed of 1 move scroll[0] by 0.04.
    float s = 0.0f;
    if (clouds->env)
        for (const EnvWeight& p : clouds->weights)
            s += p.weight * RecordSettings(clouds->env, p.index).clouds.drift;
    st->scroll[0] += elapsed * wind.x * 0.01f * s;
    st->scroll[1] += elapsed * wind.y * 0.01f * s;
}

void EnvCloudsAddDrawModels(EnvCloudLayer* clouds, const Vec3& p, TArray<HHandle>* list)
{
    EnvCloudState* const st = EnvCloudStateOf(clouds);
    const EnvContext* const env = clouds->env;
    if (!env)
        return;
    for (uint32_t i = 0; i < clouds->weights.Count() && i < 2; ++i) {
        const EnvClouds& c = RecordSettings(env, clouds->weights[i].index).clouds;
        if (!st->models[i] || !c.texture)
            continue;
        // The model's translation below has no x or y part; the view position is added to the
        // texture coordinates instead, so the pattern stays in place over the map as the view
        // moves.
        const float s = c.textureScale;
        GrTransIdentity(GR_STACK_TEXTURE);
        GrTransScaleTranslate(GR_STACK_TEXTURE, Vec3{s, s, 0.0f},
                              Vec3{s * (p.x / ENV_CLOUD_SPAN + st->scroll[0]),
                                   s * (p.y / ENV_CLOUD_SPAN + st->scroll[1]), 0.0f});
        GrModelSetTexTransform(st->models[i], 0);
        if (st->alphaFlag[i]) {
            const float* r = env->rect;
            // Maps the map rectangle to 0..1 with v turned over: p at the minimum corner gives (0,
            // 1), at the maximum corner (1, 0).
            GrTransIdentity(GR_STACK_TEXTURE);
            GrTransScaleTranslate(GR_STACK_TEXTURE,
                                  Vec3{ENV_CLOUD_SPAN / (r[2] - r[0]), -ENV_CLOUD_SPAN / (r[3] - r[1]), 0.0f},
                                  Vec3{(p.x - r[0]) / (r[2] - r[0]), 1.0f - (p.y - r[1]) / (r[3] - r[1]), 0.0f});
            GrModelSetTexTransform(st->models[i], 1);
        }
        const uint32_t alpha = EnvCloudLayerAlpha(p.z, c, clouds->weights[i].weight);
        // A layer of alpha 0 is skipped and the next one still drawn.
        if (alpha == 0)
            continue;
        // This is the constant alpha that the material's last stage multiplies in.
        GrModelSetColor(st->models[i], alpha << 24 | 0xFFFFFFu);
        GrTransIdentity(GR_STACK_MODEL);
        // Altitude counts upward and z downward, hence the minus sign.
        GrTransTranslate(GR_STACK_MODEL, Vec3{0.0f, 0.0f, -c.altitude});
        GrModelSetTransform(st->models[i], 0);
        list->Add(st->models[i]);
    }
}

void EnvCloudsDestroy(EnvCloudLayer* clouds)
{
    // Reads impl directly, because EnvCloudStateOf would create a state just to destroy it.
    auto* const st = static_cast<EnvCloudState*>(clouds->impl);
    if (!st)
        return;
    for (HHandle& h : st->alpha)
        Close(&h);
    for (HHandle& h : st->models)
        Close(&h);
    Close(&st->disc);
    delete st;
    // Cleared so that a second call returns early and a later use starts with a new state.
    clouds->impl = nullptr;
}
