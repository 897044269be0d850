// GrTex2dStep: the modification steps of dynamic 2-D textures: the
// operations, the per-texture step queues, the queue runner, the step pump
// and the frame's work budget (see GrTex2d.h).
//
// Invariants:
// - A step sits in its destination's queue and, when it reads a source, in
//   the source's queue, holding one reference on the source; a texture's
//   queue is strictly first in, first out.
// - A step runs only when it is first in every queue it is in, and its
//   textures are ready (a copy may fill a destination that is not).
// - A texture is in the list of textures with queued steps exactly while
//   its queue is not empty.

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Img/ImgAdj.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgColorMatrix.h"
#include "Engine/Img/ImgFlip.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgUnpack.h"

namespace {

// Budget units for one frame. GrTexStepBudgetLeft is asked before a step and the cost is added
// after it, so the last step may overshoot: at 59 units a blend costing 10 still runs and leaves
// 69. Sixty small blends fit, or six large ones.
constexpr uint32_t kBudget = 60;
constexpr uint32_t kUnlimited = 0xFFFFFFFF;
// A blending blit from a source wider or taller than this costs 10 units, else 1.
constexpr uint32_t kLargeBlendSide = 64;

// Units used since GrTextureFrameBegin. Forced runs skip the budget test but still add their cost
// here, which leaves less for unforced work in the same frame.
uint32_t g_work = 0;
uint32_t g_budget = kBudget;

// A list of GrTexListEntry. Link offset 0 holds because link is that struct's first field; both
// g_queued and the local list in GrTexStepPump need the same offset, as entries move between them.
struct QueuedList {
    QueuedList() { ListSetLinkOffset(&list, 0); }
    List list;
};
QueuedList g_queued;

// Parameters travel as u32 words; floats by their bits.
uint32_t FloatWord(float value)
{
    // Copying the bytes keeps the exact bit pattern, so 1.0f travels as 0x3F800000 and WordFloat
    // gives back the same value. A numeric cast would lose the fraction.
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

float WordFloat(uint32_t word)
{
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// A step carries two links, one for each queue it can be in, and this picks the one that belongs
// to texture's queue. The choice is clear only because GrTexStepQueue asserts that destination and
// source differ.
GrTexStepLink& LinkIn(CIGrTextureProcess* step, const CIGrTexture2d* texture)
{
    if (step->dst.texture == texture)
        return step->dst;
    ED_ASSERT(step->src.texture == texture);
    return step->src;
}

// The step's other texture as seen from texture (null: none).
CIGrTexture2d* Other(const CIGrTextureProcess* step, const CIGrTexture2d* texture)
{
    return step->dst.texture == texture ? step->src.texture : step->dst.texture;
}

// Tests one side only; a step with two textures needs this to hold for both. A copy may write into
// a texture that is not ready because ProcessCopy replaces image, size and format and sets ready
// itself. As the source of a copy, a texture must still be ready.
bool CanRun(const CIGrTextureProcess* step, const CIGrTexture2d* texture)
{
    return texture->firstStep == step &&
           (texture->ready || (step->kind == GR_TEX_STEP_COPY && step->dst.texture == texture));
}

void Append(CIGrTexture2d* texture, CIGrTextureProcess* step)
{
    GrTexStepLink& link = LinkIn(step, texture);
    link.prev = texture->lastStep;
    link.next = nullptr;
    // The old last step may use this texture as its source while the new one writes to it, or the
    // reverse, so the neighbour's link is looked up by texture too.
    if (texture->lastStep != nullptr)
        LinkIn(texture->lastStep, texture).next = step;
    else
        texture->firstStep = step;
    texture->lastStep = step;
    ListLink(&g_queued.list, &texture->queued, LIST_LINK_BEFORE, nullptr);
}

void Remove(CIGrTexture2d* texture, CIGrTextureProcess* step)
{
    GrTexStepLink& link = LinkIn(step, texture);
    if (link.prev != nullptr)
        LinkIn(link.prev, texture).next = link.next;
    else
        texture->firstStep = link.next;
    if (link.next != nullptr)
        LinkIn(link.next, texture).prev = link.prev;
    else
        texture->lastStep = link.prev;
    // Only prev and next are cleared. The link keeps its texture, which LinkIn still needs when
    // FreeStep removes the same step from its second queue.
    link.prev = link.next = nullptr;
    if (texture->firstStep == nullptr)
        ListUnlink(&g_queued.list, &texture->queued);
}

// Takes a step out of its queues, drops its source reference and frees it.
void FreeStep(CIGrTextureProcess* step)
{
    Remove(step->dst.texture, step);
    // Saved before the step is freed, because the reference is dropped last. That release may
    // destroy the source, and by then its queue must no longer hold the step.
    CIGrTexture2d* const source = step->source;
    if (source != nullptr)
        Remove(source, step);
    MemFree(step);
    if (source != nullptr)
        source->RefRelease();
}

// What every step checks of its destination.
void AssertDestination(const CIGrTexture2d* texture)
{
    ED_ASSERT(texture->flags & GR_TEX_DYNAMIC);
    ED_ASSERT(!texture->IsRenderTarget());
}

// Whether a step changes its destination: not after a failed load.
bool Changes(const CIGrTexture2d* texture)
{
    // Tested before the assertions, so a texture whose load failed ignores the step whatever its
    // flags.
    if (!texture->processing)
        return false;
    AssertDestination(texture);
    return true;
}

uint32_t BlockSide(ImgFormat format)
{
    return (ImgFmtGetFlags(format) & IMG_FMT_BLOCK) ? 4 : 1;
}

ImgSize Half(const ImgSize& size)
{
    // Odd sides round down and a side stays at least 1: 5 x 1 gives 2 x 1.
    return {size.width > 1 ? size.width / 2 : 1, size.height > 1 ? size.height / 2 : 1};
}

// Applies a colour matrix to every level, when the format has an
// adjustment; one unit of the frame's work.
void ApplyMatrix(CIGrTexture2d* texture, const ImgColorMatrix* matrix)
{
    if (texture->image != nullptr && ImgAdjFind(texture->format) != nullptr)
        ImgAdjust(texture->image, texture->format, &texture->size, texture->levelCount, matrix);
    // Done even when there was no image or no adjustment for the format, so the cost does not
    // depend on the format.
    texture->MarkAllChanged();
    ++g_work;
}

// Puts a larger level in front of the existing ones. The new level must halve to the present level
// 0: a 64 x 32 texture takes 128 x 64. A mismatch is logged and leaves the texture as it was.
void ProcessAddLevel(CIGrTexture2d* t, const uint32_t* p, const void* pixels)
{
    if (!Changes(t))
        return;
    const ImgFormat format = ImgFormat(p[0]);
    const ImgSize size = {p[1], p[2]};
    if (format != t->format) {
        LogMsgW(LOG_LEVEL_ERROR, u"ProcessAddLevel(): Format mismatch");
        return;
    }
    const ImgSize half = Half(size);
    if (half.width != t->size.width || half.height != t->size.height) {
        LogMsgW(LOG_LEVEL_ERROR, u"ProcessAddLevel(): Dimensions mismatch");
        return;
    }
    // Count and size change before the resize, since ImgMemResize is given the new shape; the
    // pixels then go into the new level 0. Without an image only the description grows.
    ++t->levelCount;
    t->size = size;
    if (t->image != nullptr) {
        t->image = ImgMemResize(t->image, format, &size, t->levelCount);
        MemCopy(t->image[0], pixels, size_t(ImgCalcLevelBytes(format, &size, 0)));
    }
    t->MarkReplaced();
}

void ProcessAdjust(CIGrTexture2d* t, const uint32_t* p)
{
    if (!Changes(t))
        return;
    const float brightness = WordFloat(p[0]);
    const float contrast = WordFloat(p[1]);
    const float hue = WordFloat(p[2]);
    const float saturation = WordFloat(p[3]);
    const float value = WordFloat(p[4]);
    ImgColorMatrix matrix;
    ImgColorMatrixIdentity(&matrix);
    // Brightness 0 with contrast 1, and hue 0 with saturation 1 and value 1, are neutral, so their
    // matrix steps are left out. With all five neutral, the identity matrix is still applied and a
    // unit still counted.
    if (brightness != 0.0f || contrast != 1.0f)
        ImgColorMatrixBrightness(&matrix, brightness, contrast);
    if (hue != 0.0f || saturation != 1.0f || value != 1.0f)
        ImgColorMatrixHsv(&matrix, hue, saturation, value);
    ApplyMatrix(t, &matrix);
}

void ProcessAdjustChannels(CIGrTexture2d* t, const uint32_t* p)
{
    if (!Changes(t))
        return;
    ImgColorMatrix matrix;
    ImgColorMatrixIdentity(&matrix);
    // The parameters arrive as red, green, blue, contrast, but the colours are handed over in
    // reverse order, p[2] first. ProcessScaleChannels does the same; changing one order alone
    // would swap red and blue.
    ImgColorMatrixChannelBrightness(&matrix, WordFloat(p[2]), WordFloat(p[1]), WordFloat(p[0]), WordFloat(p[3]));
    ApplyMatrix(t, &matrix);
}

void ProcessScaleChannels(CIGrTexture2d* t, const uint32_t* p)
{
    if (!Changes(t))
        return;
    ImgColorMatrix matrix;
    ImgColorMatrixIdentity(&matrix);
    ImgColorMatrixScale(&matrix, WordFloat(p[2]), WordFloat(p[1]), WordFloat(p[0]));
    ApplyMatrix(t, &matrix);
}

// Draws a rectangle of one source level onto level 0 of the destination and brings the smaller
// levels along. Destination and source must both be ready, which CanRun ensures for queued steps
// and IsIdle for immediate ones.
void ProcessBlt(CIGrTexture2d* t, CIGrTexture2d* s, const uint32_t* p)
{
    if (!t->processing)
        return;
    uint32_t x = p[0];
    uint32_t y = p[1];
    const uint32_t left = p[2];
    const uint32_t top = p[3];
    uint32_t right = p[4];
    uint32_t bottom = p[5];
    const uint32_t sourceLevel = p[6];
    const uint32_t bltFlags = p[7];

    // 1. A texture made empty gets its image now.
    ED_ASSERT(t->ready);
    // Remembers that the image is new, so that the whole texture is marked replaced below rather
    // than only the drawn rectangle.
    bool fresh = false;
    if (t->image == nullptr && t->levelCount != 0) {
        t->image = ImgMemAlloc(t->format, &t->size, t->levelCount, nullptr);
        fresh = true;
        // New memory is cleared when the rectangle's size differs from the destination's, as
        // texels outside the rectangle would otherwise keep whatever the memory held. The
        // rectangle is not yet clamped here, so the 0 to 0xFFFFFFFF one from GrTextureCopy takes
        // this path.
        if (right - left != t->size.width || bottom - top != t->size.height) {
            ImgSize level = t->size;
            for (uint32_t i = 0; i < t->levelCount; ++i, level = Half(level))
                MemZero(t->image[i], size_t(ImgCalcLevelBytes(t->format, &level, 0)));
        }
    }
    // 2. (The destination now has its image, so it never needs a reload.)
    AssertDestination(t);
    ED_ASSERT(s->image != nullptr && s->ready);
    if (!s->processing)
        return;
    // 3.
    if (t->levelCount == 0 || sourceLevel >= s->levelCount) {
        LogMsgW(LOG_LEVEL_ERROR, u"ProcessBlt(): Level offset beyond available level data");
        return;
    }
    // 4. Clamp the position to the destination and the rectangle to the
    // source level and to the room left at the position.
    const ImgSize dstSize = t->size;
    ImgSize srcSize = s->size;
    for (uint32_t i = 0; i < sourceLevel; ++i)
        srcSize = Half(srcSize);
    // With x held to the width, the subtraction dstSize.width - x below cannot wrap. A position
    // past the edge leaves room 0, so right becomes left and the blit is rejected as outside.
    x = x < dstSize.width ? x : dstSize.width;
    y = y < dstSize.height ? y : dstSize.height;
    right = right < srcSize.width ? right : srcSize.width;
    bottom = bottom < srcSize.height ? bottom : srcSize.height;
    // Example: destination width 64, x 48, source columns 0 to 32. The room is 16, so right
    // becomes 16. Testing right > left first keeps a reversed rectangle from wrapping the unsigned
    // difference.
    if (right > left && right - left > dstSize.width - x)
        right = left + (dstSize.width - x);
    if (bottom > top && bottom - top > dstSize.height - y)
        bottom = top + (dstSize.height - y);
    if (left >= right || top >= bottom) {
        LogMsgW(LOG_LEVEL_ERROR, u"ProcessBlt(): Rectangle entirely outside bounds");
        return;
    }
    // 5., 6.
    const uint32_t sourceLevels = s->levelCount - sourceLevel;
    const uint32_t levels = sourceLevels < t->levelCount ? sourceLevels : t->levelCount;
    // The position needs no test of its own: with equal sizes, any x or y above 0 has already
    // shortened right or bottom, so the comparison with the source size fails.
    const bool whole = srcSize.width == dstSize.width && srcSize.height == dstSize.height && left == 0 && top == 0 &&
                       right == srcSize.width && bottom == srcSize.height;
    if (whole) {
        GrImageBlt(t->image, nullptr, t->format, s->image + sourceLevel, nullptr, s->format, &dstSize, levels,
                   bltFlags);
        if (levels < t->levelCount)
            GrImageFillLevels(t->image, t->format, &dstSize, levels, t->levelCount);
    } else {
        const ImgRect rect = {left, top, right, bottom};
        GrImageStretch(t->image, t->format, &dstSize, nullptr, x, y, s->image + sourceLevel, s->format, &srcSize,
                       sourceLevels, &rect, t->levelCount, bltFlags);
    }
    // 7.
    if (fresh)
        t->MarkReplaced();
    else if (sourceLevel != 0)
        t->MarkAllChanged();
    else
        t->MarkChanged({x, y, x + right - left, y + bottom - top});
    // 8.
    if (bltFlags & 0x1)
        g_work += s->size.width > kLargeBlendSide || s->size.height > kLargeBlendSide ? 10 : 1;
}

// Makes the destination a duplicate of the source, whatever it held before. Unlike the other steps
// it does not stop at a destination with processing off.
void ProcessCopy(CIGrTexture2d* t, CIGrTexture2d* s)
{
    AssertDestination(t);
    MemFree(t->image);
    t->image = nullptr;
    t->size = s->size;
    t->format = s->format;
    // The source's state is taken over too: copying a texture whose load failed makes this one
    // ignore later changes, and copying a good one makes it changeable again.
    t->processing = s->processing;
    // The count follows the destination's own flag, not the source's count. Levels the source
    // lacks are filled from those copied.
    t->levelCount = (t->flags & GR_TEX_SINGLE_LEVEL) ? 1 : ImgCalcLevelCount(&s->size);
    if (s->image != nullptr) {
        t->image = ImgMemAlloc(t->format, &t->size, t->levelCount, nullptr);
        const uint32_t levels = t->levelCount < s->levelCount ? t->levelCount : s->levelCount;
        GrImageBlt(t->image, nullptr, t->format, s->image, nullptr, s->format, &t->size, levels, 0);
        GrImageFillLevels(t->image, t->format, &t->size, levels, t->levelCount);
    }
    t->ready = true;
    t->MarkReplaced();
}

void ProcessFlip(CIGrTexture2d* t, const uint32_t* p)
{
    if (!Changes(t))
        return;
    if (t->image != nullptr) {
        // The two low bits become separate 0 or 1 values: p[0] = 2 gives 0 and 1.
        const ImgFlipDesc desc = {t->size.width, t->size.height, t->levelCount, p[0] & 1, (p[0] >> 1) & 1};
        ImgFlip(t->image, t->format, &desc);
    }
    t->MarkAllChanged();
}

void ProcessRemoveLevel(CIGrTexture2d* t, const uint32_t* p)
{
    if (!Changes(t))
        return;
    const uint32_t block = BlockSide(t->format);
    // Neither side may already be one block, as halving it would leave less than a block. In a
    // block format 8 x 8 may shrink to 4 x 4, but 8 x 4 is refused.
    if (t->levelCount <= 1 || t->size.width == block || t->size.height == block) {
        LogMsgW(LOG_LEVEL_ERROR, u"ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    // Drops the largest level, the reverse of ProcessAddLevel; again count and size change before
    // the resize. When p[0] is 0 the step leaves the texture unmarked.
    --t->levelCount;
    t->size = Half(t->size);
    if (t->image != nullptr)
        t->image = ImgMemResize(t->image, t->format, &t->size, t->levelCount);
    if (p[0] != 0)
        t->MarkReplaced();
}

void ProcessUnpack(CIGrTexture2d* t, const uint32_t* p)
{
    if (!Changes(t))
        return;
    if (t->image != nullptr && ImgUnpackFind(t->format, p[0]) != nullptr)
        ImgUnpackLevels(t->image, t->format, &t->size, t->levelCount, p[0]);
    t->MarkAllChanged();
    ++g_work;
}

// The destination of a modification: the texture of the handle, made
// unique, which must be dynamic.
CIGrTexture2d* Modifiable(HGrTexture texture)
{
    CIGrTextureRef* const reference = GrTextureGetRef(texture);
    ED_ASSERT(reference->texture->GetKind() == GR_TEX_KIND_2D);
    GrTextureMakeUnique(reference);
    // Read only after GrTextureMakeUnique, which may have put another object into the reference. A
    // pointer taken earlier could name the texture still shared with others.
    auto* const object = static_cast<CIGrTexture2d*>(reference->texture);
    ED_ASSERT(object->flags & GR_TEX_DYNAMIC);
    return object;
}

// Runs a one-texture operation now when the texture is idle (and, with
// budget, work is left), else queues it.
void RunOrQueue(uint32_t kind, CIGrTexture2d* texture, const uint32_t* params, uint32_t count, bool budget)
{
    // A texture with queued steps is not idle, so a new operation cannot overtake older ones even
    // when the budget would allow it.
    if (texture->IsIdle() && (!budget || GrTexStepBudgetLeft()))
        GrTexStepExecute(kind, texture, nullptr, params);
    else
        GrTexStepQueue(kind, texture, nullptr, params, count);
}

}  // namespace

bool GrTexStepBudgetLeft()
{
    return g_work < g_budget;
}

void GrTexStepExecute(uint32_t kind, CIGrTexture2d* dst, CIGrTexture2d* src, const uint32_t* params,
                      const void* data)
{
    ED_ASSERT(dst != nullptr);
    switch (kind) {
    case GR_TEX_STEP_ADD_LEVEL: ProcessAddLevel(dst, params, data); break;
    case GR_TEX_STEP_ADJUST: ProcessAdjust(dst, params); break;
    case GR_TEX_STEP_ADJUST_CHANNELS: ProcessAdjustChannels(dst, params); break;
    case GR_TEX_STEP_BLT: ProcessBlt(dst, src, params); break;
    case GR_TEX_STEP_COPY: ProcessCopy(dst, src); break;
    case GR_TEX_STEP_FLIP: ProcessFlip(dst, params); break;
    case GR_TEX_STEP_SCALE_CHANNELS: ProcessScaleChannels(dst, params); break;
    case GR_TEX_STEP_REMOVE_LEVEL: ProcessRemoveLevel(dst, params); break;
    case GR_TEX_STEP_UNPACK: ProcessUnpack(dst, params); break;
    default: ED_FAIL("Unknown texture step");
    }
}

void GrTexStepQueue(uint32_t kind, CIGrTexture2d* dst, CIGrTexture2d* src, const uint32_t* params, uint32_t count,
                    const void* data)
{
    ED_ASSERT(dst != nullptr && dst != src);
    ED_ASSERT(!dst->IsRenderTarget());
    ED_ASSERT(src == nullptr || !src->IsRenderTarget());
    // Eight is the size of the step's params array.
    ED_ASSERT(count <= 8 && (count == 0 || params != nullptr));
    // Zeroed memory leaves unused parameters, source and the source link null, which is how Other
    // and FreeStep recognise a step with one texture.
    auto* const step = static_cast<CIGrTextureProcess*>(MEM_ALLOC(sizeof(CIGrTextureProcess), MEM_FLAG_ZERO));
    step->kind = kind;
    for (uint32_t i = 0; i < count; ++i)
        step->params[i] = params[i];
    // Only the pointer is kept and FreeStep does not free it, so the pixels must stay valid until
    // the step has run or been dropped.
    step->data = data;
    step->dst.texture = dst;
    if (src != nullptr) {
        step->source = src;
        src->RefAdd();
        step->src.texture = src;
        Append(src, step);
    }
    // Both appends happen in one call, so two steps that share two textures stand in the same
    // order in both queues and cannot block each other.
    Append(dst, step);
    dst->MarkReplaced();
}

void GrTexStepRunQueue(CIGrTexture2d* texture, bool forced)
{
    ED_ASSERT(texture != nullptr);
    if (texture->firstStep == nullptr || !CanRun(texture->firstStep, texture))
        return;
    if (!forced && !GrTexStepBudgetLeft())
        return;
    // FreeStep may drop the last other reference when this texture is a step's source; this one
    // keeps it alive until the loop ends.
    texture->RefAdd();
    for (;;) {
        // Read afresh each turn, because the nested run of the other texture's queue may take
        // steps from this one.
        CIGrTextureProcess* const step = texture->firstStep;
        if (step == nullptr || !CanRun(step, texture))
            break;
        if (!forced && !GrTexStepBudgetLeft())
            break;
        CIGrTexture2d* const other = Other(step, texture);
        // Example: step 1 draws A into B, step 2 draws B into C. Running C's queue first stops
        // here, since step 2 is not yet first in B. Running A's queue does step 1, and the nested
        // call on B then does step 2.
        if (other != nullptr && !CanRun(step, other)) {
            if (!forced)
                break;
            other->CompletePendingLoad();
            // Completing the load runs the other texture's queue, which may
            // have taken this step already.
            if (texture->firstStep != step)
                continue;
            if (!CanRun(step, other))
                break;
        }
        if (other != nullptr)
            other->RefAdd();
        CIGrTexture2d* const dst = step->dst.texture;
        // The step stays queued while it executes, which keeps its parameters and its source
        // reference valid and its textures not idle.
        GrTexStepExecute(step->kind, dst, step->source, step->params, step->data);
        FreeStep(step);
        if (other != nullptr) {
            GrTexStepRunQueue(other, forced);
            other->RefRelease();
        }
    }
    texture->RefRelease();
}

void GrTexStepDiscardTrailing(CIGrTexture2d* texture)
{
    // Works from the tail, because an earlier step may supply what a later one reads; the first
    // step that must stay ends the loop.
    while (CIGrTextureProcess* const step = texture->lastStep) {
        CIGrTexture2d* const dst = step->dst.texture;
        // A step that only reads this texture goes when its destination is unattached too and
        // nothing is queued there after it. Otherwise its result may still be wanted.
        if (dst != texture && (dst->attachCount != 0 || dst->lastStep != step))
            break;
        FreeStep(step);
    }
}

void GrTexStepDiscardAll(CIGrTexture2d* texture)
{
    // Queued steps hold references on their sources, so the steps left in the queue of a texture
    // without references are those that write to it.
    while (CIGrTextureProcess* const step = texture->firstStep)
        FreeStep(step);
    ListUnlink(&g_queued.list, &texture->queued);
}

void GrTexStepPump()
{
    QueuedList turned;
    while (auto* const entry = static_cast<GrTexListEntry*>(ListHead(&g_queued.list))) {
        GrTexStepRunQueue(entry->texture, false);
        // Tested before the entry is set aside, so a texture stopped by the budget keeps its
        // place.
        if (!GrTexStepBudgetLeft())
            break;
        // Still first: its next step waits for something; it has had its turn.
        if (ListHead(&g_queued.list) == entry)
            ListLink(&turned.list, entry, LIST_LINK_BEFORE, nullptr);
    }
    // Without this the waiting textures would still hold steps but be missing from g_queued, and
    // later pumps would pass them by.
    ListSplice(&g_queued.list, &turned.list, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
}

// Public operations ---------------------------------------------------------------------------

void GrTextureFrameBegin()
{
    g_work = 0;
}

void GrTextureSetThrottle(uint32_t on)
{
    // Takes effect at once and leaves g_work as it is, so switching the throttle on late in a busy
    // frame can stop further work until the next GrTextureFrameBegin.
    g_budget = on ? kBudget : kUnlimited;
}

void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation, float value)
{
    CIGrTexture2d* const object = Modifiable(texture);
    const uint32_t params[5] = {FloatWord(brightness), FloatWord(contrast), FloatWord(hue), FloatWord(saturation),
                                FloatWord(value)};
    RunOrQueue(GR_TEX_STEP_ADJUST, object, params, 5, true);
}

void GrTextureBlt(HGrTexture dst, const GrTexelPos* pos, HGrTexture src, const GrTexelRect* srcRect,
                  uint32_t sourceLevel, uint32_t bltFlags)
{
    ED_ASSERT(dst != nullptr && src != nullptr && pos != nullptr && srcRect != nullptr);
    // Resolved before Modifiable, which may put a new object behind dst. Where both handles shared
    // one texture, source stays the old object and the two differ.
    CIGrTexture2d* const source = GrTex2dResolve(src);
    CIGrTexture2d* const object = Modifiable(dst);
    ED_ASSERT(object != source);
    // A source whose image was dropped after upload is read again first; the
    // blit waits for it in both queues.
    if (source->NeedsReload())
        source->StartReload(false);
    const uint32_t params[8] = {pos->x,         pos->y,          srcRect->left, srcRect->top, srcRect->right,
                                srcRect->bottom, sourceLevel, bltFlags};
    // The source must be idle as well: steps queued on it would change what the blit reads.
    if (object->IsIdle() && source->IsIdle() && GrTexStepBudgetLeft())
        GrTexStepExecute(GR_TEX_STEP_BLT, object, source, params);
    else
        GrTexStepQueue(GR_TEX_STEP_BLT, object, source, params, 8);
}

void GrTextureCopy(HGrTexture dst, const GrTexelPos* pos, HGrTexture src, uint32_t bltFlags)
{
    // ProcessBlt clamps these limits to the source level and the room at pos. Unlike
    // GR_TEX_STEP_COPY, this keeps the destination's size and format.
    const GrTexelRect whole = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    GrTextureBlt(dst, pos, src, &whole, 0, bltFlags);
}

void GrTextureRemoveLevel(HGrTexture texture, uint32_t markChanged)
{
    CIGrTexture2d* const object = Modifiable(texture);
    const uint32_t params[1] = {markChanged};
    // Removing a level adds nothing to g_work, so it does not wait for the budget.
    RunOrQueue(GR_TEX_STEP_REMOVE_LEVEL, object, params, 1, false);
}

void GrTextureUnpack(HGrTexture texture, uint32_t flag)
{
    CIGrTexture2d* const object = Modifiable(texture);
    const uint32_t params[1] = {flag != 0 ? 1u : 0u};
    RunOrQueue(GR_TEX_STEP_UNPACK, object, params, 1, true);
}
