// FrTip: tooltips. A frame's tooltip record names the procedure and the
// creation parameter of a small window; the window exists only while the
// record is the current tooltip, as the root's child with id -1, a top-level
// frame placed against the owner's outer rectangle.
//
// Invariants:
// - At most one tooltip window exists, and only while the current record has
//   a procedure; it is destroyed and made again whenever the current record
//   changes or its content or placement changes.
// - The current record belongs to a live frame: the frame's teardown makes
//   the current tooltip none before its record is freed.
// - A record's copied data block lives in the record itself; capacity is the
//   room it has, so a smaller block reuses the record.
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/FrInt.h"

struct FrTipState {
    uint32_t style;
    FrProc proc;            // null: no tooltip (placement only)
    uintptr_t param;        // the caller's pointer, or data
    uint32_t dataSize;      // bytes copied into data, 0 when the caller's pointer is kept
    uint32_t reference;     // FR_TIP_REF_*
    uint32_t alignment;     // FR_TIP_ALIGN_*
    float offset[2];
    CFrame* owner;
    uint32_t capacity;      // room of data
    alignas(8) uint8_t data[1];
};

namespace {

constexpr uint32_t kDefaultReference = FR_TIP_REF_RIGHT | FR_TIP_REF_TOP;
constexpr uint32_t kDefaultAlignment = FR_TIP_ALIGN_LEFT | FR_TIP_ALIGN_BOTTOM;

FrTipState* g_current = nullptr;

FrTipState* NewRecord(CFrame* owner, uint32_t capacity, const FrTipState* placement)
{
    const size_t bytes = offsetof(FrTipState, data) + (capacity != 0 ? capacity : 1);
    auto* const tip = static_cast<FrTipState*>(MEM_ALLOC(bytes, MEM_FLAG_ZERO));
    tip->owner = owner;
    tip->capacity = capacity;
    if (placement != nullptr) {
        tip->reference = placement->reference;
        tip->alignment = placement->alignment;
        tip->offset[0] = placement->offset[0];
        tip->offset[1] = placement->offset[1];
    } else {
        tip->reference = kDefaultReference;
        tip->alignment = kDefaultAlignment;
    }
    return tip;
}

CFrame* Window()
{
    if (FrGetRoot() == nullptr) return nullptr;
    return FrLookup(FrGetChildById(0, FR_TIP_CHILD_ID));
}

void Close()
{
    if (CFrame* const window = Window()) FrDestroy(FrHandleOf(window));
}

void Place()
{
    CFrame* const window = Window();
    if (window == nullptr || g_current == nullptr) return;
    const HFrame handle = FrHandleOf(window);
    const float unbounded[2] = {0.0f, 0.0f};
    float size[2];
    FrMeasure(handle, unbounded, size);
    if (FrIsValid(handle) == 0 || g_current == nullptr) return;
    const float* const o = g_current->owner->rect.outer;   // {left, bottom, right, top}
    const uint32_t ref = g_current->reference;
    const uint32_t align = g_current->alignment;
    float x = (ref & FR_TIP_REF_LEFT) != 0 ? o[0] : (ref & FR_TIP_REF_RIGHT) != 0 ? o[2] : (o[0] + o[2]) / 2.0f;
    float y = (ref & FR_TIP_REF_BOTTOM) != 0 ? o[1] : (ref & FR_TIP_REF_TOP) != 0 ? o[3] : (o[1] + o[3]) / 2.0f;
    if ((align & FR_TIP_ALIGN_LEFT) == 0) x -= (align & FR_TIP_ALIGN_RIGHT) != 0 ? size[0] : size[0] / 2.0f;
    if ((align & FR_TIP_ALIGN_BOTTOM) == 0) y -= (align & FR_TIP_ALIGN_TOP) != 0 ? size[1] : size[1] / 2.0f;
    const float pos[2] = {x + g_current->offset[0], y + g_current->offset[1]};
    FrMove(handle, pos);
}

void Show()
{
    FrTipState* const tip = g_current;
    if (tip == nullptr || tip->proc == nullptr) return;
    const HFrame window =
        FrCreate(0, tip->style | FR_STYLE_TOP_LEVEL, FR_TIP_CHILD_ID, tip->proc, tip->param, nullptr);
    ED_ASSERT_MSG(FrIsValid(window) != 0, "tooltip window not created");
    if (FrIsValid(window) == 0) return;
    FrSetMouseFlags(window, 0, ~0u);
    Place();
}

// The record of a frame whose tooltip is current: shown again at once.
void Refresh(const FrTipState* tip)
{
    if (tip == nullptr || tip != g_current) return;
    Close();
    Show();
}

}  // namespace

void FrSetTip(HFrame frame, uint32_t style, FrProc proc, const void* data, uint32_t size)
{
    CFrame* const f = FrResolve(frame);
    ED_ASSERT(proc != nullptr);
    ED_ASSERT(size == 0 || data != nullptr);
    FrTipState* tip = f->tip;
    if (tip == nullptr || tip->capacity < size) {
        FrTipState* const made = NewRecord(f, size, tip);
        if (tip != nullptr) {
            if (g_current == tip) g_current = made;
            MemFree(tip);
        }
        tip = f->tip = made;
    }
    tip->style = style;
    tip->proc = proc;
    tip->dataSize = size;
    if (size != 0) {
        std::memcpy(tip->data, data, size);
        tip->param = reinterpret_cast<uintptr_t>(tip->data);
    } else {
        tip->param = reinterpret_cast<uintptr_t>(data);
    }
    Refresh(tip);
}

void FrSetTipParams(HFrame frame, uint32_t reference, uint32_t alignment, const float* offset)
{
    CFrame* const f = FrResolve(frame);
    ED_ASSERT(offset != nullptr);
    if (f->tip == nullptr) f->tip = NewRecord(f, 0, nullptr);
    f->tip->reference = reference;
    f->tip->alignment = alignment;
    f->tip->offset[0] = offset[0];
    f->tip->offset[1] = offset[1];
    Refresh(f->tip);
}

void FrClearTip(HFrame frame)
{
    CFrame* const f = FrResolve(frame);
    FrTipState* const tip = f->tip;
    if (tip == nullptr) return;
    tip->style = 0;
    tip->proc = nullptr;
    tip->param = 0;
    tip->dataSize = 0;
    if (tip == g_current) Close();
}

uint32_t FrHasTip(HFrame frame)
{
    const CFrame* const f = FrResolve(frame);
    return f->tip != nullptr && f->tip->proc != nullptr ? 1 : 0;
}

void FrTipSetCurrent(FrTipState* tip)
{
    if (tip == g_current) return;
    if (tip != nullptr) {
        if (CFrame* const window = Window()) {
            if (FrIsDescendant(FrHandleOf(window), FrHandleOf(tip->owner)) != 0) return;
        }
    }
    Close();
    g_current = tip;
    if (tip == nullptr) return;
    ED_ASSERT((tip->owner->state & FR_STATE_ALIVE) != 0);
    Show();
}

FrTipState* FrTipGetCurrent() { return g_current; }

FrTipState* FrTipOf(HFrame frame) { return FrResolve(frame)->tip; }

void FrTipFree(CFrame* frame)
{
    FrTipState* const tip = frame->tip;
    if (tip == g_current) FrTipSetCurrent(nullptr);
    frame->tip = nullptr;
    MemFree(tip);
}
